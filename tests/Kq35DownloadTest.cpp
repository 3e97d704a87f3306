// Whole series-3 downloads in virtual time: the real window logic and protocol machine on one
// end of the simulated line, the simulated series-3 PLC with its own flash memory on the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/NumberText.h"
#include "engine/Kq35Protocol.h"
#include "sim/SimKq35Plc.h"
#include "support/AppHarness.h"
#include "support/ClosingLines.h"
#include "support/FailingReadPort.h"
#include "support/Kq35Images.h"
#include "support/NoisyLine.h"
#include "support/Transcript.h"

namespace {

using kq::Bytes;
using kq::MenuId;
using kq::TickTimer;
using kqsim::InfoReplyFault;
using kqsim::Micros;
using kqsim::Ms;

using kqtest::kErasedEntry;
using kqtest::kSummaryEntry;
using kqtest::WithoutAddedEndLine;

constexpr std::int32_t kPlcAddress = 0x1000;
constexpr Micros kLongEnough = Ms(30 * 60 * 1000);  // far beyond any download of these tests

// The PLC holds an older program around the download area, so that what the download did not
// touch can be told from what it wrote or erased.
constexpr std::uint8_t kOldProgram = 0xC3;

class Kq35Download : public ::testing::Test, public kqtest::AppHarness {
  protected:
    static kqsim::Kq35PlcConfig PlcConfig() {
        kqsim::Kq35PlcConfig config;
        config.v1 = 3;
        config.v2 = 3;
        config.areaStart = 0;
        config.areaSize = 0x100000;
        return config;
    }

    // Starts the program with a series-3 settings file and opens a system file holding file.
    void Prepare(const std::string& file, std::int32_t fileStart, std::int32_t fileEnd,
                 std::int32_t plcAddress = kPlcAddress, const std::string& moreSettings = "") {
        WriteSettings(kqtest::Kq35Settings(plcAddress, fileStart, fileEnd, moreSettings));
        Start();
        sysFile = OpenNewFile("image.sys", file);
        ASSERT_TRUE(MenuEnabled(MenuId::DownLoad));
        entriesBefore = view.entries.size();
    }
    // The usual case: 299 bytes (two full blocks and an odd rest of 43) from file offset 0.
    void PrepareSmall(const std::string& moreSettings = "") {
        Prepare(kqtest::Kq35Image(299), 0, 298, kPlcAddress, moreSettings);
    }

    void StartDownload() {
        startedAt = time.Now();
        frm().memDownLoad_Click();
    }
    bool Running() const { return app->frmMain.download().Running(); }
    // Runs the download until it has ended; false when it still runs at the limit.
    bool RunToEnd(Micros limit = kLongEnough) {
        return time.RunUntil([this] { return !Running(); }, limit);
    }
    bool Download() {
        StartDownload();
        return RunToEnd();
    }

    // The log entries written since the system file was opened.
    std::vector<std::string> Entries() const {
        return {view.entries.begin() + static_cast<std::ptrdiff_t>(entriesBefore),
                view.entries.end()};
    }
    std::string LastEntry() const { return view.entries.empty() ? "" : view.entries.back(); }
    // The entry of EndDownLoad's closing line: the last one, or the one before the line it adds.
    std::string ClosingEntry() const {
        const auto closing = WithoutAddedEndLine(view.entries);
        return closing.empty() ? "" : closing.back();
    }
    std::size_t CountEntries(const std::string& entry) const {
        return static_cast<std::size_t>(
            std::count(view.entries.begin(), view.entries.end(), entry));
    }
    // The frames the tool wrote, with their times.
    std::vector<kqsim::SimSerialLine::Record> ToolWrites() const {
        std::vector<kqsim::SimSerialLine::Record> writes;
        for (const auto& record : line.transcript()) {
            if (record.fromTool) {
                writes.push_back(record);
            }
        }
        return writes;
    }
    std::vector<kqsim::SimSerialLine::Record> ToolWritesOf(std::uint8_t command) const {
        std::vector<kqsim::SimSerialLine::Record> writes;
        for (const auto& record : ToolWrites()) {
            if (record.bytes.size() >= 2 && record.bytes[0] == 0x01 && record.bytes[1] == command) {
                writes.push_back(record);
            }
        }
        return writes;
    }

    // A finished download, however it ended: the port closed, the tick stopped, the file closed
    // and the commands back at rest.
    void ExpectEnded() {
        EXPECT_FALSE(Running());
        EXPECT_FALSE(line.IsOpen());
        EXPECT_FALSE(line.rtsEnable());
        EXPECT_FALSE(time.timers.Enabled(TickTimer::Kq35));
        EXPECT_FALSE(app->records.state.systemFile.IsOpen());
        EXPECT_TRUE(MenuEnabled(MenuId::FileOpen));
        EXPECT_TRUE(MenuEnabled(MenuId::DownSet));
        EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
        EXPECT_EQ(view.menus[static_cast<int>(MenuId::DownLoad)].caption, "satrtDown");
        // Nothing more goes out afterwards.
        const std::size_t writes = ToolWrites().size();
        time.RunForMs(5000);
        EXPECT_EQ(ToolWrites().size(), writes);
    }

    kq::DownloadState& state() { return app->records.state; }

    kqsim::SimKq35Plc plc{time.clock, line, PlcConfig()};
    std::filesystem::path sysFile;
    std::size_t entriesBefore = 0;
    Micros startedAt = 0;
};

// ---- The flash memory after a download ----

struct FlashCase {
    const char* name;
    std::int32_t plcAddress;
    std::size_t fileBytes;
    std::int32_t fileStart;
    std::int32_t fileEnd;
};

void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << c.name;
}

class Kq35Flash : public Kq35Download, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(Kq35Flash, HoldsTheImageWithItsPairsExchangedAndTheLastBlockFilledWithZeros) {
    const FlashCase& c = GetParam();
    const std::string file = kqtest::Kq35Image(c.fileBytes);
    const auto bytes = static_cast<std::size_t>(c.fileEnd - c.fileStart + 1);
    const std::size_t blocks = (bytes + 127) / 128;
    const auto address = static_cast<std::uint32_t>(c.plcAddress);
    plc.LoadFlash(address - 256, Bytes(blocks * 128 + 512, kOldProgram));
    Prepare(file, c.fileStart, c.fileEnd, c.plcAddress);

    ASSERT_TRUE(Download());

    EXPECT_EQ(plc.Flash(address, blocks * 128),
              kqtest::Kq35Flash(file, static_cast<std::size_t>(c.fileStart),
                                static_cast<std::size_t>(c.fileEnd)));
    EXPECT_EQ(plc.Flash(address - 256, 256), Bytes(256, kOldProgram));
    EXPECT_EQ(plc.Flash(address + static_cast<std::uint32_t>(blocks * 128), 256),
              Bytes(256, kOldProgram));

    // One write frame per started block, at consecutive addresses, each logged before it went.
    const auto writes = plc.RequestsOf('W');
    ASSERT_EQ(writes.size(), blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint32_t blockAddress = address + static_cast<std::uint32_t>(128 * i);
        EXPECT_EQ(writes[i].bytes[2] | writes[i].bytes[3] << 8 | writes[i].bytes[4] << 16 |
                      writes[i].bytes[5] << 24,
                  static_cast<int>(blockAddress));
        EXPECT_EQ(CountEntries("Writing Address :0x" + kq::HexText(blockAddress) + "……\r\n"), 1u);
    }
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(address + bytes) + "\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(state().bytesSent, static_cast<std::int32_t>(bytes));
    EXPECT_TRUE(state().lastBlockFlag);
    EXPECT_EQ(state().nextPlcAddress, static_cast<std::int32_t>(address + bytes));
    EXPECT_TRUE(plc.transferEnded());
    EXPECT_EQ(plc.badChecksums(), 0);
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 0);
    EXPECT_EQ(line.framingErrorsAtTool(), 0);
    for (const std::string& entry : Entries()) {
        EXPECT_EQ(entry.find("ReSend"), std::string::npos) << entry;
    }
    ExpectEnded();
}

INSTANTIATE_TEST_SUITE_P(Sizes, Kq35Flash,
                         ::testing::Values(FlashCase{"OneFullBlock", 0x1000, 128, 0, 127},
                                           FlashCase{"AFullBlockAndOneByte", 0x1000, 129, 0, 128},
                                           FlashCase{"TwoBlocksTheLastExactlyFull", 0x1000, 256, 0,
                                                     255},
                                           FlashCase{"TwoBlocksAndAnOddRestFromInsideTheFile",
                                                     0x2300, 420, 0x40, 0x40 + 256 + 45 - 1},
                                           FlashCase{"SixtyFourKiB", 0x10000, 0x10000, 0, 0xFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Golden transcripts ----

// The real English texts, as an operator reads them.
class Kq35Transcript : public Kq35Download {
  protected:
    void PrepareEnglish() {
        folder.write(
            kq::kEnglishLanguageFile,
            kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile));
        PrepareSmall("[Language]\r\nLanguage=english\r\n");
    }
    std::string Record() {
        kqtest::TranscriptRecorder recorder(view.entries, line.transcript(), time.Now());
        StartDownload();
        recorder.Observe(time.Now());
        time.RunUntil(
            [&] {
                recorder.Observe(time.Now());
                return !Running();
            },
            kLongEnough);
        return recorder.text();
    }
};

TEST_F(Kq35Transcript, CleanDownload) {
    PrepareEnglish();
    kqtest::ExpectStoredTranscript("kq35_clean", Record());
}

TEST_F(Kq35Transcript, LostWriteFrameIsResent) {
    PrepareEnglish();
    plc.faults.droppedWrites = {2};
    kqtest::ExpectStoredTranscript("kq35_resend", Record());
}

TEST_F(Kq35Transcript, SilentPlcStopsAfterThreeResends) {
    PrepareEnglish();
    plc.faults.silentAfterRequest = 6;  // the second write frame is never answered
    kqtest::ExpectStoredTranscript("kq35_timeout_stop", Record());
}

// A half-duplex RS-485 adapter hands the tool back every byte it sends. The tool takes its own
// bytes back off the line and nothing else changes: not a frame, not a tick, not a log line.
TEST_F(Kq35Transcript, AnEchoingLineChangesNothing) {
    PrepareEnglish();
    line.echoesTool = true;
    kqtest::ExpectStoredTranscript("kq35_clean", Record());
    EXPECT_GT(line.echoedToTool(), 0);
}

TEST_F(Kq35Transcript, RefusedWriteStops) {
    PrepareEnglish();
    plc.faults.writeAnswers = {{2, 0x1B}};
    kqtest::ExpectStoredTranscript("kq35_refusal", Record());
}

// ---- Every way a download stops ----

struct StopCase {
    const char* name;
    std::function<void(kqsim::SimKq35Plc&)> fault;
    std::string lastEntry;         // what EndDownLoad wrote
    std::string resendEntry = "";  // the line of each of the three resends before the stop
    std::int32_t plcAddress = kPlcAddress;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class Kq35Stop : public Kq35Download, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Kq35Stop, EndsWithItsLine) {
    const StopCase& c = GetParam();
    c.fault(plc);
    Prepare(kqtest::Kq35Image(299), 0, 298, c.plcAddress);
    ASSERT_TRUE(Download());

    const std::vector<std::string> entries = WithoutAddedEndLine(Entries());
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries.back(), c.lastEntry);
    // Once the erase request has gone out, the operator is told the PLC must be downloaded again.
    EXPECT_EQ(LastEntry(), plc.RequestsOf('C').empty() ? c.lastEntry : kErasedEntry);
    // The progress record says the same.
    EXPECT_EQ(app->records.progress.outcome, kqtest::OutcomeOfClosingLine(c.lastEntry));
    EXPECT_EQ(app->records.progress.eraseSent, !plc.RequestsOf('C').empty());
    if (!c.resendEntry.empty()) {
        EXPECT_EQ(CountEntries(c.resendEntry), 3u);
        EXPECT_EQ(app->records.progress.resends, 3);
        for (std::size_t i = entries.size() - 4; i < entries.size() - 1; ++i) {
            EXPECT_EQ(entries[i], c.resendEntry) << i;
        }
        // The frame went out four times, unchanged.
        const auto writes = ToolWrites();
        ASSERT_GE(writes.size(), 4u);
        for (std::size_t i = writes.size() - 3; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].bytes, writes[writes.size() - 4].bytes) << i;
        }
    } else {
        for (const std::string& entry : entries) {
            EXPECT_EQ(entry.find("ReSend"), std::string::npos) << entry;
        }
    }
    EXPECT_FALSE(plc.transferEnded());
    ExpectEnded();
}

const std::string kVersionMismatch = "HWVer3 ～ V1AndFileVersion2 ～ V5NotMatch\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    FailureTable, Kq35Stop,
    ::testing::Values(
        StopCase{"BootLoaderOfAnotherKind",
                 [](auto& p) { p.faults.wakeUpReplyInstead = Bytes(10, 'Q'); },
                 "RespondError\r\n\r\n"},
        StopCase{"PlcVersionBelowTheImage", [](auto& p) { p.SetVersions(1, 3); }, kVersionMismatch},
        StopCase{"PlcVersionAboveTheImage", [](auto& p) { p.SetVersions(3, 6); },
                 "HWVer6 ～ V3AndFileVersion2 ～ V5NotMatch\r\n\r\n"},
        StopCase{"EraseRefusedForItsArea", [](auto& p) { p.faults.eraseAnswers = {0x18}; },
                 "ClearSysAreaFail\r\n\r\n"},
        StopCase{"EraseOutsideThePlcsSystemArea", [](auto&) {}, "ClearSysAreaFail\r\n\r\n", "",
                 0x200000},
        StopCase{"EraseCannotRefreshTheFlash", [](auto& p) { p.faults.eraseAnswers = {0x1B}; },
                 "CannotFreshFlsh\r\n\r\n"},
        StopCase{"WriteRefusedForItsArea",
                 [](auto& p) {
                     p.faults.writeAnswers = {{2, 0x18}};
                 },
                 "Writing Address :0x1080AreaWrongStop\r\n\r\n"},
        StopCase{"WriteFailedInThePlc",
                 [](auto& p) {
                     p.faults.writeAnswers = {{1, 0x1B}};
                 },
                 "Writing Address :0x1000WrongStop\r\n\r\n"},
        StopCase{"InformationNeverRight",
                 [](auto& p) { p.faults.infoReplies.assign(4, InfoReplyFault::BadChecksum); },
                 "ReSendReadHWVersionOverTimesStop\r\n\r\n", "ReSendReadHWVersionRequist\r\n"},
        StopCase{"FRequestNeverAnswered", [](auto& p) { p.faults.silentAfterRequest = 1; },
                 "ReSendFRequestOverTimesStop\r\n\r\n", "ReSendFRequestRequist\r\n"},
        StopCase{"EraseNeverAcknowledged", [](auto& p) { p.faults.eraseAnswers.assign(4, 0x15); },
                 "ReSendClearsysProgrammeOverTimesStop\r\n\r\n",
                 "ReSendClearsysProgrammeRequist\r\n"},
        StopCase{"WriteFrameAlwaysLost",
                 [](auto& p) {
                     p.faults.droppedWrites = {2, 3, 4, 5};
                 },
                 "ReSendWriting Address :0x1080OverTimesStop\r\n\r\n",
                 "ReSendWriting Address :0x1080Requist\r\n"},
        // Waiting for the reply to the F request after the first block: the step text names
        // the block last built.
        StopCase{"FRequestAfterABlockNeverAnswered",
                 [](auto& p) { p.faults.silentAfterRequest = 5; },
                 "ReSendWriting Address :0x1000OverTimesStop\r\n\r\n",
                 "ReSendWriting Address :0x1000Requist\r\n"},
        StopCase{"EndOfTransferNeverEchoed", [](auto& p) { p.faults.endAnswers.assign(4, 0x06); },
                 "ReSendDownLoadFinishOverTimesStop\r\n\r\n", "ReSendDownLoadFinishRequist\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kq35Download, TheOperatorsStopDuringTheDataPhaseEndsWithItsLine) {
    PrepareSmall();
    StartDownload();
    ASSERT_TRUE(time.RunUntil([this] { return plc.blocksWritten() == 2; }, kLongEnough));
    frm().memDownLoad_Click();
    EXPECT_EQ(ClosingEntry(), "DownLoadStop\r\n\r\n");
    ExpectEnded();
    EXPECT_EQ(plc.RequestsOf('W').size(), 2u);
}

TEST_F(Kq35Download, APortLostDuringTheDataPhaseEndsWithThePortLostLine) {
    PrepareSmall();
    StartDownload();
    ASSERT_TRUE(time.RunUntil([this] { return plc.blocksWritten() == 2; }, kLongEnough));
    line.Unplug();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ClosingEntry(), "PortLost\r\n\r\n");
    EXPECT_EQ(CountEntries("PortLost\r\n\r\n"), 1u);
    ExpectEnded();
}

// A system file cut short while it is being sent: the block that can no longer be read whole
// is never sent, so the PLC is given no made-up bytes.
TEST_F(Kq35Download, ASystemFileThatShrinksStopsBeforeTheBlockItCannotSupply) {
    const std::string file = kqtest::Kq35Image(299);
    Prepare(file, 0, 298);
    StartDownload();
    ASSERT_TRUE(time.RunUntil([this] { return plc.blocksWritten() == 1; }, kLongEnough));
    std::filesystem::resize_file(sysFile, 200);
    ASSERT_TRUE(RunToEnd());

    const std::vector<std::string> entries = WithoutAddedEndLine(Entries());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back(), "SysFileReadShort\r\n\r\n");
    EXPECT_EQ(entries[entries.size() - 2], "Writing Address :0x1080……\r\n");
    const auto writes = ToolWritesOf('W');
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(plc.Flash(kPlcAddress, 128), kqtest::Kq35Flash(file, 0, 127));
    ExpectEnded();
}

// ---- Resends ----

// Every new frame starts its count afresh: three failures of each frame do not add up.
TEST_F(Kq35Download, ThreeFailuresOfEveryFrameStillComplete) {
    const std::string file = kqtest::Kq35Image(299);
    plc.faults.infoReplies.assign(3, InfoReplyFault::BadLead);
    plc.faults.eraseAnswers.assign(3, 0x15);
    plc.faults.droppedWrites = {1, 2, 3, 5, 6, 7};
    plc.faults.endAnswers.assign(3, 0x06);
    Prepare(file, 0, 298);
    ASSERT_TRUE(Download());

    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(CountEntries("ReSendReadHWVersionRequist\r\n"), 3u);
    EXPECT_EQ(CountEntries("ReSendClearsysProgrammeRequist\r\n"), 3u);
    EXPECT_EQ(CountEntries("ReSendWriting Address :0x1000Requist\r\n"), 3u);
    EXPECT_EQ(CountEntries("ReSendWriting Address :0x1080Requist\r\n"), 3u);
    EXPECT_EQ(CountEntries("ReSendDownLoadFinishRequist\r\n"), 3u);
    EXPECT_EQ(plc.Flash(kPlcAddress, 384), kqtest::Kq35Flash(file, 0, 298));
}

TEST_F(Kq35Download, AnAcknowledgementInsteadOfTheEndOfTransferEchoIsResent) {
    plc.faults.endAnswers = {0x06};
    PrepareSmall();
    ASSERT_TRUE(Download());
    EXPECT_EQ(CountEntries("ReSendDownLoadFinishRequist\r\n"), 1u);
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    const auto writes = ToolWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 1].bytes, Bytes{0x04});
    EXPECT_EQ(writes[writes.size() - 2].bytes, Bytes{0x04});
    // The wrong answer is resent at once, in the tick that received it.
    EXPECT_EQ(writes[writes.size() - 1].at - writes[writes.size() - 2].at, Ms(100));
}

// ---- Late answers ----

// The requests of the usual download (299 bytes, three blocks), numbered as the PLC counts
// them: 1 A, 2 F, 3 C, 4 F, 5 W, 6 F, 7 W, 8 F, 9 W, 10 F, 11 end of transfer. A request
// answered late is sent again, and that is request n + 1; the frame after it is request n + 2.
// Answered 1.22 s late, the first answer comes after the tool has read the resend's answer and,
// had it moved on at once, after its next frame went out.
constexpr Micros kLateBy = Ms(1220);

struct LateCase {
    std::string name;
    int request;         // the request answered late
    bool nextFrameLost;  // the first sending of the frame after it is lost on the line
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class Kq35LateAnswer : public Kq35Download, public ::testing::WithParamInterface<LateCase> {};

// Whatever the tool is waiting for next, a late answer must not pass for it: with the next
// frame lost, a late answer taken for its answer leaves the erase undone or a block unwritten
// under the finish line. When the finish is logged the PLC holds the whole image.
TEST_P(Kq35LateAnswer, NeverPassesForTheAnswerToTheNextFrame) {
    const LateCase& c = GetParam();
    const std::string file = kqtest::Kq35Image(299);
    plc.LoadFlash(kPlcAddress, Bytes(384, kOldProgram));
    plc.faults.lateAnswers = {{c.request, kLateBy}};
    if (c.nextFrameLost) {
        plc.faults.lostRequests = {c.request + 2};
    }
    Prepare(file, 0, 298);
    ASSERT_TRUE(Download());

    // The request was sent again, and both sendings were answered.
    ASSERT_GT(plc.requests().size(), static_cast<std::size_t>(c.request));
    EXPECT_EQ(plc.requests()[static_cast<std::size_t>(c.request - 1)].bytes,
              plc.requests()[static_cast<std::size_t>(c.request)].bytes);
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(plc.Flash(kPlcAddress, 384), kqtest::Kq35Flash(file, 0, 298));
    EXPECT_TRUE(plc.transferEnded());
    ExpectEnded();
}

std::vector<LateCase> LateCases() {
    const char* requests[] = {"Information",     "FAfterInformation", "Erase",
                              "FAfterErase",     "FirstWrite",        "FAfterFirstWrite",
                              "SecondWrite",     "FAfterSecondWrite", "LastWrite",
                              "FAfterLastWrite", "EndOfTransfer"};
    std::vector<LateCase> cases;
    for (int i = 0; i < 11; ++i) {
        cases.push_back({std::string(requests[i]) + "Late", i + 1, false});
        if (i + 1 < 11) {  // the end of transfer is the last frame
            cases.push_back({std::string(requests[i]) + "LateNextFrameLost", i + 1, true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachRequest, Kq35LateAnswer, ::testing::ValuesIn(LateCases()),
                         [](const auto& info) { return info.param.name; });

// An owed answer of known length that arrives lets the next frame go in the tick that reads it;
// the frame does not wait for the line to go quiet.
TEST_F(Kq35Download, TheNextFrameGoesOnceTheOwedAnswerHasArrived) {
    plc.faults.lateAnswers = {{7, kLateBy}};  // the second write frame
    PrepareSmall();
    ASSERT_TRUE(Download());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");

    const auto& records = line.transcript();
    const auto resend = std::find_if(records.begin(), records.end(), [&](const auto& r) {
        return r.fromTool && r.bytes.size() == 135 && r.bytes[2] == 0x80 &&
               r.at >= startedAt + kLateBy;
    });
    ASSERT_NE(resend, records.end());
    // After the resend: its acknowledgement, the late one, and then the F request.
    std::vector<const kqsim::SimSerialLine::Record*> after;
    for (auto r = resend + 1; r != records.end() && after.size() < 3; ++r) {
        after.push_back(&*r);
    }
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0]->bytes, Bytes{0x06});
    EXPECT_FALSE(after[0]->fromTool);
    EXPECT_EQ(after[1]->bytes, Bytes{0x06});
    EXPECT_FALSE(after[1]->fromTool);
    EXPECT_TRUE(after[2]->fromTool);
    EXPECT_EQ(after[2]->bytes, (Bytes{0x01, 0x46, 0x46}));
    EXPECT_GT(after[2]->at, after[1]->at);
    EXPECT_LE(after[2]->at - after[1]->at, Ms(100));
}

// Noise may come ahead of an owed answer (a bus driver switching on): it stands for no answer.
// Here the first write frame is answered late, after its resend's answer, and a noise byte comes
// between the two. Counted for the owed answer, it would let the F request go before the late
// acknowledgement, which would then pass for the F request's reply, and the F request's own late
// reply for the acknowledgement of the second write frame, which the PLC never received.
TEST_F(Kq35Download, NoiseAheadOfAnOwedAnswerNeverStandsForIt) {
    const std::string file = kqtest::Kq35Image(299);
    plc.LoadFlash(kPlcAddress, Bytes(384, kOldProgram));
    // 5 the first write frame, 6 its resend, 7 the F request, 8 the second write frame.
    plc.faults.lateAnswers = {{5, kLateBy}, {7, Ms(300)}};
    plc.faults.lostRequests = {8};
    Prepare(file, 0, 298);
    StartDownload();
    ASSERT_TRUE(time.RunUntil([this] { return ToolWritesOf('W').size() == 2; }, Ms(10'000)));
    time.clock.After(Ms(50), [this] { line.SendToTool({0x80}); });  // behind the resend's answer

    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(plc.Flash(kPlcAddress, 384), kqtest::Kq35Flash(file, 0, 298));
    // The F request went once the late acknowledgement had come.
    const auto lateAck =
        std::find_if(line.transcript().begin(), line.transcript().end(), [&](const auto& r) {
            return !r.fromTool && r.bytes == Bytes{0x06} && r.at > ToolWritesOf('W')[1].at + Ms(50);
        });
    ASSERT_NE(lateAck, line.transcript().end());
    const auto fRequests = ToolWritesOf('F');
    const auto fAfterWrite = std::find_if(fRequests.begin(), fRequests.end(), [&](const auto& r) {
        return r.at > ToolWritesOf('W')[1].at;
    });
    ASSERT_NE(fAfterWrite, fRequests.end());
    EXPECT_GT(fAfterWrite->at, lateAck->at);
    ExpectEnded();
}

// A refusal among the answers still owed stops the download as the refusal of the frame does.
TEST_F(Kq35Download, ARefusalAmongTheOwedAnswersStops) {
    plc.faults.lateAnswers = {{7, kLateBy}};  // the second write frame, refused late
    plc.faults.writeAnswers = {{2, 0x1B}};
    PrepareSmall();
    ASSERT_TRUE(Download());
    EXPECT_EQ(ClosingEntry(), "Writing Address :0x1080WrongStop\r\n\r\n");
    EXPECT_FALSE(plc.transferEnded());
    EXPECT_EQ(ToolWritesOf('W').size(), 3u);  // the second block, once resent, and no third
    ExpectEnded();
}

// A line that never goes quiet while an answer is owed (noise without end after the F request
// was sent again) cannot keep the download waiting until the operator stops it: the frame
// counts as failed for as long as four sendings would wait, and the fourth failure stops.
TEST_F(Kq35Download, ALineThatNeverGoesQuietWhileAnswersAreOwedStopsTheDownload) {
    plc.faults.lateAnswers = {{2, kLateBy}};  // the F request after the information reply
    PrepareSmall();
    StartDownload();
    ASSERT_TRUE(time.RunUntil([this] { return ToolWritesOf('F').size() == 2; }, Ms(10'000)));
    const Micros noiseFrom = time.Now();
    kqtest::StartNoise(time.clock, line, Ms(30), 0x80);

    ASSERT_TRUE(RunToEnd(Ms(60'000)));
    EXPECT_EQ(ClosingEntry(), "ReSendFRequestOverTimesStop\r\n\r\n");
    EXPECT_EQ(LastEntry(), ClosingEntry());  // nothing erased
    EXPECT_EQ(CountEntries("ReSendFRequestRequist\r\n"), 3u);
    EXPECT_TRUE(ToolWritesOf('C').empty());
    EXPECT_LT(time.Now() - noiseFrom, Ms(3 * 4500 + 1000));
    ExpectEnded();
}

// ---- The information reply ----

struct InfoCase {
    const char* name;
    InfoReplyFault fault;
    Micros resentAfter;  // from the first information request to the second
};

void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class Kq35InformationReply : public Kq35Download, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(Kq35InformationReply, IsResentWhenWrong) {
    const InfoCase& c = GetParam();
    plc.faults.infoReplies = {c.fault};
    PrepareSmall();
    ASSERT_TRUE(Download());
    const auto requests = ToolWritesOf('A');
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].at - requests[0].at, c.resentAfter);
    EXPECT_EQ(requests[1].bytes, requests[0].bytes);
    EXPECT_EQ(CountEntries("ReSendReadHWVersionRequist\r\n"), 1u);
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, Kq35InformationReply,
                         ::testing::Values(
                             // 33 bytes are waited for; the eleventh tick after the send resends.
                             InfoCase{"ShortReplyTimesOut", InfoReplyFault::Short, Ms(1100)},
                             // A whole reply that is wrong is resent in the tick that received it.
                             InfoCase{"WrongChecksumAtOnce", InfoReplyFault::BadChecksum, Ms(100)},
                             InfoCase{"WrongFirstByteAtOnce", InfoReplyFault::BadLead, Ms(100)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    std::uint8_t imageLow, imageHigh, v1, v2;
    bool fits;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class Kq35Versions : public Kq35Download, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Kq35Versions, AreCheckedAgainstTheImagesRange) {
    const VersionCase& c = GetParam();
    plc.SetVersions(c.v1, c.v2);
    Prepare(kqtest::Kq35Image(299, c.imageLow, c.imageHigh), 0, 298);
    ASSERT_TRUE(Download());
    if (c.fits) {
        EXPECT_EQ(CountEntries("HWVer" + kq::DecText(c.v1) + "\r\n"), 1u);
        EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    } else {
        EXPECT_EQ(ClosingEntry(), "HWVer" + kq::DecText(c.v2) + " ～ V" + kq::DecText(c.v1) +
                                      "AndFileVersion" + kq::DecText(c.imageLow) + " ～ V" +
                                      kq::DecText(c.imageHigh) + "NotMatch\r\n\r\n");
        EXPECT_TRUE(plc.RequestsOf('C').empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Kq35Versions,
    ::testing::Values(VersionCase{"BothAtTheEdges", 2, 5, 2, 5, true},
                      VersionCase{"V1OneBelowTheLowest", 2, 5, 1, 5, false},
                      VersionCase{"V2OneAboveTheHighest", 2, 5, 2, 6, false},
                      VersionCase{"V1AboveTheHighestFits", 2, 5, 9, 3, true},
                      // Bytes compare unsigned: 10h is below 90h.
                      VersionCase{"ComparedUnsigned", 0x90, 0xF0, 0x10, 0x95, false},
                      VersionCase{"HighBytesFit", 0x90, 0xF0, 0xF0, 0x90, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The frames ----

TEST_F(Kq35Download, RequestFramesCarryTheirChecksumsAndTheEraseItsAddressAndCount) {
    Prepare(kqtest::Kq35Image(0x2000), 0, 0x1FFF);
    ASSERT_TRUE(Download());
    ASSERT_FALSE(ToolWritesOf('A').empty());
    EXPECT_EQ(ToolWritesOf('A')[0].bytes, (Bytes{0x01, 0x41, 0x41}));
    EXPECT_EQ(ToolWritesOf('F')[0].bytes, (Bytes{0x01, 0x46, 0x46}));
    const auto erase = ToolWritesOf('C');
    ASSERT_EQ(erase.size(), 1u);
    EXPECT_EQ(erase[0].bytes,
              (Bytes{0x01, 0x43, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x73}));
    EXPECT_EQ(CountEntries("ClearPLCsysProgramme：StartAddress:0x1000--Length:0x2000\r\n"), 1u);
}

struct ChecksumCase {
    const char* name;
    Bytes frame;
    std::uint8_t n;
    Bytes expected;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << c.name;
}

class SetFrameChecksumTable : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(SetFrameChecksumTable, StoresTheSumOfBytesOneToNMinusOne) {
    Bytes frame = GetParam().frame;
    kq::SetFrameChecksum(frame, GetParam().n);
    EXPECT_EQ(frame, GetParam().expected);
}

Bytes WriteFrameOfFs() {
    Bytes frame(135, 0xFF);
    frame[0] = 0x01;
    frame[1] = 0x57;
    return frame;
}

Bytes WithLast(Bytes frame, std::uint8_t last) {
    frame.back() = last;
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SetFrameChecksumTable,
    ::testing::Values(
        ChecksumCase{"IndexZero", {0x99, 0x11}, 0, {0x00, 0x11}},
        ChecksumCase{"IndexOneSumsNothing", {0x01, 0x99}, 1, {0x01, 0x00}},
        ChecksumCase{"LeavesOutByteZero", {0xFF, 0x41, 0x00}, 2, {0xFF, 0x41, 0x41}},
        ChecksumCase{"LeavesBytesAfterNAlone",
                     {0x01, 0x10, 0x20, 0x00, 0x55},
                     3,
                     {0x01, 0x10, 0x20, 0x30, 0x55}},
        ChecksumCase{"WrapsModulo256", {0x01, 0x80, 0x90, 0x00}, 3, {0x01, 0x80, 0x90, 0x10}},
        // 57h + 132 * FFh = 83D3h: low byte D3h.
        ChecksumCase{"WholeWriteFrame", WriteFrameOfFs(), 134, WithLast(WriteFrameOfFs(), 0xD3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwapCase {
    const char* name;
    std::int16_t last;
    Bytes dataAfterSwap;  // indices 6 on of a frame whose data were 11h 22h 33h ...
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

class SwapDataBytePairsTable : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapDataBytePairsTable, ExchangesCompletePairsFromIndexSixToLast) {
    Bytes frame = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    kq::SwapDataBytePairs(frame, GetParam().last);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.end()), GetParam().dataAfterSwap);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SwapDataBytePairsTable,
    ::testing::Values(SwapCase{"NoData", 5, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
                      SwapCase{"OneByteStays", 6, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
                      SwapCase{"OnePair", 7, {0x22, 0x11, 0x33, 0x44, 0x55, 0x66}},
                      // The example of a last block of five bytes.
                      SwapCase{
                          "OddCountKeepsItsLastByte", 10, {0x22, 0x11, 0x44, 0x33, 0x55, 0x66}},
                      SwapCase{"EvenCount", 11, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwapDataBytePairsFullBlock, ExchangesAllSixtyFourPairs) {
    Bytes frame(135, 0);
    for (std::size_t i = 6; i < 134; ++i) {
        frame[i] = static_cast<std::uint8_t>(i);
    }
    kq::SwapDataBytePairs(frame, 133);
    for (std::size_t i = 6; i < 134; ++i) {
        EXPECT_EQ(frame[i], static_cast<std::uint8_t>(i ^ 1u)) << i;
    }
    EXPECT_EQ(frame[134], 0);
}

// ---- Waking the boot loader ----

TEST_F(Kq35Download, NoiseBeforeTheBootLoadersAnswerIsSkipped) {
    // A stray "Q" in the noise: the answer is looked for anywhere after the first one.
    plc.faults.noiseBeforeWakeUpReply = {0x00, 0xFF, 'Q', 0x13, 'M', 0x55};
    PrepareSmall();
    StartDownload();
    time.RunForMs(100);
    EXPECT_EQ(CountEntries("ConnectPLCSucess\r\n"), 1u);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
}

TEST_F(Kq35Download, AnAnswerInTwoPiecesIsTakenOnceTenBytesAreThere) {
    plc.faults.wakeUpReplyInTwoPieces = true;
    PrepareSmall();
    StartDownload();
    time.RunForMs(100);
    EXPECT_EQ(CountEntries("ConnectPLCSucess\r\n"), 0u);
    time.RunForMs(100);
    EXPECT_EQ(CountEntries("ConnectPLCSucess\r\n"), 1u);

    const kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
    const Bytes wakeUpBytes(wakeUp.begin(), wakeUp.end());
    const auto writes = ToolWrites();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes, wakeUpBytes);
    EXPECT_EQ(writes[0].at, startedAt);
    EXPECT_EQ(writes[1].bytes, wakeUpBytes);  // the first tick found five bytes: wake again
    EXPECT_EQ(writes[1].at, startedAt + Ms(100));
    EXPECT_EQ(writes[2].bytes, (Bytes{0x01, 0x41, 0x41}));
    EXPECT_EQ(writes[2].at, startedAt + Ms(200));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
}

// A boot loader slower than a tick answers more than one wake-up: here the second half of the
// first answer comes after the second answer. The information request waits until the owed answer
// is in and the line is quiet, so that nothing of it reaches the replies to later requests (where
// an F request, which takes any bytes, could take it for its reply).
TEST_F(Kq35Download, AnswersOwedToEarlierWakeUpsAreInBeforeTheInformationRequestGoes) {
    kqsim::Kq35PlcConfig config = PlcConfig();
    config.timing.splitGap = Ms(250);
    line.Attach(nullptr);
    kqsim::SimKq35Plc slowPlc(time.clock, line, config);
    slowPlc.faults.wakeUpReplyInTwoPieces = true;
    PrepareSmall();
    ASSERT_TRUE(Download());
    EXPECT_EQ(slowPlc.wakeUps(), 2);
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");

    // The last piece of an answer to a wake-up, and the information request after it.
    const Bytes lastPiece = {'4', '0', '3', '1', '7'};
    Micros lastPieceAt = 0;
    for (const auto& record : line.transcript()) {
        if (!record.fromTool && record.bytes == lastPiece) {
            lastPieceAt = record.at;
        }
    }
    const auto requests = ToolWritesOf('A');
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_GT(lastPieceAt, startedAt + Ms(200));  // after the tick that took the answer
    EXPECT_GT(requests[0].at, lastPieceAt);
    EXPECT_EQ(CountEntries("ReSendReadHWVersionRequist\r\n"), 0u);
}

TEST_F(Kq35Download, WithNoPlcTheWakeUpGoesOutEveryTickAndNothingTimesOut) {
    line.Attach(nullptr);
    PrepareSmall();
    StartDownload();
    const std::size_t entriesAtStart = view.entries.size();
    const int ticks = 40000;  // more than a 16-bit counter holds
    time.RunForMs(ticks * 100);

    EXPECT_TRUE(Running());
    EXPECT_TRUE(time.timers.Enabled(TickTimer::Kq35));
    EXPECT_EQ(view.entries.size(), entriesAtStart);
    EXPECT_EQ(state().downloadStep, 1);
    EXPECT_EQ(state().tickCount, 32767);
    const kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
    const auto writes = ToolWrites();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(ticks) + 1);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        ASSERT_EQ(writes[i].bytes, Bytes(wakeUp.begin(), wakeUp.end())) << i;
        ASSERT_EQ(writes[i].at, startedAt + Ms(100 * static_cast<int>(i))) << i;
    }

    // A PLC switched on at last is woken by the next tick.
    line.Attach(&plc);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
}

TEST_F(Kq35Download, TheWakeUpOfTheSettingsFileWakesAPlcThatListensForIt) {
    kqsim::Kq35PlcConfig config = PlcConfig();
    config.wakeUp = {'A', 'B', 'C', 'D', 'E', '1', '2', '3', '4', '5'};
    line.Attach(nullptr);
    kqsim::SimKq35Plc otherPlc(time.clock, line, config);
    PrepareSmall("[Boot]\r\nWakeUp=ABCDE12345\r\n");
    ASSERT_TRUE(Download());
    EXPECT_EQ(otherPlc.wakeUps(), 1);
    EXPECT_TRUE(otherPlc.transferEnded());
}

// ---- A line that echoes ----

struct EchoCase {
    const char* name;
    const char* wakeUp;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

class Kq35EchoingLine : public Kq35Download, public ::testing::WithParamInterface<EchoCase> {};

// The echo of the wake-up, whatever it holds, never ends the wait for the boot loader: the
// tool waits without limit for a PLC that is not there, then downloads to it once it is.
TEST_P(Kq35EchoingLine, WaitsForTheBootLoaderWhateverTheWakeUpAndThenDownloads) {
    const EchoCase& c = GetParam();
    kqsim::Kq35PlcConfig config = PlcConfig();
    std::copy_n(c.wakeUp, config.wakeUp.size(), config.wakeUp.begin());
    line.Attach(nullptr);
    kqsim::SimKq35Plc listening(time.clock, line, config);
    line.Attach(nullptr);  // switched off for now
    line.echoesTool = true;
    const std::string file = kqtest::Kq35Image(299);
    listening.LoadFlash(kPlcAddress, Bytes(384, kOldProgram));
    Prepare(file, 0, 298, kPlcAddress,
            "[Boot]\r\nWakeUp=" + std::string(c.wakeUp, config.wakeUp.size()) + "\r\n");
    StartDownload();
    const std::size_t entriesAtStart = view.entries.size();
    time.RunForMs(60 * 1000);
    EXPECT_TRUE(Running());
    EXPECT_EQ(state().downloadStep, 1);
    EXPECT_EQ(view.entries.size(), entriesAtStart);
    EXPECT_GE(line.echoedToTool(), 600 * 10);  // a wake-up every tick, each come back

    line.Attach(&listening);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(listening.Flash(kPlcAddress, 384), kqtest::Kq35Flash(file, 0, 298));
    for (const std::string& entry : Entries()) {
        EXPECT_EQ(entry.find("ReSend"), std::string::npos) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WakeUps, Kq35EchoingLine,
    ::testing::Values(EchoCase{"BuiltIn", "KQDWN35217"},  // holds the answer's first letter
                      EchoCase{"NineLettersOfTheAnswer", "QMHTR40318"},
                      EchoCase{"AllMarkers", "QQQQQ77777"}, EchoCase{"NoMarker", "ABCDE12345"}),
    [](const auto& info) { return std::string(info.param.name); });

// An adapter that hands bytes on late can cut the echo of a wake-up at a tick. Its first part
// is no answer, and it is kept out of the ten bytes the boot loader's answer is judged on until
// the rest has come: here the tick after the first half of the answer holds five bytes of it and
// five of the echo's start.
TEST_F(Kq35Download, AnEchoCutByTheTickIsNotTakenForPartOfTheAnswer) {
    line.echoesTool = true;
    line.inputLatency = Ms(99);
    plc.faults.wakeUpReplyInTwoPieces = true;
    PrepareSmall();
    ASSERT_TRUE(Download());
    EXPECT_EQ(CountEntries("RespondError\r\n\r\n"), 0u);
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(plc.Flash(kPlcAddress, 384), kqtest::Kq35Flash(kqtest::Kq35Image(299), 0, 298));
}

// Downloads follow one another on the same PLC: a second download wakes it again.
TEST_F(Kq35Download, ASecondDownloadAfterAStopWakesThePlcAgain) {
    const std::string file = kqtest::Kq35Image(299);
    Prepare(file, 0, 298);
    StartDownload();
    ASSERT_TRUE(time.RunUntil([this] { return plc.blocksWritten() == 1; }, kLongEnough));
    frm().memDownLoad_Click();
    time.RunForMs(500);
    ASSERT_TRUE(Download());
    EXPECT_EQ(ClosingEntry(), "End Address:0x112B\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(plc.wakeUps(), 2);
    EXPECT_EQ(plc.Flash(kPlcAddress, 384), kqtest::Kq35Flash(file, 0, 298));
}

// ---- A port that fails between its count and its read ----

struct FailingStep {
    const char* name;
    int blocksBefore;  // blocks the PLC has stored before the port fails
    int extraTicks;    // ticks that run after that before it fails
};

void PrintTo(const FailingStep& c, std::ostream* os) {
    *os << c.name;
}

class Kq35FailingRead : public ::testing::TestWithParam<FailingStep> {
  protected:
    Kq35FailingRead() {
        folder.write(kq::kChineseLanguageFile, kqtest::KeyNamedLanguage());
        folder.write(kq::kEnglishLanguageFile, kqtest::KeyNamedLanguage());
        folder.write(kq::kSettingsFileName, kqtest::Kq35Settings(kPlcAddress, 0, 298));
        files.answers.push_back(folder.write("image.sys", kqtest::Kq35Image(299)).string());
    }
    kqtest::TempFolder folder;
    kqtest::RecordingMainView view;
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    kqsim::SimKq35Plc plc{time.clock, line};
    kqtest::FailingReadPort port{line};
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    kq::Platform platform{time.timers, time.pause, messages, files, port, time.clock};
    kq::Application app{folder.path(), platform, view};
};

TEST_P(Kq35FailingRead, EndsWithThePortLostLineInsteadOfJudgingNoReply) {
    app.frmMain.Form_Load();
    app.frmMain.memFileOpen_Click();
    app.frmMain.memDownLoad_Click();
    ASSERT_TRUE(time.RunUntil([this] { return plc.blocksWritten() == GetParam().blocksBefore; },
                              kLongEnough));
    time.RunForMs(100 * GetParam().extraTicks);
    const std::size_t writes = line.transcript().size();
    port.armed = true;
    time.RunForMs(100);
    EXPECT_FALSE(app.frmMain.download().Running());
    EXPECT_EQ(WithoutAddedEndLine(view.entries).back(), "PortLost\r\n\r\n");
    // Nothing was sent on the strength of a reply that was never read.
    for (std::size_t i = writes; i < line.transcript().size(); ++i) {
        EXPECT_FALSE(line.transcript()[i].fromTool) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, Kq35FailingRead,
                         ::testing::Values(FailingStep{"AwaitingTheEraseAnswer", 0, 3},
                                           FailingStep{"AwaitingAWriteAcknowledgement", 1, 0},
                                           FailingStep{"AwaitingAnFReply", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
