/*
 * Plays the series-3/5 boot loader one received byte at a time. Bytes outside a frame slide
 * through a window matched against the wake-up sequence. Once awake, an SOH starts a frame whose
 * second byte fixes its length, and a lone EOT is a request of its own. Whole frames with a right
 * checksum go to OnRequest, which dispatches by command letter. Each answer asks ReadPlan for the
 * fuzzer's choice, changes the flash if the request is carried out, and leaves through Answer
 * within kKq35Window.
 */
#include "fuzz/oracles/PlayedKq35Plc.h"

#include <algorithm>
#include <string_view>

#include "sim/Kq35Requests.h"

namespace kqfuzz {

namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEndOfTransfer = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kRefusedArea = 0x18;
constexpr std::uint8_t kRefusedWrite = 0x1B;
constexpr std::uint8_t kErased = 0xFF;
constexpr std::size_t kBlockBytes = kqsim::kKq35BlockBytes;
constexpr std::size_t kInfoReplyBytes = 34;
constexpr std::string_view kWakeUpAnswer = "QMHTR40317";
constexpr const char* kLineSettings = "57600,E,8,1";

constexpr kqsim::Micros kTurnaround = 300;
constexpr kqsim::Micros kEraseTime = kqsim::Ms(30);
constexpr kqsim::Micros kProgramTime = kqsim::Ms(2);
constexpr kqsim::Micros kFrameGap = kqsim::Ms(10);

// A request that is garbled, answered late, loses its answer or meets a line gone bad is still
// carried out: the flash changes even though the tool may never see the answer.
bool CarriedOut(const Plan& plan) {
    return plan.fate != Plan::Fate::RequestLost && plan.fate != Plan::Fate::Refused;
}

}  // namespace

PlayedKq35Plc::PlayedKq35Plc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line,
                             LineLedger& ledger, Choices& choices, const Setup& setup)
    : PlayedPlc(clock, line, ledger, choices),
      setup_(setup),
      flash_(setup.areaSize, setup.oldProgram) {
    line_.SetFarSettings(kLineSettings);
    line_.Attach(this);
}

kq::Bytes PlayedKq35Plc::Flash(std::uint32_t address, std::size_t count) const {
    // The address is taken relative to areaStart without a check, so the caller keeps address and
    // count inside the system area.
    const auto from = flash_.begin() + (address - setup_.areaStart);
    return kq::Bytes(from, from + static_cast<std::ptrdiff_t>(count));
}

// Noise has its top bit set: no acknowledgement, refusal, frame start or letter of the wake-up
// answer.
std::uint8_t PlayedKq35Plc::NoiseByte(std::uint8_t raw) const {
    return static_cast<std::uint8_t>(raw | 0x80);
}

std::uint8_t PlayedKq35Plc::NoAnswer(std::uint8_t raw) {
    // Only the four answer bytes get the top bit: 06h becomes 86h while 41h stays 41h, so a
    // garbled answer never passes for an acknowledgement, refusal or end echo.
    const bool answer =
        raw == kAck || raw == kRefusedArea || raw == kRefusedWrite || raw == kEndOfTransfer;
    return answer ? static_cast<std::uint8_t>(raw | 0x80) : raw;
}

void PlayedKq35Plc::OnByteFromTool(std::uint8_t byte, kqsim::Micros at) {
    const int frame = FrameOfByteReceived();
    // A pause longer than kFrameGap (10 ms) drops a partly received frame, so a resent frame
    // starts afresh instead of being appended to the old remains.
    if (!frame_.empty() && at - lastByteAt_ > kFrameGap) {
        frame_.clear();
    }
    lastByteAt_ = at;
    // Before waking, every byte feeds the wake-up matcher; once awake, every byte but SOH and EOT
    // outside a frame still does, so a resent wake-up sequence is answered again.
    if (!awake_ || frame_.empty()) {
        if (awake_ && byte == kSoh) {
            wakeWindow_.clear();
            frame_.push_back(byte);
            return;
        }
        if (awake_ && byte == kEndOfTransfer) {
            wakeWindow_.clear();
            OnRequest({byte}, frame);
            return;
        }
        OnWakeUpByte(byte, frame);
        return;
    }
    frame_.push_back(byte);
    // An unknown command (length 0) discards the frame, and its bytes never reach the wake-up
    // matcher.
    if (frame_.size() == 2) {
        frameLength_ = kqsim::Kq35RequestLength(byte);
        if (frameLength_ == 0) {
            frame_.clear();
            return;
        }
    }
    if (frame_.size() < 2 || frame_.size() < frameLength_) {
        return;
    }
    kq::Bytes whole;
    whole.swap(frame_);
    // The tool's frames cross the line intact; a wrong checksum is the tool's own.
    if (whole.back() != kqsim::Kq35SumFromIndex1(whole, whole.size() - 1)) {
        return;
    }
    OnRequest(whole, frame);
}

void PlayedKq35Plc::OnWakeUpByte(std::uint8_t byte, int frame) {
    wakeWindow_.push_back(byte);
    // The window keeps only the latest wakeUp.size() bytes, so the sequence matches even when
    // noise comes before it.
    if (wakeWindow_.size() > setup_.wakeUp.size()) {
        wakeWindow_.erase(wakeWindow_.begin());
    }
    if (!std::equal(wakeWindow_.begin(), wakeWindow_.end(), setup_.wakeUp.begin(),
                    setup_.wakeUp.end())) {
        return;
    }
    wakeWindow_.clear();
    // A lost wake-up leaves the PLC asleep and silent.
    const Plan plan = ReadPlan(Asked::Attention, kKq35Window);
    if (plan.fate == Plan::Fate::RequestLost) {
        return;
    }
    awake_ = true;
    kq::Bytes answer(kWakeUpAnswer.begin(), kWakeUpAnswer.end());
    // The PLC counts as awake even though its answer is garbled; for example, detail 12 flips bit
    // 5 of index 2 in a ten-character answer.
    if (plan.fate == Plan::Fate::Garbled) {
        // Another character in its place: the answer is no longer the boot loader's.
        answer[plan.detail % answer.size()] ^= 0x20;
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    Answer(frame, std::move(answer), plan, kTurnaround, kKq35Window);
}

void PlayedKq35Plc::OnRequest(const kq::Bytes& frame, int toolFrame) {
    // A lone EOT carries its command in byte 0 and falls to the default case, the end of transfer.
    const char command =
        frame.size() == 1 ? static_cast<char>(frame[0]) : static_cast<char>(frame[1]);
    switch (command) {
        case 'A':
            AnswerInformation(toolFrame);
            break;
        case 'F': {
            // The reply is not examined, so ReadPlan strips noise and splits from it, and a
            // refusal choice becomes a plain answer.
            Plan plan = ReadPlan(Asked::Unexamined, kKq35Window);
            kq::Bytes answer{kAck};
            if (plan.fate == Plan::Fate::Garbled) {
                answer = {plan.detail};  // not examined: any byte is an answer
            } else if (plan.fate == Plan::Fate::LineGoesBad) {
                GoBad(plan.detail);
            }
            Answer(toolFrame, std::move(answer), plan, kTurnaround, kKq35Window);
            break;
        }
        case 'C':
            AnswerErase(frame, toolFrame);
            break;
        case 'W':
            AnswerWrite(frame, toolFrame);
            break;
        default:
            AnswerEnd(toolFrame);
            break;
    }
}

void PlayedKq35Plc::AnswerInformation(int toolFrame) {
    Plan plan = ReadPlan(Asked::Reply, kKq35Window);
    // SOH, the two version bytes and spaces, with the checksum at index 33 summed from index 1.
    kq::Bytes reply(kInfoReplyBytes, ' ');
    reply[0] = kSoh;
    reply[1] = setup_.v1;
    reply[2] = setup_.v2;
    reply[33] = kqsim::Kq35SumFromIndex1(reply, 33);
    switch (plan.fate) {
        case Plan::Fate::Garbled:
            // For example, detail 7 gives 7 % 3 = 1, a checksum off by one.
            switch (plan.detail % 3) {
                case 0:
                    reply.pop_back();  // the checksum lost
                    break;
                case 1:
                    ++reply[33];
                    break;
                default:
                    reply[0] = 0x02;
                    break;
            }
            break;
        case Plan::Fate::LineGoesBad:
            GoBad(plan.detail);
            break;
        case Plan::Fate::Refused:  // the information request is never refused
            plan.fate = Plan::Fate::Answered;
            break;
        default:
            break;
    }
    Answer(toolFrame, std::move(reply), plan, kTurnaround, kKq35Window);
}

void PlayedKq35Plc::AnswerErase(const kq::Bytes& frame, int toolFrame) {
    Plan plan = ReadPlan(Asked::Reply, kKq35Window);
    // The address sits at bytes 2 to 5 and the count at bytes 6 to 9, both little-endian.
    const std::uint32_t address = kqsim::Kq35LittleEndianAt(frame, 2);
    const std::uint32_t count = kqsim::Kq35LittleEndianAt(frame, 6);
    std::uint8_t answer = kAck;
    // A chosen refusal leaves the flash untouched: odd detail gives 1Bh, even gives 18h. A
    // carried-out erase of zero bytes, or one outside the area, is refused by the PLC itself.
    if (plan.fate == Plan::Fate::Refused) {
        answer = (plan.detail & 1) != 0 ? kRefusedWrite : kRefusedArea;
    } else if (CarriedOut(plan)) {
        if (count == 0 || !InArea(address, count)) {
            answer = kRefusedArea;
        } else {
            std::fill_n(flash_.begin() + (address - setup_.areaStart), count, kErased);
        }
    }
    // Garbling comes after the work, so the area is already FFh while the tool sees no
    // acknowledgement.
    if (plan.fate == Plan::Fate::Garbled) {
        answer = NoAnswer(plan.detail);
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    // The earliest answer leaves 30.3 ms after the request: the 30 ms erase plus the 300 µs
    // turnaround.
    Answer(toolFrame, {answer}, plan, kEraseTime + kTurnaround, kKq35Window);
}

void PlayedKq35Plc::AnswerWrite(const kq::Bytes& frame, int toolFrame) {
    Plan plan = ReadPlan(Asked::Reply, kKq35Window);
    const std::uint32_t address = kqsim::Kq35LittleEndianAt(frame, 2);
    std::uint8_t answer = kAck;
    if (plan.fate == Plan::Fate::Refused) {
        answer = (plan.detail & 1) != 0 ? kRefusedWrite : kRefusedArea;
    } else if (CarriedOut(plan)) {
        // Programming can only clear bits: a cell holding C3h written with 3Ch becomes 00h.
        if (!InArea(address, kBlockBytes)) {
            answer = kRefusedArea;
        } else {
            auto cell = flash_.begin() + (address - setup_.areaStart);
            for (std::size_t i = 0; i < kBlockBytes; ++i, ++cell) {
                *cell = static_cast<std::uint8_t>(*cell & frame[6 + i]);
            }
        }
    }
    if (plan.fate == Plan::Fate::Garbled) {
        answer = NoAnswer(plan.detail);
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    Answer(toolFrame, {answer}, plan, kProgramTime + kTurnaround, kKq35Window);
}

void PlayedKq35Plc::AnswerEnd(int toolFrame) {
    Plan plan = ReadPlan(Asked::Reply, kKq35Window);
    std::uint8_t answer = kEndOfTransfer;
    // An end of transfer is never refused; transferEnded_ is set even when its echo is then
    // garbled or lost.
    if (plan.fate == Plan::Fate::Refused) {
        plan.fate = Plan::Fate::Answered;
    }
    if (CarriedOut(plan)) {
        transferEnded_ = true;
    }
    if (plan.fate == Plan::Fate::Garbled) {
        answer = NoAnswer(plan.detail);
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    Answer(toolFrame, {answer}, plan, kTurnaround, kKq35Window);
}

// The sum is taken in 64 bits, so FFFFFF80h plus 128 gives 100000000h, past the end, rather than
// wrapping to 0.
bool PlayedKq35Plc::InArea(std::uint32_t address, std::uint32_t count) const {
    const std::uint64_t start = setup_.areaStart;
    const std::uint64_t end = start + setup_.areaSize;
    return address >= start && std::uint64_t{address} + count <= end;
}

}  // namespace kqfuzz
