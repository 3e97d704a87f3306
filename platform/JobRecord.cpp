/*
 * Turns a JobRecord into ordered JSON and writes it out, either whole into a file of its own or as
 * one appended line of the JSON Lines file. JobRecordJson builds the object section by section
 * through small helpers for the range, port, PLC and transfer, and it writes a value that is
 * missing as null. Both writers call it: indented for the record file, on one line for the lines
 * file. Each writer returns an empty string on success, else the path followed by the system's
 * error text.
 */
#include "platform/JobRecord.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "config/IniFile.h"

namespace kq {

namespace {

using Json = nlohmann::ordered_json;

// An absent value is still written, as null, so the key appears in every record.
template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// An empty string counts as not known and is written as null.
Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// Each byte becomes two uppercase hex digits, high nibble first, so a byte of 0x3A gives "3A" and
// the eight bytes give 16 characters.
std::string HexBytes(const std::array<std::uint8_t, 8>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Both ends of the range are counted, and the sum is done in 64 bits. For example, fileStart 0x100
// and fileEnd 0x1FF give 256 bytes, and with plcStart 0x4000 the PLC range ends at 0x40FF.
Json RangeJson(const DownloadParameters& p) {
    const std::int64_t bytes = std::int64_t{p.fileEndAddress} - p.fileStartAddress + 1;
    return Json{{"fileStart", p.fileStartAddress},
                {"fileEnd", p.fileEndAddress},
                {"bytes", bytes},
                {"plcStart", p.plcAddress},
                {"plcEnd", std::int64_t{p.plcAddress} + bytes - 1}};
}

Json PortJson(const JobRecord& r) {
    Json port{{"name", r.port}, {"device", r.devicePath}};
    // Each adapter field is null when the machine did not list the device, or when that field is
    // empty.
    const SerialDevice* d = r.device ? &*r.device : nullptr;
    port["stableName"] = d ? TextOrNull(d->byIdPath) : Json(nullptr);
    port["vendor"] = d ? TextOrNull(d->vendor) : Json(nullptr);
    port["model"] = d ? TextOrNull(d->model) : Json(nullptr);
    port["serialNumber"] = d ? TextOrNull(d->serial) : Json(nullptr);
    return port;
}

// What the PLC reported, as read; a value not read (another series, a download that ended
// before) is null.
Json PlcJson(const DownloadProgress& p) {
    Json plc{{"versionV1", OrNull(p.plcV1)},
             {"versionV2", OrNull(p.plcV2)},
             {"hardwareVersionLow", OrNull(p.plcHwVerLow)},
             {"hardwareVersionHigh", OrNull(p.plcHwVerHigh)}};
    plc["idBytes"] = p.plcIdBytes ? Json(HexBytes(*p.plcIdBytes)) : Json(nullptr);
    return plc;
}

Json TransferJson(const DownloadProgress& p) {
    // The block size follows the series: 128 for series 3, and 256 for any other value.
    return Json{{"blockSize", p.series == 3 ? 128 : 256},
                {"bytesToSend", p.bytesToSend},
                {"bytesWritten", p.bytesAcknowledged},
                {"blocksTotal", p.blocksTotal},
                {"blocksWritten", p.blocksAcknowledged},
                {"resends", p.resends},
                {"timeouts", p.timeouts}};
}

std::string ErrorText(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

}  // namespace

// The seconds are floored so that the milliseconds stay in 0..999. The zone comes from tm_gmtoff:
// 7200 s is 120 minutes, giving "+02:00", and -12600 s is 210 minutes, giving "-03:30".
std::string IsoTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const std::time_t seconds =
        static_cast<std::time_t>(floor<std::chrono::seconds>(sinceEpoch).count());
    const auto millis =
        duration_cast<milliseconds>(sinceEpoch - floor<std::chrono::seconds>(sinceEpoch)).count();
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const long offset = local.tm_gmtoff;
    const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+',
                  offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string HostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still
    // ends.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    return name;
}

std::string JobResultName(const JobRecord& record) {
    switch (record.progress.outcome) {
        case DownloadOutcome::Finished:
            return "finished";
        case DownloadOutcome::Stopped:
            // A stop caused by the command line's interrupt is named "interrupted"; any other stop
            // is named "stopped".
            return record.interrupted ? "interrupted" : "stopped";
        case DownloadOutcome::PortFailed:
            return "port-failed";
        case DownloadOutcome::PlcSilent:
            return "plc-silent";
        case DownloadOutcome::PlcRefused:
            return "plc-refused";
        case DownloadOutcome::FileFailed:
            return "file-failed";
        case DownloadOutcome::StartRefused:
        // A refusal at start and an outcome never set are both named "refused".
        case DownloadOutcome::None:
            break;
    }
    return "refused";
}

std::string JobRecordJson(const JobRecord& r, bool oneLine) {
    const DownloadProgress& p = r.progress;
    Json json;
    json["tool"] = Json{{"name", r.toolName}, {"version", r.toolVersion}};
    json["host"] = r.host;
    json["startedAt"] = r.startedAt;
    json["endedAt"] = r.endedAt;
    json["durationSeconds"] = r.durationSeconds;
    json["file"] = Json{{"path", r.filePath},
                        {"size", OrNull(r.fileSize)},
                        {"sha256", OrNull(r.fileSha256)},
                        {"parameterBlock", r.parameterBlock}};
    // The series is only trusted in 1..3, which also keeps the index into kSeriesNames in range.
    const bool known = r.params.has_value() && r.params->plcSeries >= 1 && r.params->plcSeries <= 3;
    json["range"] = r.params ? RangeJson(*r.params) : Json(nullptr);
    json["series"] = known ? Json(r.params->plcSeries) : Json(nullptr);
    json["seriesName"] = known ? Json(kSeriesNames[r.params->plcSeries - 1]) : Json(nullptr);
    // The mode is "factory" only when the parameters are known and downMode is 0; missing
    // parameters read as "normal".
    json["mode"] = r.params && r.params->downMode == 0 ? "factory" : "normal";
    json["link"] = Json{{"fast", r.link.fast}, {"verify", r.link.verify}};
    json["port"] = PortJson(r);
    json["plc"] = PlcJson(p);
    json["transfer"] = TransferJson(p);
    json["result"] = JobResultName(r);
    json["refusedAtStart"] = p.refusedAtStart;
    json["eraseSent"] = p.eraseSent;
    json["plcErased"] = PlcLeftErased(p);
    json["failureReason"] = TextOrNull(r.failureReason);
    json["exitCode"] = r.exitCode;
    Json log = Json::array();
    for (const JobLogEntry& entry : r.log) {
        log.push_back(Json{{"at", entry.at}, {"text", entry.text}});
    }
    json["log"] = std::move(log);
    // Bytes that are not UTF-8 (a path in another encoding) become U+FFFD rather than fail.
    return json.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace);
}

std::string WriteJobRecordFile(const std::filesystem::path& path, const JobRecord& record) {
    // errno is cleared first so that a failure which sets no errno is reported as EIO, not as an
    // old error.
    errno = 0;
    if (!ReplaceFileContents(path, JobRecordJson(record, false) + "\n")) {
        return ErrorText(path, errno != 0 ? errno : EIO);
    }
    return "";
}

std::string AppendJobRecordLine(const std::filesystem::path& folder, const JobRecord& record) {
    const std::filesystem::path path = folder / kJobRecordLinesFile;
    const std::string line = JobRecordJson(record, true) + "\n";
    // O_APPEND puts each write at the end of the file; the mode 0644 only matters when the file is
    // created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return ErrorText(path, errno);
    }
    const ssize_t written = ::write(fd, line.data(), line.size());
    // errno is taken before close, which may change it. A short write sets no errno, so it is
    // reported as ENOSPC.
    const int error = written < 0 ? errno : ENOSPC;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) {
        return ErrorText(path, error);
    }
    return "";
}

}  // namespace kq
