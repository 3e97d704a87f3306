#pragma once
// The ports an operator names on the command line: COM1 to COM8, mapped to their devices as the
// window maps them (the settings file's [Devices] section, else /dev/ttyS(n-1)), or a device
// path such as /dev/ttyUSB0 or a /dev/serial/by-id/ name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kq {
class Settings;
}

namespace kq::cli {

struct PortChoice {
    std::string name;        // as the operator gave it
    std::string devicePath;  // the device opened
    // The port number the download runs with: n for COMn; for a device path the COMn the
    // settings file maps to it, else 1. The log's "COMn" lines show it.
    int comPort = 1;
    // A short name for log prefixes and file names: COM3, ttyUSB0, pts/4, or the file name of a
    // /dev/serial/ link.
    std::string label;
};

// The port a name stands for; nothing when it is neither COM1..COM8 (any letter case) nor an
// absolute path.
std::optional<PortChoice> ResolvePort(std::string_view name, const Settings& settings);

// The label made safe for a file name ('/' becomes '-').
std::string FileNameLabel(const std::string& label);

// The index of the first port whose device is the same as an earlier one's (the same path, or
// two names of one device); nothing when all differ.
std::optional<std::size_t> RepeatedPort(const std::vector<PortChoice>& ports);

}  // namespace kq::cli
