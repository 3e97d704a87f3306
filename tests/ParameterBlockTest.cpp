// The parameter block at the end of a system file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "image/ParameterBlock.h"
#include "image/SystemFile.h"
#include "support/SystemFiles.h"
#include "support/TestSupport.h"

namespace {

using kqtest::ParameterBlockBytes;

// A name counts only after exactly five spaces. KQ1 gives 1, KQ2 or KQM gives 2, and KQ3 or KQ5
// gives 3, each in all upper or all lower case. Every other field gives 0.
TEST(ParameterBlock, KnowsExactlyTheTenSeriesNamesRightAlignedInTheirField) {
    struct Case {
        std::string_view field;  // the 8 bytes of the series field
        int series;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"     KQ1", 1},
        {"     kq1", 1},
        {"     KQ2", 2},
        {"     kq2", 2},
        {"     KQM", 2},
        {"     kqm", 2},
        {"     KQ3", 3},
        {"     kq3", 3},
        {"     KQ5", 3},
        {"     kq5", 3},
        // Anything after the name is part of it.
        {"KQ1     ", 0},
        {"   kq5  ", 0},
        {"    KQ3 ", 0},
        {"    KQ3\0"sv, 0},
        // Case matters.
        {"     Kq1", 0},
        {"     kQ1", 0},
        {"     Kqm", 0},
        // Other names and fill.
        {"     KQ4", 0},
        {"    KQ35", 0},
        {" KQ2/KQM", 0},
        {"        ", 0},
        {"\0\0\0\0\0KQ1"sv, 0},
        {"\t    KQ1", 0},
    };
    for (const Case& c : cases) {
        // The entries holding NUL bytes need the sv suffix, or the literal would stop at the first
        // NUL and this size check would fail.
        ASSERT_EQ(c.field.size(), 8u);
        EXPECT_EQ(kq::SeriesFromBlockName(c.field), c.series) << '"' << std::string(c.field) << '"';
    }
}

class ReadParameterBlock : public ::testing::Test {
  protected:
    // The bytes go through a real file, so the reader sees them exactly as it would see a system
    // file on disk. A failed open is recorded but does not stop the read.
    std::optional<kq::ParameterBlock> Read(const std::string& bytes) {
        const auto path = folder.write("image.sys", bytes);
        kq::SystemFile file;
        EXPECT_TRUE(file.Open(path));
        return kq::ReadParameterBlock(file);
    }
    kqtest::TempFolder folder;
};

// The block sits after 300 image bytes. Its five 32-bit values follow the series name in this
// order: PLC address, lowest version, highest version, file start, file end.
TEST_F(ReadParameterBlock, ReadsTheFiveLittleEndianValuesAfterTheImage) {
    const auto block = Read(kqtest::ImageBytes(300) +
                            ParameterBlockBytes("     KQ3", {0x10000, 0x120, 0x121, 0, 0x1FF}));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->plcSeries, 3);
    EXPECT_EQ(block->plcAddress, 0x10000);
    EXPECT_EQ(block->lowVerAddress, 0x120);
    EXPECT_EQ(block->highVerAddress, 0x121);
    EXPECT_EQ(block->fileStartAddress, 0);
    EXPECT_EQ(block->fileEndAddress, 0x1FF);
}

TEST_F(ReadParameterBlock, ReadsNegativeAndLargeValuesAsSigned32Bit) {
    const auto block =
        Read(ParameterBlockBytes("     kqm", {-1, 0x7FFFFFFF, INT32_MIN, 0x01020304, -256}));
    ASSERT_TRUE(block);  // a file of exactly 45 bytes is a block alone
    EXPECT_EQ(block->plcSeries, 2);
    EXPECT_EQ(block->plcAddress, -1);
    EXPECT_EQ(block->lowVerAddress, 0x7FFFFFFF);
    EXPECT_EQ(block->highVerAddress, INT32_MIN);
    EXPECT_EQ(block->fileStartAddress, 0x01020304);
    EXPECT_EQ(block->fileEndAddress, -256);
}

// An unknown name does not reject the block; only the series becomes 0.
TEST_F(ReadParameterBlock, AnUnknownSeriesNameStillGivesABlockWithSeriesZero) {
    const auto block = Read(ParameterBlockBytes("KQ1     ", {1, 2, 3, 4, 5}));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->plcSeries, 0);
}

TEST_F(ReadParameterBlock, FindsNoBlockWithoutTheMarkerOrInAShortFile) {
    const std::string block = ParameterBlockBytes("     KQ1", {1, 2, 3, 4, 5});
    std::string wrongMarker = block;
    wrongMarker[0] = 'd';  // the marker is compared byte for byte
    std::string lastMarkerByte = block;
    // Index 16 is the last byte of the 17-byte marker. The marker, the 8-byte name and five 4-byte
    // values make the 45-byte block.
    lastMarkerByte[16] = 'R';
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"image only", kqtest::ImageBytes(1000)},
        {"marker case", wrongMarker},
        {"last marker byte", kqtest::ImageBytes(10) + lastMarkerByte},
        {"44 bytes", block.substr(1)},
        {"the marker alone", "DownloadParameter"},
        {"block followed by a byte", block + "x"},
    };
    // The cases show that the block must end the file exactly. One byte short, one byte extra, or
    // the marker with nothing after it each find no block.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Read(bytes));
    }
}

// If Open waited for a writer on the FIFO, this test would never return.
TEST(SystemFile, OpensOnlyRegularFilesAndNeverWaitsOnAPipe) {
    kqtest::TempFolder folder;
    const auto pipe = folder.path() / "pipe.sys";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    kq::SystemFile file;
    EXPECT_FALSE(file.Open(pipe));
    EXPECT_FALSE(file.Open(folder.path()));
    EXPECT_FALSE(file.Open(folder.path() / "missing.sys"));
    // A failed Open leaves the file closed, even after several tries in a row.
    EXPECT_FALSE(file.IsOpen());

    // A regular file reads as usual after the non-blocking open.
    const auto path = folder.write("image.sys", "abc");
    ASSERT_TRUE(file.Open(path));
    std::uint8_t bytes[3] = {};
    // Read returns the number of bytes it delivered.
    EXPECT_EQ(file.Read(bytes, 3), 3u);
    EXPECT_EQ(bytes[2], 'c');
}

}  // namespace
