#pragma once

#include <cstdint>

namespace kq {

// Monotonic time in microseconds, for whatever measures how long something took. Only
// differences between two readings mean anything; the origin is the clock's own. The real
// program reads the system's steady clock, the tests a virtual one they move themselves.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t NowMicros() const = 0;
};

}  // namespace kq
