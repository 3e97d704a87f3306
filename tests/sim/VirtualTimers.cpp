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
Micros VirtualTimers::IntervalMicros(const Timer& t) const {
    return Ms(std::max(t.intervalMs, 1));
}

void VirtualTimers::SetEnabled(kq::TickTimer timer, bool enabled) {
    Timer& t = Get(timer);
    if (enabled && !t.enabled) {
        t.due = clock_.Now() + IntervalMicros(t);
    }
    t.enabled = enabled;
}

void VirtualTimers::SetInterval(kq::TickTimer timer, int milliseconds) {
    Timer& t = Get(timer);
    t.intervalMs = milliseconds;
    if (t.enabled) {
        t.due = clock_.Now() + IntervalMicros(t);
    }
}

std::optional<std::pair<Micros, kq::TickTimer>> VirtualTimers::NextDue() const {
    std::optional<std::pair<Micros, kq::TickTimer>> next;
    for (const kq::TickTimer timer : kAllTimers) {
        const Timer& t = Get(timer);
        if (t.enabled && (!next || t.due < next->first)) {
            next = std::pair{t.due, timer};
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
        t.tick();
    }
    // The next tick comes one whole interval after this one has returned: a tick that paused,
    // or that fired late, moves the rhythm along rather than be followed at once by another.
    if (t.enabled) {
        t.due = clock_.Now() + IntervalMicros(t);
    }
    return true;
}

}  // namespace kqsim
