#pragma once
// For the tests that run the real port on a pseudo-terminal against a simulated PLC: handing
// the PLC's answers over the pseudo-terminal and waiting until the tool's port holds them. The
// wall clock only guards against a hang; no result depends on it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/SerialPort.h"
#include "sim/PtyLink.h"

namespace kqtest {

inline constexpr auto kPtyHangGuard = std::chrono::seconds(10);

// Writes what has come out of the simulated line into the pseudo-terminal and returns once the
// port counts all of it on top of what it held before. With the port closed the bytes are only
// written (nobody is there to count them).
inline ::testing::AssertionResult DeliverToPort(kqsim::PtyLink& link, kq::SerialPort& port) {
    if (!port.IsOpen()) {
        link.WriteToTool();
        return ::testing::AssertionSuccess();
    }
    const int before = port.InBufferCount();
    const std::size_t delivered = link.WriteToTool();
    const auto guard = std::chrono::steady_clock::now() + kPtyHangGuard;
    while (link.WritePending() || port.InBufferCount() < before + static_cast<int>(delivered)) {
        if (std::chrono::steady_clock::now() > guard) {
            return ::testing::AssertionFailure() << "the PLC's answer never reached the port";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        link.WriteToTool();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kqtest
