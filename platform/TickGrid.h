#pragma once
// The schedule of one periodic tick on a fixed grid: the k-th tick after the grid started is due
// at start + k × interval. A tick that runs late does not shift the grid, and grid points that
// passed while a tick ran or while the loop was held up are skipped, not caught up: after a
// late tick the next one is the first grid point still ahead. Times are microseconds of a
// monotonic clock.

#include <cstdint>

namespace kq {

class TickGrid {
  public:
    // A grid that starts at `start`; its first tick is due one interval later. An interval below
    // one microsecond is taken as one.
    TickGrid(std::int64_t start, std::int64_t interval);

    std::int64_t Start() const { return start_; }
    std::int64_t Interval() const { return interval_; }
    // When the next tick is due.
    std::int64_t Due() const { return due_; }

    // The tick that was due has run and returned at `now`: the next one is due at the first grid
    // point after `now`.
    void Ticked(std::int64_t now);

  private:
    std::int64_t start_;
    std::int64_t interval_;
    std::int64_t due_;
};

}  // namespace kq
