#include "fuzz/oracles/PlayedPlc.h"

#include <algorithm>

namespace kqfuzz {

namespace {

constexpr int kMostModifiers = 6;  // late, noise, split ... before the request's fate
// A "late" choice in the F0h..FEh range puts the answer in the last stretch of its window, where
// it comes after the tool has sent the request again.
constexpr kqsim::Micros kLastStretch = kqsim::Ms(120);

kqsim::Micros Scaled(unsigned fine, kqsim::Micros range) {
    return static_cast<kqsim::Micros>(fine) * range / 4095;
}

}  // namespace

std::uint8_t Choices::Byte() {
    if (rest_.empty()) {
        return 0;
    }
    const auto byte = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
}

int PlayedPlc::FrameOfByteReceived() {
    const std::int64_t n = bytesReceived_ + line_.framingErrorsAtFarEnd();
    ++bytesReceived_;
    return ledger_.FrameOfToolByte(n);
}

kqsim::Micros PlayedPlc::ByteTime() const {
    return kqsim::SimSerialLine::ByteTime(line_.farSettings());
}

// One choice byte after the other: below 80h the request is carried out and answered at once;
// above, the high nibble picks what happens. Late, noise and split add to the answer and read on;
// every other choice settles the request's fate.
Plan PlayedPlc::ReadPlan(Asked asked, kqsim::Micros window) {
    Plan plan;
    for (int modifiers = 0; modifiers < kMostModifiers; ++modifiers) {
        const std::uint8_t b = choices_.Byte();
        if (b < 0x80) {
            return plan;
        }
        switch (b >> 4) {
            case 0x8:
                plan.delay = Scaled(choices_.Fine(b), window);
                plan.workTime = plan.delay;
                break;
            case 0x9:
                plan.fate = Plan::Fate::Garbled;
                plan.detail = choices_.Byte();
                return plan;
            case 0xA:
                plan.fate = Plan::Fate::RequestLost;
                return plan;
            case 0xB:
                plan.fate = Plan::Fate::AnswerLost;
                return plan;
            case 0xC: {
                const int count = 1 + (b & 0x07);
                for (int i = 0; i < count; ++i) {
                    const std::uint8_t raw = choices_.Byte();
                    // Anything before an answer that is never examined would pass for it.
                    if (asked != Asked::Unexamined) {
                        plan.noise.push_back(NoiseByte(raw));
                    }
                }
                break;
            }
            case 0xD:
                plan.splitAfter = 1 + choices_.Byte();
                plan.splitGap = Scaled(choices_.Fine(b), window);
                if (asked == Asked::Unexamined) {
                    plan.splitAfter = 0;  // its first piece would pass for all of it
                }
                break;
            case 0xE:
                plan.fate = asked == Asked::Status   ? Plan::Fate::Busy
                            : asked == Asked::Silent ? Plan::Fate::Failed
                            : asked == Asked::Reply  ? Plan::Fate::Refused
                                                     : Plan::Fate::Answered;
                plan.detail = b & 0x0F;
                return plan;
            default:
                if (b == 0xFF) {
                    plan.fate = Plan::Fate::LineGoesBad;
                    plan.detail = choices_.Byte();
                    return plan;
                }
                plan.delay =
                    std::max<kqsim::Micros>(0, window - Scaled(choices_.Fine(b), kLastStretch));
                plan.workTime = plan.delay;
                break;
        }
    }
    return plan;
}

kqsim::Micros PlayedPlc::Answer(int answering, kq::Bytes answer, const Plan& plan,
                                kqsim::Micros after, kqsim::Micros window) {
    // Nothing goes: the next answer of a boot loader that answers in order may leave once the
    // ones before have.
    const kqsim::Micros nothing =
        answersInOrder ? std::max(clock_.Now() + after, lastAnswerLeaves_) : clock_.Now() + after;
    if (chattering_ || plan.fate == Plan::Fate::RequestLost ||
        plan.fate == Plan::Fate::AnswerLost || plan.fate == Plan::Fate::LineGoesBad) {
        return nothing;
    }
    const kqsim::Micros byteTime = ByteTime();
    kq::Bytes bytes = plan.noise;
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    // Everything, the pieces' gap and the delay included, comes within the window; what does
    // not fit is taken off the gap first, then off the delay.
    const kqsim::Micros budget = std::max<kqsim::Micros>(
        0, window - after - static_cast<kqsim::Micros>(bytes.size()) * byteTime);
    const bool split = plan.splitAfter > 0 && plan.splitAfter < answer.size();
    const kqsim::Micros gap = split ? std::min(plan.splitGap, budget) : 0;
    const kqsim::Micros delay = std::min(plan.delay, budget - gap);
    kqsim::Micros start = clock_.Now() + after + delay;
    const kqsim::Micros length = gap + static_cast<kqsim::Micros>(bytes.size()) * byteTime;
    if (answersInOrder) {
        start = std::max(start, lastAnswerLeaves_);
        if (start + length > clock_.Now() + window) {
            return nothing;
        }
    }
    const kqsim::Micros end = start + length;
    lastAnswerLeaves_ = std::max(lastAnswerLeaves_, end);
    if (!split) {
        SendAt(start, std::move(bytes), answering);
        return end;
    }
    const std::size_t first = plan.noise.size() + plan.splitAfter;
    kq::Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
    bytes.resize(first);
    SendAt(start, std::move(bytes), answering);
    SendAt(start + static_cast<kqsim::Micros>(first) * byteTime + gap, std::move(rest), answering);
    return end;
}

void PlayedPlc::SendAt(kqsim::Micros at, kq::Bytes bytes, int answering) {
    clock_.At(at, [this, bytes = std::move(bytes), answering] {
        // A line gone bad carries no answer any more, not even one on its way.
        if (chattering_) {
            return;
        }
        ledger_.PlcSends(bytes, answering, clock_.Now());
        line_.SendToTool(bytes);
    });
}

void PlayedPlc::GoBad(std::uint8_t pace) {
    if (chattering_) {
        return;
    }
    chattering_ = true;
    Chatter(kqsim::Ms(1 + pace % 40), pace);
}

// One noise byte every so often, as long as the tool's port is open.
void PlayedPlc::Chatter(kqsim::Micros every, std::uint8_t seed) {
    clock_.After(every, [this, every, seed] {
        if (!line_.IsOpen()) {
            return;
        }
        const kq::Bytes noise{ChatterByte(seed)};
        ledger_.PlcSends(noise, LineLedger::kNoFrame, clock_.Now());
        line_.SendToTool(noise);
        Chatter(every, static_cast<std::uint8_t>(seed * 5 + 1));
    });
}

}  // namespace kqfuzz
