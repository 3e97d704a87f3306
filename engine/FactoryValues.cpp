/*
 * Reads the factory ID code and hardware-version bytes from the settings, each through
 * ParseHexByteSetting, and returns the first key that fails as a BadSetting naming its section and
 * key.
 */
#include "engine/FactoryValues.h"

#include <string>

#include "config/NumberText.h"
#include "config/Settings.h"

namespace kq {

std::variant<FactoryValues, BadSetting> ReadFactoryValues(const Settings& settings) {
    FactoryValues values;
    for (std::size_t i = 0; i < values.id.size(); ++i) {
        // Keys are numbered from one: index 0 reads ID1.
        const std::string key = "ID" + std::to_string(i + 1);
        const auto byte = ParseHexByteSetting(settings.GetSetting("ID", key));
        if (!byte) {
            return BadSetting{"[ID] " + key};
        }
        values.id[i] = *byte;
    }
    const auto hi = ParseHexByteSetting(settings.GetSetting("HardwareVerNo", "Hi"));
    if (!hi) {
        return BadSetting{"[HardwareVerNo] Hi"};
    }
    const auto lo = ParseHexByteSetting(settings.GetSetting("HardwareVerNo", "Lo"));
    if (!lo) {
        return BadSetting{"[HardwareVerNo] Lo"};
    }
    values.hardwareHi = *hi;
    values.hardwareLo = *lo;
    return values;
}

}  // namespace kq
