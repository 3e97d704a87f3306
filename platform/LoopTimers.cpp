/*
 * Implements the tick timers as an optional TickGrid for each timer: a present grid means the
 * timer is enabled. The event loop uses NextDue to know how long to wait. It then calls RunDue to
 * fire the timers that are due, and calls RestartAfterPause when a pause ends.
 */
#include "platform/LoopTimers.h"

namespace kq {

namespace {

// RunDue indexes timers_ by position in this array while Get indexes by enum value, so the order
// here must match the enum's values.
constexpr TickTimer kAllTimers[] = {TickTimer::Link, TickTimer::Com, TickTimer::Kq35};

}  // namespace

void LoopTimers::OnTick(TickTimer timer, std::function<void()> tick) {
    Get(timer).tick = std::move(tick);
}

void LoopTimers::StartGrid(Timer& t) {
    // The grid starts now, with the interval in microseconds: 100 ms gives 100000.
    t.grid.emplace(clock_.NowMicros(), std::int64_t{t.intervalMs} * 1000);
}

void LoopTimers::SetEnabled(TickTimer timer, bool enabled) {
    Timer& t = Get(timer);
    if (!enabled) {
        t.grid.reset();
    } else if (!t.grid) {
        StartGrid(t);
    }
}

void LoopTimers::SetInterval(TickTimer timer, int milliseconds) {
    Timer& t = Get(timer);
    // The interval is stored even while the timer is disabled, and it is used at the next enable.
    t.intervalMs = milliseconds;
    if (t.grid) {
        StartGrid(t);
    }
}

std::optional<std::int64_t> LoopTimers::DueAt(TickTimer timer) const {
    const Timer& t = Get(timer);
    return t.grid ? std::optional(t.grid->Due()) : std::nullopt;
}

std::optional<std::int64_t> LoopTimers::NextDue() const {
    std::optional<std::int64_t> next;
    for (const TickTimer timer : kAllTimers) {
        const std::optional<std::int64_t> due = DueAt(timer);
        if (due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

int LoopTimers::RunDue() {
    // The time is read once per round, so time spent inside ticks makes no further timer due in
    // this call. ran[] lets each timer run at most once. On equal due times the strict comparison
    // keeps the lower index.
    const std::int64_t now = clock_.NowMicros();
    bool ran[std::size(kAllTimers)] = {};
    int count = 0;
    for (;;) {
        // The earliest timer due by `now` that has not run in this round; ticks that ran before
        // may have disabled or re-timed it.
        std::optional<int> next;
        for (int i = 0; i < static_cast<int>(std::size(kAllTimers)); ++i) {
            const std::optional<std::int64_t> due = DueAt(kAllTimers[i]);
            if (!ran[i] && due && *due <= now && (!next || *due < *DueAt(kAllTimers[*next]))) {
                next = i;
            }
        }
        if (!next) {
            return count;
        }
        ran[*next] = true;
        ++count;
        Timer& t = timers_[*next];
        if (t.tick) {
            // A copy: the tick may hand the timer a new procedure.
            const std::function<void()> tick = t.tick;
            tick();
        }
        if (t.grid) {
            // The grid is given the time after the tick has run, so grid points that the tick
            // overran are skipped rather than fired in a burst.
            t.grid->Ticked(clock_.NowMicros());
        }
    }
}

void LoopTimers::RestartAfterPause() {
    for (Timer& t : timers_) {
        if (t.grid) {
            StartGrid(t);
        }
    }
}

}  // namespace kq
