// The window's tick timers and pause on the real clock: no tick fires while a pause holds the
// download, and a tick that ran long is followed by the next grid point, not by the ones it
// missed. Only lower bounds on time are checked (nothing may come early); how closely the ticks
// keep to their schedule is measured in a benchmark, not here.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <thread>
#include <vector>

#include "app/qt/QtPlatform.h"
#include "platform/SteadyClock.h"

namespace {

using kq::TickTimer;

// Runs the event loop until done() holds; the limit only keeps a broken build from hanging.
void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    watch.start(5);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(QtTickTimers, NoTickFiresDuringAPauseAndTheNextComesAWholeIntervalAfterIt) {
    kq::SteadyClock clock;
    kq::QtTickTimers timers(clock);
    kq::QtPause pause(timers, clock);
    bool pausing = false;
    int duringPause = 0;
    std::vector<std::int64_t> linkTicks;
    std::int64_t pauseEnded = 0;
    timers.OnTick(TickTimer::Link, [&] {
        duringPause += pausing ? 1 : 0;
        linkTicks.push_back(clock.NowMicros());
        if (linkTicks.size() == 3) {
            timers.SetEnabled(TickTimer::Link, false);
        }
    });
    // A tick that hands over to another timer and then pauses, as the link phase hands over to
    // the protocol tick: the new timer must wait for the pause.
    timers.OnTick(TickTimer::Com, [&] {
        timers.SetEnabled(TickTimer::Com, false);
        timers.SetInterval(TickTimer::Link, 25);
        timers.SetEnabled(TickTimer::Link, true);
        pausing = true;
        pause.Sleep(300);
        pausing = false;
        pauseEnded = clock.NowMicros();
    });
    timers.SetInterval(TickTimer::Com, 10);
    timers.SetEnabled(TickTimer::Com, true);
    RunUntil([&] { return linkTicks.size() == 3; });

    ASSERT_EQ(linkTicks.size(), 3u);
    EXPECT_EQ(duringPause, 0);
    EXPECT_GE(linkTicks[0] - pauseEnded, 24'900);
    EXPECT_FALSE(timers.Enabled(TickTimer::Link));
    EXPECT_FALSE(timers.Enabled(TickTimer::Com));
}

TEST(QtTickTimers, ATickThatRanLongIsFollowedByTheNextGridPointNotByTheOnesItMissed) {
    kq::SteadyClock clock;
    kq::QtTickTimers timers(clock);
    std::vector<std::int64_t> ticks;
    timers.OnTick(TickTimer::Kq35, [&] {
        ticks.push_back(clock.NowMicros());
        if (ticks.size() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));  // misses two points
        }
        if (ticks.size() == 3) {
            timers.SetEnabled(TickTimer::Kq35, false);
        }
    });
    const std::int64_t start = clock.NowMicros();
    timers.SetInterval(TickTimer::Kq35, 100);
    timers.SetEnabled(TickTimer::Kq35, true);
    RunUntil([&] { return ticks.size() == 3; });

    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_GE(ticks[0] - start, 100'000);
    // The first ended at 350 ms or later: the points at 200 and 300 ms are gone.
    EXPECT_GE(ticks[1] - start, 400'000);
    EXPECT_GE(ticks[2] - start, 500'000);
}

}  // namespace
