#include "platform/UdevSerialDevices.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <memory>
#include <system_error>

namespace kq {

namespace {

constexpr const char* kByIdFolder = "/dev/serial/by-id";

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

// The first of the values that is known.
std::string FirstKnown(std::initializer_list<const char*> values) {
    for (const char* value : values) {
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::optional<int> ParseNumber(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view(text);
    int value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end == view.data()) {
        return std::nullopt;
    }
    return value;
}

// The driver of the nearest device above the tty that has one. Since Linux 6.5 the serial core
// puts its own port and controller devices ("serial-base" bus) between a UART's tty and its
// hardware; their drivers say nothing about the hardware and are passed over.
std::string HardwareDriver(udev_device* tty) {
    for (udev_device* d = udev_device_get_parent(tty); d != nullptr;
         d = udev_device_get_parent(d)) {
        const std::string subsystem = Text(udev_device_get_subsystem(d));
        const char* driver = udev_device_get_driver(d);
        if (subsystem != "serial-base" && driver != nullptr && *driver != '\0') {
            return driver;
        }
    }
    return {};
}

// The UART type of a ttyS port. The sysfs attribute needs no open: opening a serial device
// raises its modem lines, which a listing must not do to whatever is connected, and it works
// without membership of the dialout group. TIOCGSERIAL on a non-blocking open is the fallback.
std::optional<int> UartType(udev_device* tty, const char* node) {
    if (const std::optional<int> type = ParseNumber(udev_device_get_sysattr_value(tty, "type"))) {
        return type;
    }
    const int fd = ::open(node, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    serial_struct info{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
    ::close(fd);
    return known ? std::optional<int>(info.type) : std::nullopt;
}

// Maker, model, ids and serial number of the USB device a tty belongs to. The device's own
// strings come from sysfs; udev's hardware database names makers and models that give none.
void DescribeUsbDevice(udev_device* tty, SerialDevice& device) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    const auto attribute = [usb](const char* name) {
        return usb != nullptr ? udev_device_get_sysattr_value(usb, name) : nullptr;
    };
    const auto property = [tty](const char* name) {
        return udev_device_get_property_value(tty, name);
    };
    device.vendor = FirstKnown({attribute("manufacturer"), property("ID_VENDOR_FROM_DATABASE")});
    device.model = FirstKnown({attribute("product"), property("ID_MODEL_FROM_DATABASE")});
    device.vendorId = FirstKnown({attribute("idVendor"), property("ID_VENDOR_ID")});
    device.productId = FirstKnown({attribute("idProduct"), property("ID_MODEL_ID")});
    device.serial = FirstKnown({attribute("serial"), property("ID_SERIAL_SHORT")});
}

}  // namespace

std::optional<SerialDeviceKind> SerialDeviceKindOfName(std::string_view name) {
    static constexpr std::pair<std::string_view, SerialDeviceKind> kPrefixes[] = {
        {"ttyUSB", SerialDeviceKind::Usb},
        {"ttyACM", SerialDeviceKind::Acm},
        {"ttyS", SerialDeviceKind::Uart},
    };
    for (const auto& [prefix, kind] : kPrefixes) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            std::all_of(name.begin() + prefix.size(), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            return kind;
        }
    }
    return std::nullopt;
}

bool HasRealUart(const UartFacts& facts) {
    if (facts.type) {
        return *facts.type != PORT_UNKNOWN;
    }
    return !facts.hardwareDriver.empty() && facts.hardwareDriver != "serial8250";
}

std::string ByIdLinkTo(const std::string& deviceNode, const std::filesystem::path& byIdFolder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::canonical(deviceNode, error);
    if (error) {
        return {};
    }
    std::string found;
    for (const fs::directory_entry& entry : fs::directory_iterator(byIdFolder, error)) {
        std::error_code entryError;
        if (!entry.is_symlink(entryError) || fs::canonical(entry.path(), entryError) != target ||
            entryError) {
            continue;
        }
        const std::string link = entry.path().string();
        if (found.empty() || link < found) {
            found = link;
        }
    }
    return found;
}

std::vector<SerialDevice> UdevSerialDevices::List() {
    std::vector<SerialDevice> devices;
    const UdevPtr<udev> context(udev_new());
    if (!context) {
        return devices;
    }
    const UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return devices;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const UdevPtr<udev_device> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!tty) {
            continue;
        }
        const std::optional<SerialDeviceKind> kind =
            SerialDeviceKindOfName(Text(udev_device_get_sysname(tty.get())));
        const char* node = udev_device_get_devnode(tty.get());
        if (!kind || node == nullptr || !SerialDevicePresent(node)) {
            continue;
        }
        SerialDevice device;
        device.path = node;
        device.kind = *kind;
        device.driver = HardwareDriver(tty.get());
        if (*kind == SerialDeviceKind::Uart) {
            if (!HasRealUart({UartType(tty.get(), node), device.driver})) {
                continue;
            }
        } else {
            DescribeUsbDevice(tty.get(), device);
        }
        device.byIdPath = ByIdLinkTo(device.path, kByIdFolder);
        devices.push_back(std::move(device));
    }
    SortSerialDevices(devices);
    return devices;
}

}  // namespace kq
