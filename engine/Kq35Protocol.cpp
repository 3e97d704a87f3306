#include "engine/Kq35Protocol.h"

#include <algorithm>
#include <utility>

#include "config/NumberText.h"
#include "engine/LinkPrimitives.h"
#include "engine/ProgressUpdates.h"

namespace kq {

namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kInformationCommand = 0x41;  // "A"
constexpr std::uint8_t kEraseCommand = 0x43;        // "C"
constexpr std::uint8_t kFCommand = 0x46;            // "F"
constexpr std::uint8_t kWriteCommand = 0x57;        // "W"
constexpr std::uint8_t kEndOfTransfer = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kRefusedArea = 0x18;
constexpr std::uint8_t kRefusedWrite = 0x1B;

constexpr std::size_t kInformationReplyLength = 34;
constexpr std::size_t kAckLength = 1;      // erase and write acknowledgements, end-of-transfer echo
constexpr std::size_t kUnknownLength = 0;  // the reply to an F request
constexpr std::size_t kWriteFrameLength = 135;
constexpr std::int32_t kBlockBytes = 128;
constexpr std::size_t kDataStart = 6;
constexpr std::int16_t kSilentTicks = 10;  // a reply missing for longer than this is resent
constexpr std::int16_t kMostResends = 3;
// The answers owed are waited for no longer than a frame's four sendings may wait for theirs.
constexpr std::int16_t kMostDrainTicks = (kSilentTicks + 1) * (kMostResends + 1);

constexpr const char* kWritingAddress = "Writing Address :0x";

// Addresses and counts go least significant byte first.
void PutLittleEndian(Bytes& frame, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        frame[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::string Dec(std::uint8_t value) {
    return DecText(value);
}

// Removes every complete copy of the wake-up from the bytes; true when there was one.
bool DropWakeUpEchoes(Bytes& bytes, const Bytes& wakeUp) {
    bool dropped = false;
    auto echo = std::search(bytes.begin(), bytes.end(), wakeUp.begin(), wakeUp.end());
    while (echo != bytes.end()) {
        bytes.erase(echo, echo + static_cast<std::ptrdiff_t>(wakeUp.size()));
        dropped = true;
        echo = std::search(bytes.begin(), bytes.end(), wakeUp.begin(), wakeUp.end());
    }
    return dropped;
}

// How many bytes at the end begin a copy of the wake-up (the rest of it still to come).
std::size_t WakeUpStartAtEnd(const Bytes& bytes, const Bytes& wakeUp) {
    for (std::size_t k = std::min(bytes.size(), wakeUp.size() - 1); k > 0; --k) {
        if (std::equal(bytes.end() - static_cast<std::ptrdiff_t>(k), bytes.end(), wakeUp.begin())) {
            return k;
        }
    }
    return 0;
}

}  // namespace

void SetFrameChecksum(Bytes& frame, std::uint8_t n) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < n; ++i) {
        sum += frame[i];
    }
    frame[n] = static_cast<std::uint8_t>(sum);
}

void SwapDataBytePairs(Bytes& frame, std::int16_t last) {
    for (std::size_t i = kDataStart; static_cast<std::int32_t>(i) + 1 <= last; i += 2) {
        std::swap(frame[i], frame[i + 1]);
    }
}

void Kq35Protocol::Begin() {
    owedAnswers_ = 0;
    heldAction_ = nullptr;
    drainedBytes_ = 0;
    drainedCopies_ = true;
    quietTicks_ = 0;
    drainTicks_ = 0;
    lineEchoes_ = false;
    echoDue_ = 0;
    unjudged_ = false;
    heardSinceTick_ = false;
    wakeUpsSent_ = 1;
}

void Kq35Protocol::KQ35CommTime_Timer() {
    DownloadState& s = ctx_.state;
    if (EndDownLoadIfPortLost(ctx_)) {
        return;
    }
    SaturatingIncrement(s.tickCount);
    // What the port watch read since the last tick counts as read by this tick.
    const bool unjudged = std::exchange(unjudged_, false);
    const bool heard = std::exchange(heardSinceTick_, false);

    Bytes arrived;
    if (ctx_.port.InBufferCount() > 0) {
        arrived = ReadArrived();
        // A port that fails between the count and the read (an adapter pulled out) returns
        // nothing: the download ends here rather than judge a reply that never came.
        if (EndDownLoadIfPortLost(ctx_)) {
            return;
        }
    }
    if (heldAction_) {
        SaturatingIncrement(drainTicks_);
        DrainOwedAnswers(arrived, heard);
        return;
    }
    Reply reply = Reply::GoOn;
    if (!arrived.empty() || unjudged) {
        s.rxBuffer.insert(s.rxBuffer.end(), arrived.begin(), arrived.end());
        reply = HandleReply();
        if (reply == Reply::EndTick) {
            return;
        }
    }
    if (s.downloadStep == 1) {
        Step1WaitForBootLoader();
    } else if (reply == Reply::Wrong || s.tickCount > kSilentTicks) {
        Retry();
    }
}

// The fast link: the step runs as soon as its reply is complete, with no tick counted; a wrong
// reply is sent again at once, as the tick that judged it would. Bytes owed for a frame sent
// more than once are drained as they come, so the next frame goes as soon as the last is in.
void Kq35Protocol::PortReadable() {
    DownloadState& s = ctx_.state;
    if (EndDownLoadIfPortLost(ctx_) || ctx_.port.InBufferCount() <= 0) {
        return;
    }
    const Bytes arrived = ReadArrived();
    if (EndDownLoadIfPortLost(ctx_) || arrived.empty()) {
        return;
    }
    heardSinceTick_ = true;
    if (heldAction_) {
        DrainOwedAnswers(arrived, true);
        return;
    }
    s.rxBuffer.insert(s.rxBuffer.end(), arrived.begin(), arrived.end());
    if (s.downloadStep == 1) {
        unjudged_ = false;
        Step1WaitForBootLoader(false);
        return;
    }
    if (!ReplyComplete()) {
        unjudged_ = true;
        return;
    }
    unjudged_ = false;
    if (HandleReply() == Reply::Wrong) {
        Retry();
    }
}

Bytes Kq35Protocol::ReadArrived() {
    DownloadState& s = ctx_.state;
    s.rxChunk = ctx_.port.Input();
    if (!ctx_.fastLink) {
        ctx_.port.DiscardInput();
    } else {
        // The fast link reads a reply while it is still arriving: the rest of it is read, not
        // thrown away.
        while (ctx_.port.InBufferCount() > 0) {
            const Bytes more = ctx_.port.Input();
            if (more.empty()) {
                break;
            }
            s.rxChunk.insert(s.rxChunk.end(), more.begin(), more.end());
        }
    }
    return WithoutEcho(s.rxChunk);
}

// Bytes that come before the frame sent has left the port answer something else (a late answer
// to an earlier sending): the step waits for more, and judges them all as the tick would.
bool Kq35Protocol::ReplyComplete() const {
    if (!FramesAreOut(ctx_)) {
        return false;
    }
    const std::size_t received = ctx_.state.rxBuffer.size();
    return ctx_.state.downloadStep == 2 ? received >= kInformationReplyLength : received >= 1;
}

Kq35Protocol::Reply Kq35Protocol::HandleReply() {
    switch (ctx_.state.downloadStep) {
        case 2:
            return Step2InformationReply();
        case 3:
            return Step3FReply();
        case 4:
            return Step4EraseReply();
        case 5:
            return Step5DataPhase();
        case 6:
            return Step6EndOfTransferReply();
        default:
            return Reply::GoOn;
    }
}

// The wake-up sequence goes out on every tick until the boot loader's ten characters are here;
// noise before them is dropped. A line that echoes (a half-duplex RS-485 adapter) brings every
// wake-up back: its echo is never taken for an answer, whatever the wake-up holds. Complete
// echoes are dropped, and the start of one cut off by the tick is kept back from the ten bytes
// until the rest of it has come.
//
// A boot loader slower than a tick, or one whose answer comes in pieces, answers several of the
// wake-ups: like the answers to a frame sent again, those still to come are owed, and the
// information request waits for them. Otherwise one could come in place of the reply to a
// later request (an F request takes any bytes) and the reply itself pass for the next frame's.
void Kq35Protocol::Step1WaitForBootLoader(bool resendWhenShort) {
    DownloadState& s = ctx_.state;
    Bytes& r = s.rxBuffer;
    const Bytes& wakeUp = s.txFrame;
    if (DropWakeUpEchoes(r, wakeUp)) {
        lineEchoes_ = true;
    }
    std::size_t judged = r.size() - WakeUpStartAtEnd(r, wakeUp);
    const auto judgedEnd = r.begin() + static_cast<std::ptrdiff_t>(judged);
    const auto first =
        std::find(r.begin(), judgedEnd, static_cast<std::uint8_t>(kKq35BootLoaderReply.front()));
    judged -= static_cast<std::size_t>(first - r.begin());
    r.erase(r.begin(), first);
    if (judged < kKq35BootLoaderReply.size()) {
        if (resendWhenShort) {
            ctx_.port.Output(s.txFrame);
            ++wakeUpsSent_;
        }
        return;
    }
    const auto end = r.begin() + static_cast<std::ptrdiff_t>(judged);
    const auto answer =
        std::search(r.begin(), end, kKq35BootLoaderReply.begin(), kKq35BootLoaderReply.end());
    if (answer == end) {
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused, Text("RespondError") + kCrLf);
        return;
    }
    ctx_.host.AddLogLine(Text("ConnectPLCSucess") + kCrLf);
    EnterPhase(ctx_, DownloadPhase::CheckingPlc);
    // Every wake-up sent after the first owes an answer; the answer taken comes first, and what
    // came after it is owed answers already.
    owedAnswers_ = wakeUpsSent_ - 1;
    r.erase(r.begin(), answer);
    MoveOn(kKq35BootLoaderReply.size(), [this] {
        SendRequest({kSoh, kInformationCommand});
        ctx_.port.SetRThreshold(0);
        ctx_.port.SetSThreshold(0);
        ctx_.state.downloadStep = 2;
    });
}

Kq35Protocol::Reply Kq35Protocol::Step2InformationReply() {
    DownloadState& s = ctx_.state;
    const Bytes& r = s.rxBuffer;
    const std::size_t n = r.size();
    if (n < kInformationReplyLength) {
        return Reply::GoOn;
    }
    // A longer buffer is summed up to its second-to-last byte, and still checked against byte 33.
    unsigned sum = 0;
    for (std::size_t i = 1; i + 2 <= n; ++i) {
        sum += r[i];
    }
    if (static_cast<std::uint8_t>(sum) != r[33] || r[0] != kSoh) {
        return Reply::Wrong;
    }
    const std::uint8_t v1 = r[1];
    const std::uint8_t v2 = r[2];
    ctx_.progress.plcV1 = v1;
    ctx_.progress.plcV2 = v2;
    if (v1 < s.imageLowVer || v2 > s.imageHighVer) {
        // Joined as the series-1/2 line is, so that one text of AndFileVersion and NotMatch
        // reads right in both: the texts carry their own blanks.
        EndDownLoad(ctx_, DownloadOutcome::PlcRefused,
                    Text("HWVer") + Dec(v2) + " ～ V" + Dec(v1) + Text("AndFileVersion") +
                        Dec(s.imageLowVer) + " ～ V" + Dec(s.imageHighVer) + Text("NotMatch") +
                        kCrLf);
        return Reply::EndTick;
    }
    ctx_.host.AddLogLine(Text("HWVer") + Dec(v1) + kCrLf);
    MoveOn(kInformationReplyLength, [this] {
        SendRequest({kSoh, kFCommand});
        ctx_.state.downloadStep = 3;
    });
    return Reply::EndTick;
}

// The reply to the F request is not examined: any bytes will do.
Kq35Protocol::Reply Kq35Protocol::Step3FReply() {
    MoveOn(kUnknownLength, [this] {
        DownloadState& s = ctx_.state;
        s.txFrame.assign(11, 0);
        s.txFrame[0] = kSoh;
        s.txFrame[1] = kEraseCommand;
        PutLittleEndian(s.txFrame, 2, s.nextPlcAddress);
        PutLittleEndian(s.txFrame, 6, s.bytesToSend);
        SetFrameChecksum(s.txFrame, 10);
        SendNew();
        NoteEraseSent(ctx_);
        s.downloadStep = 4;
    });
    return Reply::EndTick;
}

Kq35Protocol::Reply Kq35Protocol::Step4EraseReply() {
    DownloadState& s = ctx_.state;
    if (StopOnRefusal(s.rxBuffer[0])) {
        return Reply::EndTick;
    }
    if (s.rxBuffer[0] != kAck) {
        return Reply::Wrong;
    }
    ctx_.host.AddLogLine(Text("ClearPLCsysProgramme") + "：" + "StartAddress:0x" +
                         HexText(s.nextPlcAddress) + "--Length:0x" + HexText(s.bytesToSend) +
                         kCrLf);
    s.systemFile.Seek(ctx_.params.fileStartAddress);
    s.lastBlockFlag = false;
    s.bytesSent = 0;
    BeginWriting(ctx_);
    MoveOn(kAckLength, [this] {
        SendRequest({kSoh, kFCommand});
        blockPending_ = false;
        ctx_.state.downloadStep = 5;
    });
    return Reply::EndTick;
}

// Alternates: the reply to an F request (not examined) lets the next write frame go, or the end
// of transfer after the last; a write frame's acknowledgement is followed by an F request.
Kq35Protocol::Reply Kq35Protocol::Step5DataPhase() {
    DownloadState& s = ctx_.state;
    if (!blockPending_) {
        MoveOn(kUnknownLength, [this] { SendBlockOrEndOfTransfer(); });
        return Reply::EndTick;
    }
    if (StopOnRefusal(s.rxBuffer[0])) {
        return Reply::EndTick;
    }
    if (s.rxBuffer[0] != kAck) {
        return Reply::Wrong;
    }
    NoteBlockAcknowledged(ctx_);
    MoveOn(kAckLength, [this] {
        blockPending_ = false;
        SendRequest({kSoh, kFCommand});
    });
    return Reply::EndTick;
}

void Kq35Protocol::SendBlockOrEndOfTransfer() {
    DownloadState& s = ctx_.state;
    blockPending_ = true;
    if (!s.lastBlockFlag) {
        if (KQ35SendSystemData() && s.lastBlockFlag) {
            EnterPhase(ctx_, DownloadPhase::Finishing);
        }
        return;
    }
    s.txFrame.assign(1, kEndOfTransfer);
    SendNew();
    s.downloadStep = 6;
}

Kq35Protocol::Reply Kq35Protocol::Step6EndOfTransferReply() {
    DownloadState& s = ctx_.state;
    if (s.rxBuffer[0] != kEndOfTransfer) {
        return Reply::Wrong;
    }
    MoveOn(kAckLength, [this] {
        const DownloadState& state = ctx_.state;
        EndDownLoad(
            ctx_, DownloadOutcome::Finished,
            "End Address:0x" + HexText(state.nextPlcAddress) + kCrLf + Text("SendFinish") + kCrLf);
    });
    return Reply::EndTick;
}

std::string Kq35Protocol::RefusalLine(std::uint8_t reply) const {
    const DownloadState& s = ctx_.state;
    if (reply != kRefusedArea && reply != kRefusedWrite) {
        return "";
    }
    const bool area = reply == kRefusedArea;
    const std::uint8_t command = s.txFrame.size() > 1 && s.txFrame[0] == kSoh ? s.txFrame[1] : 0;
    if (command == kEraseCommand) {
        return Text(area ? "ClearSysAreaFail" : "CannotFreshFlsh") + kCrLf;
    }
    if (command == kWriteCommand) {
        return kWritingAddress + HexText(s.writeAddress) +
               Text(area ? "AreaWrongStop" : "WrongStop") + kCrLf;
    }
    return "";
}

bool Kq35Protocol::StopOnRefusal(std::uint8_t reply) {
    const std::string line = RefusalLine(reply);
    if (line.empty()) {
        return false;
    }
    EndDownLoad(ctx_, DownloadOutcome::PlcRefused, line);
    return true;
}

// Without sequence numbers, an answer that comes late to a frame sent more than once would pass
// for the answer to the next frame: to an erase or a write the PLC never received. So the next
// frame waits, and whatever arrives meanwhile is dropped, until the owed answers are all in
// (as many repeats of the answer taken as are owed, where its length is known) or the line has
// been quiet for as long as a resend waits. A refusal among them still stops the download.
void Kq35Protocol::MoveOn(std::size_t replyLength, std::function<void()> next) {
    if (owedAnswers_ == 0) {
        next();
        return;
    }
    heldAction_ = std::move(next);
    drainedBytes_ = 0;
    drainedCopies_ = true;
    quietTicks_ = 0;
    drainTicks_ = 0;
    // Bytes behind the accepted reply are owed answers already.
    const Bytes& r = ctx_.state.rxBuffer;
    const std::size_t accepted = replyLength == kUnknownLength ? r.size() : replyLength;
    heldReply_.clear();
    if (replyLength != kUnknownLength) {
        heldReply_.assign(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(accepted));
    }
    if (r.size() > accepted) {
        DrainOwedAnswers(Bytes(r.begin() + static_cast<std::ptrdiff_t>(accepted), r.end()));
    }
}

void Kq35Protocol::DrainOwedAnswers(const Bytes& arrived, bool heard) {
    if (arrived.empty() && !heard) {
        SaturatingIncrement(quietTicks_);
    } else if (arrived.empty()) {
        quietTicks_ = 0;
    } else {
        quietTicks_ = 0;
        for (const std::uint8_t byte : arrived) {
            if (StopOnRefusal(byte)) {
                heldAction_ = nullptr;
                return;
            }
            // The PLC repeats the answer it gave: anything else (noise, a garbled answer) can
            // stand for no owed answer, and the count no longer tells when they are all in.
            if (heldReply_.empty() || byte != heldReply_[drainedBytes_ % heldReply_.size()]) {
                drainedCopies_ = false;
            }
            ++drainedBytes_;
        }
    }
    const bool allIn = drainedCopies_ && !heldReply_.empty() &&
                       drainedBytes_ == static_cast<std::size_t>(owedAnswers_) * heldReply_.size();
    if (allIn || quietTicks_ > kSilentTicks) {
        const std::function<void()> next = std::move(heldAction_);
        heldAction_ = nullptr;
        next();
        return;
    }
    // A line that never goes quiet (noise without end, a PLC that keeps talking) could keep the
    // download waiting until the operator stops it. The owed answers cannot be told from the rest
    // of what comes, and the next frame must not go into it: the frame counts as failed and goes
    // again, and the fourth failure stops the download. The wake-up has no such count: once the
    // boot loader has answered, the information request goes, and its reply carries a checksum.
    if (drainTicks_ > kMostDrainTicks) {
        const std::function<void()> next = std::move(heldAction_);
        heldAction_ = nullptr;
        if (ctx_.state.downloadStep == 1) {
            next();
        } else {
            Retry();
        }
    }
}

// The frame in txFrame goes out again unchanged; the fourth failure of one frame stops.
void Kq35Protocol::Retry() {
    DownloadState& s = ctx_.state;
    const std::string stepText = RetryStepText();
    SaturatingIncrement(s.resendCount);
    if (s.resendCount > kMostResends) {
        EndDownLoad(ctx_, DownloadOutcome::PlcSilent,
                    Text("ReSend") + stepText + Text("OverTimesStop") + kCrLf);
        return;
    }
    ctx_.host.AddLogLine(Text("ReSend") + stepText + Text("Requist") + kCrLf);
    ++ctx_.progress.resends;
    SendAgain();
}

std::string Kq35Protocol::RetryStepText() const {
    switch (ctx_.state.downloadStep) {
        case 2:
            return Text("ReadHWVersion");
        // The F request gets a text of its own: an empty one would leave the resend line with
        // a gap where the step is named.
        case 3:
            return Text("FRequest");
        case 4:
            return Text("ClearsysProgramme");
        case 5:
            return kWritingAddress + HexText(ctx_.state.writeAddress);
        case 6:
            return Text("DownLoadFinish");
        default:
            return "";
    }
}

bool Kq35Protocol::KQ35SendSystemData() {
    DownloadState& s = ctx_.state;
    s.txFrame.assign(kWriteFrameLength, 0);
    ctx_.host.AddLogLine(kWritingAddress + HexText(s.nextPlcAddress) + "……" + kCrLf);
    s.txFrame[0] = kSoh;
    s.txFrame[1] = kWriteCommand;
    PutLittleEndian(s.txFrame, 2, s.nextPlcAddress);
    s.writeAddress = s.nextPlcAddress;

    // A full block while more than one block's worth remains; the last block (a remainder of
    // exactly 128 included) is padded with zeros.
    const bool full = s.bytesSent + kBlockBytes < s.bytesToSend;
    const std::int32_t count = full ? kBlockBytes : s.bytesToSend - s.bytesSent;
    if (s.systemFile.Read(&s.txFrame[kDataStart], static_cast<std::size_t>(count)) !=
        static_cast<std::size_t>(count)) {
        EndDownLoad(ctx_, DownloadOutcome::FileFailed, Text("SysFileReadShort") + kCrLf);
        return false;
    }
    s.bytesSent += count;
    if (!full) {
        s.lastBlockFlag = true;
    }
    SwapDataBytePairs(s.txFrame, static_cast<std::int16_t>(kDataStart - 1 + count));
    SetFrameChecksum(s.txFrame, kWriteFrameLength - 1);
    s.nextPlcAddress += count;
    SendNew();
    return true;
}

void Kq35Protocol::SendNew() {
    SendNewFrame(ctx_);
    owedAnswers_ = 0;
    echoDue_ = lineEchoes_ ? ctx_.state.txFrame.size() : 0;
}

void Kq35Protocol::SendAgain() {
    SendFrame(ctx_);
    ++owedAnswers_;
    echoDue_ = lineEchoes_ ? ctx_.state.txFrame.size() : 0;
}

void Kq35Protocol::SendRequest(std::initializer_list<std::uint8_t> head) {
    Bytes& frame = ctx_.state.txFrame;
    frame.assign(head);
    frame.push_back(0);
    SetFrameChecksum(frame, static_cast<std::uint8_t>(frame.size() - 1));
    SendNew();
}

// The echo comes back whole and ahead of the answer, which the PLC sends only once the frame
// has reached it. Counted rather than compared: a garbled echo byte is still one byte, and a
// frame byte judged as a reply could pass for an acknowledgement.
Bytes Kq35Protocol::WithoutEcho(const Bytes& chunk) {
    const std::size_t echo = std::min(echoDue_, chunk.size());
    echoDue_ -= echo;
    return Bytes(chunk.begin() + static_cast<std::ptrdiff_t>(echo), chunk.end());
}

}  // namespace kq
