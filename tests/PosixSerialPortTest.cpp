// The real serial port adapter, tried on a pseudo-terminal pair: the adapter opens the slave
// side by its path, the test plays the far end on the master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "engine/LinkPrimitives.h"
#include "platform/EventLoop.h"
#include "platform/PosixSerialPort.h"
#include "support/TestSupport.h"

namespace {

using kq::Bytes;
using kq::PortError;

// Only a safety net for a broken adapter: every wait below ends as soon as what it waits for
// has happened, and none decides a result by how long something took.
constexpr auto kSafetyLimit = std::chrono::seconds(10);

Bytes Sequence(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

class PtyPair {
  public:
    PtyPair() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        slavePath_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // The descriptor openpty gave for the slave: the test's own look at the line settings.
    int slave() const { return slave_; }
    // The far end hangs up, as a USB adapter that is pulled out.
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    void Write(const Bytes& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd room{master_, POLLOUT, 0};
                ::poll(&room, 1, 100);
            }
        }
    }
    // Reads from the far end until `count` bytes came (or the safety limit passed).
    Bytes Read(std::size_t count) const {
        Bytes got;
        const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
        while (got.size() < count && std::chrono::steady_clock::now() < limit) {
            pollfd ready{master_, POLLIN, 0};
            ::poll(&ready, 1, 100);
            std::uint8_t chunk[4096];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n > 0) {
                got.insert(got.end(), chunk, chunk + n);
            }
        }
        return got;
    }
    // Bytes waiting at the far end right now.
    int MasterWaiting() const {
        int n = 0;
        ::ioctl(master_, FIONREAD, &n);
        return n;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

class PosixPort : public ::testing::Test {
  protected:
    PosixPort() { port.SetCommPort(1); }

    // Waits until the port holds `count` received bytes: the pty hands bytes from its master
    // to its slave through a kernel work queue, not at once.
    bool WaitForWaiting(kq::PosixSerialPort& p, int count) {
        const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
        while (p.InBufferCount() < count) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void OpenAsTheDownloadDoes(const char* settings = "57600,E,8,1") {
        ASSERT_TRUE(port.SetSettings(settings));
        port.SetInBufferSize(256);
        port.SetInputLen(256);
        port.SetInputMode(1);
        port.SetRThreshold(11);
        port.SetSThreshold(1);
        port.SetRTSEnable(true);
        ASSERT_EQ(port.Open(), PortError::None);
        port.SetRThreshold(0);
        port.SetSThreshold(0);
    }
    kq::PosixSerialPort::DevicePathOfPort Slave() const {
        return [path = pty.slavePath()](int) { return path; };
    }

    PtyPair pty;
    kq::PosixSerialPort port{Slave()};
};

TEST_F(PosixPort, OpensAPseudoTerminalDespiteParityAndRtsItCannotTake) {
    OpenAsTheDownloadDoes("57600,E,8,1");
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsPseudoTerminal());
    EXPECT_FALSE(port.Lost());
    EXPECT_EQ(port.DeviceName(1), pty.slavePath());
    EXPECT_EQ(port.lineSettings(), (kq::LineSettings{57600, 'E', 8, 1}));
    termios line{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &line), 0);
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B57600));
}

// The pseudo-terminal keeps eight data bits without parity; at the second open with the same
// settings nothing else changes, which the C library reports as a failure. A second download to
// a simulator must open the port all the same.
TEST_F(PosixPort, APseudoTerminalOpensAgainAndAgainWithEvenParity) {
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE(open);
        OpenAsTheDownloadDoes("57600,E,8,1");
        EXPECT_TRUE(port.SetSettings("57600,E,8,1"));
        port.Close();
    }
    EXPECT_EQ(port.Probe(1), PortError::None);
}

TEST_F(PosixPort, CarriesEveryByteValueUnchangedBothWays) {
    OpenAsTheDownloadDoes();
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // No CR/LF translation, no XON/XOFF taken out, no echo.
    port.Output(all);
    EXPECT_EQ(pty.Read(256), all);
    pty.Write(all);
    ASSERT_TRUE(WaitForWaiting(port, 256));
    EXPECT_EQ(port.Input(), all);
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_EQ(pty.MasterWaiting(), 0);
}

TEST_F(PosixPort, AReadReturnsAtMostTheInputLengthAndNeverWaits) {
    OpenAsTheDownloadDoes();
    EXPECT_TRUE(port.Input().empty());
    const Bytes sent = Sequence(300);
    pty.Write(sent);
    ASSERT_TRUE(WaitForWaiting(port, 300));
    const Bytes first = port.Input();
    EXPECT_EQ(first, Bytes(sent.begin(), sent.begin() + 256));
    EXPECT_EQ(port.InBufferCount(), 44);
    EXPECT_EQ(port.Input(), Bytes(sent.begin() + 256, sent.end()));
    EXPECT_TRUE(port.Input().empty());

    port.SetInputLen(0);  // everything waiting
    pty.Write(sent);
    ASSERT_TRUE(WaitForWaiting(port, 300));
    EXPECT_EQ(port.Input(), sent);
}

TEST_F(PosixPort, SettingTheCountToZeroDiscardsWhatWaits) {
    OpenAsTheDownloadDoes();
    pty.Write(Sequence(40));
    ASSERT_TRUE(WaitForWaiting(port, 40));
    port.DiscardInput();
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().empty());
    pty.Write({0x80});
    ASSERT_TRUE(WaitForWaiting(port, 1));
    EXPECT_EQ(port.Input(), Bytes{0x80});
}

// The series-1/2 protocol writes a frame and then blocks the thread in a pause: the frame must
// already be on its way. Nothing is asked of the port after the write here, and the far end
// still receives all of it.
TEST_F(PosixPort, AWriteReachesTheLineWithoutAnyFurtherCallToThePort) {
    OpenAsTheDownloadDoes();
    const Bytes frame = Sequence(259);
    port.Output(frame);
    EXPECT_EQ(pty.Read(frame.size()), frame);
}

// More than the kernel takes at once: Output returns without waiting for the far end, and the
// rest follows, in order, before the next call to the port returns.
TEST_F(PosixPort, WhatTheKernelCannotTakeAtOnceFollowsInOrderBeforeTheNextCall) {
    OpenAsTheDownloadDoes("4000000,N,8,1");
    const Bytes big = Sequence(256 * 1024);
    port.Output(big);  // the far end reads nothing yet: a waiting Output would never return
    EXPECT_FALSE(port.Lost());
    EXPECT_LT(pty.MasterWaiting(), static_cast<int>(big.size()));

    Bytes received;
    std::thread farEnd([&] { received = pty.Read(big.size() + 3); });
    EXPECT_EQ(port.InBufferCount(), 0);  // pushes out the rest first
    // Queued behind whatever the far end has not read yet, and pushed out by the next call.
    port.Output({0xA1, 0xA2, 0xA3});
    EXPECT_EQ(port.InBufferCount(), 0);
    farEnd.join();
    EXPECT_FALSE(port.Lost());
    Bytes expected = big;
    expected.insert(expected.end(), {0xA1, 0xA2, 0xA3});
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST_F(PosixPort, LineSettingsApplyToTheOpenPort) {
    OpenAsTheDownloadDoes("9600,N,8,1");
    struct Case {
        const char* text;
        speed_t speed;
    };
    const Case cases[] = {{"57600,N,8,1", B57600}, {"38400,N,8,1", B38400}, {"9600,N,8,1", B9600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(port.SetSettings(c.text));
        termios line{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &line), 0);
        EXPECT_EQ(::cfgetispeed(&line), c.speed);
        EXPECT_EQ(::cfgetospeed(&line), c.speed);
        // Still raw: reads never wait and nothing is translated.
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(line.c_iflag & (IXON | ICRNL), 0u);
    }
}

TEST_F(PosixPort, ASettingsTextItCannotUseIsRefusedAndTheOldSettingsStay) {
    OpenAsTheDownloadDoes("38400,N,8,1");
    for (const char* text : {"9600,X,8,1", "9600,N,8", "", "12345,N,8,1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(port.SetSettings(text));
        EXPECT_EQ(port.lineSettings(), (kq::LineSettings{38400, 'N', 8, 1}));
        termios line{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &line), 0);
        EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B38400));
    }
    port.Close();
    EXPECT_FALSE(port.SetSettings("12345,N,8,1"));  // no such rate here, open or not
    EXPECT_EQ(port.lineSettings(), (kq::LineSettings{38400, 'N', 8, 1}));
}

TEST_F(PosixPort, AHeldPortCannotBeOpenedOrProbedByAnyoneElse) {
    OpenAsTheDownloadDoes();
    kq::PosixSerialPort second{Slave()};
    second.SetCommPort(1);
    EXPECT_EQ(second.Probe(1), PortError::Busy);
    EXPECT_EQ(second.Open(), PortError::Busy);
    EXPECT_FALSE(second.IsOpen());

    port.Close();
    EXPECT_EQ(second.Probe(1), PortError::None);
    EXPECT_EQ(second.Open(), PortError::None);
    EXPECT_EQ(port.Open(), PortError::Busy);
}

// Other programs hold a port in one of two ways; either one is respected, even by root, whom
// the kernel lets past an exclusive tty.
TEST_F(PosixPort, APortHeldByAnotherProgramIsBusy) {
    struct Case {
        const char* holder;
        bool exclusive;
        bool locked;
    };
    const Case cases[] = {{"TIOCEXCL", true, false}, {"flock", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        if (c.exclusive) {
            ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
        }
        if (c.locked) {
            ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        }
        EXPECT_EQ(port.Probe(1), PortError::Busy);
        EXPECT_EQ(port.Open(), PortError::Busy);
        ::ioctl(other, TIOCNXCL);
        ::close(other);
        EXPECT_EQ(port.Probe(1), PortError::None);
    }
}

TEST_F(PosixPort, APortThatIsNoDeviceOrNoTtyIsRefusedWithItsReason) {
    kqtest::TempFolder folder;
    const auto file = folder.write("not-a-port", "x");
    struct Case {
        std::string path;
        int port;
        PortError reason;
    };
    const Case cases[] = {
        {"/dev/ttyKQ-no-such-device", 1, PortError::Missing},
        {(folder.path() / "gone" / "ttyUSB0").string(), 1, PortError::Missing},
        {"", 1, PortError::Missing},
        {pty.slavePath(), 0, PortError::Missing},  // no COM0
        {pty.slavePath(), 9, PortError::Missing},  // nor COM9
        {file.string(), 1, PortError::Other},
        {"/dev/null", 1, PortError::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " as COM" + std::to_string(c.port));
        kq::PosixSerialPort p{[&](int) { return c.path; }};
        p.SetCommPort(c.port);
        EXPECT_EQ(p.Probe(c.port), c.reason);
        EXPECT_EQ(p.Open(), c.reason);
        EXPECT_FALSE(p.IsOpen());
    }
}

// On Debian a user outside the dialout group may not open the serial devices. Root may open
// anything, so when the tests run as root a child process gives up root first.
TEST_F(PosixPort, ADeviceTheUserMayNotOpenIsRefusedForPermission) {
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
        EXPECT_EQ(port.Probe(1), PortError::NoPermission);
        EXPECT_EQ(port.Open(), PortError::NoPermission);
        return;
    }
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(100);
        }
        kq::PosixSerialPort p{Slave()};
        p.SetCommPort(1);
        const PortError probe = p.Probe(1);
        const PortError open = p.Open();
        ::_exit(static_cast<int>(probe) * 10 + static_cast<int>(open));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    constexpr int kBoth = static_cast<int>(PortError::NoPermission) * 11;
    EXPECT_EQ(WEXITSTATUS(status), kBoth);
}

TEST_F(PosixPort, AFarEndThatHangsUpLosesThePortWithoutHangingOrLooping) {
    OpenAsTheDownloadDoes();
    port.Output({1, 2, 3});
    EXPECT_EQ(pty.Read(3), (Bytes{1, 2, 3}));
    pty.CloseMaster();

    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Lost());
    EXPECT_TRUE(port.Input().empty());
    port.Output(Sequence(300));
    port.DiscardInput();
    port.SetRTSEnable(false);
    EXPECT_TRUE(port.Lost());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // The device is gone for good.
    EXPECT_EQ(port.Open(), PortError::Missing);
    EXPECT_TRUE(port.Lost());
}

// What the operator reads when the port cannot be had, with the shipped English texts.
TEST_F(PosixPort, TheOpenFailureLineNamesTheReasonAndTheDevice) {
    kq::Settings language(kqtest::LanguageSourceFolder());
    language.setLanguageFile(kq::kEnglishLanguageFile);
    kq::MessageTexts texts;
    kq::ReadFrmMainTexts(language, texts);

    OpenAsTheDownloadDoes();
    kq::PosixSerialPort second{Slave()};
    EXPECT_EQ(kq::CommOpenFailLine(texts, second.Probe(1), second.DeviceName(1)),
              "Failed to open the serial port: another program is using the device " +
                  pty.slavePath() + "\r\n");

    kq::PosixSerialPort missing{[](int port) { return "/dev/ttyKQ" + std::to_string(port); }};
    EXPECT_EQ(kq::CommOpenFailLine(texts, missing.Probe(3), missing.DeviceName(3)),
              "Failed to open the serial port: cannot find the device /dev/ttyKQ3\r\n");
}

// Low latency is asked of a USB adapter's driver; a pseudo-terminal has no such setting and is
// left alone, and the port works as before.
TEST_F(PosixPort, GivesItsDescriptorWhileOpenAndLeavesAPseudoTerminalsLatencyAlone) {
    port.SetLowLatency(true);
    EXPECT_EQ(port.FileDescriptor(), -1);
    OpenAsTheDownloadDoes();
    const int fd = port.FileDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(std::string(::ttyname(fd)), pty.slavePath());
    EXPECT_FALSE(port.LowLatencyActive());
    port.Output({0x55});
    EXPECT_EQ(pty.Read(1), Bytes{0x55});
    port.Close();
    EXPECT_EQ(port.FileDescriptor(), -1);
    EXPECT_FALSE(port.LowLatencyActive());
}

// A loop that watches the port's descriptor acts on a reply when it arrives, not at a tick, and
// also wakes when the far end goes.
TEST_F(PosixPort, ALoopWatchingThePortWakesForBytesAndForAFarEndThatWent) {
    OpenAsTheDownloadDoes();
    kq::EventLoop loop;
    Bytes received;
    bool lost = false;
    loop.WatchReadable(port.FileDescriptor(), [&] {
        const Bytes chunk = port.Input();
        received.insert(received.end(), chunk.begin(), chunk.end());
        if (port.Lost()) {
            lost = true;
            loop.Unwatch(port.FileDescriptor());
        }
    });
    const Bytes reply = Sequence(40);
    std::thread farEnd([&] { pty.Write(reply); });
    loop.RunUntil([&] { return received.size() >= reply.size(); });
    farEnd.join();
    EXPECT_EQ(received, reply);

    pty.CloseMaster();
    loop.RunUntil([&] { return lost; });
    EXPECT_TRUE(port.Lost());
}

}  // namespace
