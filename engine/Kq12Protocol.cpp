#include "engine/Kq12Protocol.h"

#include <algorithm>
#include <utility>

#include "config/NumberText.h"
#include "engine/Kq12BlockFrame.h"
#include "engine/LinkPrimitives.h"
#include "engine/ProgressText.h"
#include "engine/ProgressUpdates.h"

namespace kq {

namespace {

constexpr std::uint8_t kLinkAnswer = 0xB0;
constexpr std::uint8_t kIdCheckCommand = 0xF5;
constexpr std::uint8_t kStatusRead = 0x70;
constexpr std::uint8_t kPageRead = 0xFF;
constexpr std::uint8_t kClearStatus = 0x50;
constexpr std::uint8_t kEraseAll[] = {0xA7, 0xD0};

constexpr std::uint8_t kReady = 0x80;        // status bit 7
constexpr std::uint8_t kEraseFailed = 0x20;  // status bit 5, after an erase
constexpr std::uint8_t kWriteFailed = 0x10;  // status bit 4, after a write
constexpr std::uint8_t kIdPassed = 0x0C;     // second status byte, bits 2 and 3

constexpr std::size_t kPageLength = 256;
constexpr std::ptrdiff_t kPageDataStart = 3;  // the data bytes in a page-program frame
constexpr std::size_t kStatusLength = 2;
constexpr std::int16_t kPatientTicks = 40;  // 4 s without an answer before a timeout counts
constexpr std::int16_t kMostTimeouts = 3;
// Answers owed to status reads sent again are waited for no longer than two whole waits: one for
// them to come, one for the line to go quiet after them.
constexpr std::int16_t kMostHoldTicks = 2 * (kPatientTicks + kMostTimeouts + 1);
constexpr int kIdCheckPause = 200;  // the boot loader compares the ID code before it answers
constexpr int kErasePause = 3000;   // erasing the system area takes seconds
// Fast link: the quiet after a reply's last byte before it is taken, longer than the gap between
// two pieces of a reply that a USB adapter with low latency hands over.
constexpr int kSettleMs = 2;

}  // namespace

void Kq12Protocol::Begin() {
    unjudged_ = false;
    written_.clear();
    readBackIndex_ = 0;
    differingPages_ = 0;
    firstDifference_.reset();
    statusReadsOwed_ = 0;
    held_ = nullptr;
    heardSinceTick_ = false;
}

void Kq12Protocol::COMTime_Timer() {
    DownloadState& s = ctx_.state;
    if (EndDownLoadIfPortLost(ctx_)) {
        return;
    }
    SaturatingIncrement(s.tickCount);
    // Bytes the port watch read since the last tick, and left unjudged, count as read by this
    // tick.
    const bool unjudged = std::exchange(unjudged_, false);
    // Bytes the port watch read since the last tick make it no quiet one, as they would have
    // been read by it.
    const bool heard = std::exchange(heardSinceTick_, false);
    if (held_) {
        Bytes arrived;
        if (ctx_.port.InBufferCount() >= 1) {
            ReadAllPending();
            if (EndDownLoadIfPortLost(ctx_)) {
                return;
            }
            arrived = s.rxChunk;
        }
        SaturatingIncrement(holdTicks_);
        if (arrived.empty() && !heard) {
            SaturatingIncrement(quietTicks_);
        }
        DrainOwedStatus(arrived);
        return;
    }
    if (ctx_.port.InBufferCount() >= 1) {
        if (s.downloadStep == 3 && !pause_.Sleep(kIdCheckPause)) {
            return;
        }
        ReadAllPending();
        // A port that fails between the count and the read (an adapter pulled out) returns
        // nothing: the download ends here rather than let a step judge a reply that never came.
        if (EndDownLoadIfPortLost(ctx_)) {
            return;
        }
        s.rxBuffer.insert(s.rxBuffer.end(), s.rxChunk.begin(), s.rxChunk.end());
        // A count with nothing behind it is no reply either: only the timeout check runs.
        if ((!s.rxChunk.empty() || unjudged) && HandleReply() == Next::Done) {
            return;
        }
    } else if (unjudged && HandleReply() == Next::Done) {
        return;
    }
    TimeoutCheck();
}

// The fast link: the step runs as soon as its reply is complete, with no tick counted. A reply
// still incomplete waits for more bytes, or for the next tick, which judges it as on the tick
// schedule (a page one byte short still stops the download there).
void Kq12Protocol::PortReadable() {
    DownloadState& s = ctx_.state;
    if (EndDownLoadIfPortLost(ctx_) || ctx_.port.InBufferCount() < 1) {
        return;
    }
    // During the link phase the bytes are only collected: the first tick after it finds them,
    // as it would find them waiting in the port.
    const bool linkPhase = ctx_.timers.Enabled(TickTimer::Link);
    // The ID check's answer is read 200 ms after its first byte comes, as the tick reads it.
    const bool idCheck = !linkPhase && s.downloadStep == 3;
    if (idCheck && !pause_.Sleep(kIdCheckPause)) {
        return;
    }
    ReadAllPending();
    if (EndDownLoadIfPortLost(ctx_) || s.rxChunk.empty()) {
        return;
    }
    heardSinceTick_ = true;
    // Answers still owed are dropped as they come; the step held for them goes on once they are
    // all in, without waiting for the tick.
    if (held_) {
        DrainOwedStatus(s.rxChunk);
        return;
    }
    s.rxBuffer.insert(s.rxBuffer.end(), s.rxChunk.begin(), s.rxChunk.end());
    // While a status read sent again owes the answer to the one before it, which answer is
    // which cannot be told as they come: the tick judges them, as on the tick schedule, and the
    // step they allow is held by the same ticks.
    if (statusReadsOwed_ > 0) {
        unjudged_ = true;
        return;
    }
    if (linkPhase || (!idCheck && !ReplyComplete())) {
        unjudged_ = true;
        return;
    }
    // A page or a status is taken once the line has stayed quiet a moment after its last byte:
    // a byte more, a stray one ahead of it or a second answer behind it, makes it a reply the
    // step judges as the tick would (a page of 257 bytes is no page, three status bytes are read
    // again), not one whose bytes are taken from the wrong place. These steps then send or end
    // at once, so the tick, which the pause starts anew, keeps counting from the send. (The link
    // answer and the echo are single bytes that their steps take only alone.)
    if (!idCheck && s.downloadStep >= 4) {
        if (!pause_.Sleep(kSettleMs)) {
            return;
        }
        ReadAllPending();
        if (EndDownLoadIfPortLost(ctx_)) {
            return;
        }
        s.rxBuffer.insert(s.rxBuffer.end(), s.rxChunk.begin(), s.rxChunk.end());
    }
    unjudged_ = false;
    HandleReply();
}

// The length of every reply is known: the link answer, the baud-rate echo, two status bytes, a
// 256-byte page. Bytes that make up that length before the frames sent have left the port cannot
// be the answer to the last of them (an answer repeated, or sent late to an earlier frame): the
// step waits for more, and sees the whole lot, as the tick would have. A factory download's second
// information page is waited for whole too, though its content is not looked at: the erase must not
// go out while the PLC is still sending.
bool Kq12Protocol::ReplyComplete() const {
    if (!FramesAreOut(ctx_)) {
        return false;
    }
    const std::size_t received = ctx_.state.rxBuffer.size();
    switch (ctx_.state.downloadStep) {
        case 4:
        case 5:
        case 8:
            return received >= kPageLength;
        case 6:
        case 7:
            return received >= kStatusLength;
        default:
            return received >= 1;
    }
}

Kq12Protocol::Next Kq12Protocol::HandleReply() {
    switch (ctx_.state.downloadStep) {
        case 1:
            return Step1LinkAnswer();
        case 2:
            return Step2BaudRateEcho();
        case 3:
            return Step3IdCheckResult();
        case 4:
            return Step4InformationPage();
        case 5:
            return Step5PlcIdAndErase();
        case 6:
            return Step6EraseResult();
        case 7:
            return Step7Writing();
        case 8:
            return Step8ReadBack();
        default:
            return Next::TimeoutCheck;
    }
}

// Only a single B0h answers the link phase; anything else waits for the timeout, which starts
// the link phase again.
Kq12Protocol::Next Kq12Protocol::Step1LinkAnswer() {
    DownloadState& s = ctx_.state;
    if (s.rxBuffer.size() == 1 && s.rxBuffer[0] == kLinkAnswer) {
        ctx_.host.AddLogLine(Text("ConnectPLCSucess") + kCrLf);
        EnterPhase(ctx_, DownloadPhase::CheckingPlc);
        SendCommand({Series().baudCommand});
        s.downloadStep = 2;
    }
    return Next::TimeoutCheck;
}

Kq12Protocol::Next Kq12Protocol::Step2BaudRateEcho() {
    DownloadState& s = ctx_.state;
    if (s.rxBuffer.size() != 1) {
        return Next::TimeoutCheck;
    }
    if (s.rxBuffer[0] != Series().baudCommand) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused, Text("RespondError") + kCrLf);
        return Next::Done;
    }
    // The PLC listens at the fast rate from now on: a port that stays at 9600 baud would send
    // it the ID frame as garbage. Better to stop here, before anything reaches the flash.
    if (!ctx_.port.SetSettings(Series().fastSettings)) {
        if (!EndDownLoadIfPortLost(ctx_)) {
            EndDownLoad(ctx_, DownloadOutcome::PortFailed,
                        Text("PortSettingsRefused") + Series().fastSettings + kCrLf);
        }
        return Next::Done;
    }
    NoteLineSettings(ctx_, Series().fastSettings);
    ctx_.port.SetRThreshold(0);
    ctx_.port.SetSThreshold(0);

    // F5, the address of the first ID-code byte (low byte first), 07, the seven ID bytes.
    const IdCode& id = NormalDownload() ? config_.boot.defaultIdCode : config_.factory.id;
    s.txFrame = {kIdCheckCommand, 0xDF, 0xFF, Series().idFrameByte3, 0x07};
    s.txFrame.insert(s.txFrame.end(), id.begin(), id.end());
    SendNewFrame(ctx_);
    SendCommand({kStatusRead});
    s.downloadStep = 3;
    return Next::Done;
}

Kq12Protocol::Next Kq12Protocol::Step3IdCheckResult() {
    DownloadState& s = ctx_.state;
    if ((Reply(1) & kIdPassed) != kIdPassed) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused, Text("IDWrong") + kCrLf);
        return Next::Done;
    }
    ctx_.host.AddLogLine(Text("IDCorrect") + kCrLf);
    s.txFrame = {kPageRead, Series().informationPage[0], Series().informationPage[1]};
    s.downloadStep = 4;
    SendNewFrame(ctx_);
    return Next::Done;
}

Kq12Protocol::Next Kq12Protocol::Step4InformationPage() {
    DownloadState& s = ctx_.state;
    if (s.rxBuffer.size() != kPageLength) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused, Text("ReadPLCInforFail") + kCrLf);
        return Next::Done;
    }
    s.plcHwVerHigh = s.rxBuffer[Series().hwVerHighByte];
    s.plcHwVerLow = s.rxBuffer[Series().hwVerLowByte];
    ctx_.progress.plcHwVerHigh = s.plcHwVerHigh;
    ctx_.progress.plcHwVerLow = s.plcHwVerLow;
    // The PLC's range must overlap the image's; a factory download takes any PLC.
    const bool fits = s.plcHwVerHigh >= s.imageLowVer && s.plcHwVerLow <= s.imageHighVer;
    if (NormalDownload() && !fits) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused,
                    Text("HWVer") + DecText(s.plcHwVerLow) + " ～ V" + DecText(s.plcHwVerHigh) +
                        Text("AndFileVersion") + DecText(s.imageLowVer) + " ～ V" +
                        DecText(s.imageHighVer) + Text("NotMatch") + kCrLf);
        return Next::Done;
    }
    ctx_.host.AddLogLine(Text("HWVer") + DecText(s.plcHwVerHigh) + kCrLf);
    // A factory download reads the information page once more instead of the ID page.
    if (NormalDownload()) {
        s.txFrame = {kPageRead, Series().idPage[0], Series().idPage[1]};
    }
    s.downloadStep = 5;
    SendNewFrame(ctx_);
    return Next::Done;
}

Kq12Protocol::Next Kq12Protocol::Step5PlcIdAndErase() {
    DownloadState& s = ctx_.state;
    if (NormalDownload()) {
        if (s.rxBuffer.size() != kPageLength) {
            EndDownLoad(ctx_, DownloadOutcome::PlcRefused, Text("ReadPLCIDFail") + kCrLf);
            return Next::Done;
        }
        std::copy(s.rxBuffer.begin() + 4, s.rxBuffer.begin() + 12, s.plcIdBytes.begin());
        ctx_.progress.plcIdBytes = s.plcIdBytes;
    }
    SendCommand({kClearStatus});
    SendCommand({kEraseAll[0], kEraseAll[1]});
    NoteEraseSent(ctx_);
    ctx_.host.AddLogLine(Text("ClearALLFlash") + kCrLf);
    if (!pause_.Sleep(kErasePause)) {
        return Next::Done;
    }
    SendCommand({kStatusRead});
    s.downloadStep = 6;
    return Next::Done;
}

Kq12Protocol::Next Kq12Protocol::Step6EraseResult() {
    if (Next next; !WholeStatus(next)) {
        return next;
    }
    const std::uint8_t status = Reply(0);
    if ((status & kEraseFailed) != 0) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused, Text("ClearFlashFail") + kCrLf);
        return Next::Done;
    }
    if ((status & kReady) == 0) {
        SendCommand({kStatusRead});
        return Next::Done;
    }
    MoveOn([this] {
        DownloadState& state = ctx_.state;
        ctx_.host.AddLogLine(Text("ClearPLCsysProgramme") + kCrLf);
        SendCommand({kStatusRead});
        state.downloadStep = 7;
        state.systemFile.Seek(ctx_.params.fileStartAddress);
        state.lastBlockFlag = false;
        state.bytesSent = 0;
        BeginWriting(ctx_);
    });
    return Next::Done;
}

// Every ready status after the erase starts the next block; the one after the last block
// finishes the download.
Kq12Protocol::Next Kq12Protocol::Step7Writing() {
    DownloadState& s = ctx_.state;
    if (Next next; !WholeStatus(next)) {
        return next;
    }
    const std::uint8_t status = Reply(0);
    if ((status & kWriteFailed) != 0) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused,
                    Text("WriteAddress") + HexText(s.writeAddress) + " ～ " +
                        HexText(std::int64_t{s.writeAddress} + 255) + Text("Error"));
        return Next::Done;
    }
    if ((status & kReady) == 0) {
        SendCommand({kStatusRead});
        return Next::Done;
    }
    MoveOn([this] { NextBlockOrFinish(); });
    return Next::Done;
}

void Kq12Protocol::NextBlockOrFinish() {
    DownloadState& s = ctx_.state;
    // Every ready status but the first in this step confirms the page before it.
    if (s.bytesSent > ctx_.progress.bytesAcknowledged) {
        NoteBlockAcknowledged(ctx_);
    }
    SendCommand({kClearStatus});
    if (s.lastBlockFlag) {
        FinishOrReadBack();
        return;
    }
    if (!SendSystemBlock(ctx_, config_)) {
        return;
    }
    if (config_.link.verify) {
        WrittenPage& page = written_.emplace_back();
        page.address = s.writeAddress;
        std::copy(s.txFrame.begin() + kPageDataStart, s.txFrame.begin() + kPageDataStart + 256,
                  page.bytes.begin());
    }
    if (s.lastBlockFlag) {
        EnterPhase(ctx_, DownloadPhase::Finishing);
    }
    SendCommand({kStatusRead});
}

// The last page is confirmed: the download is finished, or, with the read-back on, the pages are
// read back first.
void Kq12Protocol::FinishOrReadBack() {
    const DownloadState& s = ctx_.state;
    if (!config_.link.verify || written_.empty()) {
        EndDownLoad(
            ctx_, DownloadOutcome::Finished,
            "End Address:0x" + HexText(s.nextPlcAddress) + kCrLf + Text("SendFinish") + kCrLf);
        return;
    }
    EnterPhase(ctx_, DownloadPhase::Verifying);
    ctx_.progress.verifyingStartedAt = ctx_.progress.phaseStartedAt;
    ctx_.state.downloadStep = 8;
    ReadBackPage(0);
}

void Kq12Protocol::ReadBackPage(std::size_t index) {
    readBackIndex_ = index;
    const std::int32_t address = written_[index].address;
    SendCommand({kPageRead, static_cast<std::uint8_t>((address % 65536) / 256),
                 static_cast<std::uint8_t>((address / 65536) % 256)});
}

// Each page read back is compared with the bytes sent for it; a difference is counted and the
// reading goes on, so that the stop line can say how much of the flash is wrong. A reply that
// is not a whole page stops at once, as the information page's does.
Kq12Protocol::Next Kq12Protocol::Step8ReadBack() {
    const DownloadState& s = ctx_.state;
    const WrittenPage& page = written_[readBackIndex_];
    if (s.rxBuffer.size() != kPageLength) {
        EndDownLoad(
            ctx_, DownloadOutcome::PlcRefused,
            FillPlaceholders(Text("VerifyReadFail"), {{"address", HexText(page.address)}}) + kCrLf);
        return Next::Done;
    }
    const auto differs = std::mismatch(page.bytes.begin(), page.bytes.end(), s.rxBuffer.begin());
    if (differs.first != page.bytes.end()) {
        ++differingPages_;
        if (!firstDifference_) {
            firstDifference_ =
                page.address + static_cast<std::int32_t>(differs.first - page.bytes.begin());
        }
    }
    ++ctx_.progress.pagesVerified;
    if (readBackIndex_ + 1 < written_.size()) {
        ReadBackPage(readBackIndex_ + 1);
        return Next::Done;
    }
    EndReadBack();
    return Next::Done;
}

void Kq12Protocol::EndReadBack() {
    const DownloadState& s = ctx_.state;
    if (differingPages_ > 0) {
        EndDownLoad(
            ctx_, DownloadOutcome::PlcRefused,
            FillPlaceholders(Text("VerifyMismatch"), {{"address", HexText(*firstDifference_)},
                                                      {"pages", DecText(differingPages_)}}) +
                kCrLf);
        return;
    }
    ctx_.progress.verified = true;
    EndDownLoad(ctx_, DownloadOutcome::Finished,
                "End Address:0x" + HexText(s.nextPlcAddress) + kCrLf + Text("SendFinish") + kCrLf);
}

// The erase and the writing act on a status only when it is whole and answers the status read
// just sent: a byte of an earlier answer taken for it could report ready while the PLC is still
// busy, and the next page would go to a PLC that ignores it. One byte waits for the second (the
// timeout keeps counting). More than two cannot be told apart from a late or repeated answer to
// an earlier read: they are dropped and the status is read again, which costs the PLC nothing.
// The read sent again stays within the wait it belongs to: its ticks and timeouts go on counting,
// so that a line that keeps bringing bytes (noise without end) times out as a silent one does,
// instead of being read again for ever. Only a whole status restarts the wait.
// True when the status may be judged; otherwise next says how the tick goes on.
bool Kq12Protocol::WholeStatus(Next& next) {
    DownloadState& s = ctx_.state;
    const std::size_t received = s.rxBuffer.size();
    if (received == kStatusLength) {
        return true;
    }
    if (received > kStatusLength) {
        const std::int16_t waited = s.tickCount;
        s.txFrame.assign({kStatusRead});
        SendFrame(ctx_);
        s.tickCount = waited;
        ++statusReadsOwed_;
    }
    next = Next::TimeoutCheck;
    return false;
}

// A status read sent again leaves the answer to the one before it owed: it may still come, late,
// and would then pass for the status after the next command (a page that failed reported ready).
// So the step the status allows waits until the owed answers have come (as many repeats of the
// status taken) or the line has been quiet for as long as an answer is waited for. A line that
// never goes quiet ends the download as a timeout does.
void Kq12Protocol::MoveOn(std::function<void()> next) {
    if (statusReadsOwed_ == 0) {
        next();
        return;
    }
    const Bytes& r = ctx_.state.rxBuffer;
    held_ = std::move(next);
    heldStatus_.assign(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(kStatusLength));
    drainedBytes_ = 0;
    drainedCopies_ = true;
    quietTicks_ = 0;
    holdTicks_ = 0;
}

// Bytes come while a step is held: each is dropped, and counted as a repeat of the status taken
// or not. The ticks count the quiet and the hold before this is called.
void Kq12Protocol::DrainOwedStatus(const Bytes& arrived) {
    if (!arrived.empty()) {
        quietTicks_ = 0;
        for (const std::uint8_t byte : arrived) {
            if (byte != heldStatus_[drainedBytes_ % kStatusLength]) {
                drainedCopies_ = false;
            }
            ++drainedBytes_;
        }
    }
    const bool allIn = drainedCopies_ &&
                       drainedBytes_ == static_cast<std::size_t>(statusReadsOwed_) * kStatusLength;
    if (allIn || quietTicks_ > kPatientTicks) {
        const std::function<void()> next = std::move(held_);
        held_ = nullptr;
        statusReadsOwed_ = 0;
        next();
        return;
    }
    if (holdTicks_ > kMostHoldTicks) {
        held_ = nullptr;
        EndDownLoad(ctx_, DownloadOutcome::PlcSilent,
                    Text("Waite ") + TimeoutStepText() + Text("TimeoutStop") + kCrLf);
    }
}

// Nothing is sent again on a timeout and the tick count is not reset: a silent PLC is logged on
// three ticks in a row and the fourth stops the download. In step 1 the link phase starts over.
void Kq12Protocol::TimeoutCheck() {
    DownloadState& s = ctx_.state;
    if (s.tickCount <= kPatientTicks) {
        return;
    }
    if (s.downloadStep == 1) {
        s.linkTickCount = 0;
        ctx_.timers.SetEnabled(TickTimer::Com, false);
        ctx_.timers.SetEnabled(TickTimer::Link, true);
        s.rxBuffer.clear();
        return;
    }
    const std::string stepText = TimeoutStepText();
    SaturatingIncrement(s.resendCount);
    ++ctx_.progress.timeouts;
    if (s.resendCount <= kMostTimeouts) {
        ctx_.host.AddLogLine(Text("ReWaite") + stepText + " " + kCrLf);
    } else {
        EndDownLoad(ctx_, DownloadOutcome::PlcSilent,
                    Text("Waite ") + stepText + Text("TimeoutStop") + kCrLf);
    }
}

std::string Kq12Protocol::TimeoutStepText() const {
    switch (ctx_.state.downloadStep) {
        case 2:
            return Text("AdjustBT");
        case 3:
            return Text("MatchID");
        case 4:
            return Text("ReadPLCInfor");
        case 5:
            return Text("ReadPLCID");
        case 6:
            return Text("ClearsysProgramme");
        case 7:
            return "Writing Address :0x" + HexText(ctx_.state.writeAddress);
        case 8:
            return FillPlaceholders(Text("VerifyStep"),
                                    {{"address", HexText(written_[readBackIndex_].address)}});
        default:
            return "";
    }
}

// One Input returns at most the port's input length (256 bytes), exactly a page reply. A longer
// reply must be seen whole, or its first 256 bytes would pass for a page and the rest be thrown
// away unseen; so the tick reads until nothing waits, then discards anything that came in
// meanwhile.
void Kq12Protocol::ReadAllPending() {
    DownloadState& s = ctx_.state;
    s.rxChunk.clear();
    while (ctx_.port.InBufferCount() > 0) {
        const Bytes chunk = ctx_.port.Input();
        if (chunk.empty()) {
            break;
        }
        s.rxChunk.insert(s.rxChunk.end(), chunk.begin(), chunk.end());
    }
    // The fast link reads a reply while it is still arriving: what came in after the last read
    // is the rest of it, not something to throw away.
    if (!ctx_.fastLink) {
        ctx_.port.DiscardInput();
    }
}

std::uint8_t Kq12Protocol::Reply(std::size_t index) const {
    const Bytes& r = ctx_.state.rxBuffer;
    return index < r.size() ? r[index] : 0;
}

void Kq12Protocol::SendCommand(std::initializer_list<std::uint8_t> frame) {
    ctx_.state.txFrame.assign(frame);
    SendNewFrame(ctx_);
    // Another command begins a new wait, with nothing owed.
    if (ctx_.state.txFrame[0] != kStatusRead) {
        statusReadsOwed_ = 0;
    }
}

}  // namespace kq
