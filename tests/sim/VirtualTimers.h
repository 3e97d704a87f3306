#pragma once
// The three tick timers of a download on the virtual clock, each on its own grid (TickGrid), as
// the real-time loop's timers keep them:
// - a timer enabled, given a new interval while enabled, or restarted starts a new grid at that
//   moment: its k-th tick is due k intervals later; enabling a timer that is already enabled
//   changes nothing;
// - a timer disabled inside its own tick does not fire again;
// - a tick that runs late is one tick: the grid points missed meanwhile are skipped, not caught
//   up;
// - after a blocking pause every enabled timer starts a new grid where the pause ended, so the
//   next tick comes one whole interval after it: a tick right after a pause must not find a
//   reply only half arrived.
// The timers do not fire by themselves: VirtualTime runs them in order with the line's events.

#include <array>
#include <functional>
#include <optional>

#include "engine/TickTimers.h"
#include "platform/TickGrid.h"
#include "sim/VirtualClock.h"

namespace kqsim {

class VirtualTimers final : public kq::TickTimers {
  public:
    explicit VirtualTimers(VirtualClock& clock) : clock_(clock) {}

    // The tick procedure a timer calls.
    void OnTick(kq::TickTimer timer, std::function<void()> tick) override;

    void SetEnabled(kq::TickTimer timer, bool enabled) override;
    bool Enabled(kq::TickTimer timer) const override { return Get(timer).grid.has_value(); }
    void SetInterval(kq::TickTimer timer, int milliseconds) override;
    void Restart(kq::TickTimer timer) override;
    int Interval(kq::TickTimer timer) const { return Get(timer).intervalMs; }

    // A blocking pause ended now: each enabled timer's grid starts again here.
    void RestartAfterPause();

    // When the earliest enabled timer is due, and which one it is.
    std::optional<std::pair<Micros, kq::TickTimer>> NextDue() const;
    // Fires the earliest timer that is due at the clock's current time; false when none is.
    bool FireNextDue();

    // How often a timer has fired, and when it last did.
    long Fired(kq::TickTimer timer) const { return Get(timer).fired; }
    Micros LastFiredAt(kq::TickTimer timer) const { return Get(timer).lastFiredAt; }

  private:
    struct Timer {
        int intervalMs = 100;
        std::optional<kq::TickGrid> grid;  // set while enabled
        std::function<void()> tick;
        long fired = 0;
        Micros lastFiredAt = -1;
    };
    Timer& Get(kq::TickTimer timer) { return timers_[static_cast<int>(timer)]; }
    const Timer& Get(kq::TickTimer timer) const { return timers_[static_cast<int>(timer)]; }
    void StartGrid(Timer& t);

    VirtualClock& clock_;
    std::array<Timer, 3> timers_;
};

}  // namespace kqsim
