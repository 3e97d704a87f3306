#pragma once
// --log FILE: the downloads' log entries appended to a file named on the command line, each with
// its time of day as the session log writes them, each in one write, so the entries of
// downloads running together never mix within a line.

#include <filesystem>
#include <string>
#include <string_view>

namespace kq::cli {

class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creates) the file for appending; empty on success, else what failed.
    std::string Open(const std::filesystem::path& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends one entry; false when it could not be written whole. From any thread.
    bool Append(std::string_view entry);

  private:
    int fd_ = -1;
};

}  // namespace kq::cli
