// The download's progress record and what the faces make of it: whole downloads of both series
// in virtual time against the simulated PLCs (every way a download ends, the time left, a stop
// during a pause, the wait for the boot loader), and the texts computed from a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "engine/ProgressText.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "support/AppHarness.h"
#include "support/ClosingLines.h"
#include "support/Kq35Images.h"
#include "support/SystemFiles.h"

namespace {

using kq::Bytes;
using kq::DownloadOutcome;
using kq::DownloadPhase;
using kq::DownloadProgress;
using kqsim::Micros;
using kqsim::Ms;

// The longest virtual time RunUntil waits, 30 minutes. A download not ended by then makes the
// ASSERT fail instead of hanging the test.
constexpr Micros kLongEnough = Ms(30 * 60 * 1000);
using kqtest::kErasedEntry;
using kqtest::kSummaryEntry;

// ---- A download of either series -------------------------------------------------------------

// Series 1: 18 pages from FE00h; series 2: 32 pages from FE000h; series 3: 10 blocks from 1000h.
// The series-1/2 files hold the image at the offsets of its PLC addresses, so that the ID code
// sits in the vector block where the start looks for it.
struct Layout {
    std::int32_t plcAddress;
    std::int32_t fileStart;
    std::int32_t fileEnd;
    // The size a block counts: 256 bytes for the series-1/2 pages, 128 for series 3.
    std::int32_t blockBytes;
};
// Series 1: 0x10FFF − 0xFE00 + 1 = 0x1200 = 4608 bytes, 18 × 256. Series 2: 0xFFFFF − 0xFE000 + 1
// = 0x2000, 32 × 256. Otherwise 0 to 1279, 10 × 128.
Layout LayoutOf(int series) {
    switch (series) {
        case 1:
            return {0xFE00, 0xFE00, 0x10FFF, 256};
        case 2:
            return {0xFE000, 0xFE000, 0xFFFFF, 256};
        // Any series other than 1 or 2 gets the series-3 layout, whose file starts at 0 while the
        // PLC address is 0x1000.
        default:
            return {0x1000, 0, 10 * 128 - 1, 128};
    }
}

// Builds a complete download setup in virtual time: settings, a started application, an opened
// image file, and a simulated PLC on the harness's line and clock. Exactly one of plc12 and plc35
// is set, chosen by series.
class DownloadRig : public kqtest::AppHarness {
  public:
    // english: the real English texts instead of key-named ones.
    explicit DownloadRig(int series, bool english = false)
        : series(series), layout(LayoutOf(series)) {
        // Copies the English language file into the folder and selects it through a [Language]
        // section appended to the settings.
        if (english) {
            folder.write(
                kq::kEnglishLanguageFile,
                kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile));
            moreSettings = "[Language]\r\nLanguage=english\r\n";
        }
        // Series 3 takes its settings and image from the Kq35 helpers, with the image sized to
        // Bytes(), 1280 here, and returns early.
        if (series == 3) {
            WriteSettings(kqtest::Kq35Settings(layout.plcAddress, layout.fileStart, layout.fileEnd,
                                               moreSettings));
            Start();
            OpenNewFile("image.sys", kqtest::Kq35Image(static_cast<std::size_t>(Bytes())));
            plc35 = std::make_unique<kqsim::SimKq35Plc>(time.clock, line);
            return;
        }
        // Port 1, the layout's addresses written in hex, and version addresses 10h and 11h, which
        // are the image offsets set just below.
        WriteSettings("[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=" + kq::HexText(layout.plcAddress) +
                      "\r\nPlcSerial=" + std::to_string(series) +
                      "\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=" +
                      kq::HexText(layout.fileStart) +
                      "\r\nFileEndAddress=" + kq::HexText(layout.fileEnd) + "\r\n" + moreSettings);
        Start();
        // The image starts at file offset 0 and runs to fileEnd, so each byte's offset equals its
        // PLC address; the repeated byte only fills the space.
        std::string image(static_cast<std::size_t>(layout.fileEnd) + 1, '\x5A');
        image[0x10] = 5;  // the image fits hardware versions 5 to 9
        image[0x11] = 9;
        // The ID code goes at 0xFF00 for series 1 or 0xFFF00 for series 2, inside the image, and
        // the simulated PLC is given the same default code, so the check at the start passes.
        kqtest::PutIdCode(image, series == 1 ? 0xFF00 : 0xFFF00,
                          kq::DefaultBootConfig().defaultIdCode);
        OpenNewFile("image.sys", image);
        plc12 = std::make_unique<kqsim::SimKq12Plc>(series, time.clock, line);
        plc12->idCode = kq::DefaultBootConfig().defaultIdCode;
        // The PLC reports 7 and 6, both within the 5 to 9 the image allows. The progress record
        // later shows 6 as the low version and 7 as the high one.
        plc12->SetHardwareVersion(7, 6);
    }

    std::int32_t Bytes() const { return layout.fileEnd - layout.fileStart + 1; }
    // Rounds up: (1280 + 127) / 128 = 10 and (4608 + 255) / 256 = 18.
    std::int32_t Blocks() const { return (Bytes() + layout.blockBytes - 1) / layout.blockBytes; }
    const DownloadProgress& progress() const { return app->records.progress; }
    bool Running() const { return app->frmMain.download().Running(); }

    void StartDownload() {
        // Taken before the click, so a test can compare startedAt with the click time exactly.
        clickedAt = time.Now();
        frm().memDownLoad_Click();
    }
    // Returns false when kLongEnough passes first.
    bool RunUntil(const std::function<bool()>& done) { return time.RunUntil(done, kLongEnough); }
    bool RunToEnd() {
        return RunUntil([this] { return !Running(); });
    }

    // The phases the window was told of, each once, in order.
    std::vector<DownloadPhase> AnnouncedPhases() const {
        std::vector<DownloadPhase> phases;
        for (const DownloadProgress& p : view.progress) {
            // Idle snapshots and repeats of the previous phase are skipped, so many snapshots in
            // Writing count once.
            if (p.phase != DownloadPhase::Idle && (phases.empty() || phases.back() != p.phase)) {
                phases.push_back(p.phase);
            }
        }
        return phases;
    }
    // The entry of the closing line: the last, or the one before the line EndDownLoad adds.
    std::string ClosingEntry() const {
        const auto& e = view.entries;
        if (e.empty()) {
            return "";
        }
        // When EndDownLoad added its line, the closing entry is the one before it, unless the
        // added line is the only entry.
        const bool added = kqtest::IsAddedEndLine(e.back());
        return added && e.size() > 1 ? e[e.size() - 2] : e.back();
    }
    std::vector<kqsim::SimSerialLine::Record> ToolWritesAfter(Micros at) const {
        std::vector<kqsim::SimSerialLine::Record> writes;
        for (const auto& record : line.transcript()) {
            // Only the tool's own writes, strictly after the given time; the PLC's answers are
            // ignored.
            if (record.fromTool && record.at > at) {
                writes.push_back(record);
            }
        }
        return writes;
    }

    int series;
    Layout layout;
    std::string moreSettings;
    std::unique_ptr<kqsim::SimKq12Plc> plc12;
    std::unique_ptr<kqsim::SimKq35Plc> plc35;
    // The virtual time of the last StartDownload click.
    Micros clickedAt = 0;
};

// ---- Every way a download ends, for both series ------------------------------------------------

enum class Blocks { None, Some, All };

struct EndingCase {
    const char* name;
    // Switched on before the start: a PLC fault.
    std::function<void(DownloadRig&)> fault;
    // The download runs until this holds, and then the operator or the port does what act
    // says; empty: the download runs to its end alone.
    std::function<bool(const DownloadRig&)> until;
    // Called only when until is set.
    std::function<void(DownloadRig&)> act;
    DownloadOutcome outcome;
    std::vector<DownloadPhase> phases;
    // Whether the erase command should have reached the PLC; the test checks both the wire and the
    // record against it.
    bool eraseSent;
    // How many confirmed blocks the record must show: none, some but not all, or all.
    Blocks blocks;
};
struct SeriesEndingCase {
    int series;
    EndingCase ending;
};
// Lets gtest print a case by its series and name in failure output.
void PrintTo(const SeriesEndingCase& c, std::ostream* os) {
    *os << "series " << c.series << " " << c.ending.name;
}

bool InPhase(const DownloadRig& t, DownloadPhase phase) {
    return t.progress().phase == phase;
}
void ClickStop(DownloadRig& t) {
    t.frm().memDownLoad_Click();
}
void Unplug(DownloadRig& t) {
    t.line.Unplug();
}

// Short names, so each case's phase list fits on one line.
constexpr DownloadPhase C = DownloadPhase::Connecting;
constexpr DownloadPhase K = DownloadPhase::CheckingPlc;
constexpr DownloadPhase E = DownloadPhase::Erasing;
constexpr DownloadPhase W = DownloadPhase::Writing;
constexpr DownloadPhase F = DownloadPhase::Finishing;
constexpr DownloadPhase X = DownloadPhase::Ended;

// 11 endings for each of series 1, 2 and 3: 33 cases.
std::vector<SeriesEndingCase> EndingCases() {
    const auto noFault = [](DownloadRig&) {};
    const auto in = [](DownloadPhase phase) {
        return [phase](const DownloadRig& t) { return InPhase(t, phase); };
    };
    // Two confirmed blocks make the stop or the unplugging land mid-write, with some but not all
    // blocks counted.
    const auto twoBlocksIn = [](const DownloadRig& t) {
        return t.progress().blocksAcknowledged >= 2;
    };
    // A PLC that refuses before the erase, after it, and one that falls silent while writing.
    const auto refuseEarly = [](DownloadRig& t) {
        if (t.plc35) {
            t.plc35->SetVersions(1, 3);  // below the image's lowest version
        } else {
            t.plc12->faults.wrongEcho = t.series == 1 ? 0xB2 : 0xB3;
        }
    };
    // Series 3: a write frame is answered with a refusing code. Series 1/2: writing fails at the
    // page two pages past the start, after two pages were confirmed.
    const auto refuseLate = [](DownloadRig& t) {
        if (t.plc35) {
            t.plc35->faults.writeAnswers = {{3, 0x1B}};
        } else {
            t.plc12->faults.writeFailsAtPage =
                static_cast<std::uint32_t>(t.layout.plcAddress + 2 * 256);
        }
    };
    // A PLC that stops answering partway through the writes; the ending expected is PlcSilent.
    const auto fallSilent = [](DownloadRig& t) {
        if (t.plc35) {
            t.plc35->faults.silentAfterRequest = 8;  // the third write frame is never answered
        } else {
            t.plc12->faults.silentFrom = kqsim::SimKq12Plc::Faults::Silence{0x41, 3};
        }
    };
    // A stop during Erasing counts as eraseSent with no block confirmed. Every ending after the
    // erase except NormalEnd leaves the PLC erased.
    const EndingCase endings[] = {
        {"NormalEnd",
         noFault,
         nullptr,
         nullptr,
         DownloadOutcome::Finished,
         {C, K, E, W, F, X},
         true,
         Blocks::All},
        {"StopWhileConnecting",
         noFault,
         in(C),
         ClickStop,
         DownloadOutcome::Stopped,
         {C, X},
         false,
         Blocks::None},
        {"StopWhileChecking",
         noFault,
         in(K),
         ClickStop,
         DownloadOutcome::Stopped,
         {C, K, X},
         false,
         Blocks::None},
        {"StopWhileErasing",
         noFault,
         in(E),
         ClickStop,
         DownloadOutcome::Stopped,
         {C, K, E, X},
         true,
         Blocks::None},
        {"StopWhileWriting",
         noFault,
         twoBlocksIn,
         ClickStop,
         DownloadOutcome::Stopped,
         {C, K, E, W, X},
         true,
         Blocks::Some},
        {"StopWhileFinishing",
         noFault,
         in(F),
         ClickStop,
         DownloadOutcome::Stopped,
         {C, K, E, W, F, X},
         true,
         Blocks::Some},
        {"PortLostBeforeTheErase",
         noFault,
         in(K),
         Unplug,
         DownloadOutcome::PortFailed,
         {C, K, X},
         false,
         Blocks::None},
        {"PortLostAfterTheErase",
         noFault,
         twoBlocksIn,
         Unplug,
         DownloadOutcome::PortFailed,
         {C, K, E, W, X},
         true,
         Blocks::Some},
        {"PlcRefusesBeforeTheErase",
         refuseEarly,
         nullptr,
         nullptr,
         DownloadOutcome::PlcRefused,
         {C, K, X},
         false,
         Blocks::None},
        {"PlcRefusesAfterTheErase",
         refuseLate,
         nullptr,
         nullptr,
         DownloadOutcome::PlcRefused,
         {C, K, E, W, X},
         true,
         Blocks::Some},
        {"PlcFallsSilent",
         fallSilent,
         nullptr,
         nullptr,
         DownloadOutcome::PlcSilent,
         {C, K, E, W, X},
         true,
         Blocks::Some},
    };
    std::vector<SeriesEndingCase> cases;
    for (const int series : {1, 2, 3}) {
        for (const EndingCase& ending : endings) {
            cases.push_back({series, ending});
        }
    }
    return cases;
}

class DownloadEndings : public ::testing::TestWithParam<SeriesEndingCase> {};

TEST_P(DownloadEndings, TellTheirOutcomeTheirPhasesAndWhetherThePlcWasLeftErased) {
    const int series = GetParam().series;
    const EndingCase& c = GetParam().ending;
    DownloadRig t(series);
    // The fault is switched on before the start, so the simulated PLC misbehaves from its first
    // frame.
    c.fault(t);
    t.StartDownload();
    if (c.until) {
        // Runs to the case's moment, then the operator stops or the line is unplugged; the run to
        // the end follows.
        ASSERT_TRUE(t.RunUntil([&] { return c.until(t); }));
        c.act(t);
    }
    ASSERT_TRUE(t.RunToEnd());

    const DownloadProgress& p = t.progress();
    EXPECT_EQ(p.phase, DownloadPhase::Ended);
    EXPECT_EQ(p.outcome, c.outcome);
    EXPECT_FALSE(p.refusedAtStart);
    EXPECT_EQ(p.series, series);
    // The record's start time is the click's virtual time.
    EXPECT_EQ(p.startedAt, t.clickedAt);
    ASSERT_TRUE(p.endedAt.has_value());
    // No pause is left pending once the download has ended.
    EXPECT_FALSE(p.pauseEndsAt.has_value());
    EXPECT_EQ(t.AnnouncedPhases(), c.phases);
    // The window was told of the end, and of nothing that is not so.
    ASSERT_FALSE(t.view.progress.empty());
    // The window's last snapshot equals the final record, field by field.
    EXPECT_EQ(t.view.progress.back(), p);
    EXPECT_EQ(kqtest::OutcomeOfClosingLine(t.ClosingEntry()), c.outcome) << t.ClosingEntry();

    // What went on the wire decides whether the PLC was erased.
    bool eraseOnTheWire = false;
    for (const auto& record : t.line.transcript()) {
        const Bytes& b = record.bytes;
        // Only frames from the tool count. The erase frame differs between the series-3 protocol
        // and the series-1/2 one, so it is matched per series, and the wire, not the record, is
        // the reference.
        eraseOnTheWire |= record.fromTool &&
                          (series == 3 ? b.size() == 11 && b[1] == 0x43 : b == Bytes{0xA7, 0xD0});
    }
    EXPECT_EQ(eraseOnTheWire, c.eraseSent);
    EXPECT_EQ(p.eraseSent, c.eraseSent);
    const std::string last = t.view.entries.back();
    if (c.outcome == DownloadOutcome::Finished) {
        EXPECT_EQ(last, kSummaryEntry);
    } else {
        // On any ending but Finished, the erased warning is the very last entry exactly when the
        // erase went out, and it appears at most once.
        EXPECT_EQ(last == kErasedEntry, c.eraseSent) << last;
        EXPECT_EQ(std::count(t.view.entries.begin(), t.view.entries.end(), kErasedEntry),
                  c.eraseSent ? 1 : 0);
    }
    // PlcLeftErased holds only when the erase went out and the outcome is anything other than
    // Finished.
    EXPECT_EQ(kq::PlcLeftErased(p), c.eraseSent && c.outcome != DownloadOutcome::Finished);

    // Bytes and blocks count once the PLC confirmed them.
    EXPECT_EQ(p.bytesToSend, t.Bytes());
    EXPECT_EQ(p.blocksTotal, t.Blocks());
    // Bytes follow blocks: 3 confirmed series-3 blocks give 384 bytes. The cap at the file size
    // only matters for a partial last block, which none of these layouts has.
    EXPECT_EQ(p.bytesAcknowledged,
              std::min<std::int64_t>(std::int64_t{p.blocksAcknowledged} * t.layout.blockBytes,
                                     t.Bytes()));
    switch (c.blocks) {
        case Blocks::None:
            EXPECT_EQ(p.blocksAcknowledged, 0);
            break;
        case Blocks::Some:
            EXPECT_GT(p.blocksAcknowledged, 0);
            EXPECT_LT(p.blocksAcknowledged, p.blocksTotal);
            break;
        case Blocks::All:
            EXPECT_EQ(p.blocksAcknowledged, p.blocksTotal);
            EXPECT_EQ(p.bytesAcknowledged, t.Bytes());
            break;
    }
    if (t.plc35) {
        // Every block the record counts was acknowledged by the PLC, which stores only those.
        EXPECT_LE(p.blocksAcknowledged, t.plc35->blocksWritten());
    } else {
        // For series 1/2 the pages the PLC programmed are the measure.
        EXPECT_LE(static_cast<std::size_t>(p.blocksAcknowledged), t.plc12->programmed().size());
    }
}

// Names the cases like Series2StopWhileWriting.
INSTANTIATE_TEST_SUITE_P(BothSeries, DownloadEndings, ::testing::ValuesIn(EndingCases()),
                         [](const auto& info) {
                             return "Series" + std::to_string(info.param.series) +
                                    info.param.ending.name;
                         });

// What the PLC reported is kept as it was read.
TEST(DownloadProgressReport, KeepsWhatThePlcReported) {
    for (const int series : {1, 2, 3}) {
        SCOPED_TRACE("series " + std::to_string(series));
        DownloadRig t(series);
        if (t.plc35) {
            // The versions series 3 reports must appear unchanged as plcV1 and plcV2.
            t.plc35->SetVersions(4, 3);
        } else {
            // Eight identifying bytes that series 1/2 must report back unchanged.
            t.plc12->SetIdBytes({1, 2, 3, 4, 5, 6, 7, 8});
        }
        t.StartDownload();
        ASSERT_TRUE(t.RunToEnd());
        const DownloadProgress& p = t.progress();
        EXPECT_EQ(p.outcome, DownloadOutcome::Finished);
        // Each series fills only its own fields; the other series' fields stay empty.
        if (series == 3) {
            EXPECT_EQ(p.plcV1, std::optional<std::uint8_t>(4));
            EXPECT_EQ(p.plcV2, std::optional<std::uint8_t>(3));
            EXPECT_FALSE(p.plcHwVerLow.has_value());
        } else {
            // These come from SetHardwareVersion(7, 6) in the rig.
            EXPECT_EQ(p.plcHwVerLow, std::optional<std::uint8_t>(6));
            EXPECT_EQ(p.plcHwVerHigh, std::optional<std::uint8_t>(7));
            const std::array<std::uint8_t, 8> id = {1, 2, 3, 4, 5, 6, 7, 8};
            EXPECT_EQ(p.plcIdBytes, std::optional(id));
            EXPECT_FALSE(p.plcV1.has_value());
        }
        // A clean run needs no resend and meets no timeout.
        EXPECT_EQ(p.resends, 0);
        EXPECT_EQ(p.timeouts, 0);
    }
}

// A new download starts from a clean record.
TEST(DownloadProgressReport, IsClearedAtEveryStart) {
    DownloadRig t(3);
    // A refusal after the erase, so the first run leaves eraseSent set.
    t.plc35->faults.writeAnswers = {{2, 0x1B}};
    t.StartDownload();
    ASSERT_TRUE(t.RunToEnd());
    ASSERT_TRUE(t.progress().eraseSent);
    // One second of idle virtual time before the next click.
    t.time.RunForMs(1000);
    t.StartDownload();
    // Stops at CheckingPlc, before a new erase could be sent, so any eraseSent still set could
    // only come from the first run.
    ASSERT_TRUE(t.RunUntil([&] { return InPhase(t, DownloadPhase::CheckingPlc); }));
    const DownloadProgress& p = t.progress();
    EXPECT_FALSE(p.eraseSent);
    EXPECT_EQ(p.outcome, DownloadOutcome::None);
    EXPECT_FALSE(p.endedAt.has_value());
    EXPECT_EQ(p.blocksAcknowledged, 0);
    EXPECT_EQ(p.startedAt, t.clickedAt);
    ClickStop(t);
    // With the record cleared, a stop now does not count the PLC as erased, and no erased warning
    // follows the stop line.
    EXPECT_FALSE(kq::PlcLeftErased(t.progress()));
    EXPECT_EQ(t.view.entries.back(), "DownLoadStop\r\n\r\n");
}

// ---- Starts refused before anything is sent ----------------------------------------------------

struct RefusedStartCase {
    const char* name;
    std::function<void(DownloadRig&)> setUp;
    DownloadOutcome outcome;
    std::optional<kq::PortError> portError;
    std::string logEntry;  // the start's last log entry, "" when a message box said it
};
void PrintTo(const RefusedStartCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedStarts : public ::testing::TestWithParam<RefusedStartCase> {};

TEST_P(RefusedStarts, EndBeforeAnythingIsSentAndSayWhy) {
    const RefusedStartCase& c = GetParam();
    // Series 1 and 3, one of each protocol family.
    for (const int series : {1, 3}) {
        SCOPED_TRACE("series " + std::to_string(series));
        DownloadRig t(series);
        c.setUp(t);
        // The entry count before the click, to check that a refusal said by message box adds none.
        const std::size_t entries = t.view.entries.size();
        t.StartDownload();
        // One second is enough for any refusal, and nothing may be sent in it.
        t.time.RunForMs(1000);

        const DownloadProgress& p = t.progress();
        EXPECT_EQ(p.phase, DownloadPhase::Ended);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_TRUE(p.refusedAtStart);
        EXPECT_EQ(p.portError, c.portError);
        EXPECT_FALSE(p.eraseSent);
        ASSERT_FALSE(t.view.progress.empty());
        EXPECT_EQ(t.view.progress.back(), p);
        // The port is closed and the transcript holds not one byte.
        EXPECT_FALSE(t.line.IsOpen());
        EXPECT_TRUE(t.line.transcript().empty());
        // A refusal said by message box adds no log entry and shows exactly one box.
        if (c.logEntry.empty()) {
            EXPECT_EQ(t.view.entries.size(), entries);
            EXPECT_EQ(t.messages.shown.size(), 1u);
        } else {
            EXPECT_EQ(t.view.entries.back(), c.logEntry);
        }
    }
}

// Two refusals before any port work, then three port errors, each logged with port 1's default
// device, /dev/ttyS0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStarts,
    ::testing::Values(
        RefusedStartCase{"NoPortChosen",
                         [](DownloadRig& t) { t.params().portSelected.fill(false); },
                         DownloadOutcome::StartRefused, std::nullopt, ""},
        RefusedStartCase{"BadDownMode", [](DownloadRig& t) { t.params().downMode = 5; },
                         DownloadOutcome::StartRefused, std::nullopt, ""},
        RefusedStartCase{"ProbeFindsNoDevice",
                         [](DownloadRig& t) { t.line.SetProbeResult(1, kq::PortError::Missing); },
                         DownloadOutcome::PortFailed, kq::PortError::Missing,
                         "CommOpenFailPortMissing /dev/ttyS0\r\n"},
        RefusedStartCase{"OpenFindsThePortBusy",
                         [](DownloadRig& t) { t.line.SetOpenResult(1, kq::PortError::Busy); },
                         DownloadOutcome::PortFailed, kq::PortError::Busy,
                         "CommOpenFailPortBusy /dev/ttyS0\r\n"},
        RefusedStartCase{
            "OpenWithoutPermission",
            [](DownloadRig& t) { t.line.SetOpenResult(1, kq::PortError::NoPermission); },
            DownloadOutcome::PortFailed, kq::PortError::NoPermission,
            "CommOpenFailPortNoPermission /dev/ttyS0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port is never opened at line settings other than the series' own: the boot loader would
// hear garbage.
TEST(RefusedStartSettings, APortThatRefusesTheLineSettingsIsNotOpened) {
    for (const int series : {1, 2, 3}) {
        SCOPED_TRACE("series " + std::to_string(series));
        DownloadRig t(series);
        // Refuses exactly the series' own line settings, 57600,E,8,1 for series 3 and 9600,N,8,1
        // for series 1/2.
        t.line.refusedSettings.insert(series == 3 ? "57600,E,8,1" : "9600,N,8,1");
        t.StartDownload();
        t.time.RunForMs(1000);
        // The port is never opened at all, rather than opened and closed again.
        EXPECT_EQ(t.line.openCount(), 0);
        EXPECT_TRUE(t.line.transcript().empty());
        EXPECT_EQ(t.view.entries.back(), "CommOpenFailPortSettingsUnsupported /dev/ttyS0\r\n");
        const DownloadProgress& p = t.progress();
        EXPECT_EQ(p.outcome, DownloadOutcome::PortFailed);
        EXPECT_TRUE(p.refusedAtStart);
        // No PortError: unsupported settings are reported apart from the missing, busy and
        // permission errors.
        EXPECT_FALSE(p.portError.has_value());
        // Menus as after a failed open: the command stays at rest, ready for another try.
        EXPECT_TRUE(t.MenuEnabled(kq::MenuId::DownLoad));
        EXPECT_TRUE(t.MenuEnabled(kq::MenuId::FileOpen));
        // The download command keeps its resting caption, the key-named "satrtDown", not a stop
        // caption.
        EXPECT_EQ(t.view.menus[static_cast<int>(kq::MenuId::DownLoad)].caption, "satrtDown");
    }
}

// ---- Time left ---------------------------------------------------------------------------------

// The simulated PLCs take the same time for every block, so from the second confirmed block on
// the estimate must be the remaining blocks times that time, and it must shrink block by block.
TEST(DownloadTimeLeft, IsTheRemainingBlocksTimesTheMeasuredBlockTime) {
    for (const int series : {1, 2, 3}) {
        SCOPED_TRACE("series " + std::to_string(series));
        DownloadRig t(series);
        t.StartDownload();
        ASSERT_TRUE(t.RunToEnd());
        ASSERT_EQ(t.progress().outcome, DownloadOutcome::Finished);

        // One snapshot per confirmed block, as the window was told.
        std::vector<DownloadProgress> perBlock;
        // The window gets many snapshots per block; keeping the first snapshot of each new count
        // gives one per block.
        for (const DownloadProgress& p : t.view.progress) {
            if (p.blocksAcknowledged > 0 &&
                (perBlock.empty() || perBlock.back().blocksAcknowledged != p.blocksAcknowledged)) {
                perBlock.push_back(p);
            }
        }
        // Every block was announced exactly once.
        ASSERT_EQ(static_cast<int>(perBlock.size()), t.Blocks());
        // After the first block there is no interval yet, so neither the estimate nor the block
        // time exists.
        EXPECT_FALSE(perBlock[0].timeLeftMicros.has_value());
        EXPECT_FALSE(perBlock[0].microsPerBlock.has_value());
        // The block time from the first two confirmations. The simulated PLCs keep every later
        // interval equal to it.
        const Micros blockTime =
            *perBlock[1].lastBlockAcknowledgedAt - *perBlock[0].lastBlockAcknowledgedAt;
        ASSERT_GT(blockTime, 0);
        for (std::size_t i = 1; i < perBlock.size(); ++i) {
            const DownloadProgress& p = perBlock[i];
            const int k = p.blocksAcknowledged;
            SCOPED_TRACE("block " + std::to_string(k));
            ASSERT_TRUE(p.timeLeftMicros.has_value());
            ASSERT_TRUE(p.microsPerBlock.has_value());
            EXPECT_EQ(*p.lastBlockAcknowledgedAt - *perBlock[i - 1].lastBlockAcknowledgedAt,
                      blockTime);
            // For series 3 after block 4: (10 − 4) × blockTime.
            const Micros expected = (t.Blocks() - k) * blockTime;
            // Allowed to differ from the ideal by at most one block time.
            EXPECT_LE(std::abs(*p.timeLeftMicros - expected), blockTime);
            // From the third block on, each estimate must be below the one before.
            if (i > 1) {
                EXPECT_LT(*p.timeLeftMicros, *perBlock[i - 1].timeLeftMicros);
            }
        }
        // After the last block nothing is left: exactly 0.
        EXPECT_EQ(perBlock.back().timeLeftMicros, std::optional<std::int64_t>(0));
    }
}

// A resent block costs time, and the estimate takes it in.
TEST(DownloadTimeLeft, TakesInTheTimeAResendCost) {
    DownloadRig clean(3);
    clean.StartDownload();
    ASSERT_TRUE(clean.RunToEnd());
    DownloadRig resent(3);
    // Write 3 is dropped once and sent again, so the record counts one resend.
    resent.plc35->faults.droppedWrites = {3};
    resent.StartDownload();
    ASSERT_TRUE(resent.RunToEnd());
    ASSERT_EQ(resent.progress().resends, 1);
    // The measured time per block must grow by the resend's cost over the clean run.
    EXPECT_GT(*resent.progress().microsPerBlock, *clean.progress().microsPerBlock);
}

// ---- A stop during a pause ---------------------------------------------------------------------

// The series-1/2 protocol pauses in the middle of a tick: 200 ms before it reads the ID check's
// status and 3000 ms after the erase-all command. A face may deliver the operator's stop from
// inside the pause (the window keeps serving its events); the download must end right after the
// pause, before anything more goes out.
struct PauseStopCase {
    const char* name;
    int series;
    // The length in ms of the pause the stop lands in: 200 or 3000.
    int pauseMs;
    Micros clickInto;  // how far into the pause the operator clicks
    // Whether the erase went out before the pause.
    bool erased;
};
void PrintTo(const PauseStopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopDuringAPause : public ::testing::TestWithParam<PauseStopCase> {};

TEST_P(StopDuringAPause, EndsTheDownloadRightAfterThePauseWithNothingSentAfterIt) {
    const PauseStopCase& c = GetParam();
    DownloadRig t(c.series);
    bool runningAtTheClick = false;
    bool pausingAtTheClick = false;
    std::optional<Micros> pauseEndsAtTheClick;
    Micros pauseStart = -1;
    // Called at each sleep. Only the case's pause schedules the click, at clickInto of virtual
    // time after the pause started.
    t.time.pause.onSleep = [&](int ms) {
        if (ms != c.pauseMs) {
            return;
        }
        pauseStart = t.time.Now();
        t.time.clock.After(c.clickInto, [&] {
            // The state at the click: still running, inside the pause, with the pause's end
            // announced.
            runningAtTheClick = t.Running();
            pausingAtTheClick = t.app->frmMain.download().Pausing();
            pauseEndsAtTheClick = t.progress().pauseEndsAt;
            // The stop arrives from inside the pause, as a face's event loop could deliver it.
            ClickStop(t);
            // Held: nothing has ended yet.
            EXPECT_TRUE(t.Running());
            EXPECT_EQ(t.progress().outcome, DownloadOutcome::None);
        });
    };
    t.StartDownload();
    ASSERT_TRUE(t.RunToEnd());
    ASSERT_GE(pauseStart, 0);
    EXPECT_TRUE(runningAtTheClick);
    EXPECT_TRUE(pausingAtTheClick);
    // A 3000 ms pause started at time s announces s + 3000 ms from its first moment.
    EXPECT_EQ(pauseEndsAtTheClick, std::optional<Micros>(pauseStart + Ms(c.pauseMs)));

    const Micros pauseEnd = pauseStart + Ms(c.pauseMs);
    const DownloadProgress& p = t.progress();
    EXPECT_EQ(p.outcome, DownloadOutcome::Stopped);
    // The download ends exactly at the pause's end, not at the click.
    EXPECT_EQ(p.endedAt, std::optional<Micros>(pauseEnd));
    EXPECT_FALSE(p.pauseEndsAt.has_value());
    EXPECT_EQ(p.eraseSent, c.erased);
    // Not one byte from the tool after the pause began.
    EXPECT_TRUE(t.ToolWritesAfter(pauseStart).empty());
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.ClosingEntry(), "DownLoadStop\r\n\r\n");
    // When the erase went out, the erased warning follows the stop line.
    EXPECT_EQ(t.view.entries.back(), c.erased ? kErasedEntry : "DownLoadStop\r\n\r\n");
    if (c.erased) {
        // The stop came before any page was written.
        EXPECT_TRUE(t.plc12->programmed().empty());
    }
    // The window was told of the pause while it ran.
    const bool pauseAnnounced = std::any_of(
        t.view.progress.begin(), t.view.progress.end(),
        [&](const auto& q) { return q.pauseEndsAt == std::optional<Micros>(pauseEnd); });
    EXPECT_TRUE(pauseAnnounced);
    // Nothing more goes out, and no tick ends the download again.
    const std::size_t entries = t.view.entries.size();
    // Ten more seconds bring no tick that writes or logs again.
    t.time.RunForMs(10000);
    EXPECT_TRUE(t.ToolWritesAfter(pauseStart).empty());
    EXPECT_EQ(t.view.entries.size(), entries);
}

// The clicks cover both edges of a pause, 1 ms into it and 1 ms before its end, as well as its
// middle.
INSTANTIATE_TEST_SUITE_P(
    BothPauses, StopDuringAPause,
    ::testing::Values(PauseStopCase{"Series1ErasePause", 1, 3000, Ms(1000), true},
                      PauseStopCase{"Series2ErasePause", 2, 3000, Ms(2999), true},
                      PauseStopCase{"Series1IdCheckPause", 1, 200, Ms(100), false},
                      PauseStopCase{"Series2IdCheckPause", 2, 200, Ms(1), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a stop the pauses change nothing: the download goes on right after them.
TEST(PausesWithoutAStop, LetTheDownloadGoOn) {
    DownloadRig t(1);
    std::vector<std::optional<Micros>> pauseEnds;
    // Records the announced pause end at the start of each sleep.
    t.time.pause.onSleep = [&](int) { pauseEnds.push_back(t.progress().pauseEndsAt); };
    t.StartDownload();
    ASSERT_TRUE(t.RunToEnd());
    EXPECT_EQ(t.progress().outcome, DownloadOutcome::Finished);
    // Series 1 pauses twice: for the ID check and for the erase.
    ASSERT_EQ(t.time.pause.pauses.size(), 2u);
    ASSERT_EQ(pauseEnds.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& pause = t.time.pause.pauses[i];
        // Each announced end is the pause's start plus its length.
        EXPECT_EQ(pauseEnds[i], std::optional<Micros>(pause.at + Ms(pause.milliseconds)));
    }
}

// ---- The wait for the boot loader
// ----------------------------------------------------------------

// With no PLC answering, the status counts the seconds, and from 10 s on it tells the operator
// what to check; the wait itself goes on until the operator stops it.
TEST(ConnectingWait, CountsTheSecondsAndGivesTheHintFrom10s) {
    for (const int series : {1, 2, 3}) {
        SCOPED_TRACE("series " + std::to_string(series));
        DownloadRig t(series);
        // No simulated PLC, so nothing ever answers.
        t.plc12.reset();
        t.plc35.reset();
        const kq::MessageTexts& texts = t.app->records.texts;
        t.StartDownload();
        // The texts a face would show at the current virtual time.
        const auto shown = [&] { return kq::DescribeProgress(texts, t.progress(), t.time.Now()); };

        // At 9999 ms there is no hint yet; the hint starts at exactly 10000 ms.
        t.time.RunTo(t.clickedAt + Ms(9999));
        EXPECT_EQ(t.progress().phase, DownloadPhase::Connecting);
        EXPECT_EQ(shown().wait, "ConnectingWait");  // key-named: the seconds have no place
        EXPECT_EQ(shown().hint, "");
        t.time.RunTo(t.clickedAt + Ms(10000));
        EXPECT_EQ(shown().hint, "ConnectingHint");
        // After five minutes the wait still runs: it has no timeout of its own, and the phase
        // start is still the click.
        t.time.RunTo(t.clickedAt + Ms(5 * 60 * 1000));
        EXPECT_TRUE(t.Running());
        EXPECT_EQ(t.progress().phase, DownloadPhase::Connecting);
        EXPECT_EQ(t.progress().phaseStartedAt, t.clickedAt);
        EXPECT_EQ(shown().hint, "ConnectingHint");
        ClickStop(t);
        EXPECT_EQ(t.progress().outcome, DownloadOutcome::Stopped);
        // Once the download is stopped, the hint goes.
        EXPECT_EQ(shown().hint, "");
    }
}

// The same in the operator's words, seconds included.
TEST(ConnectingWait, SaysTheSecondsInTheOperatorsLanguage) {
    DownloadRig t(3, true);
    t.plc35.reset();
    t.StartDownload();
    // 12.5 s into the wait shows as 12 s and as elapsed 0:12, counting whole seconds passed.
    t.time.RunTo(t.clickedAt + Ms(12500));
    const kq::ProgressTexts shown =
        kq::DescribeProgress(t.app->records.texts, t.progress(), t.time.Now());
    EXPECT_EQ(shown.phase, "Connecting to the PLC");
    EXPECT_EQ(shown.wait, "Waiting for the PLC to answer: 12 s");
    EXPECT_EQ(shown.hint,
              "No answer yet. Switch the PLC into its boot mode or power it on, and check the "
              "cable and the serial port.");
    EXPECT_EQ(shown.elapsed, "Elapsed 0:12");
}

// ---- The summary line
// ----------------------------------------------------------------------------

// A known download in the real English texts: 1280 bytes in ten blocks, from the download
// command to the finish.
TEST(DownloadSummary, GivesTheBytesTheTimeFromTheCommandToTheFinishAndTheRate) {
    DownloadRig t(3, true);
    t.StartDownload();
    ASSERT_TRUE(t.RunToEnd());
    const DownloadProgress& p = t.progress();
    ASSERT_EQ(p.outcome, DownloadOutcome::Finished);
    // The run ends at the finish, so endedAt equals the current time.
    EXPECT_EQ(*p.endedAt - t.clickedAt, t.time.Now() - t.clickedAt);
    // The simulated series-3 download of 1280 bytes takes 2600 ms of virtual time from the click.
    EXPECT_EQ(t.time.Now() - t.clickedAt, Ms(2600));
    // The line before the summary gives the end address: 0x1000 + 1280 = 0x1500.
    EXPECT_EQ(t.view.entries.end()[-2],
              "End Address:0x1500\r\nDownload completed successfully\r\n\r\n");
    // 2.6 s shows as 3 s; 1280 bytes / 2.6 s = 492.3 bytes/s.
    EXPECT_EQ(t.view.entries.back(), "1280 bytes written in 3 s (492 bytes/s)\r\n\r\n");
}

// ---- The texts of a progress record
// ---------------------------------------------------------------

TEST(ProgressTextPlaceholders, AreFilledByNameAndOthersLeftAlone) {
    struct Case {
        const char* text;
        const char* filled;
    };
    // Unknown names, an unclosed brace and text without placeholders pass through unchanged; a
    // name may repeat or sit right next to another.
    const Case cases[] = {
        {"Block {n} of {total}", "Block 3 of 12"},
        {"第{n}块，共{total}块", "第3块，共12块"},
        {"{total}{n}", "123"},
        {"{n}{n}", "33"},
        {"no places", "no places"},
        {"{unknown} {n}", "{unknown} 3"},
        {"open {n", "open {n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq::FillPlaceholders(c.text, {{"n", "3"}, {"total", "12"}}), c.filled) << c.text;
    }
}

TEST(ProgressTextDurations, AreShownShortForTheStatusAndInWordsForTheLog) {
    struct Case {
        Micros micros;
        const char* shortDown;  // elapsed: whole seconds passed
        const char* shortUp;    // time left: whole seconds still to come
        const char* inWords;    // the log: to the nearest second
    };
    // Elapsed rounds down, time left rounds up, and the log rounds to the nearest second: 6500 ms
    // gives 0:06, 0:07 and 7 s. 59500 ms rounds to 60 s, so the log says "1 min 0 s". Negative
    // times show as zero. 3723000 ms is 1 h 2 min 3 s, but the log's words stop at minutes.
    const Case cases[] = {
        {0, "0:00", "0:00", "0 s"},
        {-Ms(1500), "0:00", "0:00", "0 s"},
        {Ms(200), "0:00", "0:01", "0 s"},
        {Ms(7000), "0:07", "0:07", "7 s"},
        {Ms(6500), "0:06", "0:07", "7 s"},
        {Ms(59499), "0:59", "1:00", "59 s"},
        {Ms(59500), "0:59", "1:00", "1 min 0 s"},
        {Ms(103000), "1:43", "1:43", "1 min 43 s"},
        {Ms(3723000), "1:02:03", "1:02:03", "62 min 3 s"},
    };
    kqtest::TempFolder folder;
    folder.write(kq::kEnglishLanguageFile,
                 kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile));
    kq::Settings settings(folder.path());
    settings.setLanguageFile(std::string(kq::kEnglishLanguageFile));
    kq::MessageTexts texts;
    // The units in the log's words come from the English texts.
    kq::ReadFrmMainTexts(settings, texts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.micros);
        EXPECT_EQ(kq::ShortDuration(c.micros), c.shortDown);
        EXPECT_EQ(kq::ShortDurationUp(c.micros), c.shortUp);
        EXPECT_EQ(kq::LongDuration(texts, c.micros), c.inWords);
    }
    // 65536 bytes over 103 s is 636.3, shown as 636.
    EXPECT_EQ(kq::BytesPerSecond(65536, Ms(103000)), 636);
    EXPECT_EQ(kq::BytesPerSecond(1280, Ms(2600)), 492);
    // With no time, the result equals 100 bytes in one microsecond: 100 × 1,000,000.
    EXPECT_EQ(kq::BytesPerSecond(100, 0), 100000000);
}

// What a face shows of a record at a moment, in the real English texts.
class ProgressTextTable : public ::testing::Test {
  protected:
    // Loads the English texts into texts before each test.
    ProgressTextTable() {
        folder.write(
            kq::kEnglishLanguageFile,
            kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile));
        kq::Settings settings(folder.path());
        settings.setLanguageFile(std::string(kq::kEnglishLanguageFile));
        kq::ReadFrmMainTexts(settings, texts);
    }
    kqtest::TempFolder folder;
    kq::MessageTexts texts;
};

// After a read-back that found every page as written, the summary says so and how long the
// reading back took; a finish without one keeps the plain line.
TEST_F(ProgressTextTable, TheSummaryOfAVerifiedDownloadSaysSoWithTheReadBackTime) {
    DownloadProgress p;
    p.phase = DownloadPhase::Ended;
    p.outcome = DownloadOutcome::Finished;
    // 28 s from start to end: 65536 / 28 = 2340.6, shown as 2341.
    p.startedAt = Ms(1000);
    p.endedAt = Ms(29000);
    p.bytesAcknowledged = 65536;
    p.verify = true;
    // Reading back from 16.5 s to 29 s takes 12.5 s, shown as 13 s; until verified is set, the
    // line does not mention it.
    p.verifyingStartedAt = Ms(16500);
    EXPECT_EQ(kq::DownloadSummaryLine(texts, p), "65536 bytes written in 28 s (2341 bytes/s)");
    p.verified = true;
    EXPECT_EQ(kq::DownloadSummaryLine(texts, p),
              "65536 bytes written and verified in 28 s (2341 bytes/s); reading back took 13 s");
}

TEST_F(ProgressTextTable, GivesEachPartOfTheStatusFromTheRecordAndTheTime) {
    constexpr Micros t0 = Ms(50000);  // the download command
    // A record in the given phase, entered since after the command, with 10 blocks of 128 bytes to
    // send.
    const auto at = [](DownloadPhase phase, Micros since) {
        DownloadProgress p;
        p.phase = phase;
        p.series = 3;
        p.startedAt = t0;
        p.phaseStartedAt = t0 + since;
        p.bytesToSend = 1280;
        p.blocksTotal = 10;
        return p;
    };
    // A writing record with blocks × 128 bytes confirmed, the last at t0 + 20 s, carrying the
    // estimate made at that confirmation.
    const auto writing = [&](int series, int blocks, std::optional<Micros> left) {
        DownloadProgress p = at(DownloadPhase::Writing, Ms(8000));
        p.series = static_cast<std::uint8_t>(series);
        p.writingStartedAt = p.phaseStartedAt;
        p.eraseSent = true;
        p.blocksAcknowledged = blocks;
        p.bytesAcknowledged = blocks * 128;
        p.lastBlockAcknowledgedAt = t0 + Ms(20000);
        p.timeLeftMicros = left;
        return p;
    };
    const auto ended = [&](DownloadOutcome outcome, bool erased, int blocks) {
        DownloadProgress p = writing(3, blocks, Ms(1000));
        p.phase = DownloadPhase::Ended;
        p.outcome = outcome;
        p.eraseSent = erased;
        p.endedAt = t0 + Ms(103600);  // the summary line says 1 min 44 s
        return p;
    };
    // An erase pause from t0 + 5 s to t0 + 8 s. At 5.5 s, 2.5 s remain, shown rounded up as 3 s;
    // at 7.9 s, 0.1 s remains, shown as 1 s.
    DownloadProgress paused = at(DownloadPhase::Erasing, Ms(5000));
    paused.pauseEndsAt = t0 + Ms(8000);
    paused.eraseSent = true;

    struct Case {
        const char* name;
        DownloadProgress record;
        Micros now;
        kq::ProgressTexts shown;
    };
    const std::string noHint;
    // Time left counts down from the last confirmation: 9 s at t0 + 20 s, read at t0 + 22.5 s,
    // leaves 6.5 s, shown as 0:07; past the estimate it stays 0:00. Series 1/2 say Page and series
    // 3 says Block. Permille is blocks in thousandths of the total, so 4 of 10 gives 400. An ended
    // record's elapsed stops at its end.
    const Case cases[] = {
        {"Idle", DownloadProgress{}, t0, {}},
        {"ConnectingFor7s",
         at(DownloadPhase::Connecting, 0),
         t0 + Ms(7400),
         {"Connecting to the PLC", "", "Elapsed 0:07", "", "Waiting for the PLC to answer: 7 s", "",
          "", 0}},
        {"ConnectingJustShortOf10s",
         at(DownloadPhase::Connecting, 0),
         t0 + Ms(9999),
         {"Connecting to the PLC", "", "Elapsed 0:09", "", "Waiting for the PLC to answer: 9 s", "",
          "", 0}},
        {"ConnectingFor10s",
         at(DownloadPhase::Connecting, 0),
         t0 + Ms(10000),
         {"Connecting to the PLC", "", "Elapsed 0:10", "", "Waiting for the PLC to answer: 10 s",
          "No answer yet. Switch the PLC into its boot mode or power it on, and check the cable "
          "and the serial port.",
          "", 0}},
        {"CheckingThePlc",
         at(DownloadPhase::CheckingPlc, Ms(12000)),
         t0 + Ms(12500),
         {"Checking the PLC", "", "Elapsed 0:12", "", "", "", "", 0}},
        {"ErasePauseHalfASecondIn",
         paused,
         t0 + Ms(5500),
         {"Erasing", "", "Elapsed 0:05", "", "3 s left", "", "", 0}},
        {"ErasePauseNearlyOver",
         paused,
         t0 + Ms(7900),
         {"Erasing", "", "Elapsed 0:07", "", "1 s left", "", "", 0}},
        {"WritingWithoutAnEstimateYet",
         writing(3, 1, std::nullopt),
         t0 + Ms(20000),
         {"Writing", "Block 1 of 10", "Elapsed 0:20", "Time left: estimating", "", "", "", 100}},
        {"WritingCountsTheEstimateDown",
         writing(3, 4, Ms(9000)),
         t0 + Ms(22500),
         {"Writing", "Block 4 of 10", "Elapsed 0:22", "Time left 0:07", "", "", "", 400}},
        {"WritingPagesOfSeries1",
         writing(1, 4, Ms(9000)),
         t0 + Ms(20000),
         {"Writing", "Page 4 of 10", "Elapsed 0:20", "Time left 0:09", "", "", "", 400}},
        {"WritingPastTheEstimate",
         writing(2, 9, Ms(1000)),
         t0 + Ms(25000),
         {"Writing", "Page 9 of 10", "Elapsed 0:25", "Time left 0:00", "", "", "", 900}},
        {"Finished",
         ended(DownloadOutcome::Finished, true, 10),
         t0 + Ms(200000),
         {"Download completed", "Block 10 of 10", "Elapsed 1:44", "", "", "", "", 1000}},
        {"StoppedAfterTheErase",
         ended(DownloadOutcome::Stopped, true, 3),
         t0 + Ms(200000),
         {"Stopped by the operator", "Block 3 of 10", "Elapsed 1:44", "", "", "",
          "The PLC's system program has been erased. Repeat the download before the PLC can run.",
          300}},
        {"PlcRefusedBeforeTheErase",
         [&] {
             // Refused before the erase, ending where the check began, 12 s after the command.
             DownloadProgress p = at(DownloadPhase::Ended, Ms(12000));
             p.outcome = DownloadOutcome::PlcRefused;
             p.endedAt = p.phaseStartedAt;
             return p;
         }(),
         t0 + Ms(200000),
         {"The PLC refused or replied wrongly", "", "Elapsed 0:12", "", "", "", "", 0}},
    };
    // Each part is compared on its own, so a failure names the part that differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kq::ProgressTexts shown = kq::DescribeProgress(texts, c.record, c.now);
        EXPECT_EQ(shown.phase, c.shown.phase);
        EXPECT_EQ(shown.blocks, c.shown.blocks);
        EXPECT_EQ(shown.elapsed, c.shown.elapsed);
        EXPECT_EQ(shown.timeLeft, c.shown.timeLeft);
        EXPECT_EQ(shown.wait, c.shown.wait);
        EXPECT_EQ(shown.hint, c.shown.hint);
        EXPECT_EQ(shown.warning, c.shown.warning);
        EXPECT_EQ(shown.permille, c.shown.permille);
    }
}

// None gives an empty text.
TEST_F(ProgressTextTable, NamesEveryOutcome) {
    struct Case {
        DownloadOutcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {DownloadOutcome::None, ""},
        {DownloadOutcome::Finished, "Download completed"},
        {DownloadOutcome::Stopped, "Stopped by the operator"},
        {DownloadOutcome::PortFailed, "Serial port failure"},
        {DownloadOutcome::PlcSilent, "The PLC stopped answering"},
        {DownloadOutcome::PlcRefused, "The PLC refused or replied wrongly"},
        {DownloadOutcome::FileFailed, "The system file could not be read"},
        {DownloadOutcome::StartRefused, "Download not started"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq::OutcomeText(texts, c.outcome), c.text);
    }
}

}  // namespace
