#include "engine/Kq35Protocol.h"

#include <algorithm>

#include "config/NumberText.h"
#include "engine/LinkPrimitives.h"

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
constexpr std::size_t kWriteFrameLength = 135;
constexpr std::int32_t kBlockBytes = 128;
constexpr std::size_t kDataStart = 6;
constexpr std::int16_t kSilentTicks = 10;  // a reply missing for longer than this is resent
constexpr std::int16_t kMostResends = 3;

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

void Kq35Protocol::KQ35CommTime_Timer() {
    DownloadState& s = ctx_.state;
    if (EndDownLoadIfPortLost(ctx_)) {
        return;
    }
    SaturatingIncrement(s.tickCount);

    Reply reply = Reply::GoOn;
    if (ctx_.port.InBufferCount() > 0) {
        s.rxChunk = ctx_.port.Input();
        ctx_.port.DiscardInput();
        // A port that fails between the count and the read (an adapter pulled out) returns
        // nothing: the download ends here rather than judge a reply that never came.
        if (EndDownLoadIfPortLost(ctx_)) {
            return;
        }
        s.rxBuffer.insert(s.rxBuffer.end(), s.rxChunk.begin(), s.rxChunk.end());
        if (!s.rxChunk.empty()) {
            reply = HandleReply();
        }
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
// noise before them is dropped.
void Kq35Protocol::Step1WaitForBootLoader() {
    DownloadState& s = ctx_.state;
    const auto first = std::find(s.rxBuffer.begin(), s.rxBuffer.end(),
                                 static_cast<std::uint8_t>(kKq35BootLoaderReply.front()));
    s.rxBuffer.erase(s.rxBuffer.begin(), first);
    if (s.rxBuffer.size() < kKq35BootLoaderReply.size()) {
        ctx_.port.Output(s.txFrame);
        return;
    }
    const bool answered =
        std::search(s.rxBuffer.begin(), s.rxBuffer.end(), kKq35BootLoaderReply.begin(),
                    kKq35BootLoaderReply.end()) != s.rxBuffer.end();
    if (!answered) {
        EndDownLoad(ctx_, Text("RespondError") + kCrLf);
        return;
    }
    ctx_.host.AddLogLine(Text("ConnectPLCSucess") + kCrLf);
    SendRequest({kSoh, kInformationCommand});
    ctx_.port.SetRThreshold(0);
    ctx_.port.SetSThreshold(0);
    s.downloadStep = 2;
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
    if (v1 < s.imageLowVer || v2 > s.imageHighVer) {
        // Joined as the series-1/2 line is, so that one text of AndFileVersion and NotMatch
        // reads right in both: the texts carry their own blanks.
        EndDownLoad(ctx_, Text("HWVer") + Dec(v2) + " ～ V" + Dec(v1) + Text("AndFileVersion") +
                              Dec(s.imageLowVer) + " ～ V" + Dec(s.imageHighVer) +
                              Text("NotMatch") + kCrLf);
        return Reply::EndTick;
    }
    ctx_.host.AddLogLine(Text("HWVer") + Dec(v1) + kCrLf);
    SendRequest({kSoh, kFCommand});
    s.downloadStep = 3;
    return Reply::EndTick;
}

// The reply to the F request is not examined: any bytes will do.
Kq35Protocol::Reply Kq35Protocol::Step3FReply() {
    DownloadState& s = ctx_.state;
    s.txFrame.assign(11, 0);
    s.txFrame[0] = kSoh;
    s.txFrame[1] = kEraseCommand;
    PutLittleEndian(s.txFrame, 2, s.nextPlcAddress);
    PutLittleEndian(s.txFrame, 6, s.bytesToSend);
    SetFrameChecksum(s.txFrame, 10);
    SendNewFrame(ctx_);
    s.downloadStep = 4;
    return Reply::GoOn;
}

Kq35Protocol::Reply Kq35Protocol::Step4EraseReply() {
    DownloadState& s = ctx_.state;
    switch (s.rxBuffer[0]) {
        case kRefusedArea:
            EndDownLoad(ctx_, Text("ClearSysAreaFail") + kCrLf);
            return Reply::EndTick;
        case kRefusedWrite:
            EndDownLoad(ctx_, Text("CannotFreshFlsh") + kCrLf);
            return Reply::EndTick;
        case kAck:
            break;
        default:
            return Reply::Wrong;
    }
    ctx_.host.AddLogLine(Text("ClearPLCsysProgramme") + "：" + "StartAddress:0x" +
                         HexText(s.nextPlcAddress) + "--Length:0x" + HexText(s.bytesToSend) +
                         kCrLf);
    s.systemFile.Seek(ctx_.params.fileStartAddress);
    s.lastBlockFlag = false;
    s.bytesSent = 0;
    SendRequest({kSoh, kFCommand});
    blockPending_ = false;
    s.downloadStep = 5;
    return Reply::EndTick;
}

// Alternates: the reply to an F request (not examined) lets the next write frame go, or the end
// of transfer after the last; a write frame's acknowledgement is followed by an F request.
Kq35Protocol::Reply Kq35Protocol::Step5DataPhase() {
    DownloadState& s = ctx_.state;
    if (!blockPending_) {
        blockPending_ = true;
        if (!s.lastBlockFlag) {
            if (!KQ35SendSystemData()) {
                return Reply::EndTick;
            }
        } else {
            s.txFrame.assign(1, kEndOfTransfer);
            SendNewFrame(ctx_);
            s.downloadStep = 6;
        }
        return Reply::GoOn;
    }
    switch (s.rxBuffer[0]) {
        case kRefusedArea:
            EndDownLoad(ctx_,
                        kWritingAddress + HexText(s.writeAddress) + Text("AreaWrongStop") + kCrLf);
            return Reply::EndTick;
        case kRefusedWrite:
            EndDownLoad(ctx_,
                        kWritingAddress + HexText(s.writeAddress) + Text("WrongStop") + kCrLf);
            return Reply::EndTick;
        case kAck:
            blockPending_ = false;
            SendRequest({kSoh, kFCommand});
            return Reply::GoOn;
        default:
            return Reply::Wrong;
    }
}

Kq35Protocol::Reply Kq35Protocol::Step6EndOfTransferReply() {
    DownloadState& s = ctx_.state;
    if (s.rxBuffer[0] != kEndOfTransfer) {
        return Reply::Wrong;
    }
    EndDownLoad(ctx_,
                "End Address:0x" + HexText(s.nextPlcAddress) + kCrLf + Text("SendFinish") + kCrLf);
    return Reply::EndTick;
}

// The frame in txFrame goes out again unchanged; the fourth failure of one frame stops.
void Kq35Protocol::Retry() {
    DownloadState& s = ctx_.state;
    const std::string stepText = RetryStepText();
    SaturatingIncrement(s.resendCount);
    if (s.resendCount > kMostResends) {
        EndDownLoad(ctx_, Text("ReSend") + stepText + Text("OverTimesStop") + kCrLf);
        return;
    }
    ctx_.host.AddLogLine(Text("ReSend") + stepText + Text("Requist") + kCrLf);
    SendFrame(ctx_);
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
        EndDownLoad(ctx_, Text("SysFileReadShort") + kCrLf);
        return false;
    }
    s.bytesSent += count;
    if (!full) {
        s.lastBlockFlag = true;
    }
    SwapDataBytePairs(s.txFrame, static_cast<std::int16_t>(kDataStart - 1 + count));
    SetFrameChecksum(s.txFrame, kWriteFrameLength - 1);
    s.nextPlcAddress += count;
    SendNewFrame(ctx_);
    return true;
}

void Kq35Protocol::SendRequest(std::initializer_list<std::uint8_t> head) {
    Bytes& frame = ctx_.state.txFrame;
    frame.assign(head);
    frame.push_back(0);
    SetFrameChecksum(frame, static_cast<std::uint8_t>(frame.size() - 1));
    SendNewFrame(ctx_);
}

}  // namespace kq
