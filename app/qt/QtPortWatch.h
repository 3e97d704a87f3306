#pragma once
// The fast link's port watch in the window: a socket notifier on the open port's descriptor
// calls the engine from the window's event loop when bytes have arrived.

#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "engine/PortWatch.h"
#include "platform/PosixSerialPort.h"

namespace kq {

class QtPortWatch final : public PortWatch {
  public:
    explicit QtPortWatch(PosixSerialPort& port) : port_(port) {}
    ~QtPortWatch() override;
    QtPortWatch(const QtPortWatch&) = delete;
    QtPortWatch& operator=(const QtPortWatch&) = delete;

    void Start(std::function<void()> onReadable) override;
    void Stop() override;
    bool Watching() const { return notifier_ != nullptr; }

  private:
    void Readable();

    PosixSerialPort& port_;
    std::function<void()> onReadable_;
    QSocketNotifier* notifier_ = nullptr;  // deleted later: it may be the one calling
};

}  // namespace kq
