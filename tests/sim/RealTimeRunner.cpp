#include "sim/RealTimeRunner.h"

#include <poll.h>

#include <algorithm>

namespace kqsim {

RealTimeRunner::RealTimeRunner(PtyLink& link, VirtualClock& clock)
    : link_(link), clock_(clock), started_(std::chrono::steady_clock::now()) {
    // The virtual clock may have run ahead already; real time takes over from there.
    started_ -= std::chrono::microseconds(clock_.Now());
}

Micros RealTimeRunner::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 started_)
        .count();
}

void RealTimeRunner::Step(int maxWaitMs) {
    clock_.RunEventsUntil(Elapsed());
    link_.WriteToTool();

    int waitMs = maxWaitMs;
    if (const auto next = clock_.NextEventTime()) {
        const Micros until = *next - clock_.Now();
        waitMs = static_cast<int>(std::clamp<Micros>((until + 999) / 1000, 0, maxWaitMs));
    }
    pollfd ready{link_.masterFd(), POLLIN, 0};
    if (link_.WritePending()) {
        ready.events |= POLLOUT;
        waitMs = std::min(waitMs, 5);
    }
    ::poll(&ready, 1, waitMs);

    // Bytes that arrived start on the simulated line now, not at the last event's time.
    clock_.RunEventsUntil(Elapsed());
    link_.ReadFromTool();
    link_.WriteToTool();
}

}  // namespace kqsim
