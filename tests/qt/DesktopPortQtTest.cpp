// The desktop application's serial port: the real tty adapter, with the devices the settings
// file names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "app/qt/DesktopApp.h"
#include "support/TestSupport.h"

namespace {

TEST(DesktopPortQt, OpensTheDeviceTheSettingsFileNamesForAPort) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);

    kqtest::TempFolder folder;
    folder.write("KQDownSys.ini", std::string("[Devices]\r\nCOM3=") + name + "\r\n");
    kq::DesktopApp app(folder.path());
    kq::SerialPort& port = app.port();
    EXPECT_EQ(port.DeviceName(1), "/dev/ttyS0");
    EXPECT_EQ(port.DeviceName(3), name);

    port.SetCommPort(3);
    ASSERT_TRUE(port.SetSettings("9600,N,8,1"));
    ASSERT_EQ(port.Open(), kq::PortError::None);
    port.Output({0xB0});
    // Waits for the byte, however long the kernel takes to pass it on; no time limit decides.
    pollfd ready{master, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    unsigned char got = 0;
    ASSERT_EQ(::read(master, &got, 1), 1);
    EXPECT_EQ(got, 0xB0);
    port.Close();
    ::close(slave);
    ::close(master);
}

}  // namespace
