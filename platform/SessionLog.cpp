/*
 * Writes the session log, one file per day. Append runs under the mutex: on its first entry it
 * creates the folder and prunes old logs, then it opens the day's file for appending (again once
 * the day changes) and writes the stamped entry. Any failure goes through Fail, which keeps the
 * reason, closes the file and sets off_, so every later Append returns Off. PruneSessionLogs
 * recognises logs by DayOfFileName.
 */
#include "platform/SessionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "config/PrivateFolders.h"
#include "platform/LogEntryText.h"

namespace kq {

namespace {

namespace fs = std::filesystem;

// The day a log's file name stands for: exactly "YYYY-MM-DD.log" with a real date.
std::optional<std::chrono::sys_days> DayOfFileName(const std::string& name) {
    using namespace std::chrono;
    // Each '0' in the pattern needs a digit and every other character must match exactly, so
    // "2024-5-01.log" fails on length.
    constexpr std::string_view kPattern = "0000-00-00.log";
    if (name.size() != kPattern.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if ((kPattern[i] == '0') != digit || (!digit && name[i] != kPattern[i])) {
            return std::nullopt;
        }
    }
    // stoi cannot throw here: each piece is all digits and at most four long.
    const auto number = [&](std::size_t at, std::size_t count) {
        return std::stoi(name.substr(at, count));
    };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    // ok() refuses impossible days such as month 00 or February 30, so such files are never
    // pruned.
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date};
}

std::chrono::sys_days DayOf(const LocalTime& time) {
    using namespace std::chrono;
    return sys_days{year_month_day{year{time.year}, month{static_cast<unsigned>(time.month)},
                                   day{static_cast<unsigned>(time.day)}}};
}

}  // namespace

std::string SessionLogFileName(const LocalTime& day) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d.log", day.year, day.month, day.day);
    return name;
}

void PruneSessionLogs(const fs::path& folder, const LocalTime& today, int keepDays) {
    // With keepDays 30, a file of exactly 30 days before today is kept and one of 31 days is
    // removed.
    const std::chrono::sys_days oldestKept = DayOf(today) - std::chrono::days{keepDays};
    std::error_code error;
    // The error_code overloads turn a missing or unreadable folder into an empty loop, and a
    // failed removal into a skipped file.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code entryError;
        const std::optional<std::chrono::sys_days> day =
            DayOfFileName(entry.path().filename().string());
        // is_regular_file follows links, so only the is_symlink test keeps a link named like a log
        // from being removed.
        if (day && *day < oldestKept && entry.is_regular_file(entryError) &&
            !entry.is_symlink(entryError)) {
            fs::remove(entry.path(), entryError);
        }
    }
}

SessionLog::SessionLog(fs::path folder, TimeSource now)
    : folder_(std::move(folder)), now_(std::move(now)) {}

SessionLog::~SessionLog() {
    CloseFile();
}

fs::path SessionLog::TodaysFile() const {
    return folder_ / SessionLogFileName(now_());
}

std::string SessionLog::FailureReason() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

SessionLogWrite SessionLog::Append(std::string_view entry) {
    const std::lock_guard lock(mutex_);
    if (off_) {
        return SessionLogWrite::Off;
    }
    const LocalTime now = now_();
    // Done once per object, at the time of its first entry. A folder that cannot be made leaves
    // folderReady_ false, but Fail has already turned the log off.
    if (!folderReady_) {
        if (const int error = MakePrivateFolders(folder_); error != 0) {
            return Fail(folder_, error);
        }
        folderReady_ = true;
        PruneSessionLogs(folder_, now, kKeepDays);
    }
    // Past midnight the entries go to the next day's file.
    const std::string fileName = SessionLogFileName(now);
    if (fd_ < 0 || fileName != fileName_) {
        CloseFile();
        const fs::path path = folder_ / fileName;
        // O_APPEND puts each write at the end even while another process appends to the file; mode
        // 0600 applies only when the file is created.
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            return Fail(path, errno);
        }
        fileName_ = fileName;
    }
    const std::string text = LogEntryText(now, entry);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes is reported as ENOSPC, so the loop cannot spin.
        if (written <= 0) {
            return Fail(folder_ / fileName_, written < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(written);
    }
    return SessionLogWrite::Written;
}

SessionLogWrite SessionLog::Fail(const fs::path& path, int error) {
    off_ = true;
    // Reached only by the first failure, because off_ stops every later Append before it.
    failure_ = path.string() + ": " + std::strerror(error);
    CloseFile();
    return SessionLogWrite::Failed;
}

void SessionLog::CloseFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Reset so that a later Append reopens the file and the destructor does not close it
        // twice.
        fd_ = -1;
    }
}

}  // namespace kq
