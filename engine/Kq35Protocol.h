#pragma once
// The series-3/5 boot loader's download, one timer tick at a time: wake-up answer, information
// read and version check, erase, one 128-byte write frame per block, end of transfer. Every frame
// is a request that the boot loader answers; a reply that is wrong or missing for about a second
// sends the same frame again, and the fourth failure in a row stops the download.

#include <cstdint>
#include <string>

#include "engine/Bytes.h"
#include "engine/DownloadContext.h"

namespace kq {

// The boot loader's answer to the wake-up sequence.
inline constexpr std::string_view kKq35BootLoaderReply = "QMHTR40317";

class Kq35Protocol {
  public:
    explicit Kq35Protocol(DownloadContext& context) : ctx_(context) {}

    // The tick of KQ35CommTime, every 100 ms while a series-3 download runs.
    void KQ35CommTime_Timer();
    // Builds the next write frame from the system file and sends it. False when the file could
    // not supply the block's bytes: the download has then been ended.
    bool KQ35SendSystemData();

  private:
    // What a step's handler made of the reply.
    enum class Reply {
        GoOn,     // the tick goes on (the timeout still counts)
        EndTick,  // nothing more happens in this tick
        Wrong,    // not a reply the step accepts: send the frame again
    };

    Reply HandleReply();
    void Step1WaitForBootLoader();
    Reply Step2InformationReply();
    Reply Step3FReply();
    Reply Step4EraseReply();
    Reply Step5DataPhase();
    Reply Step6EndOfTransferReply();
    void Retry();
    std::string RetryStepText() const;

    void SendRequest(std::initializer_list<std::uint8_t> head);
    const std::string& Text(std::string_view key) const { return ctx_.texts.Main(key); }

    DownloadContext& ctx_;
    // True while a write frame awaits its acknowledgement, false while the reply to an F
    // request is awaited; set false again on entering the data phase.
    bool blockPending_ = false;
};

// Stores at index n the sum of the frame's bytes 1 to n-1, modulo 256 (0 when n < 2).
void SetFrameChecksum(Bytes& frame, std::uint8_t n);
// Exchanges the two bytes of every complete pair (6,7), (8,9), ... within indices 6 to last; an
// odd byte at last stays where it is.
void SwapDataBytePairs(Bytes& frame, std::int16_t last);

}  // namespace kq
