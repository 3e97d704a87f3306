#include "config/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>
#include <iterator>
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

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// The temporary file is the file's own name with ".tmp" added, beside it. A stale one left by a
// crash is replaced; anything else in its place (a folder, say) makes the write fail before the
// old file is touched.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view contents) {
    namespace fs = std::filesystem;
    std::error_code ec;

    // A settings file reached through a symbolic link is replaced at its target, so the link
    // stays a link.
    fs::path target = path;
    if (fs::is_symlink(path, ec)) {
        target = fs::canonical(path, ec);
        if (ec) {
            return false;
        }
    }

    const fs::file_status old = fs::status(target, ec);
    const bool hadOldFile = fs::exists(old);
    if (hadOldFile && !fs::is_regular_file(old)) {
        return false;
    }

    fs::path temp = target;
    temp += ".tmp";
    const fs::file_status stale = fs::symlink_status(temp, ec);
    if (fs::exists(stale)) {
        if (!fs::is_regular_file(stale) && !fs::is_symlink(stale)) {
            return false;
        }
        if (!fs::remove(temp, ec) || ec) {
            return false;
        }
    }

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (hadOldFile) {
        // Best effort: a file someone made private stays private.
        ::fchmod(fd, static_cast<mode_t>(old.permissions() & fs::perms::mask));
    }
    const bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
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

}  // namespace kq
