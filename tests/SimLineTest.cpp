// The simulated world the protocol tests run on: the virtual clock, the tick timers on it, the
// blocking pause and the simulated serial line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/RecordingFarEnd.h"

namespace {

using kq::Bytes;
using kq::TickTimer;
using kqsim::Micros;
using kqsim::Ms;

using kqtest::RecordingFarEnd;

TEST(VirtualClock, RunsEventsInTimeOrderAndEqualTimesInTheOrderTheyWereScheduled) {
    kqsim::VirtualClock clock;
    std::string order;
    clock.At(300, [&] { order += 'c'; });
    clock.At(100, [&] { order += 'a'; });
    clock.At(100, [&] {
        order += 'b';
        // An event scheduled on the way runs too when it falls inside the run.
        clock.After(50, [&] { order += 'x'; });
    });
    const auto cancelled = clock.At(200, [&] { order += '!'; });
    clock.Cancel(cancelled);
    clock.At(400, [&] { order += 'd'; });

    clock.RunEventsUntil(300);
    EXPECT_EQ(order, "abxc");
    EXPECT_EQ(clock.Now(), 300);
    clock.RunEventsUntil(250);  // never back
    EXPECT_EQ(clock.Now(), 300);
    EXPECT_EQ(clock.NextEventTime(), Micros{400});
}

class Line : public ::testing::Test {
  protected:
    Line() {
        line.Attach(&far);
        line.SetCommPort(1);
        EXPECT_EQ(line.Open(), kq::PortError::None);
    }
    void Use(const char* settings) {
        ASSERT_TRUE(line.SetSettings(settings));
        ASSERT_TRUE(line.SetFarSettings(settings));
    }
    void RunUntilToolHolds(int count) {
        EXPECT_TRUE(time.RunUntil([&] { return line.InBufferCount() >= count; }, Ms(1000)));
    }

    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    RecordingFarEnd far;
};

TEST_F(Line, BytesTravelOneByOneAtTheLineRateOfTheSettings) {
    struct Case {
        const char* settings;
        std::vector<Micros> arrivals;  // of three bytes written at once at time 0
    };
    // A byte is complete after (start + data + parity + stop bits) / baud, counted without
    // rounding from the first byte on and delivered at the first whole microsecond.
    const Case cases[] = {
        {"9600,N,8,1", {1042, 2084, 3125}},  // 10 bits: 1041.67 us a byte
        {"57600,E,8,1", {191, 382, 573}},    // 11 bits: 190.97 us
        {"57600,N,8,1", {174, 348, 521}},    // 10 bits: 173.61 us
        {"38400,N,8,1", {261, 521, 782}},    // 10 bits: 260.42 us
        {"9600,O,7,2", {1146, 2292, 3438}},  // 11 bits as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        kqsim::VirtualTime fresh;
        kqsim::SimSerialLine l{fresh.clock};
        RecordingFarEnd end;
        l.Attach(&end);
        ASSERT_TRUE(l.SetSettings(c.settings));
        ASSERT_TRUE(l.SetFarSettings(c.settings));
        ASSERT_EQ(l.Open(), kq::PortError::None);

        l.Output({1, 2, 3});
        fresh.RunFor(Ms(10));
        EXPECT_EQ(end.bytes, (Bytes{1, 2, 3}));
        EXPECT_EQ(end.times, c.arrivals);

        // The other way the same, at the far end's settings.
        const Micros start = fresh.Now();
        l.SendToTool({4, 5, 6});
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            fresh.RunFor(start + c.arrivals[i] - 1 - fresh.Now());
            EXPECT_EQ(l.InBufferCount(), static_cast<int>(i)) << "byte " << i;
            fresh.RunFor(1);
            EXPECT_EQ(l.InBufferCount(), static_cast<int>(i + 1)) << "byte " << i;
        }
        EXPECT_EQ(l.Input(), (Bytes{4, 5, 6}));
        EXPECT_EQ(l.framingErrorsAtFarEnd() + l.framingErrorsAtTool(), 0);
    }
}

TEST_F(Line, WritesQueueBehindTheBytesStillOnTheWire) {
    Use("9600,N,8,1");
    line.Output({1, 2});
    time.RunFor(500);  // the first byte is half way
    line.Output({3});
    time.RunFor(Ms(10));
    EXPECT_EQ(far.bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(far.times, (std::vector<Micros>{1042, 2084, 3125}));

    // After the line fell idle, the next byte starts when it is written.
    line.Output({4});
    time.RunFor(Ms(10));
    EXPECT_EQ(far.times.back(), 500 + Ms(10) + 1042);
}

TEST_F(Line, BothDirectionsRunAtTheSameTime) {
    Use("57600,E,8,1");
    line.Output({1, 2, 3});
    line.SendToTool({9, 8, 7});
    time.RunFor(573);
    EXPECT_EQ(far.bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(line.Input(), (Bytes{9, 8, 7}));
}

TEST_F(Line, BytesReadWithOtherSettingsThanTheSendersAreCountedAndDropped) {
    line.SetSettings("57600,N,8,1");
    line.SetFarSettings("9600,N,8,1");
    line.Output({1, 2});
    line.SendToTool({3});
    time.RunFor(Ms(10));
    EXPECT_TRUE(far.bytes.empty());
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 2);
    EXPECT_EQ(line.framingErrorsAtTool(), 1);
    EXPECT_EQ(line.InBufferCount(), 0);

    // Parity alone is enough to garble a byte.
    line.SetSettings("9600,E,8,1");
    line.Output({4});
    time.RunFor(Ms(10));
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 3);

    line.SetSettings("9600,N,8,1");
    line.Output({5});
    time.RunFor(Ms(10));
    EXPECT_EQ(far.bytes, Bytes{5});
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 3);
}

// The series-1/2 baud-rate change: settings changed while bytes still wait to be sent apply to
// those bytes, not to the one already on the wire.
TEST_F(Line, ABytesSettingsAreThoseInForceWhenItStarts) {
    Use("9600,N,8,1");
    line.Output({0xB3, 0x11});
    time.RunFor(500);
    line.SetSettings("57600,N,8,1");
    line.SetFarSettings("57600,N,8,1");
    time.RunFor(Ms(10));
    // 0xB3 left at 9600 and met a far end at 57600; 0x11 left at 57600 when 0xB3 was done.
    EXPECT_EQ(far.bytes, Bytes{0x11});
    EXPECT_EQ(far.times, std::vector<Micros>{1042 + 174});
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 1);
}

TEST_F(Line, AReadReturnsAtMostTheInputLength) {
    Use("57600,E,8,1");
    line.SetInputLen(256);
    line.SendToTool(Bytes(300, 0xA5));
    RunUntilToolHolds(300);
    EXPECT_EQ(line.Input().size(), 256u);
    EXPECT_EQ(line.InBufferCount(), 44);
    EXPECT_EQ(line.Input().size(), 44u);
    EXPECT_TRUE(line.Input().empty());

    line.SetInputLen(0);  // everything waiting
    line.SendToTool(Bytes(300, 0x5A));
    RunUntilToolHolds(300);
    EXPECT_EQ(line.Input().size(), 300u);
}

TEST_F(Line, AClosedPortNeitherSendsNorKeepsWhatArrives) {
    Use("9600,N,8,1");
    line.SendToTool({1, 2});
    time.RunFor(1042);
    line.Close();
    line.Output({3});
    time.RunFor(Ms(10));
    EXPECT_EQ(line.droppedAtTool(), 1);
    EXPECT_EQ(line.droppedWrites(), 1);
    EXPECT_TRUE(far.bytes.empty());
    EXPECT_EQ(line.Open(), kq::PortError::None);
    EXPECT_EQ(line.InBufferCount(), 0);
}

// A half-duplex adapter hears its own transmitter: each byte comes back as it is sent, and an
// input latency holds back everything for the tool alike, echo and far end, in order.
TEST_F(Line, AnEchoingLineHandsTheToolItsOwnBytesInOrderWithTheFarEnds) {
    Use("9600,N,8,1");
    line.echoesTool = true;
    line.Output({1, 2});
    time.RunFor(1042);
    EXPECT_EQ(line.Input(), Bytes{1});
    EXPECT_EQ(far.bytes, Bytes{1});
    time.RunFor(Ms(5));
    EXPECT_EQ(line.Input(), Bytes{2});

    line.inputLatency = Ms(50);
    line.Output({3});
    time.RunFor(1042);
    line.SendToTool({4});
    time.RunFor(Ms(49));
    EXPECT_EQ(line.InBufferCount(), 0);
    time.RunFor(Ms(10));
    EXPECT_EQ(line.Input(), (Bytes{3, 4}));
    EXPECT_EQ(line.echoedToTool(), 3);

    // What is still held back when the port closes is gone.
    line.Output({5});
    time.RunFor(Ms(10));
    line.Close();
    time.RunFor(Ms(100));
    EXPECT_EQ(line.Open(), kq::PortError::None);
    EXPECT_EQ(line.InBufferCount(), 0);
}

TEST_F(Line, APulledOutPortIsLostAndLosesWhatIsOnTheWire) {
    Use("9600,N,8,1");
    line.Output({1, 2, 3});
    line.SendToTool({4, 5, 6});
    time.RunFor(1500);
    line.Unplug();
    EXPECT_TRUE(line.Lost());
    EXPECT_TRUE(line.IsOpen());
    line.SendToTool({7});
    line.Output({8});
    time.RunFor(Ms(10));
    EXPECT_EQ(far.bytes, Bytes{1});
    EXPECT_EQ(line.InBufferCount(), 0);
    EXPECT_TRUE(line.Input().empty());
}

TEST_F(Line, ProbeAndOpenAnswerWhatTheTestSetsPerPort) {
    line.Close();
    line.SetProbeResult(3, kq::PortError::NoPermission);
    line.SetOpenResult(4, kq::PortError::Busy);
    EXPECT_EQ(line.Probe(3), kq::PortError::NoPermission);
    EXPECT_EQ(line.Probe(4), kq::PortError::None);
    EXPECT_EQ(line.Probe(9), kq::PortError::Missing);
    EXPECT_EQ(line.probes(), (std::vector<int>{3, 4, 9}));
    line.SetCommPort(4);
    EXPECT_EQ(line.Open(), kq::PortError::Busy);
    EXPECT_FALSE(line.IsOpen());
    line.SetCommPort(3);
    EXPECT_EQ(line.Open(), kq::PortError::None);
    EXPECT_EQ(line.DeviceName(3), "/dev/ttyS2");
}

// ---- The tick timers and the pause ----

class Ticks : public ::testing::Test {
  protected:
    // Records the time of every tick of a timer.
    void Record(TickTimer timer, std::vector<Micros>& into) {
        time.timers.OnTick(timer, [this, &into] { into.push_back(time.Now()); });
    }
    kqsim::VirtualTime time;
};

TEST_F(Ticks, AnEnabledTimerFiresEveryIntervalFromWhenItWasEnabled) {
    std::vector<Micros> ticks;
    Record(TickTimer::Com, ticks);
    time.RunFor(Ms(30));
    time.timers.SetEnabled(TickTimer::Com, true);
    time.RunFor(Ms(80));
    time.timers.SetEnabled(TickTimer::Com, true);  // already enabled: no restart
    time.RunFor(Ms(250));
    EXPECT_EQ(ticks, (std::vector<Micros>{Ms(130), Ms(230), Ms(330)}));
}

TEST_F(Ticks, ATimerDisabledInItsOwnTickFiresNoMore) {
    int count = 0;
    time.timers.OnTick(TickTimer::Kq35, [&] {
        if (++count == 2) {
            time.timers.SetEnabled(TickTimer::Kq35, false);
        }
    });
    time.timers.SetEnabled(TickTimer::Kq35, true);
    time.RunFor(Ms(1000));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(time.timers.LastFiredAt(TickTimer::Kq35), Ms(200));
}

// The link phase hands over to the protocol tick from inside its own 17th tick.
TEST_F(Ticks, ATimerEnabledFromATickStartsItsIntervalThere) {
    std::vector<Micros> com;
    Record(TickTimer::Com, com);
    int link = 0;
    time.timers.SetInterval(TickTimer::Link, 25);
    time.timers.OnTick(TickTimer::Link, [&] {
        if (++link == 17) {
            time.timers.SetEnabled(TickTimer::Link, false);
            time.timers.SetEnabled(TickTimer::Com, true);
        }
    });
    time.timers.SetEnabled(TickTimer::Link, true);
    time.RunFor(Ms(700));
    EXPECT_EQ(link, 17);
    EXPECT_EQ(time.timers.LastFiredAt(TickTimer::Link), Ms(17 * 25));
    EXPECT_EQ(com, (std::vector<Micros>{Ms(525), Ms(625)}));
}

TEST_F(Ticks, ANewIntervalRestartsAnEnabledTimer) {
    std::vector<Micros> ticks;
    Record(TickTimer::Link, ticks);
    time.timers.SetEnabled(TickTimer::Link, true);
    time.RunFor(Ms(150));
    time.timers.SetInterval(TickTimer::Link, 25);
    time.RunFor(Ms(60));
    EXPECT_EQ(ticks, (std::vector<Micros>{Ms(100), Ms(175), Ms(200)}));
}

TEST_F(Ticks, ALineEventDueWithATickRunsFirst) {
    bool arrived = false;
    bool seenByTick = false;
    time.clock.At(Ms(100), [&] { arrived = true; });
    time.timers.OnTick(TickTimer::Com, [&] { seenByTick = arrived; });
    time.timers.SetEnabled(TickTimer::Com, true);
    time.RunFor(Ms(100));
    EXPECT_TRUE(seenByTick);
}

// A pause blocks the thread: the line keeps working, no tick runs, and the next tick comes one
// whole interval after the tick that paused has returned.
TEST_F(Ticks, APauseRunsTheLineButNoTickAndTheNextTickComesAnIntervalAfterIt) {
    struct Case {
        int pauseMs;
        std::vector<Micros> ticks;  // up to 500 ms past the end of the pause
    };
    const Case cases[] = {
        {200, {Ms(100), Ms(200), Ms(500), Ms(600), Ms(700), Ms(800), Ms(900)}},
        {3000, {Ms(100), Ms(200), Ms(3300), Ms(3400), Ms(3500), Ms(3600), Ms(3700)}},
        {150, {Ms(100), Ms(200), Ms(450), Ms(550), Ms(650), Ms(750), Ms(850)}},
        {50, {Ms(100), Ms(200), Ms(350), Ms(450), Ms(550), Ms(650), Ms(750)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pauseMs);
        kqsim::VirtualTime t;
        kqsim::SimSerialLine l{t.clock};
        ASSERT_EQ(l.Open(), kq::PortError::None);
        std::vector<Micros> ticks;
        int waitingAfterPause = -1;
        t.timers.OnTick(TickTimer::Com, [&] {
            ticks.push_back(t.Now());
            if (ticks.size() == 2) {
                l.SendToTool({1, 2, 3});
                t.pause.Sleep(c.pauseMs);
                waitingAfterPause = l.InBufferCount();
            }
        });
        t.timers.SetEnabled(TickTimer::Com, true);
        t.RunTo(Ms(200 + c.pauseMs + 500));
        EXPECT_EQ(ticks, c.ticks);
        // Three bytes at 9600 baud take 3.1 ms: they are there when the pause ends.
        EXPECT_EQ(waitingAfterPause, 3);
        ASSERT_EQ(t.pause.pauses.size(), 1u);
        EXPECT_EQ(t.pause.pauses[0].at, Ms(200));
    }
}

TEST_F(Ticks, RunUntilStopsWhereTheConditionFirstHolds) {
    int count = 0;
    time.timers.OnTick(TickTimer::Com, [&] { ++count; });
    time.timers.SetEnabled(TickTimer::Com, true);
    EXPECT_TRUE(time.RunUntil([&] { return count == 3; }, Ms(1000)));
    EXPECT_EQ(time.Now(), Ms(300));
    EXPECT_FALSE(time.RunUntil([&] { return count == 100; }, Ms(1000)));
    EXPECT_EQ(time.Now(), Ms(1300));
    EXPECT_EQ(count, 13);
}

}  // namespace
