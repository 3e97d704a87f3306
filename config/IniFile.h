#pragma once
// Reading and writing INI text the way hand-edited files of the original tool expect.
//
// Reading: section and key names match without regard to ASCII case and ignoring blanks around
// them; a line is split at its first '='; blanks around a value are removed and then one pair of
// matching double or single quotes around it; the first of duplicate sections and the first of
// duplicate keys win; a line without '=' is no key; CR LF, LF and lone CR end lines; a UTF-8
// byte-order mark at the start is ignored. Values are returned whole, however long.
//
// Writing changes only the line of its key, or adds the key after the last line of its section,
// or adds the section at the end of the text; every other byte stays as it was.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

// The value of [section] key in INI text, or nothing when the section or key is missing.
std::optional<std::string> IniReadValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// The INI text with [section] key set to value.
std::string IniWriteValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);

// Every entry a read of INI text can find, parsed once: for each section its first header, and
// in it the first line of each key, by the same rules as IniReadValue. A large file is then split
// into lines once, not once per value asked for.
class IniIndex {
  public:
    IniIndex() = default;
    explicit IniIndex(std::string_view text);

    // The same answer as IniReadValue on the indexed text.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Section name -> key name -> value, the names trimmed and with ASCII letters in lower case.
    using Entries = std::map<std::string, std::map<std::string, std::string>, std::less<>>;
    const Entries& entries() const { return entries_; }

  private:
    Entries entries_;
};

// A section or key name as the index keeps it: blanks at both ends removed, ASCII letters in
// lower case.
std::string FoldIniName(std::string_view name);

// True when text is in UTF-16: it starts with a UTF-16 byte-order mark, or, without one, with
// ASCII characters each beside a NUL byte. Such a file reads as holding nothing, and an 8-bit
// line added to it would corrupt it.
bool LooksLikeUtf16(std::string_view text);

// What identifies one version of a file on disk: a file replaced by a rename is a new inode, a
// file edited in place changes its size or its modification time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at path (a symbolic link followed), or nothing when there is none.
std::optional<FileStamp> StampOfFile(const std::filesystem::path& path);

struct StampedContents {
    std::string bytes;
    FileStamp stamp;  // taken before the bytes were read
};

// Reads a regular file whole with the stamp of the version read; nothing when it cannot be read
// or is no regular file (a folder, a named pipe, a device).
std::optional<StampedContents> ReadStampedFile(const std::filesystem::path& path);

// Reads a whole file as bytes; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces a file's contents through a temporary file of its own in the same folder, written and
// flushed to disk, then renamed over it: a reader sees the old or the new file, never a part, and
// a failure at any point leaves the old file untouched. A symbolic link stays a link and its
// target is replaced; the old file's permission bits are kept. False on any failure.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view contents);

enum class FileUpdateOutcome {
    Replaced,   // the new contents are in place
    Unchanged,  // the change gave the contents the file already had: nothing was written
    Refused,    // the change gave nothing: the file was left alone
    ReadOnly,   // the file is read-only for this user: left alone rather than replaced
    Failed,     // the lock, the read or the write failed: the old file is as it was
};

struct FileUpdate {
    FileUpdateOutcome outcome = FileUpdateOutcome::Failed;
    // Replaced or Unchanged: the stamp of the file as it now is, taken under the lock, so that it
    // belongs to these contents and not to another writer's that came after.
    std::optional<FileStamp> stamp;
};

// Reads a file, changes its contents and replaces it while holding an exclusive advisory lock on
// "<name>.lock" beside it (beside the target of a symbolic link), so that programs updating the
// same file take turns and none loses another's update. change is given the current contents
// (nothing when the file does not exist) and returns the new contents, or nothing to leave the
// file alone. Temporary files that a writer killed half way left behind are removed.
FileUpdate UpdateFileContents(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change);

}  // namespace kq
