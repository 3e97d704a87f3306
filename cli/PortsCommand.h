#pragma once
// kqdownsys-cli ports: the serial devices present, as the window's settings dialog knows them.

#include <ostream>

namespace kq {
class MessageTexts;
class SerialDeviceEnumerator;
class Settings;
}  // namespace kq

namespace kq::cli {

// Lists the devices on out, as text in the operator's language or as JSON; returns the exit code.
int RunPortsCommand(SerialDeviceEnumerator& devices, const Settings& settings,
                    const MessageTexts& texts, bool json, std::ostream& out);

}  // namespace kq::cli
