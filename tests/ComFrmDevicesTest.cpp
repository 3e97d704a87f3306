// The settings dialog's device list: the serial devices the machine has, offered for the chosen
// port, the device that port stands for and whether it is there, and the choice saved as the
// port's [Devices] line by OK only; and the two transfer options of [Link].
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UdevSerialDevices.h"
#include "support/AppHarness.h"
#include "support/SystemFiles.h"

namespace {

using kq::ComFrmEvents;
using kq::LinkOption;
using kq::SerialDevice;
using kq::SerialDeviceKind;

// An adapter that reports its vendor, model and serial and has a stable by-id link.
SerialDevice Ftdi() {
    SerialDevice d;
    d.path = "/dev/ttyUSB0";
    d.byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZQ-if00-port0";
    d.kind = SerialDeviceKind::Usb;
    d.vendor = "FTDI";
    d.model = "FT232R USB UART";
    d.serial = "A10KXYZQ";
    return d;
}

// Only a node and a kind, so the dialog can name it only by its kind.
SerialDevice Ch340() {
    SerialDevice d;
    d.path = "/dev/ttyUSB1";
    d.kind = SerialDeviceKind::Usb;  // says nothing of itself, has no by-id link
    return d;
}

// A built-in serial port at /dev/ttySn.
SerialDevice Uart(int n) {
    SerialDevice d;
    d.path = "/dev/ttyS" + std::to_string(n);
    d.kind = SerialDeviceKind::Uart;
    return d;
}

// The separator placed between an entry's description and its device node.
const std::string kDash = " \xE2\x80\x93 ";

class DeviceList : public ::testing::Test, public kqtest::AppHarness {
  protected:
    // The fixed list is installed before Start, so the dialog reads it from its first showing.
    DeviceList() { platform.serialDevices = &devices; }

    // The settings dialog is used only after a file has been opened.
    void StartWithPlainFile() {
        Start();
        OpenNewFile("plain.sys", kqtest::ImageBytes(0x400));
    }
    const kq::PortDeviceChoice& Shown() { return view.comFrm->deviceChoice; }
    // A fresh Settings on every call, so it reads what is now on disk; "(none)" stands for a key
    // that is absent.
    std::string Setting(const char* section, const char* key) {
        return kq::Settings(folder.path()).FindSetting(section, key).value_or("(none)");
    }

    // Given in the order FTDI, UART, CH340; the dialog lists the adapters first, so CH340 moves
    // ahead of the UART.
    kq::FixedSerialDevices devices{{Ftdi(), Uart(0), Ch340()}};
};

TEST_F(DeviceList, OffersTheMachinesDevicesForTheChosenPortWithTheOneItStandsForSelected) {
    // Port=1 picks COM1, whose default device /dev/ttyS0 sits at index 2 once the adapters have
    // been listed first. Command1 is Cancel, so nothing is saved.
    WriteSettings("[COM]\r\nPort=1\r\n");
    StartWithPlainFile();
    kq::PortDeviceChoice shown;
    UseSettingsDialog([&](ComFrmEvents& d) {
        shown = Shown();
        d.Command1_Click();
    });
    EXPECT_TRUE(shown.enabled);
    EXPECT_EQ(shown.caption, "DeviceForPort");
    // Adapters first, each by what it says of itself, or by its kind.
    EXPECT_EQ(shown.entries,
              (std::vector<std::string>{"FTDI FT232R USB UART (A10KXYZQ)" + kDash + "/dev/ttyUSB0",
                                        "DeviceUsbAdapter" + kDash + "/dev/ttyUSB1",
                                        "DeviceUart" + kDash + "/dev/ttyS0"}));
    EXPECT_EQ(shown.selected, 2);  // COM1 is /dev/ttyS0 until the settings file says otherwise
    EXPECT_TRUE(shown.present);
    EXPECT_EQ(shown.state, "DevicePresent");
}

TEST_F(DeviceList, WithNoPortChosenAsksForOneAndAPortClickShowsItsDevice) {
    // No Port line, so no port is chosen at first. optCOM_Click(1) chooses COM2, whose mapped
    // by-id link is not among the three devices. It is appended as a fourth entry, index 3, and
    // selected.
    WriteSettings("[Devices]\r\nCOM2=/dev/serial/by-id/usb-gone-if00-port0\r\n");
    StartWithPlainFile();
    std::vector<kq::PortDeviceChoice> shown;
    UseSettingsDialog([&](ComFrmEvents& d) {
        shown.push_back(Shown());
        d.optCOM_Click(1);
        shown.push_back(Shown());
        d.Command1_Click();
    });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[0].enabled);
    EXPECT_EQ(shown[0].caption, "DeviceNoPort");
    EXPECT_TRUE(shown[0].entries.empty());
    // COM2 stands for an adapter that is not there: kept in sight, marked absent.
    EXPECT_TRUE(shown[1].enabled);
    EXPECT_EQ(shown[1].entries.size(), 4u);
    EXPECT_EQ(shown[1].entries.back(), "DeviceAbsentEntry");
    EXPECT_EQ(shown[1].selected, 3);
    EXPECT_FALSE(shown[1].present);
    EXPECT_EQ(shown[1].state, "DeviceAbsent");
}

TEST_F(DeviceList, OkMapsTheChosenPortToTheChosenDeviceByItsStableName) {
    // Port=3 picks COM3. The first OK fails the address checks, and the [Devices] line is not
    // written, so a refused OK saves no device. Once the fields are valid and a series is chosen,
    // OK closes the dialog and stores the FTDI adapter's by-id path for COM3.
    WriteSettings("[COM]\r\nPort=3\r\n");
    StartWithPlainFile();
    UseSettingsDialog([&](ComFrmEvents& d) {
        d.PortDeviceSelect(0);
        EXPECT_EQ(Shown().selected, 0);
        EXPECT_TRUE(Shown().present);
        d.Command2_Click();  // refused: the addresses are not filled in yet; nothing written
        EXPECT_EQ(Setting("Devices", "COM3"), "(none)");
        d.TextChanged(kq::ComFrmField::PlcAddressText, "10000");
        d.TextChanged(kq::ComFrmField::LowVerText, "10");
        d.TextChanged(kq::ComFrmField::HighVerText, "11");
        d.TextChanged(kq::ComFrmField::FileStartText, "0");
        d.TextChanged(kq::ComFrmField::FileEndText, "FF");
        d.PlcSerialComboSelect(2);
        d.Command2_Click();
    });
    EXPECT_FALSE(frm().comFrm()->Visible());
    EXPECT_EQ(Setting("Devices", "COM3"), Ftdi().byIdPath);
    // PortDevices is indexed from COM1, so index 2 is COM3.
    EXPECT_EQ(frm().comFrm()->PortDevices()[2], Ftdi().byIdPath);

    // A device without a stable name is kept by its node; one chosen for another port is saved
    // for that port as well.
    UseSettingsDialog([&](ComFrmEvents& d) {
        EXPECT_EQ(Shown().selected, 0);  // found again by its by-id name
        // CH340 has no by-id link, so COM3 is saved with its node. Switching to COM5
        // (optCOM_Click(4)) and choosing the UART saves a second line, both in one OK.
        d.PortDeviceSelect(1);
        d.optCOM_Click(4);
        d.PortDeviceSelect(2);
        d.Command2_Click();
    });
    EXPECT_EQ(Setting("Devices", "COM3"), "/dev/ttyUSB1");
    EXPECT_EQ(Setting("Devices", "COM5"), "/dev/ttyS0");
}

TEST_F(DeviceList, CancelAndTheCloseControlMapNothingAndTheSamePortsDeviceWritesNothing) {
    // Cancel and Form_Unload leave the settings text byte for byte as it was. The choice made
    // before them is gone at the next showing, which shows COM1's device at index 2 again.
    WriteSettings("[COM]\r\nPort=1\r\n");
    StartWithPlainFile();
    const std::string before = SettingsText();
    UseSettingsDialog([&](ComFrmEvents& d) {
        d.PortDeviceSelect(0);
        d.Command1_Click();
    });
    EXPECT_EQ(SettingsText(), before);
    UseSettingsDialog([&](ComFrmEvents& d) {
        EXPECT_EQ(Shown().selected, 2);  // the choice went with the Cancel
        d.PortDeviceSelect(0);
        d.Form_Unload();
    });
    EXPECT_EQ(SettingsText(), before);

    // Choosing the device COM1 already stands for, OK: no [Devices] line.
    UseSettingsDialog([&](ComFrmEvents& d) {
        // Choosing /dev/ttyS0, the device COM1 has by default, is accepted with no message, and it
        // adds no [Devices] line.
        d.PortDeviceSelect(2);
        d.TextChanged(kq::ComFrmField::PlcAddressText, "10000");
        d.TextChanged(kq::ComFrmField::LowVerText, "10");
        d.TextChanged(kq::ComFrmField::HighVerText, "11");
        d.TextChanged(kq::ComFrmField::FileStartText, "0");
        d.TextChanged(kq::ComFrmField::FileEndText, "FF");
        d.PlcSerialComboSelect(2);
        d.Command2_Click();
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Setting("Devices", "COM1"), "(none)");
}

TEST_F(DeviceList, IsReadAtEachShowingAndADeviceThatWentStaysInSightAsAbsent) {
    // COM2 is mapped to the FTDI adapter's by-id link. devices.Set changes the machine's list
    // between showings, which shows that the list is read again at each showing.
    WriteSettings("[COM]\r\nPort=2\r\n[Devices]\r\nCOM2=" + Ftdi().byIdPath + "\r\n");
    StartWithPlainFile();
    devices.Set({Uart(0)});  // the adapter is not plugged in
    kq::PortDeviceChoice unplugged;
    UseSettingsDialog([&](ComFrmEvents& d) {
        unplugged = Shown();
        d.Command1_Click();
    });
    // Unplugged: only the UART is listed, and the mapped adapter is appended as an absent entry at
    // index 1 and selected.
    EXPECT_EQ(unplugged.entries,
              (std::vector<std::string>{"DeviceUart" + kDash + "/dev/ttyS0", "DeviceAbsentEntry"}));
    EXPECT_EQ(unplugged.selected, 1);
    EXPECT_FALSE(unplugged.present);

    devices.Set({Uart(0), Ftdi()});  // plugged in
    kq::PortDeviceChoice plugged;
    UseSettingsDialog([&](ComFrmEvents& d) {
        plugged = Shown();
        d.Command1_Click();
    });
    // Plugged in: two entries with the adapter first, even though it was given after the UART. The
    // absent entry is gone, and ListedDevices counts only devices that are there.
    EXPECT_EQ(plugged.entries.size(), 2u);
    EXPECT_EQ(plugged.selected, 0);
    EXPECT_TRUE(plugged.present);
    EXPECT_EQ(frm().comFrm()->ListedDevices().size(), 2u);
}

// Runs against this machine's real udev, so only the relations are checked: the dialog lists
// exactly what udev lists, each node reported is present, COM1's own device adds at most one more
// entry, and some entry is selected.
TEST(DeviceListOfThisMachine, IsWhatUdevFindsEachOfItThere) {
    kqtest::AppHarness h;
    kq::UdevSerialDevices udev;
    h.platform.serialDevices = &udev;
    h.WriteSettings("[COM]\r\nPort=1\r\n");
    h.Start();
    h.OpenNewFile("plain.sys", kqtest::ImageBytes(0x400));
    h.UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
    const std::vector<SerialDevice> listed = h.frm().comFrm()->ListedDevices();
    EXPECT_EQ(listed, udev.List());
    for (const SerialDevice& device : listed) {
        EXPECT_TRUE(kq::SerialDevicePresent(device.path)) << device.path;
    }
    // COM1's own device is among the entries, listed or not.
    const kq::PortDeviceChoice& shown = h.view.comFrm->deviceChoice;
    EXPECT_GE(shown.entries.size(), listed.size());
    EXPECT_LE(shown.entries.size(), listed.size() + 1);
    EXPECT_GE(shown.selected, 0);
}

class LinkOptions : public ::testing::Test, public kqtest::AppHarness {
  protected:
    void StartWithPlainFile() {
        Start();
        OpenNewFile("plain.sys", kqtest::ImageBytes(0x400));
    }
    std::string Setting(const char* key) {
        return kq::Settings(folder.path()).FindSetting("Link", key).value_or("(none)");
    }
    // Chooses COM1 and fills every field with values that pass the checks, so the OK is accepted
    // and the link options are written.
    void FillAndOk(ComFrmEvents& d) {
        d.optCOM_Click(0);
        d.TextChanged(kq::ComFrmField::PlcAddressText, "10000");
        d.TextChanged(kq::ComFrmField::LowVerText, "10");
        d.TextChanged(kq::ComFrmField::HighVerText, "11");
        d.TextChanged(kq::ComFrmField::FileStartText, "0");
        d.TextChanged(kq::ComFrmField::FileEndText, "FF");
        d.PlcSerialComboSelect(2);
        d.Command2_Click();
    }
};

TEST_F(LinkOptions, AreOnOnlyForAOneInTheSettingsFile) {
    // Only the exact value "1" turns an option on; "yes", an empty value and a missing key all
    // read as off.
    const std::pair<const char*, std::array<bool, 2>> cases[] = {
        {"", {false, false}},
        {"[Link]\r\nFast=1\r\nVerify=1\r\n", {true, true}},
        {"[Link]\r\nFast=yes\r\nVerify=0\r\n", {false, false}},
        {"[Link]\r\nFast=\r\nVerify=1\r\n", {false, true}},
    };
    for (const auto& [settings, on] : cases) {
        SCOPED_TRACE(settings);
        // A new harness for each case, so every case starts from its own settings text.
        kqtest::AppHarness h;
        h.WriteSettings(settings);
        h.Start();
        h.OpenNewFile("plain.sys", kqtest::ImageBytes(0x400));
        h.UseSettingsDialog([](ComFrmEvents& d) { d.Command1_Click(); });
        // The view's pair and the form's own state must agree.
        EXPECT_EQ(h.view.comFrm->linkOptions, on);
        EXPECT_EQ(h.frm().comFrm()->LinkOptionOn(LinkOption::FastTransfer), on[0]);
        EXPECT_EQ(h.frm().comFrm()->LinkOptionOn(LinkOption::VerifyAfterWriting), on[1]);
    }
}

TEST_F(LinkOptions, OkWritesTheOnesTheOperatorChangedAndCancelKeepsTheChecksForNextTime) {
    // A Cancel writes no Fast line, but the form keeps the check. The next OK then writes Fast=1
    // alongside the Verify=0 changed in that showing, and a later OK writes Fast=0.
    WriteSettings("[Link]\r\nVerify=1\r\n");
    StartWithPlainFile();
    UseSettingsDialog([&](ComFrmEvents& d) {
        EXPECT_EQ(view.comFrm->linkCaptions,
                  (kq::LinkOptionCaptions{"LinkOptions", "FastTransfer", "VerifyAfterWriting",
                                          "VerifyAfterWritingTip"}));
        d.LinkOptionClick(LinkOption::FastTransfer, true);
        d.Command1_Click();
    });
    EXPECT_EQ(Setting("Fast"), "(none)");
    EXPECT_TRUE(frm().comFrm()->LinkOptionOn(LinkOption::FastTransfer));  // as the operator left it

    UseSettingsDialog([&](ComFrmEvents& d) {
        d.LinkOptionClick(LinkOption::VerifyAfterWriting, false);
        FillAndOk(d);
    });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Setting("Fast"), "1");
    EXPECT_EQ(Setting("Verify"), "0");

    UseSettingsDialog([&](ComFrmEvents& d) {
        d.LinkOptionClick(LinkOption::FastTransfer, false);
        d.Command2_Click();
    });
    EXPECT_EQ(Setting("Fast"), "0");
    EXPECT_EQ(Setting("Verify"), "0");
}

TEST_F(LinkOptions, AnOkThatChangedNoneWritesNothingOfThem) {
    // "on" reads as off. An OK that did not touch either option keeps "on" as written and adds no
    // Verify line.
    WriteSettings("[Link]\r\nFast=on\r\n");
    StartWithPlainFile();
    UseSettingsDialog([&](ComFrmEvents& d) { FillAndOk(d); });
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Setting("Fast"), "on");
    EXPECT_EQ(Setting("Verify"), "(none)");
}

}  // namespace
