// The job record and the system file's digest: the SHA-256 against the standard's vectors, the
// record's JSON (its fields, its times, nulls for what is not known), and that a record file is
// replaced whole and the JSON Lines file gets one whole line per job, also from jobs that end
// together.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDigest.h"
#include "platform/JobRecord.h"
#include "support/TestSupport.h"

namespace {

using Json = nlohmann::json;

TEST(FileDigest, MatchesTheStandardsVectors) {
    EXPECT_EQ(kq::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(kq::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(kq::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A file read in pieces gives the digest of the whole: a million 'a's.
    kqtest::TempFolder folder;
    const auto path = folder.write("a.sys", std::string(1'000'000, 'a'));
    EXPECT_EQ(kq::FileSha256Hex(path),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(kq::FileSha256Hex(folder.path() / "missing.sys"), std::nullopt);
}

kq::JobRecord SampleRecord() {
    kq::JobRecord r;
    r.toolName = "kqdownsys-cli";
    r.toolVersion = "1.0";
    r.host = "line-pc-3";
    r.startedAt = "2024-05-01T10:31:07.412+02:00";
    r.endedAt = "2024-05-01T10:31:09.212+02:00";
    r.durationSeconds = 1.8;
    r.filePath = "/srv/plc/kq3.sys";
    r.fileSize = 813;
    r.fileSha256 = std::string(64, 'a');
    r.parameterBlock = true;
    kq::DownloadParameters p;
    p.plcSeries = 3;
    p.plcAddress = 0x10000;
    p.fileStartAddress = 0;
    p.fileEndAddress = 0x2FF;
    p.downMode = 1;
    r.params = p;
    r.port = "COM3";
    r.devicePath = "/dev/ttyUSB0";
    kq::SerialDevice device;
    device.path = "/dev/ttyUSB0";
    device.serial = "A1B2C3";
    device.vendor = "FTDI";
    r.device = device;
    r.progress.phase = kq::DownloadPhase::Ended;
    r.progress.outcome = kq::DownloadOutcome::Stopped;
    r.progress.series = 3;
    r.progress.eraseSent = true;
    r.progress.plcV1 = 3;
    r.progress.bytesToSend = 0x300;
    r.progress.bytesAcknowledged = 0x100;
    r.progress.blocksTotal = 6;
    r.progress.blocksAcknowledged = 2;
    r.interrupted = true;
    r.failureReason = "Download stopped by the user";
    r.exitCode = 17;
    r.log = {{"2024-05-01T10:31:07.412+02:00", "Connecting to the PLC..."},
             {"2024-05-01T10:31:07.512+02:00", "Connected to the PLC"}};
    return r;
}

// SampleRecord has a device with no model, a PLC report with only V1 and no ID bytes, so those
// keys must come out as JSON null rather than be left out. The range expectations follow from the
// sample: bytes 0x300 = 0x2FF - 0 + 1, and plcEnd 0x102FF = 0x10000 + 0x2FF.
TEST(JobRecord, TheJsonHoldsEveryFieldWithNullForWhatIsNotKnown) {
    const Json json = Json::parse(kq::JobRecordJson(SampleRecord(), false));
    EXPECT_EQ(json["tool"]["version"], "1.0");
    EXPECT_EQ(json["host"], "line-pc-3");
    EXPECT_EQ(json["file"]["sha256"], std::string(64, 'a'));
    EXPECT_EQ(json["range"]["fileEnd"], 0x2FF);
    EXPECT_EQ(json["range"]["bytes"], 0x300);
    EXPECT_EQ(json["range"]["plcEnd"], 0x102FF);
    EXPECT_EQ(json["seriesName"], "KQ3/KQ5");
    EXPECT_EQ(json["mode"], "normal");
    EXPECT_EQ(json["port"]["serialNumber"], "A1B2C3");
    EXPECT_TRUE(json["port"]["model"].is_null());
    EXPECT_TRUE(json["port"]["stableName"].is_null());
    EXPECT_EQ(json["plc"]["versionV1"], 3);
    EXPECT_TRUE(json["plc"]["versionV2"].is_null());
    EXPECT_TRUE(json["plc"]["idBytes"].is_null());
    // blocksWritten follows blocksAcknowledged (2), not blocksTotal (6). The block size of 128
    // agrees with the sample: 6 × 128 = 768 = 0x300 bytes to send, and 2 × 128 = 0x100 bytes
    // acknowledged.
    EXPECT_EQ(json["transfer"]["blocksWritten"], 2);
    EXPECT_EQ(json["transfer"]["blockSize"], 128);
    // The result is "interrupted" because the outcome is Stopped and the interrupted flag is set;
    // plcErased mirrors progress.eraseSent.
    EXPECT_EQ(json["result"], "interrupted");
    EXPECT_EQ(json["plcErased"], true);
    EXPECT_EQ(json["exitCode"], 17);
    ASSERT_EQ(json["log"].size(), 2u);
    EXPECT_EQ(json["log"][1]["text"], "Connected to the PLC");

    // A start that was refused knows no parameters and no digest. The "range" and "series" keys
    // must then be null, and the reset progress leaves eraseSent false, so plcErased is false.
    kq::JobRecord refused = SampleRecord();
    refused.params.reset();
    refused.fileSha256.reset();
    refused.progress = {};
    refused.progress.phase = kq::DownloadPhase::Ended;
    refused.progress.outcome = kq::DownloadOutcome::StartRefused;
    const Json none = Json::parse(kq::JobRecordJson(refused, true));
    EXPECT_TRUE(none["range"].is_null());
    EXPECT_TRUE(none["series"].is_null());
    EXPECT_TRUE(none["file"]["sha256"].is_null());
    EXPECT_EQ(none["result"], "refused");
    EXPECT_EQ(none["plcErased"], false);
}

// Only Stopped depends on the interrupted flag; every other outcome is checked with the flag
// clear.
TEST(JobRecord, EachEndHasItsResultName) {
    struct Case {
        kq::DownloadOutcome outcome;
        bool interrupted;
        const char* name;
    };
    const Case cases[] = {
        {kq::DownloadOutcome::Finished, false, "finished"},
        {kq::DownloadOutcome::Stopped, true, "interrupted"},
        {kq::DownloadOutcome::Stopped, false, "stopped"},
        {kq::DownloadOutcome::PortFailed, false, "port-failed"},
        {kq::DownloadOutcome::PlcSilent, false, "plc-silent"},
        {kq::DownloadOutcome::PlcRefused, false, "plc-refused"},
        {kq::DownloadOutcome::FileFailed, false, "file-failed"},
        {kq::DownloadOutcome::StartRefused, false, "refused"},
    };
    for (const Case& c : cases) {
        // Apart from the outcome and the flag, the record keeps its defaults, so the name depends
        // on nothing else in it.
        kq::JobRecord r;
        r.progress.outcome = c.outcome;
        r.interrupted = c.interrupted;
        EXPECT_EQ(kq::JobResultName(r), c.name);
    }
}

// The pattern requires exactly three millisecond digits and a signed offset written with a colon.
TEST(JobRecord, TimesAreLocalTimesWithTheirZone) {
    const std::string now = kq::IsoTimestamp(std::chrono::system_clock::now());
    EXPECT_TRUE(std::regex_match(
        now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2})")))
        << now;
    // A fixed zone shows its offset; the milliseconds are kept.
    const char* saved = std::getenv("TZ");
    // The text is copied because the pointer from getenv may not stay valid once setenv changes
    // TZ.
    const std::string savedZone = saved != nullptr ? saved : "";
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // POSIX TZ strings give the offset west of UTC, so CST-8 is +08:00 and BRT3 is -03:00. The
    // same instant reads 10:31:07 at +08:00, 23:31:07 on the previous day at -03:00, and 08:01:07
    // at +05:30, which is a half-hour offset.
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'714'530'667'412));
    EXPECT_EQ(kq::IsoTimestamp(time), "2024-05-01T10:31:07.412+08:00");
    ::setenv("TZ", "BRT3", 1);
    ::tzset();
    EXPECT_EQ(kq::IsoTimestamp(time), "2024-04-30T23:31:07.412-03:00");
    ::setenv("TZ", "IST-5:30", 1);
    ::tzset();
    EXPECT_EQ(kq::IsoTimestamp(time), "2024-05-01T08:01:07.412+05:30");
    // Restoring the old TZ, or removing it if none was set, keeps the zone from carrying over into
    // later tests in the same process.
    if (saved != nullptr) {
        ::setenv("TZ", savedZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(JobRecord, ARecordFileIsReplacedWholeAndLeavesNothingBeside) {
    kqtest::TempFolder folder;
    const auto path = folder.path() / "job.json";
    // An older file already sits at the path, so the write has to replace it. Success is reported
    // as an empty string.
    folder.write("job.json", "an older record");
    ASSERT_EQ(kq::WriteJobRecordFile(path, SampleRecord()), "");
    EXPECT_EQ(Json::parse(kqtest::ReadFileBytes(path))["exitCode"], 17);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Only the record is left in the folder; the write leaves no temporary or partial file beside
    // it.
    EXPECT_EQ(names, std::vector<std::string>{"job.json"});
    // When the parent folder does not exist, the write fails with a non-empty message instead of
    // creating the folder.
    EXPECT_NE(kq::WriteJobRecordFile(folder.path() / "no-such-folder" / "job.json", SampleRecord()),
              "");
}

TEST(JobRecord, JobsEndingTogetherEachAppendOneWholeLine) {
    kqtest::TempFolder folder;
    constexpr int kJobs = 8;
    constexpr int kRecordsEach = 25;
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j) {
        // Each thread builds its own copy of the record. Only the folder is shared, so the appends
        // race only on the lines file.
        jobs.emplace_back([&folder, j] {
            kq::JobRecord r = SampleRecord();
            r.port = "COM" + std::to_string(j + 1);
            // Long enough that a line is written by more than one page of the file.
            r.log.assign(40, {"2024-05-01T10:31:07.412+02:00", std::string(200, 'x')});
            for (int i = 0; i < kRecordsEach; ++i) {
                EXPECT_EQ(kq::AppendJobRecordLine(folder.path(), r), "");
            }
        });
    }
    for (std::thread& job : jobs) {
        job.join();
    }
    // AppendJobRecordLine is given the folder and chooses the file name itself. getline splits
    // only on newlines, so each record must be one line with no raw newline inside it.
    std::istringstream lines(folder.read(kq::kJobRecordLinesFile));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const Json json = Json::parse(line);  // throws for a line that is not whole
        EXPECT_EQ(json["log"].size(), 40u);
    }
    // 8 jobs × 25 appends make 200 lines. A lost append shows here, while an interleaved append
    // shows as a parse error above.
    EXPECT_EQ(count, kJobs * kRecordsEach);
}

}  // namespace
