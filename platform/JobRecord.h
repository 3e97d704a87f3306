#pragma once
// The record of one download job, as the command line leaves it for a production line's
// traceability: which tool on which machine sent which image (by SHA-256) over which port and
// adapter to which PLC, what the PLC reported, how far the download came, how it ended, and
// every log line with its time. It is written as JSON (its schema is docs/job-record.schema.json),
// whole into a file of its own or as one line of a JSON Lines file, and it is written also when
// the download was refused or failed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DownloadProgress.h"
#include "engine/LinkOptions.h"
#include "image/DownloadParameters.h"
#include "platform/SerialDevices.h"

namespace kq {

// One log entry of the job, its lines joined with LF.
struct JobLogEntry {
    std::string at;  // ISO 8601 local time with its zone
    std::string text;
};

struct JobRecord {
    std::string toolName;
    std::string toolVersion;
    std::string host;
    std::string startedAt;  // ISO 8601 local time with its zone
    std::string endedAt;
    double durationSeconds = 0;

    // The system file as it was when the job began; size and digest are missing when it could
    // not be read.
    std::string filePath;
    std::optional<std::int64_t> fileSize;
    std::optional<std::string> fileSha256;
    bool parameterBlock = false;
    // The download's parameters: missing when the job was refused before they were settled.
    std::optional<DownloadParameters> params;

    // The port as the operator named it (COM3, /dev/ttyUSB0, ...), the device it stands for and,
    // when the machine lists that device, what the adapter says about itself.
    std::string port;
    std::string devicePath;
    std::optional<SerialDevice> device;

    // How the download went; an interrupt of the command line stopped it when interrupted.
    DownloadProgress progress;
    // The fast link and the read-back, as the download used them.
    LinkOptions link;
    bool interrupted = false;
    // Why it did not finish, in the operator's language: the refusal or the closing line.
    std::string failureReason;
    int exitCode = 0;
    std::vector<JobLogEntry> log;
};

// A time of day as ISO 8601 in the machine's time zone, to the millisecond:
// "2024-05-01T10:31:07.412+02:00".
std::string IsoTimestamp(std::chrono::system_clock::time_point time);

// The machine's host name ("" when it cannot be read).
std::string HostName();

// The result as the record names it: "finished", "interrupted", "stopped", "port-failed",
// "plc-silent", "plc-refused", "file-failed" or "refused".
std::string JobResultName(const JobRecord& record);

// The record as JSON: indented over several lines, or on one line for a JSON Lines file.
std::string JobRecordJson(const JobRecord& record, bool oneLine);

// Writes the record file whole: through a temporary file in the same folder renamed over it, so
// that a reader never finds half a record. Empty on success, else what failed.
std::string WriteJobRecordFile(const std::filesystem::path& path, const JobRecord& record);

// Appends the record as one line to the JSON Lines file jobs.jsonl in the folder, in one write
// to a file opened for appending, so lines of jobs that end together never mix. Empty on
// success, else what failed.
inline constexpr const char* kJobRecordLinesFile = "jobs.jsonl";
std::string AppendJobRecordLine(const std::filesystem::path& folder, const JobRecord& record);

}  // namespace kq
