#pragma once
// Which device each port number COM1..COM8 stands for on this machine.

#include <string>

namespace kq {

class Settings;

// The device path of COMn: the settings file's [Devices] COMn when it names one (for example
// COM3=/dev/ttyUSB0 or a /dev/serial/by-id/... name), otherwise /dev/ttyS(n-1).
std::string DevicePathForPort(const Settings& settings, int port);

}  // namespace kq
