/*
 * Simulates the boot-loader end of a download. Each byte from the line goes through
 * OnByteFromTool, which either feeds a sliding wake-up window or builds a length-framed request. A
 * request with a good sum goes to OnRequest, which applies the test's faults, records it and
 * dispatches to one Answer method. That method changes the flash or state at once and schedules
 * the reply with SendAt on the virtual clock. Entries in the public faults member are used up as
 * they fire. The flash is a byte vector indexed by address minus areaStart.
 */
#include "sim/SimKq35Plc.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim/Kq35Requests.h"

namespace kqsim {

namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEndOfTransfer = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kWrongArea = 0x18;
constexpr std::uint8_t kErased = 0xFF;
// AnswerWrite reads this many data bytes from frame index 6 on, after 01h, the letter and four
// address bytes.
constexpr std::size_t kBlockBytes = kKq35BlockBytes;
// 01h, two version bytes, 30 text bytes and the checksum.
constexpr std::size_t kInfoReplyBytes = 34;
constexpr std::string_view kWakeUpAnswer = "QMHTR40317";
constexpr const char* kLineSettings = "57600,E,8,1";
// Bytes 3 to 32 of the information reply: the boot loader's own description.
constexpr std::string_view kInfoText = "KQ3/KQ5 boot loader, simulated";

// Upper-case hex with no padding or suffix, e.g. 0x1F400 gives "1F400"; callers add the h where
// they want it.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Two digits with the suffix, e.g. 0x18 gives "18h", for reply bytes in reports.
std::string HexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

}  // namespace

// The flash starts as areaSize bytes of FFh, like an erased chip.
SimKq35Plc::SimKq35Plc(VirtualClock& clock, SimSerialLine& line, Kq35PlcConfig config)
    : clock_(clock), line_(line), config_(config), flash_(config.areaSize, kErased) {
    line_.SetFarSettings(kLineSettings);
    line_.Attach(this);
}

// Without this the line would keep a pointer to a destroyed far end.
SimKq35Plc::~SimKq35Plc() {
    line_.Attach(nullptr);
}

// Throws rather than indexing outside the vector.
std::uint8_t SimKq35Plc::FlashAt(std::uint32_t address) const {
    if (!InArea(address, 1)) {
        throw std::out_of_range("flash address outside the system area: " + Hex(address));
    }
    return flash_[address - config_.areaStart];
}

kq::Bytes SimKq35Plc::Flash(std::uint32_t address, std::size_t count) const {
    kq::Bytes bytes;
    bytes.reserve(count);
    // Each byte goes through FlashAt, so the first address outside the area throws.
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(FlashAt(address + static_cast<std::uint32_t>(i)));
    }
    return bytes;
}

// Copies without the AND of programming, so a test can plant bits that a write could not set.
void SimKq35Plc::LoadFlash(std::uint32_t address, const kq::Bytes& bytes) {
    if (!InArea(address, static_cast<std::uint32_t>(bytes.size()))) {
        throw std::out_of_range("flash range outside the system area: " + Hex(address));
    }
    std::copy(bytes.begin(), bytes.end(), flash_.begin() + (address - config_.areaStart));
}

// The end of transfer is selected with the char value 4, not '4'.
std::vector<SimKq35Plc::Request> SimKq35Plc::RequestsOf(char command) const {
    std::vector<Request> found;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(found),
                 [command](const Request& r) { return r.command == command; });
    return found;
}

void SimKq35Plc::OnByteFromTool(std::uint8_t byte, Micros at) {
    // A frame whose bytes paused longer than frameGap is discarded and counted. The current byte
    // then counts as outside a frame, so it may open the next request.
    if (!frame_.empty() && at - lastByteAt_ > config_.timing.frameGap) {
        ++cutOffFrames_;
        frame_.clear();
    }
    lastByteAt_ = at;
    if (!awake_ || frame_.empty()) {
        // Outside a frame: a request starts with 01h, the end of transfer is 04h alone, and
        // anything else may be part of a wake-up sequence. Until it is woken, the boot loader
        // listens for nothing but the wake-up.
        if (awake_ && byte == kSoh) {
            // Stray bytes before a request cannot later join bytes after it to form a wake-up
            // sequence.
            wakeWindow_.clear();
            frame_.push_back(byte);
            return;
        }
        if (awake_ && byte == kEndOfTransfer) {
            wakeWindow_.clear();
            // The lone 04h is a whole request, with no letter or checksum.
            OnRequest({byte}, at);
            return;
        }
        OnWakeUpByte(byte);
        return;
    }
    OnFrameByte(byte, at);
}

void SimKq35Plc::OnWakeUpByte(std::uint8_t byte) {
    // The window keeps the last wakeUp.size() bytes, so a ten-byte sequence is found wherever it
    // ends in the stream: the eleventh byte pushes out the first.
    wakeWindow_.push_back(byte);
    if (wakeWindow_.size() > config_.wakeUp.size()) {
        wakeWindow_.erase(wakeWindow_.begin());
    }
    if (!std::equal(wakeWindow_.begin(), wakeWindow_.end(), config_.wakeUp.begin(),
                    config_.wakeUp.end())) {
        return;
    }
    wakeWindow_.clear();
    // A silent PLC still takes in the sequence, but it neither wakes nor answers.
    if (Silent()) {
        return;
    }
    awake_ = true;
    ++wakeUps_;
    blocksSinceWakeUp_ = 0;
    Report("woken up");

    // Timed from now, when the last wake-up byte arrived.
    const Micros at = clock_.Now() + config_.timing.turnaround;
    kq::Bytes answer(kWakeUpAnswer.begin(), kWakeUpAnswer.end());
    if (!faults.wakeUpReplyInstead.empty()) {
        answer.swap(faults.wakeUpReplyInstead);
        faults.wakeUpReplyInstead.clear();
    }
    if (!faults.noiseBeforeWakeUpReply.empty()) {
        answer.insert(answer.begin(), faults.noiseBeforeWakeUpReply.begin(),
                      faults.noiseBeforeWakeUpReply.end());
        faults.noiseBeforeWakeUpReply.clear();
    }
    if (faults.wakeUpReplyInTwoPieces) {
        faults.wakeUpReplyInTwoPieces = false;
        // The last five bytes go splitGap later. With the ten-character answer, five go at at and
        // five at at + splitGap.
        const auto half = answer.end() - 5;
        SendAt(at + config_.timing.splitGap, kq::Bytes(half, answer.end()));
        answer.erase(half, answer.end());
    }
    SendAt(at, std::move(answer));
}

void SimKq35Plc::OnFrameByte(std::uint8_t byte, Micros at) {
    frame_.push_back(byte);
    // The second byte is the command letter, which fixes the length. A length of 0 means the frame
    // is abandoned and counted as cut off.
    if (frame_.size() == 2) {
        frameLength_ = Kq35RequestLength(byte);
        if (frameLength_ == 0) {
            ++cutOffFrames_;
            frame_.clear();
            return;
        }
    }
    // E.g. a write waits for 135 bytes: 01h, 'W', four address bytes, 128 data bytes and the sum.
    if (frame_.size() < 2 || frame_.size() < frameLength_) {
        return;
    }
    kq::Bytes whole;
    whole.swap(frame_);
    // The last byte must equal the sum of bytes 1 to size-2. On a mismatch nothing is answered, so
    // the tool times out and resends.
    if (whole.back() != Kq35SumFromIndex1(whole, whole.size() - 1)) {
        ++badChecksums_;
        Report("request " + std::string(1, static_cast<char>(whole[1])) +
               " with a wrong checksum dropped");
        return;
    }
    OnRequest(whole, at);
}

void SimKq35Plc::OnRequest(const kq::Bytes& frame, Micros at) {
    // A one-byte frame is the 04h; every other frame carries its letter at index 1.
    const char command =
        frame.size() == 1 ? static_cast<char>(frame[0]) : static_cast<char>(frame[1]);
    // Every whole request with a good sum gets a number, lost ones included.
    const int number = ++requestsReceived_;
    // Because of the && short-circuit, writesReceived_ advances only for 'W'. AnswerWrite looks up
    // the same number in writeAnswers.
    if (command == 'W' && faults.droppedWrites.count(++writesReceived_) != 0) {
        Report("write request to " + Hex(Kq35LittleEndianAt(frame, 2)) + " lost on the line");
        return;
    }
    // A lost request is neither recorded nor counted as answered.
    if (faults.lostRequests.count(number) != 0) {
        Report("request " + std::string(1, command == kEndOfTransfer ? '4' : command) +
               " lost on the line");
        return;
    }
    requests_.push_back({at, command, frame});
    // Silence is checked before answered_ rises: with silentAfterRequest 2, requests 1 and 2 are
    // answered and the third is not.
    if (Silent()) {
        return;
    }
    ++answered_;
    // Only the reply time moves. The erase or write still happens now, so a resend finds the flash
    // already changed.
    if (const auto late = faults.lateAnswers.find(number); late != faults.lateAnswers.end()) {
        Report("request " + std::string(1, command == kEndOfTransfer ? '4' : command) +
               " answered late");
        at += late->second;
    }
    switch (command) {
        case 'A':
            AnswerInformation(at);
            break;
        case 'F':
            SendAt(at + config_.timing.turnaround, {kAck});
            break;
        case 'C':
            AnswerErase(frame, at);
            break;
        case 'W':
            AnswerWrite(frame, at);
            break;
        // Any letter not listed above is answered as an end of transfer.
        default:
            AnswerEnd(at);
            break;
    }
}

void SimKq35Plc::AnswerInformation(Micros at) {
    // Pre-filled with spaces, so shorter text is padded. Byte 33 is the sum of bytes 1 to 32.
    kq::Bytes reply(kInfoReplyBytes, ' ');
    reply[0] = kSoh;
    reply[1] = config_.v1;
    reply[2] = config_.v2;
    std::copy_n(kInfoText.begin(), std::min<std::size_t>(kInfoText.size(), 30), reply.begin() + 3);
    reply[33] = Kq35SumFromIndex1(reply, 33);
    Report("information read: hardware versions " + std::to_string(config_.v1) + " and " +
           std::to_string(config_.v2));
    // One queued fault per reply, applied to the finished good reply.
    if (!faults.infoReplies.empty()) {
        switch (faults.infoReplies.front()) {
            case InfoReplyFault::Short:
                reply.pop_back();
                break;
            case InfoReplyFault::BadChecksum:
                ++reply[33];
                break;
            case InfoReplyFault::BadLead:
                reply[0] = 0x02;
                break;
        }
        faults.infoReplies.pop_front();
    }
    SendAt(at + config_.timing.turnaround, std::move(reply));
}

void SimKq35Plc::AnswerErase(const kq::Bytes& frame, Micros at) {
    const std::uint32_t address = Kq35LittleEndianAt(frame, 2);
    const std::uint32_t count = Kq35LittleEndianAt(frame, 6);
    std::uint8_t answer = kAck;
    // A queued answer takes precedence over the range check.
    if (!faults.eraseAnswers.empty()) {
        answer = faults.eraseAnswers.front();
        faults.eraseAnswers.pop_front();
    } else if (count == 0 || !InArea(address, count)) {
        answer = kWrongArea;
    }
    if (answer == kAck) {
        // Only an erase sets bits back to 1.
        std::fill_n(flash_.begin() + (address - config_.areaStart), count, kErased);
        Report("erased " + Hex(count) + "h bytes from " + Hex(address) + "h");
    } else {
        Report("erase of " + Hex(count) + "h bytes from " + Hex(address) + "h answered " +
               HexByte(answer));
    }
    // The reply comes erase time plus turnaround after the request's last byte.
    SendAt(at + config_.timing.erase + config_.timing.turnaround, {answer});
}

void SimKq35Plc::AnswerWrite(const kq::Bytes& frame, Micros at) {
    const std::uint32_t address = Kq35LittleEndianAt(frame, 2);
    std::uint8_t answer = kAck;
    // Keyed by the number OnRequest just gave this write, so a resend has its own entry.
    if (const auto given = faults.writeAnswers.find(writesReceived_);
        given != faults.writeAnswers.end()) {
        answer = given->second;
    } else if (!InArea(address, kBlockBytes)) {
        answer = kWrongArea;
    }
    if (answer == kAck) {
        auto cell = flash_.begin() + (address - config_.areaStart);
        for (std::size_t i = 0; i < kBlockBytes; ++i, ++cell) {
            *cell = static_cast<std::uint8_t>(*cell & frame[6 + i]);
        }
        ++blocksWritten_;
        ++blocksSinceWakeUp_;
        Report("wrote 128 bytes at " + Hex(address) + "h");
    } else {
        Report("write to " + Hex(address) + "h answered " + HexByte(answer));
    }
    SendAt(at + config_.timing.program + config_.timing.turnaround, {answer});
}

void SimKq35Plc::AnswerEnd(Micros at) {
    std::uint8_t answer = kEndOfTransfer;
    if (!faults.endAnswers.empty()) {
        answer = faults.endAnswers.front();
        faults.endAnswers.pop_front();
    }
    // Only the plain echo marks the transfer ended.
    if (answer == kEndOfTransfer) {
        transferEnded_ = true;
        Report("end of transfer: " + std::to_string(blocksSinceWakeUp_) + " blocks written");
    } else {
        Report("end of transfer answered " + HexByte(answer));
    }
    SendAt(at + config_.timing.turnaround, {answer});
}

void SimKq35Plc::SendAt(Micros at, kq::Bytes bytes) {
    // The lambda owns the bytes. They enter the line's queue for the tool when the clock reaches
    // at.
    clock_.At(at, [this, bytes = std::move(bytes)] { line_.SendToTool(bytes); });
}

bool SimKq35Plc::Silent() const {
    // With no limit set, the PLC is never silent.
    return faults.silentAfterRequest && answered_ >= *faults.silentAfterRequest;
}

bool SimKq35Plc::InArea(std::uint32_t address, std::uint32_t count) const {
    // 64-bit sums keep address + count from wrapping past 2^32 and passing the check.
    const std::uint64_t start = config_.areaStart;
    const std::uint64_t end = start + config_.areaSize;
    return address >= start && static_cast<std::uint64_t>(address) + count <= end;
}

void SimKq35Plc::Report(const std::string& text) const {
    // An empty report means nothing is told.
    if (report) {
        report(text);
    }
}

}  // namespace kqsim
