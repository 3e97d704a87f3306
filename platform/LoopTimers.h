#pragma once
// The three tick timers of a download on a monotonic clock, each on its own grid (TickGrid):
// - a timer enabled, or given a new interval while enabled, starts a new grid at that moment:
//   its k-th tick is due k intervals later; enabling a timer that is already enabled changes
//   nothing;
// - a timer disabled inside its own tick does not fire again;
// - a tick that runs late is one tick: the grid points missed meanwhile are skipped;
// - after a pause every enabled timer starts a new grid where the pause ended, so the next tick
//   comes one whole interval after it: a tick right after a pause must not find a reply only
//   half arrived.
// The timers do not fire by themselves: the event loop asks when the next one is due, waits,
// and runs the due ones.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/Clock.h"
#include "engine/TickTimers.h"
#include "platform/TickGrid.h"

namespace kq {

class LoopTimers final : public TickTimers {
  public:
    explicit LoopTimers(const Clock& clock) : clock_(clock) {}

    void OnTick(TickTimer timer, std::function<void()> tick) override;
    void SetEnabled(TickTimer timer, bool enabled) override;
    bool Enabled(TickTimer timer) const override { return Get(timer).grid.has_value(); }
    // A new interval restarts an enabled timer's grid.
    void SetInterval(TickTimer timer, int milliseconds) override;
    int Interval(TickTimer timer) const { return Get(timer).intervalMs; }

    // When a timer's next tick is due; none while it is disabled.
    std::optional<std::int64_t> DueAt(TickTimer timer) const;
    // When the earliest enabled timer is due; none when all are disabled.
    std::optional<std::int64_t> NextDue() const;
    // Runs, earliest first, the tick of each timer that is due now, once each; returns how many
    // ran. A tick may enable, disable or re-time any timer, and may pause.
    int RunDue();
    // A pause ended now: each enabled timer's grid starts again here.
    void RestartAfterPause();

  private:
    struct Timer {
        int intervalMs = 100;
        std::optional<TickGrid> grid;  // set while enabled
        std::function<void()> tick;
    };
    Timer& Get(TickTimer timer) { return timers_[static_cast<int>(timer)]; }
    const Timer& Get(TickTimer timer) const { return timers_[static_cast<int>(timer)]; }
    void StartGrid(Timer& t);

    const Clock& clock_;
    std::array<Timer, 3> timers_;
};

}  // namespace kq
