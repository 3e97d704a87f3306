#pragma once
// The schedule of one periodic tick on a fixed grid: the k-th tick after the grid started is due
// at start + k × interval. A tick that runs late does not shift the grid, and grid points that
// passed while a tick ran or while the loop was held up are skipped, not caught up: after a
// late tick the next one is the first grid point still ahead.
//
// A tick sends a request and the next tick judges the reply, so the next tick must not come
// much sooner than one interval after a tick returned: a 256-byte page takes 45 ms on the line
// at 57600 baud and 67 ms at 38400, and a tick that came right after a late one would find it
// half arrived. So a grid point closer than nine tenths of an interval to the tick's return is
// skipped too, the same reason the grid starts anew after a pause. On a machine that keeps
// time, ticks return well within that margin and every grid point is used. Times are
// microseconds of a monotonic clock.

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
    // point at least nine tenths of an interval after `now`.
    void Ticked(std::int64_t now);

  private:
    std::int64_t start_;
    std::int64_t interval_;
    std::int64_t due_;
};

}  // namespace kq
