#pragma once
// A read-only handle on a system program file. The image is never loaded into memory: the
// download reads it from disk by offset while it sends.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kq {

class SystemFile {
  public:
    SystemFile() = default;
    ~SystemFile() { Close(); }
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    // Opens a regular file for reading only. False (and closed) for a missing path, a folder,
    // a file that may not be read, or anything else that is not a regular file (a named pipe,
    // a device); it never waits.
    bool Open(const std::filesystem::path& path);
    // Closing a file that is not open does nothing.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The file's length in bytes, asked of the file each time; -1 when not open.
    std::int64_t Length() const;
    // Sets the read position to a 0-based offset. False for a negative offset or when not open.
    bool Seek(std::int64_t offset);
    // Reads up to count bytes from the read position on; returns how many were read (fewer at
    // the end of the file or on a read error).
    std::size_t Read(std::uint8_t* into, std::size_t count);

  private:
    int fd_ = -1;
};

}  // namespace kq
