#pragma once
// A test's run of virtual time: the clock with the line's events, the three tick timers and the
// blocking pause, run together in time order. No test waits on the wall clock.

#include <functional>
#include <vector>

#include "engine/Pause.h"
#include "sim/VirtualClock.h"
#include "sim/VirtualTimers.h"

namespace kqsim {

// The blocking pause of the one thread: virtual time moves on and the line and the far end keep
// working (their events run), but no tick fires until the pause is over, and then each enabled
// timer's next tick comes one whole interval after it.
class VirtualPause final : public kq::Pause {
  public:
    VirtualPause(VirtualClock& clock, VirtualTimers& timers) : clock_(clock), timers_(timers) {}
    void Sleep(int milliseconds) override;

    struct Record {
        Micros at;
        int milliseconds;
    };
    std::vector<Record> pauses;
    // Called as each pause begins, with its length. The pause runs the clock's events at their
    // times, so what a test schedules here on the clock (the operator's click, say) happens
    // during the pause, as it would from a window that keeps serving its events.
    std::function<void(int milliseconds)> onSleep;

  private:
    VirtualClock& clock_;
    VirtualTimers& timers_;
};

class VirtualTime {
  public:
    Micros Now() const { return clock.Now(); }

    // Runs the line's events and the ticks in time order up to `at`. At equal times the line's
    // events run first: a byte that has arrived by the time of a tick is there for it.
    void RunTo(Micros at);
    void RunFor(Micros duration) { RunTo(Now() + duration); }
    void RunForMs(int milliseconds) { RunFor(Ms(milliseconds)); }
    // Runs as RunFor until done() holds, checked after every event and tick; stops right there.
    // False when it did not hold within the limit (the clock then stands at the limit).
    bool RunUntil(const std::function<bool()>& done, Micros limit);

    VirtualClock clock;
    VirtualTimers timers{clock};
    VirtualPause pause{clock, timers};

  private:
    // Runs the next event or tick due up to `at`; false when there is none.
    bool Step(Micros at);
};

}  // namespace kqsim
