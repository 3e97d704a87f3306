#include "platform/DeviceMap.h"

#include "config/Settings.h"

namespace kq {

std::string DevicePathForPort(const Settings& settings, int port) {
    const std::string key = "COM" + std::to_string(port);
    // The settings reader answers "1" for a missing key; a device path is never "1".
    const std::string named = settings.GetSetting("Devices", key);
    if (named != "1") {
        return named;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace kq
