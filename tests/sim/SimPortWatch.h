#pragma once
// The port watch of the fast link on the simulated line: the engine is called, as a separate
// event on the virtual clock, when bytes have reached the tool's input, and when the watch
// starts while bytes wait. Bytes that arrive together (at the same microsecond) make one call;
// with a delivery delay, as a USB adapter's latency timer gives, the bytes of that time make one
// call.

#include <functional>

#include "engine/PortWatch.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqsim {

class SimPortWatch final : public kq::PortWatch {
  public:
    // Takes the line's onInput for itself.
    SimPortWatch(VirtualClock& clock, SimSerialLine& line);
    ~SimPortWatch() override;
    SimPortWatch(const SimPortWatch&) = delete;
    SimPortWatch& operator=(const SimPortWatch&) = delete;

    void Start(std::function<void()> onReadable) override;
    void Stop() override;

    bool Watching() const { return watching_; }
    // Calls made so far.
    long Calls() const { return calls_; }
    // From a byte's arrival to the call.
    Micros deliveryDelay = 0;

  private:
    void Schedule();
    void Fire();

    VirtualClock& clock_;
    SimSerialLine& line_;
    std::function<void()> onReadable_;
    bool watching_ = false;
    bool scheduled_ = false;
    long calls_ = 0;
};

}  // namespace kqsim
