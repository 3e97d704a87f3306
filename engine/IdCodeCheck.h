#pragma once
// Whether an image fits the series-1/2 boot loader's ID protection: the seven ID-code positions
// of its interrupt-vector block must hold the ID code the download presents.

#include "engine/BootConfig.h"
#include "image/DownloadParameters.h"
#include "image/SystemFile.h"

namespace kq {

// PLC address of the 256-byte vector block, by series (0 for a series without one).
std::int32_t VectorBlockAddress(std::uint8_t plcSeries);

// True for series 3 without reading the file; false for a series other than 1, 2 or 3. For
// series 1 and 2, reads the vector block from the open system file (moving its read position)
// and compares its ID-code positions with idCode. A block the file cannot supply in full is a
// mismatch: no byte is made up.
bool CheckIDInSys(const DownloadParameters& params, SystemFile& file, const IdCode& idCode);

}  // namespace kq
