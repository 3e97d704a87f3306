// The series-1/2 page-program frame: the blocks a download range makes, the byte order the PLC
// receives, the fill of the last block and the three patches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/Application.h"
#include "config/LanguageKeys.h"
#include "config/NumberText.h"
#include "engine/Kq12BlockFrame.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace {

using kq::Bytes;

// The swap of the byte pairs, on a frame whose every byte is its own index.
struct SwapCase {
    const char* name;
    std::int16_t count;
    std::vector<std::pair<std::size_t, std::size_t>> exchanged;  // the pairs expected swapped
};
void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

class SwapBlockBytePairsTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapBlockBytePairsTest, ExchangesThePairsUpToTheLastDataByte) {
    const SwapCase& c = GetParam();
    Bytes frame(259);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i);
    }
    Bytes expected = frame;
    for (const auto& [a, b] : c.exchanged) {
        std::swap(expected[a], expected[b]);
    }
    kq::SwapBlockBytePairs(frame, c.count);
    EXPECT_EQ(frame, expected);
}

std::vector<std::pair<std::size_t, std::size_t>> PairsUpTo(std::size_t last) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 3; i + 1 <= last; i += 2) {
        pairs.emplace_back(i, i + 1);
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SwapBlockBytePairsTest,
    ::testing::Values(
        SwapCase{"FullBlock", 258, PairsUpTo(258)}, SwapCase{"FortyFourBytes", 46, PairsUpTo(46)},
        // An odd count: the last image byte changes places with the fill byte after it.
        SwapCase{"FortyFiveBytes", 47, PairsUpTo(48)}, SwapCase{"OneByte", 3, PairsUpTo(4)},
        SwapCase{"TwoFiftyFiveBytes", 257, PairsUpTo(258)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

// A patch the frame of a block must carry: bytes from a frame index on.
struct Patch {
    int block;
    std::size_t index;
    Bytes bytes;
};

struct FrameCase {
    const char* name;
    int series;
    std::int32_t downMode;
    std::int32_t plcAddress;
    std::int32_t bytesToSend;
    std::vector<Patch> patches;
    std::string settings = "";
};
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::int32_t kFileStart = 0x40;
// What the PLC reported in a normal download.
constexpr std::array<std::uint8_t, 8> kPlcId = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
constexpr std::uint8_t kPlcHigh = 0x07;
constexpr std::uint8_t kPlcLow = 0x02;

// Image bytes that tell their positions apart; the file holds more than is sent.
std::uint8_t FileByte(std::size_t offset) {
    return static_cast<std::uint8_t>(0x5B + 7 * offset);
}

// The byte the PLC must receive for image byte position j of a download of n image bytes: the
// two bytes of every pair change places; past the image the page is filled with FFh. For an odd
// n the last image byte goes one place up, and the fill byte takes its place.
std::uint8_t PlcByte(std::int32_t j, std::int32_t n) {
    const std::int32_t from = j ^ 1;
    return from < n ? FileByte(static_cast<std::size_t>(kFileStart + from)) : 0xFF;
}

class BlockFrame : public ::testing::TestWithParam<FrameCase> {
  protected:
    // Puts the download where writing begins: the file positioned at its start, nothing sent.
    void Prepare(const FrameCase& c, std::size_t fileBytes) {
        std::string image(fileBytes, '\0');
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<char>(FileByte(i));
        }
        const auto path = folder.write("image.sys", image);
        folder.write("KQDownSys.ini", c.settings);
        for (const auto key : kq::kFrmMainKeys) {
            app.records.texts.SetMain(key, std::string(key));
        }
        for (const auto key : kq::kFrmMainExtraKeys) {
            app.records.texts.SetMain(key, std::string(key));
        }

        kq::DownloadParameters& p = app.records.params;
        p.plcSeries = static_cast<std::uint8_t>(c.series);
        p.downMode = c.downMode;
        p.plcAddress = c.plcAddress;
        p.fileStartAddress = kFileStart;
        p.fileEndAddress = kFileStart + c.bytesToSend - 1;

        kq::DownloadState& s = app.records.state;
        s.nextPlcAddress = c.plcAddress;
        s.bytesToSend = c.bytesToSend;
        s.bytesSent = 0;
        s.lastBlockFlag = false;
        s.plcIdBytes = kPlcId;
        s.plcHwVerHigh = kPlcHigh;
        s.plcHwVerLow = kPlcLow;
        ASSERT_TRUE(s.systemFile.Open(path));
        ASSERT_TRUE(s.systemFile.Seek(kFileStart));

        const auto boot = kq::ReadBootConfig(app.settings);
        ASSERT_TRUE(std::holds_alternative<kq::BootConfig>(boot));
        config.boot = std::get<kq::BootConfig>(boot);
        const auto factory = kq::ReadFactoryValues(app.settings);
        ASSERT_TRUE(std::holds_alternative<kq::FactoryValues>(factory));
        config.factory = std::get<kq::FactoryValues>(factory);

        line.SetSettings("57600,N,8,1");
        ASSERT_EQ(line.Open(), kq::PortError::None);
    }

    // SendSystemBlock until the last block is built; the frames as they went out.
    std::vector<Bytes> SendAll(int mostBlocks) {
        std::vector<Bytes> frames;
        kq::DownloadState& s = app.records.state;
        while (!s.lastBlockFlag && static_cast<int>(frames.size()) < mostBlocks) {
            EXPECT_TRUE(kq::SendSystemBlock(ctx, config));
            frames.push_back(s.txFrame);
            EXPECT_EQ(line.transcript().back().bytes, s.txFrame);
            EXPECT_EQ(s.resendCount, 0);
        }
        return frames;
    }

    kqtest::TempFolder folder;
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    kqtest::RecordingMainView view;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    kq::Platform platform{time.timers, time.pause, messages, files, line, time.clock};
    kq::Application app{folder.path(), platform, view};
    kq::DownloadContext ctx{
        app.records.params, app.records.state, app.records.texts, app.settings,         line,
        time.timers,        time.pause,        app.frmMain,       app.records.progress, time.clock};
    kq::DownloadConfig config;
};

TEST_P(BlockFrame, CoversTheImageInPagesInThePlcsByteOrderWithItsPatches) {
    const FrameCase& c = GetParam();
    Prepare(c, kFileStart + c.bytesToSend + 300);
    const int blocks = (c.bytesToSend - 1) / 256 + 1;
    const std::vector<Bytes> frames = SendAll(blocks + 1);
    ASSERT_EQ(static_cast<int>(frames.size()), blocks);

    const kq::DownloadState& s = app.records.state;
    EXPECT_TRUE(s.lastBlockFlag);
    EXPECT_EQ(s.bytesSent, c.bytesToSend);
    EXPECT_EQ(s.nextPlcAddress, c.plcAddress + c.bytesToSend);
    EXPECT_EQ(s.writeAddress, c.plcAddress + 256 * (blocks - 1));

    ASSERT_EQ(view.entries.size(), frames.size());
    for (int b = 0; b < blocks; ++b) {
        const std::int32_t address = c.plcAddress + 256 * b;
        const Bytes& frame = frames[static_cast<std::size_t>(b)];
        SCOPED_TRACE("block " + std::to_string(b));
        // The log always shows a whole page, also for a short last block.
        EXPECT_EQ(view.entries[static_cast<std::size_t>(b)],
                  "Writing Address :0x" + kq::HexText(address) + "……0x" +
                      kq::HexText(address + 255) + "\r\n");
        Bytes expected(259);
        expected[0] = 0x41;
        expected[1] = static_cast<std::uint8_t>(address >> 8);
        expected[2] = static_cast<std::uint8_t>(address >> 16);
        for (std::int32_t k = 0; k < 256; ++k) {
            expected[static_cast<std::size_t>(3 + k)] = PlcByte(256 * b + k, c.bytesToSend);
        }
        for (const Patch& patch : c.patches) {
            if (patch.block == b) {
                std::copy(patch.bytes.begin(), patch.bytes.end(), expected.begin() + patch.index);
            }
        }
        ASSERT_EQ(frame.size(), 259u);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            EXPECT_EQ(frame[i], expected[i]) << "frame index " << i;
        }
    }
}

const Bytes kPlcIdBytes(kPlcId.begin(), kPlcId.end());

const Bytes kDefaultVectorPatch = [] {
    const auto patch = kq::DefaultBootConfig().vectorPatch;
    return Bytes(patch.begin(), patch.end());
}();

// A vector patch of our own and the ID code it carries at DF, E3, EB, EF, F3, F7 and FB.
const char* kOwnBootSettings =
    "[Boot]\r\nIdCode=11223344556677\r\n"
    "VectorPatch=C0C1C211C4C5C622C8C9CACBCCCDCE33D0D1D244D4D5D655D8D9DA66DCDDDE77\r\n";
const Bytes kOwnVectorPatch = {0xC0, 0xC1, 0xC2, 0x11, 0xC4, 0xC5, 0xC6, 0x22, 0xC8, 0xC9, 0xCA,
                               0xCB, 0xCC, 0xCD, 0xCE, 0x33, 0xD0, 0xD1, 0xD2, 0x44, 0xD4, 0xD5,
                               0xD6, 0x55, 0xD8, 0xD9, 0xDA, 0x66, 0xDC, 0xDD, 0xDE, 0x77};

INSTANTIATE_TEST_SUITE_P(
    Ranges, BlockFrame,
    ::testing::Values(
        FrameCase{"ExactlyOnePage", 1, 1, 0x2000, 256, {}},
        FrameCase{"OneByteIntoASecondPage", 1, 1, 0x2000, 257, {}},
        FrameCase{"FortyFourBytesInTheLastPage", 1, 1, 0x2000, 300, {}},
        FrameCase{"FortyFiveBytesInTheLastPage", 1, 1, 0x2000, 301, {}},
        FrameCase{"ManyPages", 2, 1, 0x40000, 0x1001, {}},
        FrameCase{"Series1IdAreaPageGetsThePlcsIdAndVersion",
                  1,
                  1,
                  0x10000,
                  512,
                  {{0, 7, kPlcIdBytes}, {0, 35, {kPlcHigh, kPlcLow}}}},
        FrameCase{"Series1PageAfterTheIdAreaIsLeftAlone", 1, 1, 0x10100, 512, {}},
        FrameCase{
            "Series1IdAreaInTheSecondPage",
            1,
            1,
            0xFF00,
            512,
            {{0, 223, kDefaultVectorPatch}, {1, 7, kPlcIdBytes}, {1, 35, {kPlcHigh, kPlcLow}}}},
        FrameCase{"Series2IdAreaPageGetsThePlcsIdAndVersion",
                  2,
                  1,
                  0xFE000,
                  256,
                  {{0, 7, kPlcIdBytes}, {0, 35, {kPlcHigh, kPlcLow}}}},
        FrameCase{"Series2LeavesTheSeries1IdAreaAlone", 2, 1, 0x10000, 256, {}},
        FrameCase{"Series1LeavesTheSeries2IdAreaAlone", 1, 1, 0xFE000, 256, {}},
        // The patch goes to its fixed frame indices, also into the fill of a short block.
        FrameCase{"ShortPageHoldingTheIdArea",
                  1,
                  1,
                  0x10000,
                  5,
                  {{0, 7, kPlcIdBytes}, {0, 35, {kPlcHigh, kPlcLow}}}},
        FrameCase{"ShortPageEndingBeforeTheIdArea", 1, 1, 0x10000, 4, {}},
        FrameCase{
            "VectorPageGetsTheVectorPatch", 1, 1, 0xFF00, 256, {{0, 223, kDefaultVectorPatch}}},
        FrameCase{
            "Series2VectorPatchAlsoGoesToFF00", 2, 1, 0xFF00, 256, {{0, 223, kDefaultVectorPatch}}},
        FrameCase{
            "ShortVectorPageCoveringFFE7", 1, 1, 0xFF00, 0xE8, {{0, 223, kDefaultVectorPatch}}},
        FrameCase{"ShortVectorPageEndingAtFFE6", 1, 1, 0xFF00, 0xE7, {}},
        FrameCase{"VectorPatchAndIdCodeFromTheSettingsFile",
                  1,
                  1,
                  0xFF00,
                  256,
                  {{0, 223, kOwnVectorPatch}},
                  kOwnBootSettings},
        // A factory download writes the settings file's version and leaves the ID bytes alone.
        FrameCase{"FactoryVersionFromTheSettingsFile",
                  1,
                  0,
                  0x10000,
                  256,
                  {{0, 35, {0x03, 0x01}}},
                  "[HardwareVerNo]\r\nHi=3\r\nLo=1\r\n"},
        FrameCase{
            "FactoryVersionKeysMissingReadAsOne", 2, 2, 0xFE000, 256, {{0, 35, {0x01, 0x01}}}},
        FrameCase{"FactoryVersionInHexadecimal",
                  2,
                  0,
                  0xFE000,
                  256,
                  {{0, 35, {0xFE, 0x0A}}},
                  "[HardwareVerNo]\r\nHi=fe\r\nLo=A\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A system file that has become shorter than the download range since the start: the block
// that cannot be filled from the file is never sent.
TEST_F(BlockFrame, AFileShorterThanTheRangeEndsTheDownloadWithoutSendingMadeUpBytes) {
    const FrameCase c{"", 1, 1, 0x2000, 600, {}};
    Prepare(c, kFileStart + 300);
    ASSERT_TRUE(kq::SendSystemBlock(ctx, config));
    const std::size_t sent = line.transcript().size();
    EXPECT_FALSE(kq::SendSystemBlock(ctx, config));
    EXPECT_EQ(line.transcript().size(), sent);
    EXPECT_EQ(view.entries.back(), "SysFileReadShort\r\n\r\n");
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(app.records.state.systemFile.IsOpen());
    EXPECT_FALSE(app.records.state.lastBlockFlag);
}

}  // namespace
