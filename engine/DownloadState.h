#pragma once
// The state of the one download that can run at a time. It lives for the whole run of the
// program: a start sets what it needs, a stop or a finish resets nothing.

#include <array>
#include <cstdint>
#include <limits>

#include "engine/Bytes.h"
#include "image/SystemFile.h"

namespace kq {

struct DownloadState {
    std::int16_t downloadStep = 0;    // step of the running protocol machine
    std::int16_t tickCount = 0;       // protocol ticks since the last frame was sent
    std::int16_t resendCount = 0;     // resends (series 3) or timeouts (series 1/2) of the frame
    std::int16_t linkTickCount = 0;   // LinkTimer ticks in the current link phase (series 1/2)
    Bytes rxBuffer;                   // bytes received so far for the current reply
    Bytes rxChunk;                    // what the last read of the port returned
    Bytes txFrame;                    // the frame last written, written again on a resend
    std::int32_t nextPlcAddress = 0;  // PLC address of the next data block
    std::int32_t writeAddress = 0;    // PLC address of the block last built
    std::int32_t bytesToSend = 0;     // image bytes in this download
    std::int32_t bytesSent = 0;       // image bytes put into frames so far
    bool lastBlockFlag = false;       // the last block has been built
    std::uint8_t imageLowVer = 0;     // image byte at lowVerAddress
    std::uint8_t imageHighVer = 0;    // image byte at highVerAddress
    std::uint8_t plcHwVerLow = 0;     // hardware-version range a series-1/2 PLC reports
    std::uint8_t plcHwVerHigh = 0;
    std::array<std::uint8_t, 8> plcIdBytes{};  // ID read from a series-1/2 PLC's ID page
    SystemFile systemFile;                     // open from the download start to its end
};

// Adds one to a 16-bit counter that must never wrap: it stays at its largest value. A PLC left
// in its boot loader's wait can keep a counter running for hours.
inline void SaturatingIncrement(std::int16_t& counter) {
    if (counter < std::numeric_limits<std::int16_t>::max()) {
        ++counter;
    }
}

}  // namespace kq
