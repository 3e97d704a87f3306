// The real-time loop in real time, for what it does, never for how fast: tasks posted from other
// threads, descriptors that wake it, its timers and its pause, Quit. The schedule's arithmetic
// is tried in virtual time (TickScheduleTest).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/SignalPipe.h"

namespace {

using kq::TickTimer;

class Pipe {
  public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ADD_FAILURE() << "pipe2 failed";
        }
    }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return fds_[0]; }
    void Write(const std::string& text) const {
        ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string ReadAll() const {
        std::string text;
        char chunk[256];
        ssize_t got = 0;
        while ((got = ::read(fds_[0], chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int fds_[2] = {-1, -1};
};

TEST(EventLoop, TasksPostedFromAnotherThreadRunOnTheLoopsThreadInOrderUntilQuit) {
    kq::EventLoop loop;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            loop.Post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
        loop.Quit();
    });
    // Run returns only on Quit, which comes after the last task was posted; the tasks posted
    // before it all run in the order posted (Quit may overtake some: they run in the next Run).
    loop.Run();
    poster.join();
    loop.RunUntil([&] { return order.size() == 200; });
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

TEST(EventLoop, AQuitBeforeRunMakesItReturnAtOnceAndATaskThatQuitsLeavesTheRestForLater) {
    kq::EventLoop loop;
    loop.Quit();
    loop.Run();  // returns: the Quit was waiting

    std::vector<std::string> ran;
    loop.Post([&] {
        ran.push_back("first");
        loop.Quit();
    });
    loop.Post([&] { ran.push_back("second"); });
    loop.Run();
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    loop.RunUntil([&] { return ran.size() == 2; });
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(EventLoop, BytesOnAWatchedDescriptorWakeTheLoop) {
    kq::EventLoop loop;
    Pipe pipe;
    std::string received;
    loop.WatchReadable(pipe.readEnd(), [&] { received += pipe.ReadAll(); });
    std::thread writer([&] { pipe.Write("\x02reply\x03"); });
    loop.RunUntil([&] { return received.size() == 7; });
    writer.join();
    EXPECT_EQ(received, "\x02reply\x03");
}

TEST(EventLoop, AnUnwatchedDescriptorNoLongerCallsEvenWithBytesWaiting) {
    kq::EventLoop loop;
    Pipe first;
    Pipe second;
    int firstCalls = 0;
    int secondCalls = 0;
    // Both are ready in the same turn; the first callback stops watching both, unread.
    loop.WatchReadable(first.readEnd(), [&] {
        ++firstCalls;
        loop.Unwatch(first.readEnd());
        loop.Unwatch(second.readEnd());
        loop.Post([&] { loop.Quit(); });
    });
    loop.WatchReadable(second.readEnd(), [&] { ++secondCalls; });
    first.Write("x");
    second.Write("y");
    loop.Run();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    loop.Unwatch(12345);  // not watched: nothing happens
}

TEST(EventLoop, ADescriptorClosedWhileWatchedIsDroppedWithoutACall) {
    kq::EventLoop loop;
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int calls = 0;
    loop.WatchReadable(fds[0], [&] { ++calls; });
    ::close(fds[0]);
    ::close(fds[1]);
    // Each wait for the next tick looks at the watched descriptors.
    int ticks = 0;
    loop.timers().OnTick(TickTimer::Com, [&] { ++ticks; });
    loop.timers().SetInterval(TickTimer::Com, 1);
    loop.timers().SetEnabled(TickTimer::Com, true);
    loop.RunUntil([&] { return ticks == 3; });
    EXPECT_EQ(calls, 0);
}

TEST(EventLoop, TimersTickOnTheLoopAndATimerStoppedInItsTickHandsOver) {
    kq::EventLoop loop;
    kq::TickTimers& timers = loop.timers();
    std::vector<TickTimer> ticks;
    int linkTicks = 0;
    timers.OnTick(TickTimer::Link, [&] {
        ticks.push_back(TickTimer::Link);
        if (++linkTicks == 3) {
            timers.SetEnabled(TickTimer::Link, false);
            timers.SetEnabled(TickTimer::Com, true);
        }
    });
    timers.OnTick(TickTimer::Com, [&] { ticks.push_back(TickTimer::Com); });
    timers.SetInterval(TickTimer::Link, 1);
    timers.SetInterval(TickTimer::Com, 2);
    timers.SetEnabled(TickTimer::Link, true);
    loop.RunUntil([&] { return ticks.size() == 5; });
    EXPECT_EQ(ticks, (std::vector<TickTimer>{TickTimer::Link, TickTimer::Link, TickTimer::Link,
                                             TickTimer::Com, TickTimer::Com}));
}

TEST(EventLoop, NothingIsServedDuringAPauseAndTheTicksStartAgainWhereItEnded) {
    kq::EventLoop loop;
    Pipe pipe;
    std::vector<std::string> events;
    loop.WatchReadable(pipe.readEnd(), [&] {
        pipe.ReadAll();
        events.push_back("bytes");
    });
    constexpr int kLongInterval = 60'000;  // never due in this test
    loop.timers().SetInterval(TickTimer::Kq35, kLongInterval);
    loop.timers().SetEnabled(TickTimer::Kq35, true);

    std::int64_t pauseStarted = 0;
    std::int64_t pauseReturned = 0;
    loop.Post([&] {
        pipe.Write("x");                               // ready before the pause...
        loop.Post([&] { events.push_back("task"); });  // ...and so is this
        pauseStarted = loop.clock().NowMicros();
        loop.pause().Sleep(5);
        pauseReturned = loop.clock().NowMicros();
        events.push_back("paused");
    });
    loop.RunUntil([&] { return events.size() == 3; });
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "paused");
    // The pause lasted its time, and the grid restarted when it ended, before it returned.
    EXPECT_GE(pauseReturned - pauseStarted, 5'000);
    const std::int64_t gridStart = *loop.timers().DueAt(TickTimer::Kq35) - kLongInterval * 1000;
    EXPECT_GE(gridStart, pauseStarted + 5'000);
    EXPECT_LE(gridStart, pauseReturned);
}

// Ctrl-C and SIGTERM reach a loop as bytes on a pipe; the loop's thread does the rest.
TEST(EventLoop, SignalsWakeTheLoopThroughTheSignalPipe) {
    struct sigaction before {};
    ::sigaction(SIGUSR1, nullptr, &before);
    {
        kq::SignalPipe signals({SIGUSR1, SIGUSR2});
        ASSERT_TRUE(signals.ok());
        EXPECT_FALSE(kq::SignalPipe({SIGUSR1}).ok()) << "one per process";
        kq::EventLoop loop;
        std::vector<int> came;
        loop.WatchReadable(signals.ReadFd(), [&] {
            for (const int signal : signals.Take()) {
                came.push_back(signal);
            }
        });
        // From another thread, as a signal may come to any thread; one after the other, as a
        // signal sent while another is on its way may overtake it.
        for (const int signal : {SIGUSR2, SIGUSR1}) {
            const std::size_t earlier = came.size();
            std::thread sender([signal] { ::kill(::getpid(), signal); });
            loop.RunUntil([&] { return came.size() > earlier; });
            sender.join();
        }
        EXPECT_EQ(came, (std::vector<int>{SIGUSR2, SIGUSR1}));
    }
    // The handler that was there before is back.
    struct sigaction after {};
    ::sigaction(SIGUSR1, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
