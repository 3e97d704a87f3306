#pragma once
// The three tick timers of a download on the virtual clock, firing as the application's timers
// do:
// - a timer enabled at t fires at t + interval, t + 2 interval, ...; enabling a timer that is
//   already enabled does not restart it; a new interval restarts an enabled timer;
// - a timer disabled inside its own tick does not fire again;
// - the next tick comes one whole interval after a tick has returned: ticks that fell due while
//   the thread was blocked (a pause inside a tick) are not caught up, and a frame sent in a tick
//   always has a whole interval on the line before the next tick looks at the reply.
// The timers do not fire by themselves: VirtualTime runs them in order with the line's events.

#include <array>
#include <functional>
#include <optional>

#include "engine/TickTimers.h"
#include "sim/VirtualClock.h"

namespace kqsim {

class VirtualTimers final : public kq::TickTimers {
  public:
    explicit VirtualTimers(VirtualClock& clock) : clock_(clock) {}

    // The tick procedure a timer calls.
    void OnTick(kq::TickTimer timer, std::function<void()> tick) override;

    void SetEnabled(kq::TickTimer timer, bool enabled) override;
    bool Enabled(kq::TickTimer timer) const override { return Get(timer).enabled; }
    void SetInterval(kq::TickTimer timer, int milliseconds) override;
    int Interval(kq::TickTimer timer) const { return Get(timer).intervalMs; }

    // When the earliest enabled timer is due, and which one it is.
    std::optional<std::pair<Micros, kq::TickTimer>> NextDue() const;
    // Fires the earliest timer that is due at the clock's current time; false when none is.
    bool FireNextDue();

    // How often a timer has fired, and when it last did.
    long Fired(kq::TickTimer timer) const { return Get(timer).fired; }
    Micros LastFiredAt(kq::TickTimer timer) const { return Get(timer).lastFiredAt; }

  private:
    struct Timer {
        bool enabled = false;
        int intervalMs = 100;
        Micros due = 0;
        std::function<void()> tick;
        long fired = 0;
        Micros lastFiredAt = -1;
    };
    Timer& Get(kq::TickTimer timer) { return timers_[static_cast<int>(timer)]; }
    const Timer& Get(kq::TickTimer timer) const { return timers_[static_cast<int>(timer)]; }
    Micros IntervalMicros(const Timer& t) const;

    VirtualClock& clock_;
    std::array<Timer, 3> timers_;
};

}  // namespace kqsim
