/*
 * Computes SHA-256 digests with nettle, either over a byte string in one update or over a file
 * read in 64 KiB pieces. Both paths hand the context to HexOfDigest, which finishes it and writes
 * lower-case hex.
 */
#include "platform/FileDigest.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdint>

namespace kq {

namespace {

std::string HexOfDigest(sha256_ctx& context) {
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High nibble first, so the byte 3Ah becomes "3a".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    return HexOfDigest(context);
}

std::optional<std::string> FileSha256Hex(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    sha256_ctx context{};
    sha256_init(&context);
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got > 0) {
            sha256_update(&context, static_cast<std::size_t>(got), chunk.data());
            continue;
        }
        // An interrupted read is retried and does not count as a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ::close(fd);
        // A read error gives nothing, even after part of the file was hashed; only a clean end of
        // file (a read of 0 bytes) yields a digest.
        if (got < 0) {
            return std::nullopt;
        }
        return HexOfDigest(context);
    }
}

}  // namespace kq
