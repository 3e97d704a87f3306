/*
 * Gives the engine's Clock the steady clock's time, truncated to whole microseconds.
 */
#include "platform/SteadyClock.h"

#include <chrono>

namespace kq {

std::int64_t SteadyClock::NowMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kq
