/*
 * Opens one descriptor for appending and closes it in the destructor. Append puts the local time
 * in front of each entry and sends the whole entry in a single write. It returns false when that
 * write is short or fails.
 */
#include "cli/LogFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/LocalTime.h"
#include "platform/LogEntryText.h"

namespace kq::cli {

LogFile::~LogFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string LogFile::Open(const std::filesystem::path& path) {
    // O_APPEND places every write at the file's current end at the moment of writing, so appends
    // from several threads do not overwrite one another.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        return path.string() + ": " + std::strerror(errno);
    }
    return "";
}

bool LogFile::Append(std::string_view entry) {
    if (fd_ < 0) {
        return false;
    }
    const std::string text = LogEntryText(LocalTimeNow(), entry);
    const ssize_t written = ::write(fd_, text.data(), text.size());
    return written == static_cast<ssize_t>(text.size());
}

}  // namespace kq::cli
