#include "platform/TickGrid.h"

#include <algorithm>

namespace kq {

TickGrid::TickGrid(std::int64_t start, std::int64_t interval)
    : start_(start), interval_(std::max<std::int64_t>(interval, 1)), due_(start_ + interval_) {}

void TickGrid::Ticked(std::int64_t now) {
    // The earliest moment the next tick may come, and the first grid point from there on.
    const std::int64_t earliest = now + interval_ - interval_ / 10;
    const std::int64_t points =
        earliest > start_ ? (earliest - start_ + interval_ - 1) / interval_ : 1;
    due_ = std::max(due_, start_ + std::max<std::int64_t>(points, 1) * interval_);
}

}  // namespace kq
