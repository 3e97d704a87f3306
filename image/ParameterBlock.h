#pragma once
// The parameter block a system file may carry in its last 45 bytes: the marker
// "DownloadParameter", the PLC series as an 8-byte right-aligned name, and five signed 32-bit
// little-endian values (PLC address, lowest- and highest-version address, file start and end).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kq {

class SystemFile;

inline constexpr std::size_t kParameterBlockSize = 45;
inline constexpr std::string_view kParameterBlockMarker = "DownloadParameter";
inline constexpr std::size_t kSeriesNameSize = 8;

struct ParameterBlock {
    std::uint8_t plcSeries = 0;  // 0 when the block names no series this tool knows
    std::int32_t plcAddress = 0;
    std::int32_t lowVerAddress = 0;
    std::int32_t highVerAddress = 0;
    std::int32_t fileStartAddress = 0;
    std::int32_t fileEndAddress = 0;
};

// The series a block's 8-byte name field stands for: blanks before the name are skipped and
// everything after them is the name, trailing blanks or NULs included. Only the exact names
// KQ1/kq1 (1), KQ2/kq2/KQM/kqm (2) and KQ3/kq3/KQ5/kq5 (3) are known; anything else gives 0.
std::uint8_t SeriesFromBlockName(std::string_view field);

// The block in 45 bytes, or nothing when they do not start with the marker.
std::optional<ParameterBlock> ParseParameterBlock(const std::array<std::uint8_t, 45>& bytes);

// The block at the end of an open system file, or nothing when the file is shorter than a block
// or its last 45 bytes do not start with the marker. A read that falls short is no block either.
std::optional<ParameterBlock> ReadParameterBlock(SystemFile& file);

}  // namespace kq
