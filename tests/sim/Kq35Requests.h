#pragma once
// How a simulated series-3 boot loader reads the tool's requests: the length of each by its
// command letter, the checksum it carries and the little-endian numbers in it. Written apart
// from the engine's frame builder, so that the simulated PLCs check the tool's frames rather
// than agree with them by construction.

#include <cstddef>
#include <cstdint>

#include "engine/Bytes.h"

namespace kqsim {

inline constexpr std::size_t kKq35BlockBytes = 128;

// The whole length of a request by its command letter; 0 for a letter the boot loader does not
// know.
inline std::size_t Kq35RequestLength(std::uint8_t command) {
    switch (command) {
        case 'A':
        case 'F':
            return 3;
        case 'C':
            return 11;
        case 'W':
            return 6 + kKq35BlockBytes + 1;
        default:
            return 0;
    }
}

// The sum of bytes 1 to end-1, modulo 256: the checksum of requests and of the information reply.
inline std::uint8_t Kq35SumFromIndex1(const kq::Bytes& bytes, std::size_t end) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < end; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

inline std::uint32_t Kq35LittleEndianAt(const kq::Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace kqsim
