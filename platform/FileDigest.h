#pragma once
// The SHA-256 digest of a system file, for the job record: it names exactly the image that was
// sent, whatever the file is called.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// The same for a whole file, read in pieces; nothing when it cannot be read to its end.
std::optional<std::string> FileSha256Hex(const std::filesystem::path& path);

}  // namespace kq
