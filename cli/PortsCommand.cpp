/*
 * Lists the serial devices an enumerator reports, each with the COM ports the settings file maps
 * to it. The output is a JSON array of objects or indented text blocks whose labels come from the
 * message texts. Both forms walk the same device list and take the COM column from MappedPorts.
 * Empty fields become JSON null in the JSON form and the "unknown" text in the text form.
 */
#include "cli/PortsCommand.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli/ProgressLine.h"
#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "platform/DeviceMap.h"
#include "platform/SerialDevices.h"

namespace kq::cli {

namespace {

// COM1 to COM8 are the ports checked against each device.
constexpr int kLastPort = 8;

// The ports COM1..COM8 the settings file maps to the device (by its node or its by-id name).
std::vector<std::string> MappedPorts(const SerialDevice& device, const Settings& settings) {
    std::vector<std::string> ports;
    for (int port = 1; port <= kLastPort; ++port) {
        const std::string path = DevicePathForPort(settings, port);
        // FindSerialDevice searches a list, so the one device is wrapped in a list of one; a
        // non-null result counts this port as mapped to it.
        const std::vector<SerialDevice> one = {device};
        if (FindSerialDevice(one, path) != nullptr) {
            ports.push_back("COM" + std::to_string(port));
        }
    }
    return ports;
}

// Uart leaves the switch and reaches the shared return, which also catches any value outside the
// listed kinds.
const char* KindName(SerialDeviceKind kind) {
    switch (kind) {
        case SerialDeviceKind::Usb:
            return "usb";
        case SerialDeviceKind::Acm:
            return "acm";
        case SerialDeviceKind::Uart:
            break;
    }
    return "uart";
}

nlohmann::ordered_json TextOrNull(const std::string& text) {
    // Empty strings become JSON null rather than "".
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

int RunPortsCommand(SerialDeviceEnumerator& enumerator, const Settings& settings,
                    const MessageTexts& texts, bool json, std::ostream& out) {
    const std::vector<SerialDevice> devices = enumerator.List();
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SerialDevice& d : devices) {
            list.push_back({{"device", d.path},
                            {"stableName", TextOrNull(d.byIdPath)},
                            {"kind", KindName(d.kind)},
                            {"vendor", TextOrNull(d.vendor)},
                            {"model", TextOrNull(d.model)},
                            {"vendorId", TextOrNull(d.vendorId)},
                            {"productId", TextOrNull(d.productId)},
                            {"serialNumber", TextOrNull(d.serial)},
                            {"driver", TextOrNull(d.driver)},
                            {"comPorts", MappedPorts(d, settings)}});
        }
        // Two-space indent; ensure_ascii false keeps UTF-8 names as they are, and the replace
        // handler substitutes invalid UTF-8 instead of throwing.
        out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return 0;
    }
    // Only the text form prints a "none" message; the JSON form prints an empty array instead.
    if (devices.empty()) {
        out << texts.Cli("PortsNone") << '\n';
        return 0;
    }
    const std::string& unknown = texts.Cli("PortsUnknown");
    const auto orUnknown = [&unknown](const std::string& text) {
        return text.empty() ? unknown : text;
    };
    for (const SerialDevice& d : devices) {
        std::string mapped;
        for (const std::string& port : MappedPorts(d, settings)) {
            // Joined as, for example, "COM1, COM3"; no mapping shows the "not mapped" text.
            mapped += (mapped.empty() ? "" : ", ") + port;
        }
        const std::vector<std::pair<std::string, std::string>> rows = {
            {texts.Cli("PortsStableName"), orUnknown(d.byIdPath)},
            {texts.Cli("PortsMaker"), orUnknown(d.vendor)},
            {texts.Cli("PortsModel"), orUnknown(d.model)},
            {texts.Cli("PortsSerialNumber"), orUnknown(d.serial)},
            {texts.Cli("PortsDriver"), orUnknown(d.driver)},
            {texts.Cli("PortsComPort"), mapped.empty() ? texts.Cli("PortsNotMapped") : mapped},
        };
        // Labels are padded by display width, not byte count, so translated labels in wide scripts
        // line up; values start two columns after the widest label.
        int labelWidth = 0;
        for (const auto& row : rows) {
            labelWidth = std::max(labelWidth, DisplayWidth(row.first));
        }
        out << d.path << '\n';
        for (const auto& [label, value] : rows) {
            // With labels of width 6 and 11, the shorter gets 11 - 6 + 2 = 7 spaces and the longer
            // 2.
            out << "  " << label << std::string(labelWidth - DisplayWidth(label) + 2, ' ') << value
                << '\n';
        }
    }
    return 0;
}

}  // namespace kq::cli
