#pragma once
// The series-3/5 boot loader's download, one timer tick at a time: wake-up answer, information
// read and version check, erase, one 128-byte write frame per block, end of transfer. Every frame
// is a request that the boot loader answers; a reply that is wrong or missing for about a second
// sends the same frame again, and the fourth failure in a row stops the download.
//
// The wire carries no sequence numbers: a frame sent again may be answered twice, the first
// sending late, and so may the wake-up, which goes out on every tick. So the next frame waits
// until every answer the PLC still owes has come and been dropped, or the line has been quiet as
// long as a resend waits: every reply the machine acts on then answers the frame it has just
// sent. A line that never goes quiet makes the frame count as failed.
//
// On the fast link each step runs as soon as its reply is complete (the boot loader's ten
// characters, the 34-byte information reply, one byte for every other reply), woken by the
// port; the ticks still come, 100 ms apart from each send, so a silent PLC is resent to and
// given up on at the same moments, and a reply that stays incomplete is judged at the tick.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "engine/BootConfig.h"
#include "engine/Bytes.h"
#include "engine/DownloadContext.h"

namespace kq {

class Kq35Protocol {
  public:
    explicit Kq35Protocol(DownloadContext& context) : ctx_(context) {}

    // Called by the download start before the wake-up goes out: nothing of an earlier
    // download's line or of its owed answers carries over.
    void Begin();
    // The tick of KQ35CommTime, every 100 ms while a series-3 download runs.
    void KQ35CommTime_Timer();
    // The port has received bytes (fast link only).
    void PortReadable();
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
    // The bytes waiting in the port, less the echo of the frame last sent.
    Bytes ReadArrived();
    // The reply the current step waits for has all its bytes (fast link).
    bool ReplyComplete() const;
    // The wake-up goes out again when fewer than ten bytes are there to judge, unless the port
    // watch called (resendWhenShort false): the wake-up keeps to the ticks.
    void Step1WaitForBootLoader(bool resendWhenShort = true);
    Reply Step2InformationReply();
    Reply Step3FReply();
    Reply Step4EraseReply();
    Reply Step5DataPhase();
    Reply Step6EndOfTransferReply();
    void Retry();
    std::string RetryStepText() const;
    void SendBlockOrEndOfTransfer();

    // Every frame goes out through these two: a new frame owes one answer, each sending again
    // one more, and on a line that echoes its own bytes come back ahead of the answer.
    void SendNew();
    void SendAgain();
    void SendRequest(std::initializer_list<std::uint8_t> head);
    // What arrived, less the echo of the frame last sent.
    Bytes WithoutEcho(const Bytes& chunk);

    // The step's next action once its reply is accepted: at once, or held while the PLC still
    // owes answers to the frame (replyLength is their length, 0 when it is not known).
    void MoveOn(std::size_t replyLength, std::function<void()> next);
    // heard: bytes came since the last tick (read by the port watch), so the tick is no quiet one.
    void DrainOwedAnswers(const Bytes& arrived, bool heard = false);
    // The stop line when a byte is a refusal (18h, 1Bh) of the erase or write frame last sent;
    // empty otherwise.
    std::string RefusalLine(std::uint8_t reply) const;
    bool StopOnRefusal(std::uint8_t reply);

    const std::string& Text(std::string_view key) const { return ctx_.texts.Main(key); }

    DownloadContext& ctx_;
    // True while a write frame awaits its acknowledgement, false while the reply to an F
    // request is awaited; set false again on entering the data phase.
    bool blockPending_ = false;

    // Answers the PLC may still send for the current frame besides the one accepted: one for
    // each time the frame was sent again.
    int owedAnswers_ = 0;
    std::function<void()> heldAction_;  // the step's next action, held while answers are owed
    Bytes heldReply_;  // the reply accepted, which the owed answers repeat; empty when its
                       // length is not known
    std::size_t drainedBytes_ = 0;  // of the owed answers, dropped since the reply was accepted
    bool drainedCopies_ = true;     // and all of them repeats of heldReply_
    std::int16_t quietTicks_ = 0;   // ticks without a byte while answers are owed
    std::int16_t drainTicks_ = 0;   // ticks since the reply was accepted while answers are owed

    // The line brings back what the tool sends (a half-duplex RS-485 adapter), as the echo of
    // the wake-up showed; echoDue_ bytes of the frame last sent are still to come back.
    bool lineEchoes_ = false;
    std::size_t echoDue_ = 0;

    // Fast link: bytes read between ticks that no step has judged yet (the next tick judges
    // them), and whether any bytes came since the last tick.
    bool unjudged_ = false;
    bool heardSinceTick_ = false;
    // Wake-ups written in this download (the download start writes the first).
    int wakeUpsSent_ = 1;
};

// Stores at index n the sum of the frame's bytes 1 to n-1, modulo 256 (0 when n < 2).
void SetFrameChecksum(Bytes& frame, std::uint8_t n);
// Exchanges the two bytes of every complete pair (6,7), (8,9), ... within indices 6 to last; an
// odd byte at last stays where it is.
void SwapDataBytePairs(Bytes& frame, std::int16_t last);

}  // namespace kq
