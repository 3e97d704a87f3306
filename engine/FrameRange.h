#pragma once
// Whether download parameters can be carried by the frames of their series at all. Parameters
// from a system file's own block, or typed by hand into the settings file, never went through
// the settings dialog's checks; these must not reach a protocol that would read before the
// file's start, send an empty or negative count, or write to an address other than the one
// logged.

#include "image/DownloadParameters.h"

namespace kq {

// Series 1/2 frames carry address bits 8 to 23: pages of 256 bytes below 16 MiB.
inline constexpr std::int64_t kSeries12AddressLimit = 0x1000000;

// True when every address and offset is non-negative, the end is not before the start, and
// the PLC range fits the series' frames: for series 1 and 2 a page-aligned PLC address with the
// whole range below 16 MiB; for series 3 a range whose end stays within 32-bit signed addresses.
bool ParametersFitFrames(const DownloadParameters& params);

}  // namespace kq
