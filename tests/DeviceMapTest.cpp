/*
 * Checks how a port number becomes a device path: COM n defaults to /dev/ttyS(n−1), and a
 * [Devices] entry in KQDownSys.ini replaces it for that port only. A lowercase key and spaces
 * around the equals sign are accepted, as the com8 line shows.
 */
#include <gtest/gtest.h>

#include "config/Settings.h"
#include "platform/DeviceMap.h"
#include "support/TestSupport.h"

namespace {

TEST(DeviceMap, PortsMapToTheSerialDevicesUnlessTheSettingsFileNamesAnother) {
    kqtest::TempFolder folder;
    kq::Settings settings(folder.path());
    EXPECT_EQ(kq::DevicePathForPort(settings, 1), "/dev/ttyS0");
    EXPECT_EQ(kq::DevicePathForPort(settings, 8), "/dev/ttyS7");

    folder.write("KQDownSys.ini",
                 "[Devices]\r\nCOM3=/dev/ttyUSB0\r\ncom8 = /dev/serial/by-id/usb-FTDI_1-if00\r\n");
    EXPECT_EQ(kq::DevicePathForPort(settings, 3), "/dev/ttyUSB0");
    EXPECT_EQ(kq::DevicePathForPort(settings, 8), "/dev/serial/by-id/usb-FTDI_1-if00");
    EXPECT_EQ(kq::DevicePathForPort(settings, 2), "/dev/ttyS1");
}

}  // namespace
