#pragma once
// The session log: every log entry of a run, with its time of day, appended to a file per day in
// the user's state folder (<folder>/YYYY-MM-DD.log), so that a download can be looked at after
// the window has scrolled past it or has been closed.
//
// The log is a by-product: a folder or file that cannot be written never stops a download. The
// first failure is reported once, by Append's result, for the caller to tell the operator in one
// line; after it the log is off for the rest of the run, and later entries are dropped silently.
//
// Each entry goes into the file in one write to a descriptor opened for appending, so entries of
// several downloads in one process, or of two programs on the same day, never mix within a line,
// and an entry written is in the file even if the program then dies. Append may be called from
// several threads.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"

namespace kq {

enum class SessionLogWrite {
    Written,
    Failed,  // this entry was not written, and no later one will be: tell the operator now
    Off,     // an earlier entry failed; nothing is written any more
};

class SessionLog {
  public:
    using TimeSource = std::function<LocalTime()>;
    // Logs older than this many days are removed when the log is opened.
    static constexpr int kKeepDays = 30;

    // `folder` is where the files go (the kqdownsys folder in the user's state folder); it is
    // created, with its missing parents, only by the first entry.
    explicit SessionLog(std::filesystem::path folder, TimeSource now = LocalTimeNow);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Appends one entry, stamped with the time of day, to the file of the day it is written.
    // The first entry of a run opens the log: it creates the folder (mode 0700: the log names the
    // operator's files) and removes the logs of more than kKeepDays days ago.
    SessionLogWrite Append(std::string_view entry);

    // The folder, for a command that opens it.
    const std::filesystem::path& Folder() const { return folder_; }
    // The file today's entries go to (it may not exist yet).
    std::filesystem::path TodaysFile() const;
    // What failed, with the path, once Append has reported Failed.
    std::string FailureReason() const;

  private:
    SessionLogWrite Fail(const std::filesystem::path& path, int error);
    void CloseFile();

    const std::filesystem::path folder_;
    const TimeSource now_;
    mutable std::mutex mutex_;
    bool folderReady_ = false;
    bool off_ = false;
    std::string failure_;
    int fd_ = -1;
    std::string fileName_;  // the name of the day the open file belongs to
};

// The name of a day's log: "2024-05-01.log".
std::string SessionLogFileName(const LocalTime& day);

// Removes the regular files in a folder named like a day's log whose day lies more than
// keepDays days before `today`; nothing else in the folder is touched.
void PruneSessionLogs(const std::filesystem::path& folder, const LocalTime& today, int keepDays);

}  // namespace kq
