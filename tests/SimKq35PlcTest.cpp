// The simulated series-3 PLC on its own: the whole-download tests compare its flash memory with
// the image, so it must understand only what a boot loader would.
#include <gtest/gtest.h>

#include "sim/SimKq35Plc.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"

namespace {

using kq::Bytes;
using kqsim::Ms;

class SimKq35PlcAlone : public ::testing::Test {
  protected:
    // The system area runs from 0x10000 up to 0x10FFF; the refusal test checks both of its edges.
    SimKq35PlcAlone() {
        config.areaStart = 0x10000;
        config.areaSize = 0x1000;
        plc = std::make_unique<kqsim::SimKq35Plc>(time.clock, line, config);
        line.SetCommPort(1);
        line.Open();
        // 57600 baud with even parity; the test with no parity shows the PLC reads nothing sent
        // otherwise.
        line.SetSettings("57600,E,8,1");
    }

    // Sends bytes as the tool would and returns what came back within 200 ms.
    Bytes Exchange(const Bytes& bytes) {
        // Clears old input so that only the answer to this request comes back.
        line.DiscardInput();
        line.Output(bytes);
        time.RunForMs(200);
        return line.Input();
    }
    void WakeUp() {
        const kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
        // The PLC answers the wake-up with these ten bytes; any other sequence leaves it asleep.
        ASSERT_EQ(Exchange(Bytes(wakeUp.begin(), wakeUp.end())),
                  Bytes({'Q', 'M', 'H', 'T', 'R', '4', '0', '3', '1', '7'}));
    }
    static Bytes WithChecksum(Bytes frame) {
        unsigned sum = 0;
        // The leading 0x01 is left out of the sum, which keeps only its low 8 bits; {0x01, 'A'}
        // becomes {0x01, 0x41, 0x41}.
        for (std::size_t i = 1; i < frame.size(); ++i) {
            sum += frame[i];
        }
        frame.push_back(static_cast<std::uint8_t>(sum));
        return frame;
    }
    static Bytes Write(std::uint32_t address, std::uint8_t fill) {
        // The address goes low byte first in four bytes; with the 128 data bytes and the checksum
        // the frame is 135 bytes long.
        Bytes frame = {0x01,
                       'W',
                       static_cast<std::uint8_t>(address),
                       static_cast<std::uint8_t>(address >> 8),
                       static_cast<std::uint8_t>(address >> 16),
                       static_cast<std::uint8_t>(address >> 24)};
        frame.insert(frame.end(), 128, fill);
        return WithChecksum(frame);
    }
    static Bytes Erase(std::uint32_t address, std::uint32_t count) {
        // The address and the count, four bytes each and low byte first, make an 11-byte frame
        // with the checksum.
        Bytes frame = {0x01, 'C'};
        for (const std::uint32_t value : {address, count}) {
            for (int shift = 0; shift < 32; shift += 8) {
                frame.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        }
        return WithChecksum(frame);
    }

    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    kqsim::Kq35PlcConfig config;
    std::unique_ptr<kqsim::SimKq35Plc> plc;
};

TEST_F(SimKq35PlcAlone, SleepsUntilItsOwnWakeUpSequence) {
    // The same request that gets the 34-byte answer after the wake-up gets no answer before it.
    EXPECT_TRUE(Exchange(WithChecksum({0x01, 'A'})).empty());
    EXPECT_TRUE(Exchange(Bytes(10, 'K')).empty());
    WakeUp();
    const Bytes info = Exchange(WithChecksum({0x01, 'A'}));
    // The lead byte, 32 bytes of information and a checksum built as in WithChecksum.
    ASSERT_EQ(info.size(), 34u);
    EXPECT_EQ(info[0], 0x01);
    EXPECT_EQ(info[1], 3);
    EXPECT_EQ(info[2], 3);
    unsigned sum = 0;
    for (std::size_t i = 1; i < 33; ++i) {
        sum += info[i];
    }
    EXPECT_EQ(info[33], static_cast<std::uint8_t>(sum));
}

TEST_F(SimKq35PlcAlone, UnderstandsNothingSentWithOtherLineSettings) {
    line.SetSettings("57600,N,8,1");
    const kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
    EXPECT_TRUE(Exchange(Bytes(wakeUp.begin(), wakeUp.end())).empty());
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 10);
    EXPECT_EQ(plc->wakeUps(), 0);
}

TEST_F(SimKq35PlcAlone, DropsARequestWithAWrongChecksumWithoutAnswer) {
    WakeUp();
    Bytes frame = Write(0x10000, 0x00);
    // Changes only the checksum, so the frame is dropped for that alone.
    ++frame.back();
    EXPECT_TRUE(Exchange(frame).empty());
    EXPECT_EQ(plc->badChecksums(), 1);
    EXPECT_EQ(plc->FlashAt(0x10000), 0xFF);
}

TEST_F(SimKq35PlcAlone, ACutOffFrameDoesNotSwallowTheNextOne) {
    WakeUp();
    const Bytes write = Write(0x10000, 0x5A);
    // Only 40 bytes of the 135-byte frame are sent.
    EXPECT_TRUE(Exchange(Bytes(write.begin(), write.begin() + 40)).empty());
    EXPECT_EQ(Exchange(write), Bytes{0x06});
    EXPECT_EQ(plc->cutOffFrames(), 1);
    // 0x1007F is the last of the 128 bytes of the full frame sent second.
    EXPECT_EQ(plc->FlashAt(0x1007F), 0x5A);
}

TEST_F(SimKq35PlcAlone, ProgrammingOnlyClearsBitsUntilTheAreaIsErased) {
    WakeUp();
    EXPECT_EQ(Exchange(Write(0x10080, 0xF0)), Bytes{0x06});
    EXPECT_EQ(Exchange(Write(0x10080, 0x3C)), Bytes{0x06});
    // 0xF0 AND 0x3C = 0x30.
    EXPECT_EQ(plc->FlashAt(0x10080), 0x30);
    EXPECT_EQ(Exchange(Erase(0x10080, 0x80)), Bytes{0x06});
    EXPECT_EQ(plc->Flash(0x10080, 0x80), Bytes(0x80, 0xFF));
    EXPECT_EQ(Exchange(Write(0x10080, 0x3C)), Bytes{0x06});
    EXPECT_EQ(plc->FlashAt(0x10080), 0x3C);
}

TEST_F(SimKq35PlcAlone, RefusesToEraseOrWriteOutsideItsSystemArea) {
    WakeUp();
    // Starts 0x100 below the area.
    EXPECT_EQ(Exchange(Erase(0x0FF00, 0x200)), Bytes{0x18});
    // Ends at 0x11001, one byte past the end of the area at 0x11000.
    EXPECT_EQ(Exchange(Erase(0x10F00, 0x101)), Bytes{0x18});
    // 0x10F81 plus 128 bytes runs one byte past the area; 0x10F80 ends exactly at its end.
    EXPECT_EQ(Exchange(Write(0x10F81, 0x00)), Bytes{0x18});
    EXPECT_EQ(Exchange(Write(0x10F80, 0x00)), Bytes{0x06});
    EXPECT_EQ(plc->blocksWritten(), 1);
}

TEST_F(SimKq35PlcAlone, EchoesTheEndOfTransfer) {
    WakeUp();
    EXPECT_EQ(Exchange({0x04}), Bytes{0x04});
    EXPECT_TRUE(plc->transferEnded());
}

TEST_F(SimKq35PlcAlone, AnswersAtTheLineRate) {
    WakeUp();
    line.Output(WithChecksum({0x01, 'A'}));
    const kqsim::Micros sentAt = time.Now();
    time.RunForMs(200);
    // Three bytes out, the turnaround, 34 bytes back: 37 bytes of 11 bits at 57600 baud.
    const auto& records = line.transcript();
    ASSERT_FALSE(records.back().fromTool);
    // The last record is the answer, 873 us after the request: three bytes of 191 us each and 300
    // us of turnaround.
    EXPECT_EQ(records.back().at - sentAt, 3 * 191 + 300);
    // 11 bits at 57600 baud take 190.97 us, which ByteTime gives as 191.
    EXPECT_EQ(kqsim::SimSerialLine::ByteTime(line.farSettings()), 191);
}

}  // namespace
