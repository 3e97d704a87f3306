#include <gtest/gtest.h>

#include "engine/Clock.h"
#include "sim/VirtualClock.h"

namespace {

// Code that measures durations reads the virtual clock of the tests through the engine's clock.
TEST(Clock, TheVirtualClockReadsAsTheEngineClockAndMovesOnlyWhenRun) {
    kqsim::VirtualClock virtualClock;
    const kq::Clock& clock = virtualClock;
    EXPECT_EQ(clock.NowMicros(), 0);
    virtualClock.After(kqsim::Ms(250), [] {});
    virtualClock.RunNextEvent();
    EXPECT_EQ(clock.NowMicros(), 250'000);
    virtualClock.RunEventsUntil(kqsim::Ms(1000));
    EXPECT_EQ(clock.NowMicros(), 1'000'000);
}

}  // namespace
