#include "engine/Kq12BlockFrame.h"

#include <algorithm>
#include <utility>

#include "config/NumberText.h"
#include "engine/Kq12Series.h"
#include "engine/LinkPrimitives.h"

namespace kq {

namespace {

constexpr std::uint8_t kPageProgramCommand = 0x41;
constexpr std::size_t kFrameLength = 259;
constexpr std::size_t kDataStart = 3;
constexpr std::int32_t kPageBytes = 256;
constexpr std::uint8_t kFill = 0xFF;            // erased flash
constexpr std::size_t kIdBytesIndex = 7;        // data bytes 4..11
constexpr std::size_t kHwVerHighIndex = 35;     // data byte 32
constexpr std::size_t kHwVerLowIndex = 36;      // data byte 33
constexpr std::size_t kVectorPatchIndex = 223;  // data offset DC

}  // namespace

void SwapBlockBytePairs(Bytes& frame, std::int16_t count) {
    const std::size_t last = static_cast<std::size_t>(count % 2 == 0 ? count : count + 1);
    for (std::size_t i = kDataStart; i + 1 <= last && i + 1 < frame.size(); i += 2) {
        std::swap(frame[i], frame[i + 1]);
    }
}

bool SendSystemBlock(DownloadContext& ctx, const DownloadConfig& config) {
    DownloadState& s = ctx.state;
    s.txFrame.assign(kFrameLength, 0);
    // The line always shows a whole page, also for a short last block.
    ctx.host.AddLogLine("Writing Address :0x" + HexText(s.nextPlcAddress) + "……" + "0x" +
                        HexText(std::int64_t{s.nextPlcAddress} + 255) + kCrLf);
    s.txFrame[0] = kPageProgramCommand;
    s.txFrame[1] = static_cast<std::uint8_t>((s.nextPlcAddress % 65536) / 256);
    s.txFrame[2] = static_cast<std::uint8_t>((s.nextPlcAddress / 65536) % 256);
    s.writeAddress = s.nextPlcAddress;

    // A full block while more than one page's worth remains; the last block (a remainder of
    // exactly 256 included) is filled up with erased bytes.
    const bool full = s.bytesSent + kPageBytes < s.bytesToSend;
    const std::int32_t n = full ? kPageBytes : s.bytesToSend - s.bytesSent;
    if (s.systemFile.Read(&s.txFrame[kDataStart], static_cast<std::size_t>(n)) !=
        static_cast<std::size_t>(n)) {
        EndDownLoad(ctx, DownloadOutcome::FileFailed, ctx.texts.Main("SysFileReadShort") + kCrLf);
        return false;
    }
    std::fill(s.txFrame.begin() + kDataStart + n, s.txFrame.end(), kFill);
    s.bytesSent += n;
    if (!full) {
        s.lastBlockFlag = true;
    }
    SwapBlockBytePairs(s.txFrame, static_cast<std::int16_t>(n + 2));
    s.nextPlcAddress += n;

    // The patches go in after the exchange, so their bytes reach the PLC as they stand.
    const std::int32_t idArea = Kq12SeriesFor(ctx.params.plcSeries).idArea;
    if (s.writeAddress <= idArea && idArea < s.nextPlcAddress) {
        if (ctx.params.downMode == 1) {
            std::copy(s.plcIdBytes.begin(), s.plcIdBytes.end(), s.txFrame.begin() + kIdBytesIndex);
            s.txFrame[kHwVerHighIndex] = s.plcHwVerHigh;
            s.txFrame[kHwVerLowIndex] = s.plcHwVerLow;
        } else {
            s.txFrame[kHwVerHighIndex] = config.factory.hardwareHi;
            s.txFrame[kHwVerLowIndex] = config.factory.hardwareLo;
        }
    }
    if (s.writeAddress <= kVectorPatchLow && s.nextPlcAddress >= kVectorPatchHigh) {
        std::copy(config.boot.vectorPatch.begin(), config.boot.vectorPatch.end(),
                  s.txFrame.begin() + kVectorPatchIndex);
    }
    SendNewFrame(ctx);
    return true;
}

}  // namespace kq
