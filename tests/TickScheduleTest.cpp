// The tick schedule of the real-time loop, in virtual time: the grid arithmetic on plain numbers,
// and the three download timers on it as the loop runs them; and the virtual timers the tests
// run downloads on, which keep the same rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/LoopTimers.h"
#include "platform/TickGrid.h"
#include "sim/VirtualClock.h"
#include "sim/VirtualTime.h"

namespace {

using kq::TickTimer;
using kqsim::Ms;

TEST(TickGrid, TicksStayOnTheGridAndMissedPointsAreSkippedNotCaughtUp) {
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t interval;
        // The times at which each tick returns, and when the next is due after each.
        std::vector<std::pair<std::int64_t, std::int64_t>> ticks;
        std::int64_t firstDue;
    } cases[] = {
        {"on time", 0, 100, {{100, 200}, {200, 300}, {300, 400}}, 100},
        {"a tick that takes time does not move the grid", 0, 100, {{130, 200}, {260, 300}}, 100},
        {"a late wake is one tick, the points it passed are skipped",
         0,
         100,
         {{350, 400}, {400, 500}},
         100},
        {"a tick longer than the interval skips the point it ran over", 0, 100, {{230, 300}}, 100},
        {"a tick that ends on a grid point leaves that point behind", 0, 100, {{200, 300}}, 100},
        {"a grid started between milliseconds", 1'234, 100'000, {{101'300, 201'234}}, 101'234},
        {"no interval is the shortest one", 50, 0, {{51, 52}, {60, 61}}, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kq::TickGrid grid(c.start, c.interval);
        EXPECT_EQ(grid.Due(), c.firstDue);
        for (const auto& [returned, nextDue] : c.ticks) {
            grid.Ticked(returned);
            EXPECT_EQ(grid.Due(), nextDue) << "after a tick that returned at " << returned;
        }
    }
}

// The loop's part, played on the virtual clock: waits until the next tick is due, runs the due
// ones, and pauses by moving the clock and restarting the grids, as the loop's pause does.
class LoopTimersInVirtualTime : public ::testing::Test {
  protected:
    void RunUntil(kqsim::Micros until) {
        while (const std::optional<std::int64_t> due = timers.NextDue()) {
            if (*due > until) {
                break;
            }
            clock.RunEventsUntil(*due);
            timers.RunDue();
        }
        clock.RunEventsUntil(until);
    }
    // A tick's own work or a pause inside it.
    void Work(kqsim::Micros micros) { clock.RunEventsUntil(clock.Now() + micros); }
    void Pause(int milliseconds) {
        Work(Ms(milliseconds));
        timers.RestartAfterPause();
    }
    // Records each tick of a timer at the time it starts.
    void Record(TickTimer timer, std::function<void()> alsoDo = {}) {
        timers.OnTick(timer, [this, timer, alsoDo] {
            fired.push_back({timer, clock.Now()});
            if (alsoDo) {
                alsoDo();
            }
        });
    }
    std::vector<kqsim::Micros> TimesOf(TickTimer timer) const {
        std::vector<kqsim::Micros> times;
        for (const auto& [t, at] : fired) {
            if (t == timer) {
                times.push_back(at);
            }
        }
        return times;
    }

    kqsim::VirtualClock clock;
    kq::LoopTimers timers{clock};
    std::vector<std::pair<TickTimer, kqsim::Micros>> fired;
};

TEST_F(LoopTimersInVirtualTime, TheKthTickComesKIntervalsAfterTheTimerWasEnabled) {
    Record(TickTimer::Kq35, [this] { Work(Ms(30)); });  // a tick that takes 30 ms
    clock.RunEventsUntil(Ms(7));
    timers.SetInterval(TickTimer::Kq35, 100);
    timers.SetEnabled(TickTimer::Kq35, true);
    RunUntil(Ms(420));
    EXPECT_EQ(TimesOf(TickTimer::Kq35),
              (std::vector<kqsim::Micros>{Ms(107), Ms(207), Ms(307), Ms(407)}));
    // Enabling it again while it runs changes nothing.
    timers.SetEnabled(TickTimer::Kq35, true);
    EXPECT_EQ(timers.DueAt(TickTimer::Kq35), Ms(507));
}

TEST_F(LoopTimersInVirtualTime, ALateWakeRunsOneTickAndTheGridGoesOn) {
    Record(TickTimer::Com);
    timers.SetEnabled(TickTimer::Com, true);
    // The loop's thread was held up from 100 ms to 350 ms.
    clock.RunEventsUntil(Ms(350));
    EXPECT_EQ(timers.RunDue(), 1);
    EXPECT_EQ(timers.RunDue(), 0);
    RunUntil(Ms(500));
    EXPECT_EQ(TimesOf(TickTimer::Com), (std::vector<kqsim::Micros>{Ms(350), Ms(400), Ms(500)}));
}

TEST_F(LoopTimersInVirtualTime, ATickThatOverrunsItsIntervalIsNotFollowedByAnotherAtOnce) {
    int ticks = 0;
    Record(TickTimer::Com, [&] {
        if (++ticks == 1) {
            Work(Ms(130));  // a write the kernel took its time over
        }
    });
    timers.SetEnabled(TickTimer::Com, true);
    RunUntil(Ms(400));
    EXPECT_EQ(TimesOf(TickTimer::Com), (std::vector<kqsim::Micros>{Ms(100), Ms(300), Ms(400)}));
}

TEST_F(LoopTimersInVirtualTime, AfterAPauseTheNextTickComesOneIntervalAfterItEnded) {
    int ticks = 0;
    Record(TickTimer::Com, [&] {
        ++ticks;
        if (ticks == 2) {
            Pause(3000);  // the erase: the PLC gets 3 s
            Work(Ms(10));
        }
    });
    timers.SetEnabled(TickTimer::Com, true);
    RunUntil(Ms(3500));
    // The pause in the tick at 200 ms ended at 3200 ms; the grid starts again there.
    EXPECT_EQ(TimesOf(TickTimer::Com),
              (std::vector<kqsim::Micros>{Ms(100), Ms(200), Ms(3300), Ms(3400), Ms(3500)}));
}

TEST_F(LoopTimersInVirtualTime, APauseRestartsEveryEnabledTimerButNoDisabledOne) {
    timers.SetInterval(TickTimer::Link, 25);
    timers.SetEnabled(TickTimer::Link, true);
    timers.SetEnabled(TickTimer::Kq35, true);
    Work(Ms(40));
    Pause(200);
    EXPECT_EQ(timers.DueAt(TickTimer::Link), Ms(265));
    EXPECT_EQ(timers.DueAt(TickTimer::Kq35), Ms(340));
    EXPECT_EQ(timers.DueAt(TickTimer::Com), std::nullopt);
}

TEST_F(LoopTimersInVirtualTime, ATimerStoppedInItsOwnTickStopsAndTheOneItStartsBeginsItsGrid) {
    // The series-1/2 link phase: 17 link ticks of 25 ms, the last one hands over to COMTime.
    int linkTicks = 0;
    Record(TickTimer::Link, [&] {
        Work(Ms(1));
        if (++linkTicks == 17) {
            timers.SetEnabled(TickTimer::Link, false);
            timers.SetInterval(TickTimer::Com, 100);
            timers.SetEnabled(TickTimer::Com, true);
        }
    });
    Record(TickTimer::Com);
    timers.SetInterval(TickTimer::Link, 25);
    timers.SetEnabled(TickTimer::Link, true);
    RunUntil(Ms(700));
    EXPECT_EQ(TimesOf(TickTimer::Link).size(), 17u);
    EXPECT_EQ(TimesOf(TickTimer::Link).back(), Ms(425));
    EXPECT_FALSE(timers.Enabled(TickTimer::Link));
    // COMTime was enabled at 426 ms, inside the last link tick.
    EXPECT_EQ(TimesOf(TickTimer::Com), (std::vector<kqsim::Micros>{Ms(526), Ms(626)}));
}

TEST_F(LoopTimersInVirtualTime, ANewIntervalOrADisableAndEnableStartsANewGrid) {
    Record(TickTimer::Com);
    timers.SetEnabled(TickTimer::Com, true);
    RunUntil(Ms(150));
    timers.SetInterval(TickTimer::Com, 40);  // at 150: the grid restarts
    RunUntil(Ms(240));
    timers.SetEnabled(TickTimer::Com, false);
    RunUntil(Ms(300));
    timers.SetInterval(TickTimer::Com, 100);  // disabled: nothing starts
    EXPECT_EQ(timers.NextDue(), std::nullopt);
    clock.RunEventsUntil(Ms(333));
    timers.SetEnabled(TickTimer::Com, true);
    RunUntil(Ms(533));
    EXPECT_EQ(TimesOf(TickTimer::Com),
              (std::vector<kqsim::Micros>{Ms(100), Ms(190), Ms(230), Ms(433), Ms(533)}));
}

TEST_F(LoopTimersInVirtualTime, TimersDueTogetherRunEarliestFirstOnceEach) {
    Record(TickTimer::Kq35);
    Record(TickTimer::Link);
    timers.SetInterval(TickTimer::Kq35, 30);
    timers.SetEnabled(TickTimer::Kq35, true);
    clock.RunEventsUntil(Ms(10));
    timers.SetInterval(TickTimer::Link, 25);
    timers.SetEnabled(TickTimer::Link, true);
    clock.RunEventsUntil(Ms(100));  // Kq35 was due at 30, Link at 35
    EXPECT_EQ(timers.RunDue(), 2);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, TickTimer::Kq35);
    EXPECT_EQ(fired[1].first, TickTimer::Link);
    EXPECT_EQ(timers.DueAt(TickTimer::Kq35), Ms(120));
    EXPECT_EQ(timers.DueAt(TickTimer::Link), Ms(110));
}

// The virtual timers of the whole-download tests, with the virtual pause, keep the loop's rule:
// ticks on a grid from the moment the timer was enabled or restarted, a late tick followed by
// the next grid point rather than by a whole interval, and one interval after a pause, whether
// the pause ran inside a tick or inside another event (the fast link's port watch).
TEST(VirtualTimers, TicksKeepToTheirGridAndStartItAnewAfterAPauseOrARestart) {
    struct Case {
        const char* name;
        // Done in the tick that fires at `at` (ms), or at `at` as an event of the line.
        int at;
        bool inTick;
        std::function<void(kqsim::VirtualTime&)> action;
        std::vector<int> ticks;  // when the Com ticks fire up to 700 ms
    };
    const auto work = [](int ms) {
        return [ms](kqsim::VirtualTime& t) { t.clock.RunEventsUntil(t.Now() + Ms(ms)); };
    };
    const auto pause = [](int ms) { return [ms](kqsim::VirtualTime& t) { t.pause.Sleep(ms); }; };
    const Case cases[] = {
        {"nothing in between", 0, false, {}, {130, 230, 330, 430, 530, 630}},
        {"a tick that runs 250 ms is followed by the next grid point",
         230,
         true,
         work(250),
         {130, 230, 530, 630}},
        {"a pause inside a tick: one interval after it",
         230,
         true,
         pause(150),
         {130, 230, 480, 580, 680}},
        {"a pause outside a tick: the tick due meanwhile comes one interval after it",
         250,
         false,
         pause(200),
         {130, 230, 550, 650}},
        {"a restart between two ticks",
         270,
         false,
         [](kqsim::VirtualTime& t) { t.timers.Restart(TickTimer::Com); },
         {130, 230, 370, 470, 570, 670}},
        {"a restart inside a tick",
         330,
         true,
         [](kqsim::VirtualTime& t) { t.timers.Restart(TickTimer::Com); },
         {130, 230, 330, 430, 530, 630}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqsim::VirtualTime time;
        std::vector<int> fired;
        time.timers.OnTick(TickTimer::Com, [&] {
            const int now = static_cast<int>(time.Now() / 1000);
            fired.push_back(now);
            if (c.inTick && now == c.at && c.action) {
                c.action(time);
            }
        });
        if (!c.inTick && c.action) {
            time.clock.At(Ms(c.at), [&] { c.action(time); });
        }
        time.RunForMs(30);
        time.timers.SetEnabled(TickTimer::Com, true);
        time.RunTo(Ms(700));
        EXPECT_EQ(fired, c.ticks);
    }
}

}  // namespace
