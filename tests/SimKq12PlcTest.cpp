// The simulated series-1/2 PLC on its own: what the whole-download tests rely on it to refuse,
// keep and report.
#include <gtest/gtest.h>

#include "engine/LineSettings.h"
#include "sim/SimKq12Plc.h"

namespace {

using kq::Bytes;
using kqsim::Ms;
using kqsim::SimKq12Plc;

// The seven ID bytes each powered PLC is given and the ID check sends after them; the 0x07 in that
// frame is this length.
constexpr std::array<std::uint8_t, 7> kCode = {1, 2, 3, 4, 5, 6, 7};

// The tool's side of the line, driven by hand.
class SimKq12PlcTest : public ::testing::Test {
  protected:
    void Power(int series) {
        plc.reset();  // detaches the one before
        // Each power-up builds a new PLC of the given series on the same clock and line, and sets
        // the ID before any exchange.
        plc = std::make_unique<SimKq12Plc>(series, clock, line);
        plc->idCode = kCode;
        line.SetCommPort(1);
        // The tool starts at 9600,N,8,1, the rate the power-cycle test expects the PLC to fall
        // back to.
        line.SetSettings("9600,N,8,1");
        ASSERT_EQ(line.Open(), kq::PortError::None);
    }
    // Writes bytes, lets the PLC work for a while, and returns what came back.
    Bytes Exchange(const Bytes& bytes, int milliseconds = 300) {
        // Input is not discarded first, so bytes left unread by an earlier step come back with
        // this answer.
        line.Output(bytes);
        // Runs every line and PLC event due in the window, 300 ms unless told otherwise.
        clock.RunEventsUntil(clock.Now() + Ms(milliseconds));
        return line.Input();
    }
    // Links and changes the rate, as the tool does, with or without a matching ID check.
    void LinkAndCheckId(bool matching) {
        ASSERT_EQ(Exchange({0xB0}), Bytes{0xB0});
        const std::uint8_t baud = plc->model().baudCommand;
        // The tool switches its own settings only after the echo has come back, so the echo still
        // travels at the old rate.
        ASSERT_EQ(Exchange({baud}), Bytes{baud});
        line.SetSettings(plc->model().fastSettings);
        const std::uint32_t at = plc->model().idCodeAddress;
        // The address goes low byte first in three bytes; for example, 0x012345 is sent as 0x45,
        // 0x23, 0x01.
        Bytes frame = {0xF5, static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                       static_cast<std::uint8_t>(at >> 16), 0x07};
        frame.insert(frame.end(), kCode.begin(), kCode.end());
        if (!matching) {
            // Flipping the last ID byte makes the check fail while the frame keeps its length.
            frame.back() ^= 0xFF;
        }
        // The ID check is never answered; only the status read after it tells whether the ID
        // matched, with 0x0C as its second byte.
        ASSERT_TRUE(Exchange(frame).empty());
        ASSERT_EQ(Exchange({0x70}), (Bytes{0x80, static_cast<std::uint8_t>(matching ? 0x0C : 0)}));
    }
    Bytes PageProgram(std::uint32_t page, std::uint8_t value) {
        // Only bits 8 to 23 of the page are sent, so 0x2100 becomes 0x41, 0x21, 0x00 and the low
        // byte is dropped.
        Bytes frame = {0x41, static_cast<std::uint8_t>(page >> 8),
                       static_cast<std::uint8_t>(page >> 16)};
        // 3 header bytes and 256 data bytes, all of them set to the value.
        frame.resize(259, value);
        return frame;
    }

    kqsim::VirtualClock clock;
    kqsim::SimSerialLine line{clock};
    // Declared last so that it is destroyed before the line and the clock it holds.
    std::unique_ptr<SimKq12Plc> plc;
};

TEST_F(SimKq12PlcTest, ChangesItsRateOnlyAfterTheEchoHasLeft) {
    for (const int series : {1, 2}) {
        Power(series);
        LinkAndCheckId(true);
        EXPECT_EQ(kq::LineSettingsText(line.farSettings()),
                  series == 1 ? "57600,N,8,1" : "38400,N,8,1");
        // No framing errors on either side shows the rate changed only after the echo had been
        // sent.
        EXPECT_EQ(line.framingErrorsAtTool(), 0);
        EXPECT_EQ(line.framingErrorsAtFarEnd(), 0);
        line.Close();
    }
}

TEST_F(SimKq12PlcTest, LeavesTheFlashAloneUntilAnIdCheckHasPassed) {
    Power(1);
    plc->PutFlash(0x2000, Bytes(256, 0x12));
    LinkAndCheckId(false);
    // Three commands, each refused after a failed ID check, make the count of 3 below.
    EXPECT_TRUE(Exchange({0xFF, 0x20, 0x00}).empty());
    EXPECT_TRUE(Exchange({0xA7, 0xD0}, 3000).empty());
    EXPECT_TRUE(Exchange(PageProgram(0x2100, 0x00)).empty());
    EXPECT_EQ(plc->refusedCommands(), 3);
    EXPECT_TRUE(plc->eraseStarts().empty());
    EXPECT_TRUE(plc->programmed().empty());
    EXPECT_EQ(plc->FlashByte(0x2000), 0x12);
    // The page sent in the program command is still erased.
    EXPECT_EQ(plc->FlashByte(0x2100), 0xFF);
}

TEST_F(SimKq12PlcTest, ReportsBusyWhileErasingAndKeepsTheSeries2InformationPage) {
    for (const int series : {1, 2}) {
        SCOPED_TRACE(series);
        Power(series);
        plc->SetHardwareVersion(9, 8);
        plc->PutFlash(0xFE000, Bytes(256, 0x12));
        LinkAndCheckId(true);
        // Set after the link, so only the erase below is slowed down.
        plc->timing.eraseTime = Ms(1000);
        EXPECT_TRUE(Exchange({0xA7, 0xD0}, 500).empty());
        // Status 0x00 while the erase runs: 600 ms into a 1000 ms erase.
        EXPECT_EQ(Exchange({0x70}, 100), (Bytes{0x00, 0x0C}));
        // Another 500 ms brings the total to 1100 ms, past the end of the erase.
        clock.RunEventsUntil(clock.Now() + Ms(500));
        EXPECT_EQ(Exchange({0x70}), (Bytes{0x80, 0x0C}));
        EXPECT_EQ(plc->FlashByte(0xFE000), 0xFF);
        const std::uint32_t info = plc->model().informationPage;
        const bool kept = series == 2;
        // The hardware version bytes survive the erase only on series 2; series 1 erases them to
        // 0xFF.
        EXPECT_EQ(plc->FlashByte(info + plc->model().hwVerHighByte), kept ? 9 : 0xFF);
        EXPECT_EQ(plc->FlashByte(info + plc->model().hwVerLowByte), kept ? 8 : 0xFF);
        line.Close();
    }
}

// Flash bits only go from 1 to 0: a page written twice without an erase holds neither image.
TEST_F(SimKq12PlcTest, AProgramClearsBitsOnly) {
    Power(2);
    LinkAndCheckId(true);
    ASSERT_EQ(Exchange(PageProgram(0x30000, 0xF0)).size(), 0u);
    ASSERT_EQ(Exchange(PageProgram(0x30000, 0x3C)).size(), 0u);
    // 0xF0 AND 0x3C = 0x30; 0x300FF is the last byte of the same page.
    EXPECT_EQ(plc->FlashByte(0x30000), 0x30);
    EXPECT_EQ(plc->FlashByte(0x300FF), 0x30);
    EXPECT_EQ(plc->programmed().size(), 2u);
}

TEST_F(SimKq12PlcTest, AFailedWriteIsReportedUntilTheStatusIsCleared) {
    Power(1);
    LinkAndCheckId(true);
    plc->faults.writeFailsAtPage = 0x4000;
    EXPECT_EQ(Exchange(PageProgram(0x4000, 0x00)).size(), 0u);
    // 0x90 rather than 0x80 reports the failed write.
    EXPECT_EQ(Exchange({0x70}), (Bytes{0x90, 0x0C}));
    EXPECT_EQ(plc->FlashByte(0x4000), 0xFF);
    // 0x50 clears the status and gets no answer.
    EXPECT_TRUE(Exchange({0x50}).empty());
    EXPECT_EQ(Exchange({0x70}), (Bytes{0x80, 0x0C}));
}

TEST_F(SimKq12PlcTest, APowerCycleForgetsTheRateAndTheIdCheckButKeepsTheFlash) {
    Power(1);
    LinkAndCheckId(true);
    ASSERT_EQ(Exchange(PageProgram(0x5000, 0x00)).size(), 0u);
    plc->PowerCycle();
    EXPECT_EQ(kq::LineSettingsText(line.farSettings()), "9600,N,8,1");
    // The ID check has to pass again after a power cycle before the flash can be changed.
    EXPECT_FALSE(plc->idVerified());
    EXPECT_EQ(plc->FlashByte(0x5000), 0x00);
}

}  // namespace
