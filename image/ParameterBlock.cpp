/*
 * Decodes the parameter block at the end of a system file. ReadParameterBlock seeks to length
 * minus 45, reads those bytes and hands them to ParseParameterBlock. ParseParameterBlock checks
 * the marker, maps the 8-byte name through SeriesFromBlockName and decodes the five values. Any
 * failure gives nothing rather than a partial block.
 */
#include "image/ParameterBlock.h"

#include <algorithm>

#include "image/SystemFile.h"

namespace kq {

namespace {

constexpr std::size_t kSeriesNameOffset = kParameterBlockMarker.size();
constexpr std::size_t kValuesOffset = kSeriesNameOffset + kSeriesNameSize;
// 17 marker bytes plus 8 name bytes put the values at 25, and five 4-byte values end exactly at
// 45.
static_assert(kValuesOffset + 5 * 4 == kParameterBlockSize);

// The bytes are assembled in uint32 to keep shifts of the top byte out of signed overflow: 00 00
// 00 80 gives the lowest int32, and FF FF FF 7F gives the highest.
std::int32_t LittleEndianInt32(const std::uint8_t* bytes) {
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::uint8_t SeriesFromBlockName(std::string_view field) {
    const std::size_t first = field.find_first_not_of(' ');
    // An all-blank field gives npos and an empty name, which matches nothing and yields 0.
    const std::string_view name = first == std::string_view::npos ? "" : field.substr(first);
    if (name == "KQ1" || name == "kq1") {
        return 1;
    }
    if (name == "KQ2" || name == "kq2" || name == "kqm" || name == "KQM") {
        return 2;
    }
    if (name == "KQ3" || name == "kq3" || name == "kq5" || name == "KQ5") {
        return 3;
    }
    return 0;
}

std::optional<ParameterBlock> ParseParameterBlock(const std::array<std::uint8_t, 45>& bytes) {
    // The marker is compared byte for byte with the first 17 bytes, with case counted.
    if (!std::equal(kParameterBlockMarker.begin(), kParameterBlockMarker.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; })) {
        return std::nullopt;
    }
    // The name field is taken raw, NULs included, so padding other than leading blanks makes the
    // name unknown.
    const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + kSeriesNameOffset,
                                kSeriesNameSize);
    ParameterBlock block;
    block.plcSeries = SeriesFromBlockName(name);
    const std::uint8_t* values = bytes.data() + kValuesOffset;
    block.plcAddress = LittleEndianInt32(values);
    block.lowVerAddress = LittleEndianInt32(values + 4);
    block.highVerAddress = LittleEndianInt32(values + 8);
    block.fileStartAddress = LittleEndianInt32(values + 12);
    block.fileEndAddress = LittleEndianInt32(values + 16);
    return block;
}

std::optional<ParameterBlock> ReadParameterBlock(SystemFile& file) {
    const std::int64_t length = file.Length();
    // A file of exactly 45 bytes is all block; anything shorter has none.
    if (length < static_cast<std::int64_t>(kParameterBlockSize)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kParameterBlockSize> bytes{};
    // A refused seek or a short read gives nothing instead of parsing a half-filled array.
    if (!file.Seek(length - static_cast<std::int64_t>(kParameterBlockSize)) ||
        file.Read(bytes.data(), bytes.size()) != bytes.size()) {
        return std::nullopt;
    }
    return ParseParameterBlock(bytes);
}

}  // namespace kq
