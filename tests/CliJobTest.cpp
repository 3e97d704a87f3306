// The command line's download job in virtual time: the engine behind a host without a window,
// on the simulated line against a simulated PLC, from the parameters settled from the file to
// the job record. Every way a download ends gives its exit code, its result and its record;
// the records fit their schema, and after a finished download the PLC holds the image.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/DownloadCommand.h"
#include "cli/DownloadJob.h"
#include "cli/ExitCodes.h"
#include "cli/JobPreparation.h"
#include "engine/BootConfig.h"
#include "platform/FileDigest.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "sim/SimPortWatch.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/CliSupport.h"

namespace {

using kq::DownloadOutcome;
using kq::DownloadPhase;
using kq::cli::DownloadJob;
using kqsim::Ms;

// Keeps everything the job sends out, so tests can check log lines, messages for the operator and
// each progress update.
class RecordingJobOutput final : public kq::cli::JobOutput {
  public:
    void LogEntry(const std::string& entry) override { entries.push_back(entry); }
    void Message(const std::string& text) override { messages.push_back(text); }
    void Progress(const kq::DownloadProgress& progress) override { records.push_back(progress); }

    std::vector<std::string> entries;
    std::vector<std::string> messages;
    std::vector<kq::DownloadProgress> records;
};

// The time of day the virtual clock stands for.
std::chrono::system_clock::time_point WallTimeOf(const kqsim::VirtualClock& clock) {
    // A fixed wall time plus the virtual clock's reading, taken as microseconds. Records made in
    // virtual time therefore get reproducible timestamps.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'714'557'600)) +
           std::chrono::microseconds(clock.Now());
}

// Runs a DownloadJob entirely in virtual time. Timers, pauses, the simulated line and the port
// watch all share one clock.
class CliJob : public ::testing::Test {
  protected:
    CliJob() : settings(folder.path()) {
        // Any port number is reported as /dev/ttyUSB0, matching the port set in MakeJob.
        line.deviceName = [](int) { return std::string("/dev/ttyUSB0"); };
    }

    // The parameters settled from a system file written into the folder.
    kq::cli::Preparation Prepare(const std::string& bytes,
                                 const kq::cli::ParameterOptions& options = {},
                                 bool factory = false) {
        // Also sets filePath, which MakeJob copies into the job, so Prepare must be called first.
        filePath = folder.write("image.sys", bytes).string();
        return kq::cli::PrepareDownload(filePath, options, factory, settings, texts);
    }

    // The job for prepared parameters, on port COM1 = /dev/ttyUSB0.
    DownloadJob& MakeJob(const kq::cli::Preparation& prep, int connectTimeoutSeconds = 0,
                         const kq::LinkOverride& link = {}) {
        kq::cli::JobSpec jobSpec;
        jobSpec.filePath = filePath;
        jobSpec.params = prep.params;
        jobSpec.openLog = prep.openLog;
        // The port number 1 is the one the endings' SetProbeResult(1, ...) and SetOpenResult(1,
        // ...) target.
        jobSpec.port = {"COM1", "/dev/ttyUSB0", 1, "COM1"};
        jobSpec.connectTimeoutSeconds = connectTimeoutSeconds;
        jobSpec.link = link;
        jobSpec.record = kq::cli::RecordBase(filePath, prep);
        // A new job replaces any earlier one. `job` is declared after `output` and the
        // simulations, so it is destroyed before the things it refers to.
        job = std::make_unique<DownloadJob>(
            std::move(jobSpec), settings, texts,
            kq::cli::JobPlatform{time.timers, time.pause, line, time.clock, &portWatch,
                                 [this] { return WallTimeOf(time.clock); }},
            output);
        return *job;
    }

    // Runs the job from its start until it has ended; `during` is asked after every step and
    // may act on the running download.
    int Run(const std::function<void()>& during = {}) {
        // Advances virtual time until the job stops, calling `during` only while it still runs.
        // The test fails if it has not stopped within 600 virtual seconds.
        job->Start();
        EXPECT_TRUE(time.RunUntil(
            [&] {
                if (during && job->Running()) {
                    during();
                }
                return !job->Running();
            },
            Ms(600'000)));
        return job->ExitCode();
    }

    // Writes the job's record into the folder and returns its path.
    std::filesystem::path WriteRecord(const std::string& name) {
        const auto path = folder.path() / name;
        // An empty string from WriteJobRecordFile is taken as success here.
        EXPECT_EQ(kq::WriteJobRecordFile(path, job->Record()), "");
        return path;
    }

    kqtest::TempFolder folder;
    kq::Settings settings;
    kq::MessageTexts texts = kqtest::ShippedTexts();
    // `time` is declared before `line` and `portWatch` because both take its clock in their
    // initialisers.
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    kqsim::SimPortWatch portWatch{time.clock, line};
    RecordingJobOutput output;
    std::string filePath;
    std::unique_ptr<DownloadJob> job;
};

TEST_F(CliJob, ACleanSeries3DownloadFinishesWithARecordOfWhatWasSentAndTheFlashHoldsTheImage) {
    kqsim::SimKq35Plc plc(time.clock, line);
    const std::string file = kqtest::Kq35BlockFile(0x300);
    const auto prep = Prepare(file);
    ASSERT_EQ(prep.refusal, "");
    MakeJob(prep);

    EXPECT_EQ(Run(), kq::cli::kExitFinished);
    EXPECT_EQ(plc.Flash(0x10000, 0x300), kqtest::Kq35Flash(file, 0, 0x2FF));
    EXPECT_TRUE(output.messages.empty());
    // The file's opening comes first in the log, as in the window; the summary line last.
    ASSERT_GE(output.entries.size(), 4u);
    // Log entries use CRLF line ends. Entry 0 comes before the file's opening line, hence index 1.
    EXPECT_EQ(output.entries[1], "System file:\b\b" + filePath + "\r\n");
    // 768 bytes in 1.8 s is about 426.7 bytes/s, printed as 427. The 1.8 s itself is printed as 2
    // s.
    EXPECT_EQ(output.entries.back(), "768 bytes written in 2 s (427 bytes/s)\r\n\r\n");
    EXPECT_EQ(output.records.back().phase, DownloadPhase::Ended);

    const kq::JobRecord record = job->Record();
    EXPECT_EQ(kq::JobResultName(record), "finished");
    EXPECT_EQ(record.exitCode, 0);
    EXPECT_EQ(record.failureReason, "");
    EXPECT_EQ(record.fileSize, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(record.fileSha256, kq::Sha256Hex(file));
    EXPECT_TRUE(record.parameterBlock);
    EXPECT_EQ(record.port, "COM1");
    EXPECT_EQ(record.devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(record.progress.bytesAcknowledged, 0x300);
    // 0x300 bytes arrive as 6 acknowledged blocks of 0x80.
    EXPECT_EQ(record.progress.blocksAcknowledged, 6);
    EXPECT_EQ(record.progress.plcV1, 3);
    EXPECT_EQ(record.progress.plcV2, 3);
    // Times from the virtual clock: the download command to the finish.
    EXPECT_EQ(record.startedAt, kq::IsoTimestamp(WallTimeOf(kqsim::VirtualClock{})));
    EXPECT_DOUBLE_EQ(record.durationSeconds, 1.8);
    ASSERT_EQ(record.log.size(), output.entries.size());
    // The record keeps the log entries without their CRLF.
    EXPECT_EQ(record.log.back().text, "768 bytes written in 2 s (427 bytes/s)");
    EXPECT_TRUE(kqtest::RecordsFitSchema({WriteRecord("job.json")}));
}

// --fast and --verify reach the engine for this download alone, whatever the settings file says,
// and the record says how the line was used.
TEST_F(CliJob, TheFastLinkAndTheReadBackAreTheCommandLinesChoiceAndTheRecordSaysSo) {
    kqsim::SimKq12Plc plc(1, time.clock, line);
    plc.idCode = kq::DefaultBootConfig().defaultIdCode;
    plc.SetHardwareVersion(5, 3);
    const kqtest::Kq12Image image = kqtest::Kq12BlockFile(1);
    const auto prep = Prepare(image.file);
    ASSERT_EQ(prep.refusal, "");
    // The override asks for the fast link and the read-back for this job only; the record must
    // carry both choices.
    MakeJob(prep, 0, kq::LinkOverride{.fast = true, .verify = true});

    EXPECT_EQ(Run(), kq::cli::kExitFinished);
    const kq::JobRecord record = job->Record();
    EXPECT_TRUE(record.link.fast);
    EXPECT_TRUE(record.link.verify);
    // The port watch must have been consulted during the download.
    EXPECT_GT(portWatch.Calls(), 0);
    // 16 pages on the ticks alone take 0.425 + (7 + 16) x 0.1 + 3.2 s; read back, one more tick
    // a page.
    EXPECT_LT(record.durationSeconds, 5.925);
    EXPECT_TRUE(kqtest::RecordsFitSchema({WriteRecord("fast.json")}));
}

// ---- How a series-3 download ends -----------------------------------------------------------

struct Ending {
    const char* name;
    // Sets up the PLC, the line or the job before the start.
    std::function<void(kqsim::SimKq35Plc& plc, kqsim::SimSerialLine& line)> setUp;
    // Acts on the running download when the progress record reaches this phase.
    std::optional<DownloadPhase> actAt;
    std::function<void(DownloadJob& job, kqsim::SimSerialLine& line)> act;
    int connectTimeoutSeconds;
    int exitCode;
    const char* result;
    bool plcErased;
    // A piece of the reason the record gives.
    const char* reason;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const Ending& ending, std::ostream* os) {
    *os << ending.name;
}

class CliJobEndings : public CliJob, public ::testing::WithParamInterface<Ending> {};

// Codes 4 (port), 5 (silent), 6 (refused) and 7 (interrupted) gain 10 when the PLC was already
// erased: 14, 15, 16, 17. With silentAfterRequest, 1 stops the answers before the erase and 5
// after it. The empty reason for Finished is found in any string, and the test then also requires
// the reason to be empty.
const Ending kEndings[] = {
    {"Finished", {}, {}, {}, 0, 0, "finished", false, ""},
    {"PortMissing",
     [](auto&, auto& line) { line.SetProbeResult(1, kq::PortError::Missing); },
     {},
     {},
     0,
     4,
     "port-failed",
     false,
     "cannot find the device /dev/ttyUSB0"},
    {"PortBusy",
     [](auto&, auto& line) { line.SetOpenResult(1, kq::PortError::Busy); },
     {},
     {},
     0,
     4,
     "port-failed",
     false,
     "another program is using the device"},
    {"PortWithoutPermission",
     [](auto&, auto& line) { line.SetProbeResult(1, kq::PortError::NoPermission); },
     {},
     {},
     0,
     4,
     "port-failed",
     false,
     "dialout group"},
    {"PlcNeverAnswersWithinTheConnectTimeout",
     [](auto& plc, auto&) { plc.faults.silentAfterRequest = 0; },
     {},
     {},
     3,
     5,
     "plc-silent",
     false,
     "did not answer within 3 s"},
    {"PlcFallsSilentBeforeTheErase",
     [](auto& plc, auto&) { plc.faults.silentAfterRequest = 1; },
     {},
     {},
     0,
     5,
     "plc-silent",
     false,
     "after 3 resends"},
    {"PlcFallsSilentAfterTheErase",
     [](auto& plc, auto&) { plc.faults.silentAfterRequest = 5; },
     {},
     {},
     0,
     15,
     "plc-silent",
     true,
     "after 3 resends"},
    {"PlcHardwareDoesNotFit",
     [](auto& plc, auto&) { plc.SetVersions(1, 1); },
     {},
     {},
     0,
     6,
     "plc-refused",
     false,
     "do not match"},
    {"PlcRefusesTheErase",
     [](auto& plc, auto&) { plc.faults.eraseAnswers = {0x18}; },
     {},
     {},
     0,
     16,
     "plc-refused",
     true,
     "Erase refused"},
    {"PlcRefusesABlock",
     [](auto& plc, auto&) { plc.faults.writeAnswers[3] = 0x1B; },
     {},
     {},
     0,
     16,
     "plc-refused",
     true,
     "Writing Address :0x10100"},
    {"InterruptedBeforeTheErase",
     {},
     DownloadPhase::CheckingPlc,
     [](auto& job, auto&) { job.Interrupt(); },
     0,
     7,
     "interrupted",
     false,
     "stopped"},
    {"InterruptedAfterTheErase",
     {},
     DownloadPhase::Writing,
     [](auto& job, auto&) { job.Interrupt(); },
     0,
     17,
     "interrupted",
     true,
     "stopped"},
    {"PortLostWhileWriting",
     {},
     DownloadPhase::Writing,
     [](auto&, auto& line) { line.Unplug(); },
     0,
     14,
     "port-failed",
     true,
     "serial port failed"},
};

TEST_P(CliJobEndings, GiveTheirExitCodeResultAndReason) {
    const Ending& ending = GetParam();
    kqsim::SimKq35Plc plc(time.clock, line);
    if (ending.setUp) {
        ending.setUp(plc, line);
    }
    // A 0x400-byte image gives 8 blocks of 0x80. The refused block with writeAnswers[3] reports
    // 0x10100, which is 0x10000 + 2 × 0x80.
    const auto prep = Prepare(kqtest::Kq35BlockFile(0x400));
    ASSERT_EQ(prep.refusal, "");
    MakeJob(prep, ending.connectTimeoutSeconds);
    bool acted = false;
    // `acted` makes each action run once, the first time the progress reaches its phase.
    const int code = Run([&] {
        if (ending.actAt && !acted && job->progress().phase == *ending.actAt) {
            acted = true;
            ending.act(*job, line);
        }
    });

    EXPECT_EQ(code, ending.exitCode);
    const kq::JobRecord record = job->Record();
    EXPECT_EQ(kq::JobResultName(record), ending.result);
    EXPECT_EQ(record.exitCode, ending.exitCode);
    EXPECT_EQ(kq::PlcLeftErased(record.progress), ending.plcErased);
    EXPECT_NE(record.failureReason.find(ending.reason), std::string::npos) << record.failureReason;
    // A reason is given exactly when the exit code is not 0.
    EXPECT_EQ(record.failureReason.empty(), ending.exitCode == 0) << record.failureReason;
    // However the download ended, the line must be closed again.
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(kqtest::RecordsFitSchema({WriteRecord("job.json")}));
}

INSTANTIATE_TEST_SUITE_P(Series3, CliJobEndings, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

// ---- Series 1 and 2 ---------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 8> kPlcId = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93};

class CliJobKq12 : public CliJob, public ::testing::WithParamInterface<int> {
  protected:
    // What the PLC must hold from the first page sent to the last: the image's bytes with the
    // two of each pair exchanged, except where the download writes its own: the PLC's ID and
    // hardware version into the ID area, the vector patch over FFDC..FFFB.
    void ExpectFlash(const kqsim::SimKq12Plc& plc, const kqtest::Kq12Image& image, int series) {
        // Series 1 keeps its ID area at 0x10000, series 2 at 0xFE000. The PLC ID sits at +4 to +11
        // and the hardware version at +32 and +33.
        const std::uint32_t idPage = series == 1 ? 0x10000 : 0xFE000;
        std::map<std::uint32_t, std::uint8_t> written;
        for (std::uint32_t i = 0; i < 8; ++i) {
            written[idPage + 4 + i] = kPlcId[i];
        }
        written[idPage + 32] = 5;
        written[idPage + 33] = 3;
        // Only series 1 has the vector patch written over 0xFFDC onward.
        if (series == 1) {
            const auto patch = kq::DefaultBootConfig().vectorPatch;
            for (std::uint32_t i = 0; i < patch.size(); ++i) {
                written[0xFFDC + i] = patch[i];
            }
        }
        int differences = 0;
        // The file is indexed by PLC address here. The check stops after 5 mismatches so one bad
        // range does not flood the output.
        for (std::int32_t a = image.first; a <= image.last && differences < 5; ++a) {
            const auto address = static_cast<std::uint32_t>(a);
            const auto own = written.find(address);
            const std::uint8_t want =
                own != written.end()
                    ? own->second
                    : static_cast<std::uint8_t>(image.file[static_cast<std::size_t>(a ^ 1)]);
            if (plc.FlashByte(address) != want) {
                ++differences;
                ADD_FAILURE() << std::hex << "flash at " << address << " holds "
                              << int{plc.FlashByte(address)} << ", not " << int{want};
            }
        }
    }
};

TEST_P(CliJobKq12, ACleanDownloadFinishesAndTheRecordHoldsWhatThePlcReported) {
    const int series = GetParam();
    kqsim::SimKq12Plc plc(series, time.clock, line);
    plc.idCode = kq::DefaultBootConfig().defaultIdCode;
    plc.SetHardwareVersion(5, 3);
    plc.SetIdBytes(kPlcId);
    const kqtest::Kq12Image image = kqtest::Kq12BlockFile(series);
    const auto prep = Prepare(image.file);
    ASSERT_EQ(prep.refusal, "");
    MakeJob(prep);

    EXPECT_EQ(Run(), kq::cli::kExitFinished);
    ExpectFlash(plc, image, series);
    const kq::JobRecord record = job->Record();
    EXPECT_EQ(kq::JobResultName(record), "finished");
    EXPECT_EQ(record.progress.plcHwVerHigh, 5);
    EXPECT_EQ(record.progress.plcHwVerLow, 3);
    EXPECT_EQ(record.progress.plcIdBytes, kPlcId);
    // Series 1 and 2 acknowledge 256-byte pages, so the count is the range's length divided by
    // 256.
    EXPECT_EQ(record.progress.blocksAcknowledged, (image.last - image.first + 1) / 256);
    const auto path = WriteRecord("job.json");
    EXPECT_TRUE(kqtest::RecordsFitSchema({path}));
    const std::string json = kqtest::ReadFileBytes(path);
    EXPECT_NE(json.find("\"idBytes\": \"3141592653589793\""), std::string::npos);
    EXPECT_NE(json.find(series == 1 ? "\"seriesName\": \"KQ1\"" : "\"seriesName\": \"KQ2/KQM\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Series1And2, CliJobKq12, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Series" + std::to_string(info.param);
                         });

TEST_F(CliJob, AnInterruptDuringTheErasePauseStopsTheDownloadAsSoonAsThePauseEnds) {
    kqsim::SimKq12Plc plc(1, time.clock, line);
    plc.idCode = kq::DefaultBootConfig().defaultIdCode;
    plc.SetHardwareVersion(5, 3);
    const auto prep = Prepare(kqtest::Kq12BlockFile(1).file);
    ASSERT_EQ(prep.refusal, "");
    MakeJob(prep);
    // Ctrl-C while the engine sleeps in its 3 s pause after the erase command.
    std::optional<kqsim::Micros> pauseEnds;
    // On the 3000 ms sleep, note when it ends and interrupt 1 s into it. If the sleep starts at t,
    // the interrupt comes at t + 1 s, and the job must end at exactly t + 3 s.
    time.pause.onSleep = [&](int milliseconds) {
        if (milliseconds == 3000) {
            pauseEnds = time.Now() + Ms(milliseconds);
            time.clock.After(Ms(1000), [this] { job->Interrupt(); });
        }
    };

    EXPECT_EQ(Run(), kq::cli::kExitInterrupted + kq::cli::kAfterErase);
    ASSERT_TRUE(pauseEnds.has_value());
    // Nothing more went to the PLC: the download ended where the pause did.
    EXPECT_EQ(job->progress().endedAt, *pauseEnds);
    // The last command the PLC saw is still these two bytes, so nothing followed the pause.
    EXPECT_EQ(plc.commands().back().bytes, (kq::Bytes{0xA7, 0xD0}));
    const kq::JobRecord record = job->Record();
    EXPECT_EQ(kq::JobResultName(record), "interrupted");
    EXPECT_TRUE(kq::PlcLeftErased(record.progress));
    EXPECT_EQ(record.failureReason, "Download stopped by the user");
}

// ---- Refused before anything is sent ----------------------------------------------------------

TEST_F(CliJob, AStartCheckRefusesWithTheWindowsMessageAndNothingReachesThePort) {
    kqsim::SimKq35Plc plc(time.clock, line);
    // The parameter block sends one byte more than the image holds.
    const std::string file =
        kqtest::Kq35Image(0x300) +
        kqtest::ParameterBlockBytes("     KQ3", {0x10000, 0x10, 0x11, 0, 0x300});
    const auto prep = Prepare(file);
    // The preparation accepts the block; only the job's start check finds the range too long.
    ASSERT_EQ(prep.refusal, "");
    MakeJob(prep);

    EXPECT_EQ(Run(), kq::cli::kExitRefused);
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(output.messages[0], texts.Main("DownLoadBytesOverFileLenth"));
    // The port was never opened and no byte crossed the line.
    EXPECT_EQ(line.openCount(), 0);
    EXPECT_TRUE(line.transcript().empty());
    const kq::JobRecord record = job->Record();
    EXPECT_EQ(kq::JobResultName(record), "refused");
    EXPECT_TRUE(record.progress.refusedAtStart);
    EXPECT_EQ(record.failureReason, texts.Main("DownLoadBytesOverFileLenth"));
    EXPECT_TRUE(kqtest::RecordsFitSchema({WriteRecord("job.json")}));
}

// A file that cannot be read never reaches a job. RefusedRecord builds the port's record directly,
// with no hash and no parameters.
TEST_F(CliJob, AFileThatCannotBeReadGivesARefusedRecordForEachPort) {
    const kq::cli::Preparation prep = kq::cli::PrepareDownload(
        (folder.path() / "missing.sys").string(), {}, false, settings, texts);
    ASSERT_EQ(prep.refusal, texts.Main("FileNotReadable"));
    const kq::JobRecord base = kq::cli::RecordBase((folder.path() / "missing.sys").string(), prep);
    const kq::JobRecord record = kq::cli::RefusedRecord(
        base, prep, {"COM2", "/dev/ttyS1", 2, "COM2"}, kq::IsoTimestamp(WallTimeOf(time.clock)));
    EXPECT_EQ(record.exitCode, kq::cli::kExitRefused);
    EXPECT_EQ(kq::JobResultName(record), "refused");
    EXPECT_FALSE(record.fileSha256.has_value());
    EXPECT_FALSE(record.params.has_value());
    const auto path = folder.path() / "refused.json";
    ASSERT_EQ(kq::WriteJobRecordFile(path, record), "");
    EXPECT_TRUE(kqtest::RecordsFitSchema({path}));
}

}  // namespace
