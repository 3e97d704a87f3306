#pragma once
// The fast link's port watch on the real-time loop: the loop wakes on the open port's
// descriptor and calls the engine, which reads the bytes. Started by the engine once the port is
// open, stopped before the port is closed.

#include <functional>

#include "engine/PortWatch.h"
#include "platform/EventLoop.h"
#include "platform/PosixSerialPort.h"

namespace kq {

class LoopPortWatch final : public PortWatch {
  public:
    LoopPortWatch(EventLoop& loop, PosixSerialPort& port) : loop_(loop), port_(port) {}
    ~LoopPortWatch() override { Stop(); }
    LoopPortWatch(const LoopPortWatch&) = delete;
    LoopPortWatch& operator=(const LoopPortWatch&) = delete;

    void Start(std::function<void()> onReadable) override;
    void Stop() override;
    bool Watching() const { return fd_ >= 0; }

  private:
    void Readable();

    EventLoop& loop_;
    PosixSerialPort& port_;
    std::function<void()> onReadable_;
    int fd_ = -1;
};

// After the engine has read what a ready descriptor held: true when the device has hung up or
// failed, so that it would wake a watcher again and again with nothing to read. The port has
// then been told (it reads the hang-up and counts itself lost, which the next tick sees).
bool PortHungUp(PosixSerialPort& port);

}  // namespace kq
