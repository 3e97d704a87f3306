#pragma once
// A small real-time event loop for a download outside the window: the download's tick timers on
// the monotonic clock, its blocking pause, descriptors to wake on (the port, a signal pipe) and
// tasks handed in from other threads.
//
// One loop runs on one thread, and each download runs on a loop of its own, so a pause in one
// download never holds up another. The loop waits in ppoll until the next tick is due, a watched
// descriptor is ready or a task is posted: no busy waiting, and no CPU at all while the timers
// are off and nothing arrives. ppoll's timeout is recomputed from the earliest tick at each
// wait, to the nanosecond, which is all a timerfd would add, without re-arming one more
// descriptor each round.
//
// Everything but Post and Quit must be called on the loop's own thread. Callbacks run on it,
// one at a time; the loop is not reentrant (a callback must not call Run).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "engine/Pause.h"
#include "engine/TickTimers.h"
#include "platform/LoopTimers.h"
#include "platform/SteadyClock.h"

namespace kq {

class EventLoop {
  public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The download's timers: the grid rule of LoopTimers on this loop's clock.
    LoopTimers& timers() { return timers_; }
    // The download's pause: blocks this loop's thread for the time given. No tick, no watched
    // descriptor and no posted task is served meanwhile; what became due is served after it,
    // and each enabled timer's next tick comes one whole interval after the pause ended.
    Pause& pause() { return pause_; }
    const Clock& clock() const { return clock_; }

    // Runs `callback` whenever `fd` has bytes to read, or has hung up or failed (the callback
    // finds out by reading). It must read what is there, or Unwatch, or it runs again at once.
    // Watching a descriptor again replaces its callback. Unwatch a descriptor before closing
    // it; one found closed is dropped without a call.
    void WatchReadable(int fd, std::function<void()> callback);
    // Stops watching; from inside any callback too. Unknown descriptors are ignored.
    void Unwatch(int fd);

    // Hands a task to the loop, from any thread: it runs on the loop's thread, in the order
    // posted, at the loop's next turn. Not for a signal handler (it locks and allocates): a
    // handler writes to a pipe that the loop watches.
    void Post(std::function<void()> task);

    // Serves timers, descriptors and tasks until Quit.
    void Run();
    // The same, until `done` holds (checked before each wait and after each callback) or Quit.
    void RunUntil(const std::function<bool()>& done);
    // Makes Run and RunUntil return once the callback under way has returned; from any thread.
    // A Quit before the loop runs makes its next Run return at once.
    void Quit();

  private:
    class LoopPause final : public Pause {
      public:
        explicit LoopPause(EventLoop& loop) : loop_(loop) {}
        void Sleep(int milliseconds) override { loop_.Sleep(milliseconds); }

      private:
        EventLoop& loop_;
    };

    void Sleep(int milliseconds);
    // One turn: the posted tasks, the due ticks, one wait, the ready descriptors.
    void Turn(const std::function<bool()>& done);
    bool RunPosted();
    void Wait(const std::function<bool()>& done);
    void Wake();

    struct Watch {
        std::function<void()> callback;
        std::uint64_t id = 0;  // tells a watch from one set up again on the same descriptor
    };

    SteadyClock clock_;
    LoopTimers timers_{clock_};
    LoopPause pause_{*this};
    int wakeFd_ = -1;  // an eventfd: Post and Quit write to it, the loop's wait reads it
    std::map<int, Watch> watches_;
    std::uint64_t nextWatchId_ = 1;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    std::atomic<bool> quit_{false};
};

}  // namespace kq
