#pragma once
// Small system files for tests: image bytes, optionally followed by a parameter block.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kqtest {

// A 45-byte parameter block: the marker, the 8-byte series field exactly as given, and the five
// values (PLC address, lowest and highest version address, file start and end) little-endian.
inline std::string ParameterBlockBytes(std::string_view seriesField,
                                       const std::array<std::int32_t, 5>& values) {
    std::string bytes = "DownloadParameter";
    bytes += seriesField;
    for (const std::int32_t value : values) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((v >> shift) & 0xFF);
        }
    }
    return bytes;
}

// An image of n bytes counting up from 0.
inline std::string ImageBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i & 0xFF);
    }
    return bytes;
}

}  // namespace kqtest

namespace kqtest {

// Puts an ID code into the 256-byte vector block that starts at file offset blockOffset, the
// way system files of series 1 and 2 hold it: with the two bytes of every pair exchanged.
inline void PutIdCode(std::string& image, std::size_t blockOffset,
                      const std::array<std::uint8_t, 7>& code) {
    constexpr std::size_t kPositions[] = {0xDF, 0xE3, 0xEB, 0xEF, 0xF3, 0xF7, 0xFB};
    for (std::size_t i = 0; i < code.size(); ++i) {
        image[blockOffset + (kPositions[i] ^ 1u)] = static_cast<char>(code[i]);
    }
}

}  // namespace kqtest
