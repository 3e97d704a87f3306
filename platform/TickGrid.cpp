/*
 * Holds the next tick's due time; Ticked moves it past now, never backwards.
 */
#include "platform/TickGrid.h"

#include <algorithm>

namespace kq {

TickGrid::TickGrid(std::int64_t start, std::int64_t interval)
    : start_(start), interval_(std::max<std::int64_t>(interval, 1)), due_(start_ + interval_) {}

void TickGrid::Ticked(std::int64_t now) {
    // Example: start 0, interval 10, now 25 gives passed 2, so due becomes 30.
    const std::int64_t passed = now > start_ ? (now - start_) / interval_ : 0;
    due_ = std::max(due_, start_ + (passed + 1) * interval_);
}

}  // namespace kq
