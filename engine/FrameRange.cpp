/*
 * Rejects download parameters with negative offsets, a reversed range or an unknown series before
 * any frame is built.
 */
#include "engine/FrameRange.h"

#include <cstdint>
#include <limits>

namespace kq {

bool ParametersFitFrames(const DownloadParameters& p) {
    if (p.plcAddress < 0 || p.lowVerAddress < 0 || p.highVerAddress < 0 || p.fileStartAddress < 0 ||
        p.fileEndAddress < p.fileStartAddress) {
        return false;
    }
    // One past the last PLC byte, in 64 bits: address 0x100 with offsets 0..0xFF gives 0x200.
    const std::int64_t end =
        std::int64_t{p.plcAddress} + (std::int64_t{p.fileEndAddress} - p.fileStartAddress + 1);
    switch (p.plcSeries) {
        case 1:
        case 2:
            return p.plcAddress % 256 == 0 && end <= kSeries12AddressLimit;
        case 3:
            return end <= std::numeric_limits<std::int32_t>::max();
        default:
            return false;
    }
}

}  // namespace kq
