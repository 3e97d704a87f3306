#pragma once
// The three periodic ticks of a download. At most one of them is enabled at a time.

#include <functional>

namespace kq {

enum class TickTimer {
    Link,  // LinkTimer: the series-1/2 link phase, 25 ms
    Com,   // COMTime: the series-1/2 protocol, 100 ms
    Kq35,  // KQ35CommTime: the series-3/5 protocol, 100 ms
};

class TickTimers {
  public:
    virtual ~TickTimers() = default;
    // The tick procedure a timer calls each time it fires.
    virtual void OnTick(TickTimer timer, std::function<void()> tick) = 0;
    virtual void SetEnabled(TickTimer timer, bool enabled) = 0;
    virtual bool Enabled(TickTimer timer) const = 0;
    virtual void SetInterval(TickTimer timer, int milliseconds) = 0;
    // An enabled timer starts counting its interval anew from now: its k-th tick comes k
    // intervals later. A disabled timer stays disabled.
    virtual void Restart(TickTimer timer) {
        if (Enabled(timer)) {
            SetEnabled(timer, false);
            SetEnabled(timer, true);
        }
    }
};

}  // namespace kq
