#pragma once
// Virtual time for the tests: a clock in microseconds that only moves when a test runs it, and
// the events scheduled on it (bytes arriving on the simulated line, the simulated PLC's work).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "engine/Clock.h"

namespace kqsim {

using Micros = std::int64_t;

constexpr Micros Ms(std::int64_t milliseconds) {
    return milliseconds * 1000;
}

class VirtualClock final : public kq::Clock {
  public:
    using EventId = std::uint64_t;

    Micros Now() const { return now_; }
    // The same time, for code that reads time through the engine's clock.
    std::int64_t NowMicros() const override { return now_; }

    // Schedules an action at a time (a time already past counts as now). Events due at the same
    // time run in the order they were scheduled.
    EventId At(Micros at, std::function<void()> action);
    EventId After(Micros delay, std::function<void()> action) {
        return At(now_ + delay, std::move(action));
    }
    // Cancelling an event that has run or was cancelled does nothing.
    void Cancel(EventId id);

    // The time of the earliest scheduled event.
    std::optional<Micros> NextEventTime() const;
    // Moves the clock to the earliest event and runs it; false when nothing is scheduled.
    bool RunNextEvent();
    // Runs, in time order, every event due up to and including `until` (also those that the
    // events schedule on the way), then moves the clock to `until`. Never moves it back.
    void RunEventsUntil(Micros until);

  private:
    using Key = std::pair<Micros, EventId>;

    Micros now_ = 0;
    EventId nextId_ = 1;
    std::map<Key, std::function<void()>> events_;
    std::map<EventId, Micros> timeOf_;
};

}  // namespace kqsim
