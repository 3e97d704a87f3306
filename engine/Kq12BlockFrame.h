#pragma once
// The series-1/2 page-program frame: 41h, address bits 8-15 and 16-23, then 256 data bytes for
// one 256-byte page of the PLC's flash.

#include <cstdint>

#include "engine/DownloadConfig.h"
#include "engine/DownloadContext.h"

namespace kq {

// The vector patch applies to the block covering PLC addresses FFDF to FFE7.
inline constexpr std::int32_t kVectorPatchLow = 0xFFDF;
inline constexpr std::int32_t kVectorPatchHigh = 0xFFE8;

// Builds the next page-program frame from the system file and sends it, keeping the block
// bookkeeping. False when the file could not supply the block's bytes: the download has then
// been ended and nothing was sent.
bool SendSystemBlock(DownloadContext& ctx, const DownloadConfig& config);

// Exchanges the bytes of the pairs (3,4), (5,6), ... up to the last data byte at index count.
// When count is odd, the last image byte is exchanged with the fill byte after it, so the PLC
// receives the image's last word in its own byte order as well.
void SwapBlockBytePairs(Bytes& frame, std::int16_t count);

}  // namespace kq
