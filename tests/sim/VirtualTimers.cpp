#include "sim/VirtualTimers.h"

#include <algorithm>

namespace kqsim {

namespace {

constexpr kq::TickTimer kAllTimers[] = {kq::TickTimer::Link, kq::TickTimer::Com,
                                        kq::TickTimer::Kq35};

}  // namespace

void VirtualTimers::OnTick(kq::TickTimer timer, std::function<void()> tick) {
    Get(timer).tick = std::move(tick);
}

// A zero interval is taken as the shortest step of the clock's millisecond timers, so that a
// test's run always moves on.
void VirtualTimers::StartGrid(Timer& t) {
    t.grid.emplace(clock_.Now(), Ms(std::max(t.intervalMs, 1)));
}

void VirtualTimers::SetEnabled(kq::TickTimer timer, bool enabled) {
    Timer& t = Get(timer);
    if (!enabled) {
        t.grid.reset();
    } else if (!t.grid) {
        StartGrid(t);
    }
}

void VirtualTimers::SetInterval(kq::TickTimer timer, int milliseconds) {
    Timer& t = Get(timer);
    t.intervalMs = milliseconds;
    if (t.grid) {
        StartGrid(t);
    }
}

void VirtualTimers::Restart(kq::TickTimer timer) {
    Timer& t = Get(timer);
    if (t.grid) {
        StartGrid(t);
    }
}

void VirtualTimers::RestartAfterPause() {
    for (Timer& t : timers_) {
        if (t.grid) {
            StartGrid(t);
        }
    }
}

std::optional<std::pair<Micros, kq::TickTimer>> VirtualTimers::NextDue() const {
    std::optional<std::pair<Micros, kq::TickTimer>> next;
    for (const kq::TickTimer timer : kAllTimers) {
        const Timer& t = Get(timer);
        if (t.grid && (!next || t.grid->Due() < next->first)) {
            next = std::pair{t.grid->Due(), timer};
        }
    }
    return next;
}

bool VirtualTimers::FireNextDue() {
    const auto next = NextDue();
    const Micros now = clock_.Now();
    if (!next || next->first > now) {
        return false;
    }
    Timer& t = Get(next->second);
    ++t.fired;
    t.lastFiredAt = now;
    if (t.tick) {
        // A copy: the tick may hand the timer a new procedure.
        const std::function<void()> tick = t.tick;
        tick();
    }
    // The grid goes on from where the tick returned; points it ran over are skipped.
    if (t.grid) {
        t.grid->Ticked(clock_.Now());
    }
    return true;
}

}  // namespace kqsim
