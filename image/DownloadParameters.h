#pragma once
// The operator's download parameters: one record for the whole run of the program.

#include <array>
#include <cstdint>

namespace kq {

// The names of the PLC series as the operator knows them; position + 1 is the series number.
inline constexpr std::array<const char*, 3> kSeriesNames = {"KQ1", "KQ2/KQM", "KQ3/KQ5"};

struct DownloadParameters {
    std::uint8_t comPort = 0;  // serial port 1..8 (COM1..COM8); 0 until set
    // Entries 1..8 mirror the settings dialog's port buttons COM1..COM8; entry 0 is unused and
    // the ninth (index 9) is never read. Indexed by port number.
    std::array<bool, 10> portSelected{};
    std::uint8_t plcSeries = 0;         // 1 = KQ1, 2 = KQ2/KQM, 3 = KQ3/KQ5, 0 = none
    std::int32_t plcAddress = 0;        // PLC address at which the image is written
    std::int32_t lowVerAddress = 0;     // file offset of the lowest hardware version byte
    std::int32_t highVerAddress = 0;    // file offset of the highest hardware version byte
    std::int32_t fileStartAddress = 0;  // file offset of the first byte sent
    std::int32_t fileEndAddress = 0;    // file offset of the last byte sent (inclusive)
    // 1 = normal download; the series-1/2 protocol treats every other value as the factory
    // download. The menu shows its factory caption only for 0.
    std::int32_t downMode = 0;
    bool paramsFromFile = false;  // the open system file carried its own parameter block
    // Addresses the settings file held no value for, in the order plcAddress, lowVerAddress,
    // highVerAddress, fileStartAddress, fileEndAddress. Their fields show no text, so that no
    // download starts until the operator has entered them; the values above mean nothing then.
    std::array<bool, 5> addressUnset{};
};

}  // namespace kq
