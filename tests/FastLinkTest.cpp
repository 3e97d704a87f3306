// The fast link: the same downloads as on the tick schedule, run on both, side by side. The
// fast link must send the same frames in the same order, write the same log and leave the same
// flash, act on each reply the moment its last byte is in, and keep every time limit at the
// same moment after the frame it waits on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/LineSettings.h"
#include "support/LinkRig.h"

namespace {

using kqsim::Micros;
using kqsim::Ms;
using kqsim::SimKq12Plc;
using kqtest::LinkRig;

const char* const kFast = "[Link]\r\nFast=1\r\n";
// A series-1/2 reply is taken once the line has been quiet this long after its last byte.
constexpr Micros kSettle = Ms(2);

// The moment the last byte of a record handed to the line at `at` is in the tool's input.
Micros LastByteIn(Micros at, std::size_t bytes, const char* settings) {
    const kq::LineSettings line = *kq::ParseLineSettings(settings);
    const std::int64_t byteNs =
        static_cast<std::int64_t>(line.BitsPerByte()) * 1'000'000'000 / line.baud;
    return (at * 1000 + static_cast<std::int64_t>(bytes) * byteNs + 999) / 1000;
}

// The first record on the line with these bytes (from the tool or not), and the one after it.
struct Found {
    const kqsim::SimSerialLine::Record* record = nullptr;
    const kqsim::SimSerialLine::Record* next = nullptr;
};
Found FindRecord(const LinkRig& rig, bool fromTool, const std::function<bool(const kq::Bytes&)>& is,
                 int occurrence = 1) {
    const auto& records = rig.line.transcript();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].fromTool == fromTool && is(records[i].bytes) && --occurrence == 0) {
            return {&records[i], i + 1 < records.size() ? &records[i + 1] : nullptr};
        }
    }
    return {};
}

// ---- Clean downloads ------------------------------------------------------------------------

class FastLinkClean : public ::testing::TestWithParam<int> {};

TEST_P(FastLinkClean, SendsTheFramesOfTheTickScheduleAndFinishesSooner) {
    const int series = GetParam();
    LinkRig ticks;
    ticks.Prepare(series);
    ASSERT_TRUE(ticks.RunDownload());
    LinkRig fast;
    fast.Prepare(series, kFast);
    ASSERT_TRUE(fast.RunDownload());

    EXPECT_EQ(ticks.progress().outcome, kq::DownloadOutcome::Finished);
    EXPECT_EQ(fast.progress().outcome, kq::DownloadOutcome::Finished);
    EXPECT_FALSE(ticks.progress().fastLink);
    EXPECT_TRUE(fast.progress().fastLink);
    EXPECT_EQ(ticks.watch.Calls(), 0);
    EXPECT_GT(fast.watch.Calls(), 0);
    EXPECT_FALSE(fast.watch.Watching()) << "the watch outlived the download";
    EXPECT_FALSE(ticks.line.lowLatency());
    EXPECT_TRUE(fast.line.lowLatency());

    EXPECT_EQ(fast.Frames(), ticks.Frames());
    EXPECT_EQ(fast.EntryTexts(), ticks.EntryTexts());
    if (series == 3) {
        EXPECT_EQ(fast.plc35->Flash(0x1000, fast.expected35.size()), fast.expected35);
        EXPECT_EQ(ticks.plc35->Flash(0x1000, ticks.expected35.size()), ticks.expected35);
    } else {
        EXPECT_EQ(fast.plc12->flash(), ticks.plc12->flash());
        EXPECT_EQ(fast.plc12->programmed().size(), ticks.plc12->programmed().size());
    }
    const Micros onTicks = ticks.time.Now() - ticks.startedAt;
    const Micros onFastLink = fast.time.Now() - fast.startedAt;
    EXPECT_LT(onFastLink, onTicks);
    // Series 1/2 keep their two pauses (200 ms and 3000 ms) and the link phase (425 ms).
    if (series != 3) {
        EXPECT_GT(onFastLink, Ms(3625));
    }
}

INSTANTIATE_TEST_SUITE_P(AllSeries, FastLinkClean, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Series" + std::to_string(info.param); });

// ---- Time limits ----------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    int series;
    std::function<void(LinkRig&)> fault;
    std::string linkKeys = "";  // more keys of [Link]
    // A PLC that never answers the link phase keeps the download waiting: a few rounds of it.
    Micros runFor = Ms(30 * 60 * 1000);
    // The case turns on a silence (not on a wrong reply, which is judged as it comes).
    bool silence = true;
};

// A PLC that falls silent in a step, or loses frames: the waits, resends and stops fall at the
// same moments after the frame they wait on, whether the tool acts at ticks or at once.
TEST(FastLink, EveryTimeLimitFallsAtTheSameMomentAsOnTheTickSchedule) {
    const auto silentFrom = [](std::uint8_t command, int occurrence = 1) {
        return [command, occurrence](LinkRig& r) {
            r.plc12->faults.silentFrom = SimKq12Plc::Faults::Silence{command, occurrence};
        };
    };
    const auto silentAfter = [](int requests) {
        return [requests](LinkRig& r) { r.plc35->faults.silentAfterRequest = requests; };
    };
    const auto lost = [](std::set<int> requests) {
        return [requests](LinkRig& r) { r.plc35->faults.lostRequests = requests; };
    };
    const LimitCase cases[] = {
        {"series 1, no link answer: the link phase starts again", 1, silentFrom(0xB0), "",
         Ms(15'000)},
        {"series 1, a stray byte before the link answer: the link phase starts again", 1,
         [](LinkRig& r) { r.plc12->faults.strayBytesBeforeLinkAnswer = 1; }},
        {"series 1, no baud-rate echo", 1, silentFrom(0xB3)},
        {"series 2, no baud-rate echo", 2, silentFrom(0xB2)},
        {"series 1, no answer to the ID check", 1, silentFrom(0xF5)},
        {"series 1, no information page", 1, silentFrom(0xFF, 1)},
        {"series 2, no ID page", 2, silentFrom(0xFF, 2)},
        {"series 1, no status after the erase", 1, silentFrom(0xA7)},
        {"series 2, no status after the third page", 2, silentFrom(0x41, 3)},
        {"series 1, a status after the second page split until the next command", 1,
         [](LinkRig& r) {
             r.plc12->faults.readyStatusFaults = {{4, kqsim::StatusAnswerFault::Split}};
         }},
        {"series 1, no page read back", 1, silentFrom(0xFF, 4), "Verify=1\r\n"},
        {"series 1, the information page one byte short", 1,
         [](LinkRig& r) { r.plc12->faults.pageReplyLengths = {255}; }, "", Ms(30 * 60 * 1000),
         false},
        {"series 2, the ID page with a byte too many", 2,
         [](LinkRig& r) {
             r.plc12->faults.pageReplyLengths = {256, 257};
         },
         "", Ms(30 * 60 * 1000), false},
        {"series 1, a page read back with a byte too many", 1,
         [](LinkRig& r) {
             r.plc12->faults.pageReplyLengths = {256, 256, 256, 257};
         },
         "Verify=1\r\n", Ms(30 * 60 * 1000), false},
        {"series 1, the status after a page answered twice", 1,
         [](LinkRig& r) {
             r.plc12->faults.readyStatusFaults = {{3, kqsim::StatusAnswerFault::Twice}};
         },
         "", Ms(30 * 60 * 1000), false},
        {"series 2, a status after a page late", 2,
         [](LinkRig& r) {
             r.plc12->faults.readyStatusFaults = {{5, kqsim::StatusAnswerFault::Late}};
         }},
        {"series 3, no information reply", 3, lost({1, 2, 3, 4})},
        {"series 3, no reply to the F request", 3, silentAfter(1)},
        {"series 3, no erase answer", 3, silentAfter(2)},
        {"series 3, no write acknowledgement", 3, silentAfter(4)},
        {"series 3, no end-of-transfer echo", 3, silentAfter(10)},
        {"series 3, a write frame lost once: resent, and the next frame waits out the owed answer",
         3, lost({5})},
        {"series 3, a write frame lost four times: the fourth failure stops", 3,
         lost({5, 6, 7, 8})},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig ticks;
        ticks.Prepare(c.series, "[Link]\r\n" + c.linkKeys);
        c.fault(ticks);
        LinkRig fast;
        fast.Prepare(c.series, kFast + c.linkKeys);
        c.fault(fast);
        ticks.RunDownload(c.runFor);
        fast.RunDownload(c.runFor);

        EXPECT_TRUE(fast.progress().fastLink);
        EXPECT_EQ(fast.Frames(), ticks.Frames());
        EXPECT_EQ(fast.EntryTexts(), ticks.EntryTexts());
        EXPECT_EQ(fast.progress().outcome, ticks.progress().outcome);
        const std::vector<std::string> timed = ticks.TimedBySilence();
        EXPECT_EQ(fast.TimedBySilence(), timed);
        // Each case of silence has a moment a second or more after a frame that the schedule
        // decides.
        EXPECT_TRUE(!c.silence || std::any_of(timed.begin(), timed.end(), [](const std::string& t) {
            return std::stoll(t.substr(t.rfind(" +") + 2)) >= 1'000'000;
        })) << "nothing timed by silence";
    }
}

// A page reply arrives byte by byte: each byte wakes the tool, and the step runs once, when the
// last byte is in and the line has stayed quiet a moment, not at the tick after it.
TEST(FastLink, APageComingInPiecesIsActedOnWhenItsLastByteIsIn) {
    LinkRig fast;
    fast.Prepare(1, kFast);
    ASSERT_TRUE(fast.RunDownload());
    const Found page = FindRecord(fast, false, [](const kq::Bytes& b) { return b.size() == 256; });
    ASSERT_NE(page.record, nullptr);
    ASSERT_NE(page.next, nullptr);
    EXPECT_TRUE(page.next->fromTool);
    EXPECT_EQ(page.next->bytes, (kq::Bytes{0xFF, 0x00, 0x01}));  // the ID page read
    EXPECT_EQ(page.next->at, LastByteIn(page.record->at, 256, "57600,N,8,1") + kSettle);
}

// A status whose second byte comes late waits for it (the tick in between judges one byte as
// not yet a status), and then goes on at once; the boot loader's answer in two pieces likewise.
TEST(FastLink, AReplySplitOverSeveralReadsWaitsForItsLastPiece) {
    {
        LinkRig fast;
        fast.Prepare(1, kFast);
        // The status after the first page: its second byte comes 150 ms later.
        fast.plc12->faults.readyStatusFaults = {{3, kqsim::StatusAnswerFault::Split}};
        ASSERT_TRUE(fast.RunDownload());
        EXPECT_EQ(fast.progress().outcome, kq::DownloadOutcome::Finished);
        ASSERT_EQ(fast.plc12->splitAnswers().size(), 1u);
        const Micros tailAt = fast.plc12->splitAnswers()[0].tailAt;
        const auto& records = fast.line.transcript();
        const auto tail = std::find_if(records.begin(), records.end(), [tailAt](const auto& r) {
            return !r.fromTool && r.at == tailAt;
        });
        ASSERT_NE(tail, records.end());
        ASSERT_NE(tail + 1, records.end());
        EXPECT_EQ(tail->bytes, kq::Bytes{0x0C});
        EXPECT_EQ((tail + 1)->bytes, kq::Bytes{0x50});  // clear status, then the next page
        EXPECT_EQ((tail + 1)->at, LastByteIn(tailAt, 1, "57600,N,8,1") + kSettle);
        // The tick in between saw one byte and waited.
        EXPECT_FALSE(fast.Logged("ReWaite"));
    }
    {
        LinkRig fast;
        fast.Prepare(3, kFast);
        fast.plc35->faults.wakeUpReplyInTwoPieces = true;
        ASSERT_TRUE(fast.RunDownload());
        EXPECT_EQ(fast.progress().outcome, kq::DownloadOutcome::Finished);
        // The tick 100 ms after the wake-up found five characters and sent the wake-up again;
        // the second half of the answer and the whole answer to that wake-up follow each other
        // on the line, and the information request goes once the last of them is in.
        const Found second = FindRecord(fast, false, [](const kq::Bytes& b) {
            return b == kq::Bytes{'4', '0', '3', '1', '7'};
        });
        ASSERT_NE(second.record, nullptr);
        ASSERT_NE(second.next, nullptr);
        EXPECT_EQ(second.next->bytes.size(), 10u);
        const Found request = FindRecord(fast, true, [](const kq::Bytes& b) {
            return b == kq::Bytes{0x01, 0x41, 0x41};
        });
        ASSERT_NE(request.record, nullptr);
        EXPECT_EQ(request.record->at, LastByteIn(second.record->at, 15, "57600,E,8,1"));
        EXPECT_FALSE(fast.Logged("ReSend"));
    }
}

// A reply whose last byte comes a moment before the limit is taken; a moment after, the limit
// has spoken first. On the fast link as on the tick schedule.
TEST(FastLink, AReplyCompletingJustBeforeTheLimitIsTakenAndJustAfterItIsLate) {
    struct Case {
        const char* name;
        int series;
        Micros margin;  // the reply's last byte, from the limit
        bool limitSpeaks;
    } const cases[] = {
        {"series 1, status 0.5 ms before the fourth second's wait", 1, -500, false},
        {"series 1, status 0.5 ms after it", 1, 500, true},
        {"series 3, acknowledgement 0.5 ms before the resend", 3, -500, false},
        {"series 3, acknowledgement 0.5 ms after it", 3, 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fastLink : {false, true}) {
            SCOPED_TRACE(fastLink ? "fast link" : "tick schedule");
            // The usual delay from the frame to its reply's last byte, measured on a clean run.
            LinkRig clean;
            clean.Prepare(c.series, fastLink ? kFast : "");
            ASSERT_TRUE(clean.RunDownload());
            const auto isWrite = [&c](const kq::Bytes& b) {
                return c.series == 3 ? b.size() == 135 : b == kq::Bytes{0x70};
            };
            // Series 1: the status read after the second page; series 3: the second write frame.
            const Found frame = FindRecord(clean, true, isWrite, c.series == 3 ? 2 : 4);
            ASSERT_NE(frame.next, nullptr);
            const Micros usual = LastByteIn(frame.next->at, frame.next->bytes.size(),
                                            c.series == 3 ? "57600,E,8,1" : "57600,N,8,1") -
                                 frame.record->at;
            const Micros limit = c.series == 3 ? Ms(1100) : Ms(4100);

            LinkRig rig;
            rig.Prepare(c.series, fastLink ? kFast : "");
            if (c.series == 3) {
                rig.plc35->faults.lateAnswers = {{7, limit + c.margin - usual}};
            } else {
                rig.plc12->faults.readyStatusFaults = {{4, kqsim::StatusAnswerFault::Late}};
                rig.plc12->faults.lateStatusBy = limit + c.margin - usual;
            }
            rig.RunDownload();
            EXPECT_EQ(rig.Logged(c.series == 3 ? "ReSend" : "ReWaite"), c.limitSpeaks);
            if (c.series == 1) {
                EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::Finished);
            }
        }
    }
}

// ---- Choosing the link ------------------------------------------------------------------------

TEST(FastLink, TheSettingsFileSwitchesItOnOnlyWithOneAndAFaceMayChooseForOneDownload) {
    struct Case {
        const char* name;
        std::string settings;
        kq::LinkOverride override;
        bool fast;
        bool verify;
    } const cases[] = {
        {"no [Link] section", "", {}, false, false},
        {"Fast=1", "[Link]\r\nFast=1\r\n", {}, true, false},
        {"Verify=1", "[Link]\r\nVerify=1\r\n", {}, false, true},
        {"other values are off", "[Link]\r\nFast=yes\r\nVerify=2\r\n", {}, false, false},
        {"an empty value is off", "[Link]\r\nFast=\r\nVerify=\r\n", {}, false, false},
        {"the face switches both on", "", {true, true}, true, true},
        {"the face switches both off",
         "[Link]\r\nFast=1\r\nVerify=1\r\n",
         {false, false},
         false,
         false},
        {"the face chooses one, the file the other",
         "[Link]\r\nVerify=1\r\n",
         {true, {}},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.Prepare(1, c.settings);
        rig.frm().download().OverrideLinkOptions(c.override);
        ASSERT_TRUE(rig.RunDownload());
        EXPECT_EQ(rig.frm().download().linkOptions().fast, c.fast);
        EXPECT_EQ(rig.frm().download().linkOptions().verify, c.verify);
        EXPECT_EQ(rig.progress().fastLink, c.fast);
        EXPECT_EQ(rig.line.lowLatency(), c.fast);
        EXPECT_EQ(rig.plc12->CommandCount(0xFF) > 2, c.verify) << "pages read back";
        // The choice was for that download only: the next one follows the settings file.
        rig.RunDownload();
        const bool fileFast = c.settings.find("Fast=1") != std::string::npos;
        EXPECT_EQ(rig.frm().download().linkOptions().fast, fileFast);
    }
}

// Without a port watch the window cannot be woken between ticks: Fast=1 keeps to the ticks.
TEST(FastLink, AFaceWithoutAPortWatchKeepsToTheTicks) {
    LinkRig rig;
    rig.Prepare(3, kFast);
    rig.app.reset();
    rig.Start(rig.platform);  // the harness's platform has no port watch
    rig.OpenNewFile("image.sys", kqtest::Kq35Image(299));
    ASSERT_TRUE(rig.RunDownload());
    EXPECT_EQ(rig.progress().outcome, kq::DownloadOutcome::Finished);
    EXPECT_FALSE(rig.progress().fastLink);
    EXPECT_FALSE(rig.line.lowLatency());
    EXPECT_EQ(rig.watch.Calls(), 0);
}

}  // namespace
