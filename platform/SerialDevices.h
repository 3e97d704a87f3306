#pragma once
// The serial devices this machine has now, as the settings dialog offers them: USB adapters,
// USB modems (CDC ACM) and the built-in UARTs. The list comes from an enumerator, udev on the
// real machine and a fixed list in the tests.

#include <string>
#include <string_view>
#include <vector>

namespace kq {

// In the order the list shows them: adapters first, as the ones an operator plugs in.
enum class SerialDeviceKind {
    Usb,   // /dev/ttyUSB*: a USB serial adapter (FTDI, CH340, CP210x, PL2303, ...)
    Acm,   // /dev/ttyACM*: a USB device of the communications class
    Uart,  // /dev/ttyS*: a UART of the machine itself
};

struct SerialDevice {
    std::string path;      // the device node, for example /dev/ttyUSB0
    std::string byIdPath;  // the /dev/serial/by-id/ link to it; empty when there is none
    SerialDeviceKind kind = SerialDeviceKind::Uart;
    // What the device says about itself; each is empty when unknown.
    std::string vendor;     // the maker's name
    std::string model;      // the product's name
    std::string vendorId;   // USB vendor id, four hexadecimal digits as the device gives them
    std::string productId;  // USB product id, the same way
    std::string serial;     // the adapter's serial number
    std::string driver;     // the kernel driver, for example ftdi_sio, cdc_acm or serial

    // The name to keep in the settings file: the by-id link stays the same when the adapter is
    // plugged into another socket or the machine numbers its adapters in another order.
    const std::string& PreferredPath() const { return byIdPath.empty() ? path : byIdPath; }

    bool operator==(const SerialDevice&) const = default;
};

class SerialDeviceEnumerator {
  public:
    virtual ~SerialDeviceEnumerator() = default;
    // The devices present now, sorted as SortSerialDevices does. Reads the machine's state at
    // each call; never fails (a machine without serial devices gives an empty list).
    virtual std::vector<SerialDevice> List() = 0;
};

// A fixed list, for tests and for a face that shows a list it was given.
class FixedSerialDevices final : public SerialDeviceEnumerator {
  public:
    FixedSerialDevices() = default;
    explicit FixedSerialDevices(std::vector<SerialDevice> devices);
    // What the next List() returns (a device unplugged between two looks, say).
    void Set(std::vector<SerialDevice> devices);
    std::vector<SerialDevice> List() override;

  private:
    std::vector<SerialDevice> devices_;
};

// By kind (USB, ACM, UART), then by path with the numbers in the names compared as numbers
// (ttyUSB2 before ttyUSB10); devices that compare equal keep their order.
void SortSerialDevices(std::vector<SerialDevice>& devices);

// Whether a device path names a character device now. A link (a /dev/serial/by-id/ name) is
// followed: it is present when what it points to is. A regular file or a folder is not a
// device, and a path that cannot be looked at counts as absent.
bool SerialDevicePresent(const std::string& path);

// The listed device a path stands for: the one whose node or by-id link the path names, or,
// when the path is a link on this machine, the one it leads to. Null when none does (a device
// that is not plugged in, or a path the list does not hold, such as a pseudo-terminal).
const SerialDevice* FindSerialDevice(const std::vector<SerialDevice>& devices,
                                     std::string_view path);

}  // namespace kq
