#pragma once
// The serial devices of this machine as udev sees them: the tty subsystem's ttyUSB*, ttyACM*,
// and those ttyS* that have a UART behind them.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/SerialDevices.h"

namespace kq {

class UdevSerialDevices final : public SerialDeviceEnumerator {
  public:
    // Reads sysfs through libudev at each call; it needs no running udev daemon. A device whose
    // node is missing from /dev (sysfs in a container shows the host's devices) is left out,
    // since it could not be opened.
    std::vector<SerialDevice> List() override;
};

// The kind of a tty by its kernel name; none for the ttys that are not serial devices
// (consoles, virtual terminals, pseudo-terminals) and for names such as ttyS that lack a number.
std::optional<SerialDeviceKind> SerialDeviceKindOfName(std::string_view name);

// What is known about one ttyS port, to decide whether a UART is behind it.
struct UartFacts {
    // The port's UART type (0 is PORT_UNKNOWN): from the tty's sysfs attribute `type`, or from
    // TIOCGSERIAL on the opened device when the attribute cannot be read; none when neither
    // worked (an old kernel, and the device not ours to open).
    std::optional<int> type;
    // The driver of the hardware the port belongs to. The 8250 driver makes a number of
    // placeholder ports at boot, whether or not a UART is there; those belong to its own
    // platform device, driver "serial8250". Ports found on a bus belong to its driver
    // ("serial" for PNP and ACPI, a PCI card's driver, an SoC's UART driver).
    std::string hardwareDriver;
};

// A ttyS port is kept when its UART type is known and not PORT_UNKNOWN. When the type cannot be
// learnt, it is kept when a bus driver other than the 8250 placeholder claimed its hardware:
// firmware or a bus reported a UART there, which the 8250 driver's own guesses do not.
bool HasRealUart(const UartFacts& facts);

// The link in a by-id folder (normally /dev/serial/by-id) that leads to a device node; the first
// by name when several do, empty when none does or the folder does not exist.
std::string ByIdLinkTo(const std::string& deviceNode, const std::filesystem::path& byIdFolder);

}  // namespace kq
