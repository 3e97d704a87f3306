#pragma once
// A PLC in its boot loader whose answers and their timing are played by the fuzzer: for every
// request it receives, the fuzzer's bytes decide whether the answer comes as it should, late, with
// a wrong byte, in two pieces, with noise before it, or not at all, and what became of the
// request. When the bytes run out, every further request is answered at once and as it should
// be, so that most inputs reach an end.
//
// The PLC is honest about its flash: it stores a block, or reports a failed write, exactly as it
// did. And it is a PLC that a tool following the protocol can be right about:
// - every answer has come, whole, within the response window of its request (kKq35Window,
//   kKq12Window): a tool that waited for ever for answers that may never come would never end;
// - the line may lose and delay answers, garble them into bytes that are no answer, split them,
//   or put noise before them; it never turns noise into an acknowledgement or a ready status,
//   which a tool could no more tell from the truth than a PLC that lies;
// - nothing comes before an answer that is never examined (it would pass for the answer), nor
//   before a series-1/2 page, which has no checksum: noise and a page cut at 256 bytes, by a
//   tick or by a pause in the line, would pass for the page;
// - no request is answered twice: a repeat that came after the tool had moved on would pass for
//   the next request's answer, with nothing the tool sent to tell it that one was owed. Answers
//   the tool itself makes owed, by sending a request again, are the PLC's to give.
//
// The choices, one or more bytes per request: below 80h the request is carried out and answered
// at once. Above, the high nibble picks: 8x late (12 bits of delay over the window), Cx noise
// (1 to 8 bytes), Dx in two pieces, Fx late into the window's last stretch, which read on for
// the request's fate; 9x garbled, Ax request lost, Bx answer lost, Ex refused, busy or failed as
// the request allows, and FFh the line goes bad, which settle it.

#include <cstdint>
#include <string_view>

#include "engine/Bytes.h"
#include "fuzz/oracles/WatchedLine.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqfuzz {

// The fuzzer's bytes, one choice after the other; 00h (the plain answer) once they run out.
class Choices {
  public:
    explicit Choices(std::string_view bytes) : rest_(bytes) {}
    std::uint8_t Byte();
    // 12 bits: the low nibble of high, then a byte.
    unsigned Fine(std::uint8_t high) { return (high & 0x0Fu) << 8 | Byte(); }
    bool Empty() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

// What becomes of one request and its answer.
struct Plan {
    enum class Fate {
        Answered,     // carried out and answered as it should be
        Garbled,      // carried out; its answer is garbled into bytes that are no answer
        RequestLost,  // lost on the line: neither carried out nor answered
        AnswerLost,   // carried out; its answer is lost on the line
        Refused,      // series 3 erase and write: refused (18h or 1Bh), not carried out
        Failed,       // series 1/2 erase and page program: carried out and failed
        Busy,         // series 1/2 status: reports busy whatever the PLC is doing
        LineGoesBad,  // from here on the line brings nothing but noise
    };
    Fate fate = Fate::Answered;
    std::uint8_t detail = 0;     // which garbling, which refusal
    kqsim::Micros delay = 0;     // the answer comes this much later than usual
    kq::Bytes noise;             // noise ahead of the answer
    std::size_t splitAfter = 0;  // the answer comes in two pieces, this many bytes first
    kqsim::Micros splitGap = 0;  // and the rest this much later
    kqsim::Micros workTime = 0;  // series 1/2 erase and page program: how long it takes
};

// What a request is, for reading its plan: which choices make sense for it.
enum class Asked {
    Attention,   // the wake-up (series 3) or the link byte B0h (series 1/2)
    Reply,       // an answered request whose answer is examined
    Unexamined,  // any answer will do (series 3 F request, the information page read again
                 // in a series-1/2 factory download): nothing may come before it, nor may it
                 // come in pieces
    Status,      // series 1/2 status read
    Silent,      // series 1/2 commands without an answer
};

class PlayedPlc : public kqsim::SimFarEnd {
  public:
    PlayedPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line, LineLedger& ledger,
              Choices& choices)
        : clock_(clock), line_(line), ledger_(ledger), choices_(choices) {}
    ~PlayedPlc() override { line_.Attach(nullptr); }
    PlayedPlc(const PlayedPlc&) = delete;
    PlayedPlc& operator=(const PlayedPlc&) = delete;

    // The line has gone bad: noise without end from then on.
    bool lineWentBad() const { return chattering_; }

    // A boot loader that answers its requests one after the other: an answer never leaves before
    // the one to an earlier request has left. One whose window that leaves no room for is lost.
    bool answersInOrder = false;

  protected:
    // The frame of the tool the byte just received belongs to.
    int FrameOfByteReceived();
    // Reads the plan for a request; window bounds how late its answer may come.
    Plan ReadPlan(Asked asked, kqsim::Micros window);
    // Sends the answer to frame `answering` as planned, after `after` (turnaround and the
    // request's own work), within window of now. Nothing for a lost request or answer. Returns
    // when the answer's last byte will have left the PLC (now + after when nothing goes).
    kqsim::Micros Answer(int answering, kq::Bytes answer, const Plan& plan, kqsim::Micros after,
                         kqsim::Micros window);
    // A noise byte as the series' line may bring one: never an answer of its boot loader.
    virtual std::uint8_t NoiseByte(std::uint8_t raw) const = 0;
    // A byte of the noise of a line gone bad.
    virtual std::uint8_t ChatterByte(std::uint8_t raw) const { return NoiseByte(raw); }
    // The time one byte takes on the line at the PLC's settings.
    kqsim::Micros ByteTime() const;
    // From now on the line brings noise bytes until the tool's port is closed.
    void GoBad(std::uint8_t pace);

    kqsim::VirtualClock& clock_;
    kqsim::SimSerialLine& line_;
    LineLedger& ledger_;
    Choices& choices_;

  private:
    void SendAt(kqsim::Micros at, kq::Bytes bytes, int answering);
    void Chatter(kqsim::Micros every, std::uint8_t seed);

    std::int64_t bytesReceived_ = 0;
    bool chattering_ = false;
    kqsim::Micros lastAnswerLeaves_ = 0;
};

}  // namespace kqfuzz
