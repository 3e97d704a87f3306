#include <gtest/gtest.h>

#include <limits>

#include "engine/DownloadState.h"

namespace {

TEST(DownloadState, AtProgramStartEveryNumberIsZeroEveryBufferEmptyAndNoFileOpen) {
    const kq::DownloadState state;
    EXPECT_EQ(state.downloadStep, 0);
    EXPECT_EQ(state.tickCount, 0);
    EXPECT_EQ(state.resendCount, 0);
    EXPECT_EQ(state.linkTickCount, 0);
    EXPECT_TRUE(state.rxBuffer.empty());
    EXPECT_TRUE(state.rxChunk.empty());
    EXPECT_TRUE(state.txFrame.empty());
    EXPECT_EQ(state.nextPlcAddress, 0);
    EXPECT_EQ(state.writeAddress, 0);
    EXPECT_EQ(state.bytesToSend, 0);
    EXPECT_EQ(state.bytesSent, 0);
    EXPECT_FALSE(state.lastBlockFlag);
    EXPECT_EQ(state.imageLowVer, 0);
    EXPECT_EQ(state.imageHighVer, 0);
    EXPECT_EQ(state.plcHwVerLow, 0);
    EXPECT_EQ(state.plcHwVerHigh, 0);
    for (const auto b : state.plcIdBytes) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_FALSE(state.systemFile.IsOpen());
}

// A PLC left waiting in its boot loader keeps the tick counter running for hours: at 100 ms a
// tick a 16-bit counter would wrap to a negative count after less than an hour.
TEST(DownloadState, ACounterStopsAtItsLargestValueInsteadOfWrapping) {
    constexpr std::int16_t kMax = std::numeric_limits<std::int16_t>::max();
    struct Case {
        std::int16_t from;
        std::int16_t after;
    };
    const Case cases[] = {{0, 1}, {-1, 0}, {kMax - 1, kMax}, {kMax, kMax}};
    for (const Case& c : cases) {
        std::int16_t counter = c.from;
        kq::SaturatingIncrement(counter);
        EXPECT_EQ(counter, c.after) << "from " << c.from;
    }

    kq::DownloadState state;
    for (int tick = 0; tick < 40000; ++tick) {
        kq::SaturatingIncrement(state.tickCount);
    }
    EXPECT_EQ(state.tickCount, kMax);
}

}  // namespace
