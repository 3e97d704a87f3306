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

#include <filesystem>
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

// Reads a whole file as bytes; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces a file's contents through a temporary file in the same folder renamed over it, so a
// failure at any point leaves the old file untouched. False on any failure.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view contents);

}  // namespace kq
