/*
 * Holds pending actions in a map ordered by (time, id), so actions due at the same time run in
 * scheduling order. A second map from id to time lets Cancel rebuild an event's key, and each call
 * keeps the two maps in step.
 */
#include "sim/VirtualClock.h"

#include <algorithm>

namespace kqsim {

VirtualClock::EventId VirtualClock::At(Micros at, std::function<void()> action) {
    const EventId id = nextId_++;
    const Micros when = std::max(at, now_);
    events_.emplace(Key{when, id}, std::move(action));
    timeOf_.emplace(id, when);
    return id;
}

void VirtualClock::Cancel(EventId id) {
    const auto found = timeOf_.find(id);
    if (found == timeOf_.end()) {
        return;
    }
    events_.erase(Key{found->second, id});
    timeOf_.erase(found);
}

std::optional<Micros> VirtualClock::NextEventTime() const {
    if (events_.empty()) {
        return std::nullopt;
    }
    return events_.begin()->first.first;
}

bool VirtualClock::RunNextEvent() {
    if (events_.empty()) {
        return false;
    }
    const auto first = events_.begin();
    const Key key = first->first;
    // The action leaves both maps before it runs, so it may schedule or cancel events, its own id
    // included.
    std::function<void()> action = std::move(first->second);
    events_.erase(first);
    timeOf_.erase(key.second);
    now_ = std::max(now_, key.first);
    action();
    return true;
}

void VirtualClock::RunEventsUntil(Micros until) {
    while (!events_.empty() && events_.begin()->first.first <= until) {
        RunNextEvent();
    }
    // With until at 5000 and the last event at 3000, the clock ends at 5000.
    now_ = std::max(now_, until);
}

}  // namespace kqsim
