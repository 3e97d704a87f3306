#pragma once
// How a simulated series-1/2 boot loader reads the tool's requests: the command bytes, the status
// bits it answers with, the length of each request by its first byte and the page a request
// names. Written apart from the engine's frames, so that the simulated PLCs check the tool's
// frames rather than agree with them by construction.

#include <cstddef>
#include <cstdint>

#include "engine/Bytes.h"

namespace kqsim {

inline constexpr const char* kKq12LinkSettings = "9600,N,8,1";

inline constexpr std::uint8_t kKq12LinkAnswer = 0xB0;
inline constexpr std::uint8_t kKq12IdCheck = 0xF5;
inline constexpr std::uint8_t kKq12StatusRead = 0x70;
inline constexpr std::uint8_t kKq12ClearStatus = 0x50;
inline constexpr std::uint8_t kKq12PageRead = 0xFF;
inline constexpr std::uint8_t kKq12Erase = 0xA7;
inline constexpr std::uint8_t kKq12EraseConfirm = 0xD0;
inline constexpr std::uint8_t kKq12PageProgram = 0x41;

// Status bits.
inline constexpr std::uint8_t kKq12Ready = 0x80;
inline constexpr std::uint8_t kKq12EraseFailed = 0x20;
inline constexpr std::uint8_t kKq12WriteFailed = 0x10;
inline constexpr std::uint8_t kKq12IdMatched = 0x0C;

// The ID check: F5h, three address bytes, the count and the seven code bytes.
inline constexpr std::size_t kKq12IdCheckLength = 12;
inline constexpr std::size_t kKq12IdCodeLength = 7;
inline constexpr std::size_t kKq12PageBytes = 256;

// The whole length of a request by its first byte; 0 for a byte that starts no request (the 00h
// bytes of the link phase). The baud-rate command byte depends on the series.
inline std::size_t Kq12RequestLength(std::uint8_t first, std::uint8_t baudCommand) {
    if (first == kKq12LinkAnswer || first == baudCommand || first == kKq12StatusRead ||
        first == kKq12ClearStatus) {
        return 1;
    }
    switch (first) {
        case kKq12IdCheck:
            return kKq12IdCheckLength;
        case kKq12PageRead:
            return 3;
        case kKq12Erase:
            return 2;
        case kKq12PageProgram:
            return 3 + kKq12PageBytes;
        default:
            return 0;
    }
}

// The page address a page read or a page program names: address bits 8 to 15, then 16 to 23.
inline std::uint32_t Kq12FramePage(const kq::Bytes& frame) {
    return (std::uint32_t{frame[1]} << 8) | (std::uint32_t{frame[2]} << 16);
}

}  // namespace kqsim
