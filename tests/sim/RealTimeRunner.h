#pragma once
// Runs a simulated device behind a pseudo-terminal against the real clock: the virtual clock is
// moved on to the real time elapsed, so the line and the device do their work when it falls
// due, and what the tool writes into the pseudo-terminal starts on the simulated line at the
// moment it is read. Used by the simulator program and by tests of the real window.

#include <chrono>

#include "sim/PtyLink.h"
#include "sim/VirtualClock.h"

namespace kqsim {

class RealTimeRunner {
  public:
    RealTimeRunner(PtyLink& link, VirtualClock& clock);

    // Does what is due, then waits at most maxWaitMs (0: not at all) for the tool to write,
    // or until the next event of the simulated world falls due, and takes in what it wrote.
    // A signal ends the wait early.
    void Step(int maxWaitMs);

    // Real time since the runner was made, in microseconds: the virtual clock's time.
    Micros Elapsed() const;

  private:
    PtyLink& link_;
    VirtualClock& clock_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace kqsim
