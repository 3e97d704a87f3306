#pragma once
// The values a factory download (any download mode but 1) of a series-1/2 PLC takes from the
// settings file instead of from the PLC: the ID code it presents, [ID] ID1..ID7, and the
// hardware-version bytes it writes, [HardwareVerNo] Hi and Lo. Each is a hexadecimal byte; a
// missing key reads as 01h.

#include <cstdint>
#include <variant>

#include "engine/BootConfig.h"

namespace kq {

struct FactoryValues {
    IdCode id{};
    std::uint8_t hardwareHi = 1;
    std::uint8_t hardwareLo = 1;
};

// The values, or the first key whose value is not a hexadecimal byte. Read before anything is
// sent, so that a bad value never stops a download after the PLC has been erased.
std::variant<FactoryValues, BadSetting> ReadFactoryValues(const Settings& settings);

}  // namespace kq
