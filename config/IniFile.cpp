#include "config/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

namespace kq {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names from hand-edited files come in any case ("[com]", "port"); only ASCII letters fold, so
// a UTF-8 name is compared byte for byte.
bool SameName(std::string_view a, std::string_view b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

enum class LineKind { Blank, Comment, Section, Key, Other };

// One line of the text: its content is [begin, end), its own line end [end, next).
struct IniLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    LineKind kind = LineKind::Blank;
    std::string_view name;       // section or key name, trimmed
    std::size_t valueBegin = 0;  // Key: first byte after '=' and the blanks that follow it
};

IniLine ClassifyLine(std::string_view text, std::size_t begin, std::size_t end, std::size_t next) {
    IniLine line{begin, end, next, LineKind::Blank, {}, 0};
    const std::string_view content = text.substr(begin, end - begin);
    const std::string_view trimmed = TrimBlanks(content);
    if (trimmed.empty()) {
        return line;
    }
    if (trimmed.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (trimmed.front() == '[') {
        // The last ']' closes the name, so a name holding ']' reads back as it was written.
        const std::size_t close = trimmed.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = TrimBlanks(trimmed.substr(1, close - 1));
            return line;
        }
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        line.kind = LineKind::Other;
        return line;
    }
    line.kind = LineKind::Key;
    line.name = TrimBlanks(content.substr(0, equals));
    std::size_t value = begin + equals + 1;
    while (value < end && IsBlank(text[value])) {
        ++value;
    }
    line.valueBegin = value;
    return line;
}

// Splits at CR LF, LF and lone CR. A byte-order mark stays in the text but is not part of the
// first line's content. A text ending in a line end has no empty line after it.
std::vector<IniLine> SplitLines(std::string_view text) {
    std::vector<IniLine> lines;
    std::size_t pos = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        std::size_t next = end;
        if (next < text.size()) {
            next +=
                (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        }
        lines.push_back(ClassifyLine(text, pos, end, next));
        pos = next;
    }
    return lines;
}

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Index of the header of the first section named so, or kNotFound.
std::size_t FindSection(const std::vector<IniLine>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && SameName(lines[i].name, section)) {
            return i;
        }
    }
    return kNotFound;
}

// Index of the first line after the header that starts the next section (or lines.size()).
std::size_t SectionEnd(const std::vector<IniLine>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section) {
        ++i;
    }
    return i;
}

std::size_t FindKey(const std::vector<IniLine>& lines, std::size_t header, std::size_t sectionEnd,
                    std::string_view key) {
    for (std::size_t i = header + 1; i < sectionEnd; ++i) {
        if (lines[i].kind == LineKind::Key && SameName(lines[i].name, key)) {
            return i;
        }
    }
    return kNotFound;
}

std::string_view UnquoteValue(std::string_view raw) {
    std::string_view value = TrimBlanks(raw);
    if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// The reader strips blanks and one pair of quotes; a value that would lose them is written inside
// double quotes, so that it reads back exactly as given.
std::string QuoteValueIfNeeded(std::string_view value) {
    const bool needsQuotes =
        !value.empty() &&
        (IsBlank(value.front()) || IsBlank(value.back()) ||
         (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()));
    if (!needsQuotes) {
        return std::string(value);
    }
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names and values that a line of the file cannot carry: a line break anywhere, a key holding
// '=' (the line splits at its first '='), or a key the reader would take for a comment or a
// section header.
bool CanHold(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view trimmedKey = TrimBlanks(key);
    return !HasLineBreak(section) && !HasLineBreak(key) && !HasLineBreak(value) &&
           !trimmedKey.empty() && trimmedKey.find('=') == std::string_view::npos &&
           trimmedKey.front() != ';' && trimmedKey.front() != '[';
}

// The line end the text already uses, so added lines match the rest of a hand-edited file.
std::string_view LineEndStyle(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) {
        return "\r\n";
    }
    if (text[at] == '\n') {
        return "\n";
    }
    return (at + 1 < text.size() && text[at + 1] == '\n') ? "\r\n" : "\r";
}

// Inserts a whole line (with its line end) right after the given line, giving that line a line
// end first if it is the file's last line and has none.
std::string InsertLineAfter(std::string_view text, const IniLine& after, std::string_view newLine,
                            std::string_view eol) {
    std::string result(text.substr(0, after.next));
    if (after.next == after.end) {
        result += eol;
    }
    result += newLine;
    result += eol;
    result += text.substr(after.next);
    return result;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable; the new contents are already on disk, so a failure here
// changes nothing for the caller.
void SyncFolder(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::optional<std::string> IniReadValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    const std::vector<IniLine> lines = SplitLines(text);
    const std::size_t header = FindSection(lines, section);
    if (header == kNotFound) {
        return std::nullopt;
    }
    const std::size_t found = FindKey(lines, header, SectionEnd(lines, header), key);
    if (found == kNotFound) {
        return std::nullopt;
    }
    const IniLine& line = lines[found];
    return std::string(UnquoteValue(text.substr(line.valueBegin, line.end - line.valueBegin)));
}

// A section, key or value the file cannot carry leaves the text as it was.
std::string IniWriteValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
    if (!CanHold(section, key, value)) {
        return std::string(text);
    }
    const std::string encoded = QuoteValueIfNeeded(value);
    const std::string_view eol = LineEndStyle(text);
    const std::vector<IniLine> lines = SplitLines(text);

    const std::size_t header = FindSection(lines, section);
    if (header == kNotFound) {
        std::string result(text);
        if (!lines.empty() && lines.back().next == lines.back().end) {
            result += eol;
        }
        result += '[';
        result += TrimBlanks(section);
        result += ']';
        result += eol;
        result += TrimBlanks(key);
        result += '=';
        result += encoded;
        result += eol;
        return result;
    }

    const std::size_t sectionEnd = SectionEnd(lines, header);
    const std::size_t found = FindKey(lines, header, sectionEnd, key);
    if (found != kNotFound) {
        // The key's own spelling, the blanks around '=' and the line end stay as hand-edited.
        const IniLine& line = lines[found];
        std::string result(text.substr(0, line.valueBegin));
        result += encoded;
        result += text.substr(line.end);
        return result;
    }

    // After the section's last line with content. Comments and blank lines that trail it usually
    // introduce the next section, so the new key goes before them.
    std::size_t anchor = header;
    for (std::size_t i = header + 1; i < sectionEnd; ++i) {
        if (lines[i].kind != LineKind::Blank && lines[i].kind != LineKind::Comment) {
            anchor = i;
        }
    }
    std::string newLine(TrimBlanks(key));
    newLine += '=';
    newLine += encoded;
    return InsertLineAfter(text, lines[anchor], newLine, eol);
}

IniIndex::IniIndex(std::string_view text) {
    const std::vector<IniLine> lines = SplitLines(text);
    std::map<std::string, std::string>* section = nullptr;  // the open section, if it is the first
    for (const IniLine& line : lines) {
        if (line.kind == LineKind::Section) {
            // Only the first header of a name opens it; the keys under a later one are not seen.
            const auto [at, first] = entries_.try_emplace(FoldIniName(line.name));
            section = first ? &at->second : nullptr;
        } else if (line.kind == LineKind::Key && section != nullptr) {
            section->try_emplace(
                FoldIniName(line.name),
                UnquoteValue(text.substr(line.valueBegin, line.end - line.valueBegin)));
        }
    }
}

std::optional<std::string> IniIndex::Find(std::string_view section, std::string_view key) const {
    const auto foundSection = entries_.find(FoldIniName(section));
    if (foundSection == entries_.end()) {
        return std::nullopt;
    }
    const auto foundKey = foundSection->second.find(FoldIniName(key));
    if (foundKey == foundSection->second.end()) {
        return std::nullopt;
    }
    return foundKey->second;
}

std::string FoldIniName(std::string_view name) {
    std::string folded(TrimBlanks(name));
    for (char& c : folded) {
        c = AsciiLower(c);
    }
    return folded;
}

bool LooksLikeUtf16(std::string_view text) {
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        return true;
    }
    // Without a mark: the file starts with ASCII characters (a section header, a comment) as
    // UTF-16 stores them, each beside a NUL byte: two in little-endian order, and in big-endian
    // order two and the NUL of a third. A write adds no NUL and inserts nothing before the end of
    // the file's first line, so these bytes are the file's own and a file the tool wrote once
    // stays writable; a count of NULs further in would not, as a write that shifts the text by a
    // byte moves them from even places to odd ones.
    const auto ascii = [](char c) { return c > 0 && c < 0x7F; };
    const bool littleEndian =
        text.size() >= 4 && ascii(text[0]) && text[1] == '\0' && ascii(text[2]) && text[3] == '\0';
    const bool bigEndian = text.size() >= 5 && text[0] == '\0' && ascii(text[1]) &&
                           text[2] == '\0' && ascii(text[3]) && text[4] == '\0';
    return littleEndian || bigEndian;
}

namespace {

FileStamp StampFromStat(const struct stat& info) {
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return stamp;
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and tells whether the close succeeded (a delayed write error shows here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool ReadAll(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

// The file a write replaces: the target of a symbolic link, so that the link stays a link.
std::optional<std::filesystem::path> ReplacedFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path target = fs::canonical(path, ec);
        if (ec) {
            return std::nullopt;
        }
        return target;
    }
    return path;
}

// Temporary files are named "<name>.tmp.<unique>" beside the file they replace.
std::string TemporaryPrefix(const std::filesystem::path& target) {
    return target.filename().string() + ".tmp.";
}

// A new, empty temporary file of this write alone. Its name is made of the process, a counter
// and the clock, and O_EXCL makes sure no other writer has it; mode 0666 lets the umask decide
// the permissions of a file that did not exist before.
int CreateTemporaryFile(const std::filesystem::path& target, std::filesystem::path& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        char unique[64];
        std::snprintf(unique, sizeof unique, "%ld-%u-%llx", static_cast<long>(::getpid()),
                      counter.fetch_add(1), static_cast<unsigned long long>(ticks));
        temp = target.parent_path() / (TemporaryPrefix(target) + unique);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool ReplaceTarget(const std::filesystem::path& target, std::string_view contents) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status old = fs::status(target, ec);
    const bool hadOldFile = fs::exists(old);
    if (hadOldFile && !fs::is_regular_file(old)) {
        return false;
    }
    fs::path temp;
    FileDescriptor fd(CreateTemporaryFile(target, temp));
    if (fd.get() < 0) {
        return false;
    }
    if (hadOldFile) {
        // Best effort: a file someone made private stays private.
        ::fchmod(fd.get(), static_cast<mode_t>(old.permissions() & fs::perms::mask));
    }
    // Flushed before the rename: after a crash the name holds the old or the new contents.
    const bool written = WriteAll(fd.get(), contents) && ::fsync(fd.get()) == 0;
    if (!fd.Close() || !written) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    SyncFolder(target.parent_path());
    return true;
}

// Called with the lock held: every writer holds it while its temporary file exists, so one
// found now was left by a writer that died half way.
void RemoveStaleTemporaryFiles(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const std::string prefix = TemporaryPrefix(target);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->path().filename().string().starts_with(prefix) && it->is_regular_file(ignored)) {
            fs::remove(it->path(), ignored);
        }
    }
}

// The exclusive lock on "<name>.lock", released when the descriptor is closed. The lock file
// stays: removing it would let two writers lock two different files of the same name.
int LockBeside(const std::filesystem::path& target) {
    std::filesystem::path lockPath = target;
    lockPath += ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) {
        // Another user's lock file: a lock needs no write access.
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// A file with no write permission bits at all was made read-only on purpose, and that holds for
// the superuser too, whom the permission check lets write anything.
bool IsReadOnlyFile(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return false;  // a file yet to be created
    }
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(target.c_str(), W_OK) != 0;
}

}  // namespace

std::optional<FileStamp> StampOfFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return StampFromStat(info);
}

std::optional<StampedContents> ReadStampedFile(const std::filesystem::path& path) {
    // Opened without blocking, so a named pipe in the file's place cannot hang the read; it is
    // then refused as no regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // The stamp before the read: a file changed in place while it is read then differs from
    // its stamp at the next look, and is read again.
    StampedContents contents;
    contents.stamp = StampFromStat(info);
    contents.bytes.reserve(static_cast<std::size_t>(info.st_size));
    if (!ReadAll(fd.get(), contents.bytes)) {
        return std::nullopt;
    }
    return contents;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::optional<StampedContents> contents = ReadStampedFile(path);
    if (!contents) {
        return std::nullopt;
    }
    return std::move(contents->bytes);
}

bool ReplaceFileContents(const std::filesystem::path& path, std::string_view contents) {
    const std::optional<std::filesystem::path> target = ReplacedFile(path);
    return target && ReplaceTarget(*target, contents);
}

FileUpdate UpdateFileContents(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) {
    namespace fs = std::filesystem;
    const auto outcome = [](FileUpdateOutcome o, std::optional<FileStamp> stamp = std::nullopt) {
        return FileUpdate{o, stamp};
    };
    const std::optional<fs::path> target = ReplacedFile(path);
    if (!target) {
        return outcome(FileUpdateOutcome::Failed);
    }
    FileDescriptor lock(LockBeside(*target));
    if (lock.get() < 0) {
        return outcome(FileUpdateOutcome::Failed);
    }
    RemoveStaleTemporaryFiles(*target);

    std::error_code ec;
    std::optional<StampedContents> current;
    if (fs::exists(fs::symlink_status(*target, ec))) {
        current = ReadStampedFile(*target);
        if (!current) {
            return outcome(FileUpdateOutcome::Failed);
        }
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return outcome(FileUpdateOutcome::Failed);
    }

    const std::optional<std::string> updated =
        change(current ? std::optional<std::string>(current->bytes) : std::nullopt);
    if (!updated) {
        return outcome(FileUpdateOutcome::Refused);
    }
    if (current && *updated == current->bytes) {
        return outcome(FileUpdateOutcome::Unchanged, current->stamp);
    }
    if (current && IsReadOnlyFile(*target)) {
        return outcome(FileUpdateOutcome::ReadOnly);
    }
    if (!ReplaceTarget(*target, *updated)) {
        return outcome(FileUpdateOutcome::Failed);
    }
    return outcome(FileUpdateOutcome::Replaced, StampOfFile(*target));
}

}  // namespace kq
