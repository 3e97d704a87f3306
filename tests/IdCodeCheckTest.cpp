// The image ID-code check before a series-1/2 download.
#include <gtest/gtest.h>

#include "engine/IdCodeCheck.h"
#include "support/TestSupport.h"

namespace {

const kq::IdCode kCode = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// An image of the given size holding kCode in the vector block that starts at file offset
// blockOffset, stored the way system files hold it: every byte pair exchanged.
std::string ImageWithCode(std::size_t size, std::size_t blockOffset, bool swappedOnDisk = true) {
    std::string image(size, '\xA5');
    for (std::size_t i = 0; i < kCode.size(); ++i) {
        const std::size_t position = static_cast<std::size_t>(kq::kIdCodePositions[i]);
        const std::size_t onDisk = swappedOnDisk ? (position ^ 1u) : position;
        image[blockOffset + onDisk] = static_cast<char>(kCode[i]);
    }
    return image;
}

class CheckIdInSys : public ::testing::Test {
  protected:
    bool Check(const std::string& image) {
        const auto path = folder.write("image.sys", image);
        kq::SystemFile file;
        EXPECT_TRUE(file.Open(path));
        return kq::CheckIDInSys(params, file, kCode);
    }

    kqtest::TempFolder folder;
    kq::DownloadParameters params;
};

TEST_F(CheckIdInSys, Series3PassesWithoutReadingAndUnknownSeriesFail) {
    kq::SystemFile closed;
    params.plcSeries = 3;
    EXPECT_TRUE(kq::CheckIDInSys(params, closed, kCode));
    for (const std::uint8_t series : {0, 4, 255}) {
        params.plcSeries = series;
        EXPECT_FALSE(kq::CheckIDInSys(params, closed, kCode)) << int(series);
    }
}

TEST_F(CheckIdInSys, Series1FindsTheCodeInTheSwappedVectorBlock) {
    params.plcSeries = 1;
    params.plcAddress = 0x1000;
    params.fileStartAddress = 0x20;
    params.fileEndAddress = 0xFF00 + 255;
    // Block at PLC FF00h sits at file offset FF00h - 1000h + 20h.
    const std::size_t blockOffset = 0xFF00 - 0x1000 + 0x20;
    EXPECT_TRUE(Check(ImageWithCode(blockOffset + 256, blockOffset)));
    // The code written unswapped sits at the other byte of each pair and is not found.
    EXPECT_FALSE(Check(ImageWithCode(blockOffset + 256, blockOffset, false)));
}

TEST_F(CheckIdInSys, Series2UsesItsOwnVectorBlock) {
    params.plcSeries = 2;
    params.plcAddress = 0xF0000;
    params.fileStartAddress = 0x100;
    params.fileEndAddress = 0x7FFFFFF0;
    const std::size_t blockOffset = 0xFFF00 - 0xF0000 + 0x100;
    EXPECT_TRUE(Check(ImageWithCode(blockOffset + 300, blockOffset)));
    params.plcSeries = 1;  // series 1 looks at FF00h, below this image's PLC address
    EXPECT_FALSE(Check(ImageWithCode(blockOffset + 300, blockOffset)));
}

TEST_F(CheckIdInSys, ARangeThatCannotHoldTheBlockIsRefusedBeforeReading) {
    params.plcSeries = 1;
    params.plcAddress = 0xFF00;
    params.fileStartAddress = 0;
    const std::string image = ImageWithCode(256, 0);

    params.fileEndAddress = 0xFF00 + 254;
    EXPECT_FALSE(Check(image));
    params.fileEndAddress = 0xFF00 + 255;
    EXPECT_TRUE(Check(image));
    params.plcAddress = 0xFF01;
    EXPECT_FALSE(Check(image));
}

TEST_F(CheckIdInSys, EachCodeByteMatters) {
    params.plcSeries = 1;
    params.plcAddress = 0xFF00;
    params.fileEndAddress = 0xFFFF;
    for (std::size_t i = 0; i < kCode.size(); ++i) {
        std::string image = ImageWithCode(256, 0);
        image[static_cast<std::size_t>(kq::kIdCodePositions[i]) ^ 1u] ^= 0x01;
        EXPECT_FALSE(Check(image)) << "code byte " << i;
    }
}

TEST_F(CheckIdInSys, AFileTooShortForTheBlockIsAMismatch) {
    params.plcSeries = 1;
    params.plcAddress = 0xFF00;
    params.fileEndAddress = 0xFFFF;
    // Every ID byte is present, but the block's last bytes are missing from the file.
    EXPECT_FALSE(Check(ImageWithCode(256, 0).substr(0, 0xFC)));
}

}  // namespace
