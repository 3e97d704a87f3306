#pragma once

#include "engine/Clock.h"

namespace kq {

// The system's monotonic clock: never set back, unaffected by changes of the time of day.
class SteadyClock final : public Clock {
  public:
    std::int64_t NowMicros() const override;
};

}  // namespace kq
