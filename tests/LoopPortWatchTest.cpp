// The fast link's port watch on the real-time loop, over a pseudo-terminal: it calls when bytes
// come, calls no more once stopped, and lets go of a device that hung up instead of being woken
// by it again and again. What it does, never how fast.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "platform/LoopPortWatch.h"
#include "platform/PosixSerialPort.h"

namespace {

class WatchedPty : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slavePath_ = name;
        ASSERT_EQ(port.Open(), kq::PortError::None);
    }
    void TearDown() override {
        port.Close();
        CloseMaster();
        ::close(slave_);
    }
    void Write(const std::string& text) const {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    kq::EventLoop loop;
    kq::PosixSerialPort port{[this](int) { return slavePath_; }};
    kq::LoopPortWatch watch{loop, port};
};

TEST_F(WatchedPty, BytesWakeTheEngineWhichReadsThemAndAStoppedWatchCallsNoMore) {
    std::string received;
    int calls = 0;
    watch.Start([&] {
        ++calls;
        for (const std::uint8_t b : port.Input()) {
            received += static_cast<char>(b);
        }
    });
    EXPECT_TRUE(watch.Watching());
    std::thread writer([this] { Write("\x80\x0C"); });
    loop.RunUntil([&] { return received.size() == 2; });
    writer.join();
    EXPECT_EQ(received, "\x80\x0C");

    watch.Stop();
    EXPECT_FALSE(watch.Watching());
    const int before = calls;
    Write("x");
    // Once the byte waits in the port, the loop serves a turn without calling the watch.
    while (port.InBufferCount() == 0) {
        std::this_thread::yield();
    }
    bool served = false;
    loop.Post([&] { served = true; });
    loop.RunUntil([&] { return served; });
    EXPECT_EQ(calls, before);
}

TEST_F(WatchedPty, ADeviceThatHungUpIsLetGoAndThePortCountsItselfLost) {
    int calls = 0;
    watch.Start([&] {
        ++calls;
        (void)port.Input();
    });
    CloseMaster();
    loop.RunUntil([&] { return !watch.Watching(); });
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(port.Lost());
}

}  // namespace
