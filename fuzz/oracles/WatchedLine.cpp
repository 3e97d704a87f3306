/*
 * Keeps two records of the simulated line and checks one against the other: LineLedger numbers
 * every frame the tool writes and queues every byte the PLC sends together with the frame it
 * answers. WatchedPort wraps the line and passes each write to ToolWrote, and each taking of bytes
 * to ToolTook or ToolDropped, so the ledger's queue stays in the line's order. polled_ is set only
 * by InBufferCount and cleared by every other call, so only an Input made straight after asking
 * the count counts as a read and is checked. The first finding is kept, and once it is set, Check
 * stops looking.
 */
#include "fuzz/oracles/WatchedLine.h"

#include <algorithm>
#include <cstdio>

namespace kqfuzz {

namespace {

// Up to `most` bytes, separated by spaces, with the full count added when the list is cut: 10
// bytes with most 8 give eight pairs, then "... (10 bytes)". Each byte is a uint8, so two digits
// and a NUL fit in digits[4].
std::string HexBytes(const kq::Bytes& bytes, std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += (i == 0 ? "" : " ") + std::string(digits);
    }
    if (bytes.size() > most) {
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

// 12345 microseconds give "12.345 ms".
std::string Ms(kqsim::Micros at) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(at / 1000),
                  static_cast<long long>(at % 1000));
    return text;
}

}  // namespace

void LineLedger::ToolWrote(const kq::Bytes& bytes, kqsim::Micros at) {
    // Empty writes add no frame, so each frame's firstByte is greater than the one before, as the
    // binary search in FrameOfToolByte needs.
    if (bytes.empty()) {
        return;
    }
    frames_.push_back({bytes, at, toolBytes_});
    toolBytes_ += static_cast<std::int64_t>(bytes.size());
}

int LineLedger::FrameOfToolByte(std::int64_t n) const {
    if (n < 0 || n >= toolBytes_) {
        return kNoFrame;
    }
    // upper_bound finds the first frame that starts after n; the frame before it holds n. Frames
    // of 3 and 5 bytes start at 0 and 3, and n=4 gives end minus one, which is frame 1.
    const auto after = std::upper_bound(
        frames_.begin(), frames_.end(), n,
        [](std::int64_t byte, const Frame& frame) { return byte < frame.firstByte; });
    return static_cast<int>(after - frames_.begin()) - 1;
}

void LineLedger::PlcSends(const kq::Bytes& bytes, int answering, kqsim::Micros at) {
    for (const std::uint8_t byte : bytes) {
        inFlight_.push_back({byte, answering, at});
    }
}

void LineLedger::ToolTook(const kq::Bytes& bytes, kqsim::Micros at, bool read,
                          std::int64_t lostSoFar) {
    for (const std::uint8_t byte : bytes) {
        // Lost bytes are dropped first, but only noise (kNoFrame) at the front that differs from
        // the byte taken, and only until the line's loss count is matched. With lostSoFar 1 and a
        // queue holding noise 55 then 06, taking 06 drops the 55.
        while (!inFlight_.empty() && inFlight_.front().value != byte &&
               inFlight_.front().answering == kNoFrame && lostAccounted_ < lostSoFar) {
            inFlight_.pop_front();
            ++lostAccounted_;
        }
        // A byte that cannot be matched puts the ledger out of step: only the first finding is
        // recorded, the queue is cleared, and the rest of this taking goes unchecked.
        if (inFlight_.empty() || inFlight_.front().value != byte) {
            if (!finding_) {
                finding_ =
                    "the line brought the tool a byte the ledger does not know, at " + Ms(at);
            }
            inFlight_.clear();
            return;
        }
        // Only bytes read after a poll are checked; thrown-away bytes leave the queue unchecked.
        if (read) {
            Check(inFlight_.front(), at);
        }
        inFlight_.pop_front();
    }
}

void LineLedger::ToolDropped(std::size_t count) {
    // The count is clamped so the erase never runs past the end of the queue.
    count = std::min(count, inFlight_.size());
    inFlight_.erase(inFlight_.begin(), inFlight_.begin() + static_cast<std::ptrdiff_t>(count));
}

// A byte may answer the latest frame, or an earlier sending of it: a resend, or a status read
// sent again, writes the same bytes once more, and each sending may be answered.
void LineLedger::Check(const Sent& byte, kqsim::Micros at) {
    if (finding_ || byte.answering == kNoFrame || frames_.empty()) {
        return;
    }
    const int latest = static_cast<int>(frames_.size()) - 1;
    const Frame& answered = frames_[static_cast<std::size_t>(byte.answering)];
    // Each frame after the answered one must have the same bytes. If frame 4 is answered and
    // frames 5 and 6 are identical resends, that is fine; if frame 5 differs, the finding names
    // it. An answer to the latest frame skips the loop.
    for (int later = byte.answering + 1; later <= latest; ++later) {
        if (frames_[static_cast<std::size_t>(later)].bytes != answered.bytes) {
            finding_ = std::string("a byte answering ") + Describe(byte.answering) +
                       ", sent by the PLC at " + Ms(byte.at) + ", was read by the tool at " +
                       Ms(at) + ", after it had moved on to " + Describe(later);
            return;
        }
    }
}

std::string LineLedger::Describe(int frame) const {
    const Frame& f = frames_[static_cast<std::size_t>(frame)];
    return "frame " + std::to_string(frame) + " [" + HexBytes(f.bytes, 8) + "] written at " +
           Ms(f.at);
}

void WatchedPort::Close() {
    polled_ = false;
    // Bytes still waiting when the port closes never reach the tool, so they leave the ledger
    // before the line closes.
    ledger_.ToolDropped(static_cast<std::size_t>(line_.InBufferCount()));
    line_.Close();
}

int WatchedPort::InBufferCount() {
    polled_ = true;
    return line_.InBufferCount();
}

std::int64_t WatchedPort::LostSoFar() const {
    // The loss on the tool's side is framing errors plus drops, widened to 64 bits.
    return std::int64_t{line_.framingErrorsAtTool()} + line_.droppedAtTool();
}

void WatchedPort::DiscardInput() {
    polled_ = false;
    const int waiting = line_.InBufferCount();
    if (waiting > 0) {
        // Thrown away unread: the bytes are taken off the line all the same.
        const kq::Bytes all = line_.Input();
        kq::Bytes rest;
        // One Input may not empty the buffer, so it repeats until the count is zero and the ledger
        // sees every value in order.
        while (line_.InBufferCount() > 0) {
            const kq::Bytes more = line_.Input();
            rest.insert(rest.end(), more.begin(), more.end());
        }
        kq::Bytes thrown = all;
        thrown.insert(thrown.end(), rest.begin(), rest.end());
        ledger_.ToolTook(thrown, clock_.Now(), false, LostSoFar());
    }
    line_.DiscardInput();
}

kq::Bytes WatchedPort::Input() {
    kq::Bytes bytes = line_.Input();
    // The read flag is the poll state, and it is cleared afterwards, so a second Input without
    // asking again goes unchecked.
    ledger_.ToolTook(bytes, clock_.Now(), polled_, LostSoFar());
    polled_ = false;
    return bytes;
}

void WatchedPort::Output(const kq::Bytes& bytes) {
    polled_ = false;
    // A closed or lost port writes nothing to the line.
    if (line_.IsOpen() && !line_.Lost()) {
        ledger_.ToolWrote(bytes, clock_.Now());
    }
    line_.Output(bytes);
}

}  // namespace kqfuzz
