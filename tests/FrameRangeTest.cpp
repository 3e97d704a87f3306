// Parameters that the frames of a series cannot carry are refused before anything is sent.
#include <gtest/gtest.h>

#include "engine/FrameRange.h"

namespace {

// One parameter set and whether ParametersFitFrames must accept it; series 0 stands for no series
// at all.
struct Case {
    const char* name;
    int series;
    std::int32_t plc, low, high, start, end;
    bool fits;
};

// The rows show that any negative field, or an end before the start, is refused. For series 1,
// 0x10080 is refused where 0x10000 is accepted. For series 1 and 2 the range must stay below 16
// MiB: 0xFFFF00 plus 0xFF reaches 0xFFFFFF and fits, while plus 0x1FF does not. For series 3 any
// address is accepted: 0x7FFFFF00 plus 0xFE is the last end that fits, and plus 0xFF is refused.
const Case kCases[] = {
    {"typical series 1", 1, 0x10000, 0x10, 0x11, 0, 0xFFFF, true},
    {"typical series 3", 3, 0x1000, 4, 5, 0, 0x1FFF, true},
    {"one byte", 3, 0x1000, 0, 0, 7, 7, true},
    {"end before start", 3, 0x1000, 0, 0, 8, 7, false},
    {"negative start", 3, 0x1000, 0, 0, -1, 7, false},
    {"negative end", 3, 0x1000, 0, 0, 0, -1, false},
    {"negative PLC address", 3, -256, 0, 0, 0, 0xFF, false},
    {"negative low version offset", 3, 0, -5, 0, 0, 0xFF, false},
    {"negative high version offset", 1, 0x10000, 0, -5, 0, 0xFF, false},
    {"series 1 page not aligned", 1, 0x10080, 0, 0, 0, 0xFF, false},
    {"series 2 last page", 2, 0xFFFF00, 0, 0, 0, 0xFF, true},
    {"series 2 beyond 16 MiB", 2, 0xFFFF00, 0, 0, 0, 0x1FF, false},
    {"series 1 address beyond 16 MiB", 1, 0x1000000, 0, 0, 0, 0xFF, false},
    {"series 3 any alignment", 3, 0x1001, 0, 0, 0, 0xFF, true},
    {"series 3 end at the largest address", 3, 0x7FFFFF00, 0, 0, 0, 0xFE, true},
    {"series 3 end past the largest address", 3, 0x7FFFFF00, 0, 0, 0, 0xFF, false},
    {"series 3 huge range", 3, 0x7FFFFFFF, 0, 0, 0, 0x7FFFFFFF, false},
    {"no series", 0, 0x10000, 0, 0, 0, 0xFF, false},
};

TEST(FrameRange, RefusesWhatTheFramesCannotCarry) {
    for (const Case& c : kCases) {
        kq::DownloadParameters p;
        // The series is narrowed to the byte-sized field, which is safe for the values 0 to 3 in
        // the table.
        p.plcSeries = static_cast<std::uint8_t>(c.series);
        p.plcAddress = c.plc;
        p.lowVerAddress = c.low;
        p.highVerAddress = c.high;
        p.fileStartAddress = c.start;
        p.fileEndAddress = c.end;
        // The row name is streamed so that a failure names its case.
        EXPECT_EQ(kq::ParametersFitFrames(p), c.fits) << c.name;
    }
}

}  // namespace
