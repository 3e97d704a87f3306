/*
 * Turns a port name from the command line into a PortChoice. The name is either COMn, whose device
 * comes from the settings mapping, or an absolute device path, which is matched back to a COMn.
 * Devices are compared by their link-resolved paths, and RepeatedPort uses the same comparison to
 * catch one device given under two names.
 */
#include "cli/PortNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/DeviceMap.h"

namespace kq::cli {

namespace {

// The highest COM number; the name check in ResolvePort compares a single digit against it, so it
// must stay below 10.
constexpr int kLastPort = 8;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string LabelOf(const std::string& path) {
    const std::string_view p = path;
    // A /dev/serial/ link keeps only its last component, so /dev/serial/by-id/x gives x.
    if (StartsWith(p, "/dev/serial/")) {
        return std::filesystem::path(path).filename().string();
    }
    if (StartsWith(p, "/dev/")) {
        // Other /dev paths keep their subfolder: /dev/pts/4 gives pts/4, which FileNameLabel turns
        // into pts-4.
        return path.substr(5);
    }
    return std::filesystem::path(path).filename().string();
}

// The same device, however it is named: links followed where they lead.
std::string DeviceIdentity(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    // A path that cannot be resolved is compared exactly as written.
    return error ? path : canonical.string();
}

}  // namespace

std::optional<PortChoice> ResolvePort(std::string_view name, const Settings& settings) {
    // Exactly four characters, "COM" in any letter case, then a digit from 1 to 8: com3 gives port
    // 3 and the label COM3. COM9 and COM10 fail here and, since they do not start with '/',
    // resolve to nothing.
    if (name.size() == 4 &&
        std::equal(
            name.begin(), name.begin() + 3, "COM",
            [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }) &&
        name[3] >= '1' && name[3] <= '0' + kLastPort) {
        const int port = name[3] - '0';
        return PortChoice{std::string(name), DevicePathForPort(settings, port), port,
                          "COM" + std::to_string(port)};
    }
    if (name.empty() || name.front() != '/') {
        return std::nullopt;
    }
    // comPort stays 1 unless a COMn's mapped device resolves to the same identity; the first such
    // n wins.
    PortChoice choice{std::string(name), std::string(name), 1, LabelOf(std::string(name))};
    const std::string identity = DeviceIdentity(choice.devicePath);
    for (int port = 1; port <= kLastPort; ++port) {
        if (DeviceIdentity(DevicePathForPort(settings, port)) == identity) {
            choice.comPort = port;
            break;
        }
    }
    return choice;
}

std::string FileNameLabel(const std::string& label) {
    std::string safe = label;
    std::replace(safe.begin(), safe.end(), '/', '-');
    return safe;
}

// Each path is resolved once; each port is checked against all earlier ones, and the index of the
// later port of the pair is returned.
std::optional<std::size_t> RepeatedPort(const std::vector<PortChoice>& ports) {
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string identity = DeviceIdentity(ports[i].devicePath);
        if (std::find(seen.begin(), seen.end(), identity) != seen.end()) {
            return i;
        }
        seen.push_back(identity);
    }
    return std::nullopt;
}

}  // namespace kq::cli
