#pragma once
// What tells the series-1 and series-2 boot loaders apart, one record per series.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kq {

struct Kq12Series {
    std::uint8_t baudCommand;   // sent after the link answer and echoed by the PLC
    const char* fastSettings;   // the line settings after the echo
    std::uint8_t idFrameByte3;  // bits 16-23 of the first ID-code byte's address (00FFDF/0FFFDF)
    std::array<std::uint8_t, 2> informationPage;  // page-read frame bytes 1 and 2
    std::size_t hwVerHighByte;  // positions of the hardware-version range in the information page
    std::size_t hwVerLowByte;
    std::array<std::uint8_t, 2> idPage;  // page-read frame bytes 1 and 2 (mode 1)
    std::int32_t idArea;  // PLC address of the ID area, patched in the block holding it
};

inline constexpr Kq12Series kSeries1 = {
    .baudCommand = 0xB3,
    .fastSettings = "57600,N,8,1",
    .idFrameByte3 = 0x00,
    .informationPage = {0x00, 0x01},
    .hwVerHighByte = 32,
    .hwVerLowByte = 33,
    .idPage = {0x00, 0x01},
    .idArea = 0x10004,
};

inline constexpr Kq12Series kSeries2 = {
    .baudCommand = 0xB2,
    .fastSettings = "38400,N,8,1",
    .idFrameByte3 = 0x0F,
    .informationPage = {0xC0, 0x0E},
    .hwVerHighByte = 52,
    .hwVerLowByte = 53,
    .idPage = {0xE0, 0x0F},
    .idArea = 0xFE004,
};

// Series 2 for plcSeries 2, series 1 otherwise (the protocol runs only for 1 and 2).
inline const Kq12Series& Kq12SeriesFor(std::uint8_t plcSeries) {
    return plcSeries == 2 ? kSeries2 : kSeries1;
}

}  // namespace kq
