// The list of serial devices: the sort order, the look-ups the settings dialog makes in it, the
// rules that choose what udev reports, and the real udev enumerator on this machine.
#include <gtest/gtest.h>

#include <linux/serial.h>
#include <pty.h>
#include <unistd.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialDevices.h"
#include "platform/UdevSerialDevices.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kq::SerialDevice;
using kq::SerialDeviceKind;

// Only kind, path and by-id path are set; an empty byId leaves the device with no by-id link, as
// the UART and plain-node cases need.
SerialDevice Device(SerialDeviceKind kind, std::string path, std::string byId = "") {
    SerialDevice device;
    device.kind = kind;
    device.path = std::move(path);
    device.byIdPath = std::move(byId);
    return device;
}

// Reduces a list to its paths, so an expectation checks the order alone and not the other fields
// of each device.
std::vector<std::string> Paths(const std::vector<SerialDevice>& devices) {
    std::vector<std::string> paths;
    for (const SerialDevice& device : devices) {
        paths.push_back(device.path);
    }
    return paths;
}

// A pseudo-terminal pair, for a character device that certainly exists.
class Pty {
  public:
    // On success openpty writes the slave's path into name; on failure path_ stays empty, which
    // the presence test asserts against before it uses the path.
    Pty() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
        }
    }
    // Both descriptors are closed only when master_ is not negative, which its initial -1 keeps
    // false unless openpty gave it a descriptor.
    ~Pty() {
        if (master_ >= 0) {
            ::close(master_);
            ::close(slave_);
        }
    }
    // Copying is deleted so that two objects never close the same pair of descriptors.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& path() const { return path_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// The kind ranks first (Usb, then Acm, then Uart), then the number after the name's prefix, so
// ttyS2 comes before ttyS10 although "ttyS10" sorts first as text.
TEST(SerialDeviceList, AdaptersComeFirstThenModemsThenUartsEachInNumberOrder) {
    kq::FixedSerialDevices fixed({
        Device(SerialDeviceKind::Uart, "/dev/ttyS10"),
        Device(SerialDeviceKind::Uart, "/dev/ttyS2"),
        Device(SerialDeviceKind::Acm, "/dev/ttyACM0"),
        Device(SerialDeviceKind::Usb, "/dev/ttyUSB10"),
        Device(SerialDeviceKind::Usb, "/dev/ttyUSB2"),
        Device(SerialDeviceKind::Usb, "/dev/ttyUSB02"),
    });
    // ttyUSB2 and ttyUSB02 are the same number: they keep the order they were given in.
    EXPECT_EQ(Paths(fixed.List()),
              (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB02", "/dev/ttyUSB10",
                                        "/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS10"}));

    // An adapter pulled out between two looks is gone from the next list.
    fixed.Set({Device(SerialDeviceKind::Uart, "/dev/ttyS0")});
    // Set replaces the whole list, so List returns only what the last Set gave.
    EXPECT_EQ(Paths(fixed.List()), std::vector<std::string>{"/dev/ttyS0"});
}

// PreferredPath gives byIdPath when it is not empty and otherwise path, so a UART with no link is
// saved by its node.
TEST(SerialDeviceList, TheSettingsFileKeepsTheByIdNameWhenThereIsOne) {
    EXPECT_EQ(Device(SerialDeviceKind::Usb, "/dev/ttyUSB0", "/dev/serial/by-id/usb-X-if00")
                  .PreferredPath(),
              "/dev/serial/by-id/usb-X-if00");
    EXPECT_EQ(Device(SerialDeviceKind::Uart, "/dev/ttyS0").PreferredPath(), "/dev/ttyS0");
}

// The look-up matches a path against each listed node and by-id name, and otherwise follows links
// to a listed node; the dangling link names a file that was never made, so it resolves to nothing.
TEST(SerialDeviceList, APathFindsTheListedDeviceByItsNodeItsByIdLinkOrAnyLinkToIt) {
    kqtest::TempFolder folder;
    // A stand-in node, and links to it as the machine would have them.
    const fs::path node = folder.write("ttyUSB7", "");
    fs::create_symlink(node, folder.path() / "by-path-link");
    fs::create_symlink(folder.path() / "nothing", folder.path() / "dangling");

    // /dev/ttyUSB0 need not exist on this machine: the first case finds it by its path as given,
    // while index 1 holds a real file so a link in the temp folder can lead to it.
    const std::vector<SerialDevice> devices = {
        Device(SerialDeviceKind::Usb, "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"),
        Device(SerialDeviceKind::Usb, node.string()),
        Device(SerialDeviceKind::Uart, "/dev/ttyS0"),
    };
    const struct {
        const char* name;
        std::string path;
        std::optional<std::size_t> found;  // index into devices
    } cases[] = {
        {"the node", "/dev/ttyUSB0", 0},
        {"the by-id link", "/dev/serial/by-id/usb-FTDI_A1-if00-port0", 0},
        {"a UART", "/dev/ttyS0", 2},
        {"a link of its own to a listed node", (folder.path() / "by-path-link").string(), 1},
        {"an adapter not plugged in", "/dev/ttyUSB1", std::nullopt},
        {"a by-id name the list does not hold", "/dev/serial/by-id/usb-FTDI_B2-if00-port0",
         std::nullopt},
        {"a link that leads nowhere", (folder.path() / "dangling").string(), std::nullopt},
        {"no path", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pointers are compared, so the look-up must return the element inside the vector passed
        // in, not a copy of it.
        const SerialDevice* found = kq::FindSerialDevice(devices, c.path);
        if (c.found) {
            EXPECT_EQ(found, &devices[*c.found]);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST(SerialDeviceList, ADeviceIsPresentWhenItsPathLeadsToACharacterDevice) {
    const Pty pty;
    ASSERT_FALSE(pty.path().empty());
    kqtest::TempFolder folder;
    // One link leads to the pseudo-terminal and the other to a name never created, as a by-id link
    // does after its adapter is pulled out.
    fs::create_symlink(pty.path(), folder.path() / "by-id-link");
    fs::create_symlink(folder.path() / "unplugged", folder.path() / "stale-link");
    const fs::path file = folder.write("regular", "not a device");

    const struct {
        const char* name;
        std::string path;
        bool present;
    } cases[] = {
        {"a pseudo-terminal", pty.path(), true},
        {"a link to it", (folder.path() / "by-id-link").string(), true},
        {"a link left behind by a device that went", (folder.path() / "stale-link").string(),
         false},
        {"a regular file", file.string(), false},
        {"a folder", folder.path().string(), false},
        {"a missing node", "/dev/ttyKQ-missing", false},
        {"no path", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Present means the path, after any links, is a character device; a regular file, a
        // folder, a missing node and the empty path all give false.
        EXPECT_EQ(kq::SerialDevicePresent(c.path), c.present);
    }
}

// The kind comes from the node's name alone: ttyUSB, ttyACM or ttyS followed by digits and nothing
// else, so ttySAC0 fails on the letters after ttyS and ttyUSB0x on the letter after the digits.
TEST(UdevSerialDeviceRules, OnlyUsbAdaptersModemsAndNumberedUartsAreSerialDevices) {
    const struct {
        const char* name;
        std::optional<SerialDeviceKind> kind;
    } cases[] = {
        {"ttyUSB0", SerialDeviceKind::Usb},
        {"ttyUSB12", SerialDeviceKind::Usb},
        {"ttyACM3", SerialDeviceKind::Acm},
        {"ttyS0", SerialDeviceKind::Uart},
        {"ttyS31", SerialDeviceKind::Uart},
        {"ttyS", std::nullopt},     // no number
        {"ttyUSB", std::nullopt},   // no number
        {"ttySAC0", std::nullopt},  // another driver's UART
        {"ttyAMA0", std::nullopt},
        {"tty0", std::nullopt},  // virtual terminals and the console
        {"tty", std::nullopt},
        {"console", std::nullopt},
        {"ptmx", std::nullopt},
        {"ttyUSB0x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kq::SerialDeviceKindOfName(c.name), c.kind);
    }
}

// By these cases a known type decides on its own (real unless PORT_UNKNOWN); with no type, the
// port is real only when the claiming driver's name is neither empty nor serial8250.
TEST(UdevSerialDeviceRules, AUartIsRealWhenItsTypeIsKnownOrABusFoundItsHardware) {
    constexpr int k16550A = PORT_16550A;
    const struct {
        const char* name;
        kq::UartFacts facts;
        bool real;
    } cases[] = {
        {"a 16550A found by the firmware", {k16550A, "serial"}, true},
        {"a 16550A the 8250 driver probed itself", {k16550A, "serial8250"}, true},
        {"a placeholder with no UART", {PORT_UNKNOWN, "serial8250"}, false},
        // The type, when known, outweighs who claimed the hardware.
        {"a firmware port whose UART did not answer", {PORT_UNKNOWN, "serial"}, false},
        {"type unknown, on a PNP or ACPI port", {std::nullopt, "serial"}, true},
        {"type unknown, on a PCI card", {std::nullopt, "exar_serial"}, true},
        {"type unknown, a placeholder", {std::nullopt, "serial8250"}, false},
        {"nothing known", {std::nullopt, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kq::HasRealUart(c.facts), c.real);
    }
}

// Of the links in the folder that lead to the node, the first by name wins, so usb-Maker_A beats
// usb-Maker_B though it was made later; a regular file is skipped and a missing folder gives an
// empty string.
TEST(UdevSerialDeviceRules, TheByIdLinkIsTheOneLeadingToTheNodeFirstByName) {
    kqtest::TempFolder folder;
    const fs::path byId = folder.path() / "by-id";
    fs::create_directory(byId);
    const fs::path node = folder.write("ttyUSB0", "");
    const fs::path other = folder.write("ttyUSB1", "");
    fs::create_symlink(other, byId / "usb-Aaa_other-if00-port0");
    fs::create_symlink(node, byId / "usb-Maker_B-if00-port0");
    fs::create_symlink(node, byId / "usb-Maker_A-if00-port0");
    // A link relative to its folder, as udev makes them.
    fs::create_symlink("../ttyUSB1", byId / "usb-Zzz_relative-if00-port0");
    folder.write("by-id/not-a-link", "");

    EXPECT_EQ(kq::ByIdLinkTo(node.string(), byId), (byId / "usb-Maker_A-if00-port0").string());
    EXPECT_EQ(kq::ByIdLinkTo((folder.path() / "ttyUSB2").string(), byId), "");
    EXPECT_EQ(kq::ByIdLinkTo(node.string(), folder.path() / "no-such-folder"), "");
    // With the absolute link gone, ttyUSB1 is reached only through "../ttyUSB1", which must be
    // resolved from the by-id folder, not from the working directory.
    fs::remove(byId / "usb-Aaa_other-if00-port0");
    EXPECT_EQ(kq::ByIdLinkTo(other.string(), byId),
              (byId / "usb-Zzz_relative-if00-port0").string());
}

// Whatever this machine has, possibly nothing: the list holds only devices that exist, each
// of the kind its name says, in the list's order, with by-id links that lead to them.
TEST(UdevSerialDevices, ListsTheSerialDevicesThisMachineHas) {
    // Queries the machine's real udev, so the list may be empty; the printed lines show what was
    // found when the test is run by hand.
    kq::UdevSerialDevices udev;
    const std::vector<SerialDevice> devices = udev.List();
    // Sorting a copy must change nothing, which proves List already returns the list's order.
    std::vector<SerialDevice> sorted = devices;
    kq::SortSerialDevices(sorted);
    EXPECT_EQ(devices, sorted);
    for (const SerialDevice& device : devices) {
        SCOPED_TRACE(device.path);
        std::cout << "  found " << device.path << " " << device.byIdPath << " driver "
                  << device.driver << " " << device.vendor << " " << device.model << "\n";
        EXPECT_TRUE(kq::SerialDevicePresent(device.path));
        EXPECT_EQ(kq::SerialDeviceKindOfName(fs::path(device.path).filename().string()),
                  device.kind);
        if (!device.byIdPath.empty()) {
            // canonical follows every link, so this holds only when device.path is itself the
            // final node path.
            EXPECT_EQ(fs::canonical(device.byIdPath), fs::path(device.path));
        }
        // Saving PreferredPath and looking it up again must give back this very device, the round
        // trip the settings file relies on.
        EXPECT_EQ(kq::FindSerialDevice(devices, device.PreferredPath()), &device);
    }
}

}  // namespace
