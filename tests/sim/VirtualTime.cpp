/*
 * Runs the clock's events and the timers' ticks merged in time order. Step picks whichever is due
 * first, and RunTo and RunUntil repeat it up to a bound, then move the clock to that bound. A
 * pause runs only the clock's events, then restarts the timer grids.
 */
#include "sim/VirtualTime.h"

#include <algorithm>

namespace kqsim {

void VirtualPause::Sleep(int milliseconds) {
    pauses.push_back({clock_.Now(), milliseconds});
    if (onSleep) {
        onSleep(milliseconds);
    }
    clock_.RunEventsUntil(clock_.Now() + Ms(milliseconds));
    timers_.RestartAfterPause();
}

bool VirtualTime::Step(Micros at) {
    const auto event = clock.NextEventTime();
    const auto tick = timers.NextDue();
    const bool eventDue = event && *event <= at;
    const bool tickDue = tick && tick->first <= at;
    // With an event and a tick both due at 500, the event runs first.
    if (eventDue && (!tickDue || *event <= tick->first)) {
        return clock.RunNextEvent();
    }
    if (tickDue) {
        // A tick that fell due during a pause is late: it fires now, at the pause's end.
        clock.RunEventsUntil(std::max(tick->first, clock.Now()));
        return timers.FireNextDue();
    }
    return false;
}

void VirtualTime::RunTo(Micros at) {
    while (Step(at)) {
    }
    clock.RunEventsUntil(at);
}

bool VirtualTime::RunUntil(const std::function<bool()>& done, Micros limit) {
    const Micros end = Now() + limit;
    if (done()) {
        return true;
    }
    while (Step(end)) {
        if (done()) {
            return true;
        }
    }
    clock.RunEventsUntil(end);
    return done();
}

}  // namespace kqsim
