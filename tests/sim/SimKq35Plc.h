#pragma once
// A PLC of series 3/5 sitting in its boot loader, on the far end of a simulated line. It talks
// at 57600 baud, even parity, 8 data bits, 1 stop bit (eleven bits a byte); bytes sent with any
// other settings are garbled on the line and never reach it.
//
// What it understands:
// - the ten-byte wake-up sequence, answered with "QMHTR40317"; it is recognised among the bytes
//   outside frames at any time, so a stopped download can be followed by a new one;
// - requests that start with 01h and a command letter, framed by their length: "A" (3 bytes,
//   information), "F" (3), "C" (11, erase: address and count), "W" (135, write: address and
//   128 data bytes); the last byte is the sum of the bytes from index 1 on, modulo 256;
// - the single byte 04h, the end of transfer, echoed.
// A request whose checksum is wrong is dropped without an answer, as a frame garbled on the line
// would be: the tool sends it again after its timeout. A request whose bytes stop for longer
// than the frame gap is dropped too, so a cut-off frame cannot swallow the next one.
//
// Its flash memory covers one system area. It behaves like NOR flash: erased bytes read FFh and
// programming can only clear bits (the stored byte becomes old AND new), so a block written
// over an area that was not erased comes out wrong, while writing the same block twice does no
// harm. An erase or a write that does not lie wholly inside the system area is refused with 18h.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/BootConfig.h"
#include "engine/Bytes.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqsim {

// How an information reply goes wrong.
enum class InfoReplyFault {
    Short,        // the last byte (the checksum) is never sent: 33 bytes
    BadChecksum,  // the checksum byte is one too high
    BadLead,      // byte 0 is 02h instead of 01h
};

// Faults a test switches on. Each is used up as it happens, so a fault set once is followed by
// a good answer to the resent frame; set it four times to make the tool give up.
struct Kq35PlcFaults {
    // Sent right before the next wake-up answer.
    kq::Bytes noiseBeforeWakeUpReply;
    // The next wake-up is answered with these bytes instead (a boot loader of another kind).
    kq::Bytes wakeUpReplyInstead;
    // The next wake-up answer comes in two pieces: five characters at once, the other five
    // splitGap later (a tick of the tool later).
    bool wakeUpReplyInTwoPieces = false;
    // How the next information replies go wrong, one fault per reply.
    std::deque<InfoReplyFault> infoReplies;
    // Answers to the next erase requests instead of 06h (18h, 1Bh or anything else); the area is
    // not erased when the answer is not 06h.
    std::deque<std::uint8_t> eraseAnswers;
    // Write requests, numbered from 1 in the order they arrive whole (a resend counts as a new
    // one), that are lost: never stored, never answered.
    std::set<int> droppedWrites;
    // Answers to given write requests (numbered as above) instead of 06h; the block is not
    // stored when the answer is not 06h.
    std::map<int, std::uint8_t> writeAnswers;
    // Answers to the next end-of-transfer bytes instead of the 04h echo.
    std::deque<std::uint8_t> endAnswers;
    // Answers the first n requests and the wake-ups before them, then nothing at all.
    std::optional<int> silentAfterRequest;
    // Requests of any kind, numbered from 1 in the order they arrive whole (a resend counts as
    // a new one, wake-ups do not count), that are lost on the line: never carried out, never
    // answered.
    std::set<int> lostRequests;
    // Requests, numbered as above, that are carried out at once but answered this much later
    // than usual: long enough, and the tool has sent the request again and read the answer to
    // that before this one comes.
    std::map<int, Micros> lateAnswers;
};

struct Kq35PlcTiming {
    Micros turnaround = 300;    // from a request's last byte to the first byte of its answer
    Micros erase = Ms(30);      // erasing the system area, before its answer
    Micros program = Ms(2);     // programming one 128-byte block, before its answer
    Micros frameGap = Ms(10);   // a request whose bytes stop for longer than this is dropped
    Micros splitGap = Ms(100);  // between the two pieces of a wake-up answer in two pieces
};

struct Kq35PlcConfig {
    // The sequence that wakes the boot loader; the tool's built-in one unless a test changes it.
    kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
    // The two hardware-version bytes of the information reply (bytes 1 and 2).
    std::uint8_t v1 = 3;
    std::uint8_t v2 = 3;
    // The system area: flash addresses areaStart to areaStart + areaSize - 1.
    std::uint32_t areaStart = 0;
    std::uint32_t areaSize = 0x100000;
    Kq35PlcTiming timing;
};

class SimKq35Plc final : public SimFarEnd {
  public:
    // Attaches itself to the line and sets the line's far end to 57600,E,8,1. The flash is
    // erased (all FFh).
    SimKq35Plc(VirtualClock& clock, SimSerialLine& line, Kq35PlcConfig config = {});
    ~SimKq35Plc() override;
    SimKq35Plc(const SimKq35Plc&) = delete;
    SimKq35Plc& operator=(const SimKq35Plc&) = delete;

    void OnByteFromTool(std::uint8_t byte, Micros at) override;

    Kq35PlcFaults faults;
    const Kq35PlcConfig& config() const { return config_; }
    void SetVersions(std::uint8_t v1, std::uint8_t v2) {
        config_.v1 = v1;
        config_.v2 = v2;
    }

    // ---- Flash memory ----
    // The byte at a flash address of the system area.
    std::uint8_t FlashAt(std::uint32_t address) const;
    // count bytes from address on.
    kq::Bytes Flash(std::uint32_t address, std::size_t count) const;
    // Puts bytes into the flash as they are, for a PLC that already holds an older program.
    void LoadFlash(std::uint32_t address, const kq::Bytes& bytes);

    // ---- What it received and did ----
    struct Request {
        Micros at;        // when its last byte arrived
        char command;     // 'A', 'F', 'C', 'W', or 4 for the end of transfer
        kq::Bytes bytes;  // the whole frame as received
    };
    // Every whole request with a good checksum, in order of arrival.
    const std::vector<Request>& requests() const { return requests_; }
    std::vector<Request> RequestsOf(char command) const;
    // Wake-up sequences recognised.
    int wakeUps() const { return wakeUps_; }
    // Requests dropped for a wrong checksum, and frames dropped unfinished (their bytes stopped
    // for longer than the frame gap, or their command letter is unknown).
    int badChecksums() const { return badChecksums_; }
    int cutOffFrames() const { return cutOffFrames_; }
    // Blocks stored (write requests answered 06h).
    int blocksWritten() const { return blocksWritten_; }
    // The end of transfer has been echoed.
    bool transferEnded() const { return transferEnded_; }

    // Told of every step the PLC takes, in words (for a person watching a simulator).
    std::function<void(const std::string&)> report;

  private:
    void OnWakeUpByte(std::uint8_t byte);
    void OnFrameByte(std::uint8_t byte, Micros at);
    void OnRequest(const kq::Bytes& frame, Micros at);
    void AnswerInformation(Micros at);
    void AnswerErase(const kq::Bytes& frame, Micros at);
    void AnswerWrite(const kq::Bytes& frame, Micros at);
    void AnswerEnd(Micros at);
    // Sends bytes to the tool at the given time.
    void SendAt(Micros at, kq::Bytes bytes);
    // The PLC has answered as many requests as it was allowed to and says nothing more.
    bool Silent() const;
    bool InArea(std::uint32_t address, std::uint32_t count) const;
    void Report(const std::string& text) const;

    VirtualClock& clock_;
    SimSerialLine& line_;
    Kq35PlcConfig config_;
    kq::Bytes flash_;

    bool awake_ = false;
    kq::Bytes wakeWindow_;  // the latest bytes outside frames, at most ten
    kq::Bytes frame_;       // the request being received
    std::size_t frameLength_ = 0;
    Micros lastByteAt_ = 0;

    std::vector<Request> requests_;
    int wakeUps_ = 0;
    int answered_ = 0;  // requests given an answer (or a deliberate loss)
    int requestsReceived_ = 0;
    int writesReceived_ = 0;
    int badChecksums_ = 0;
    int cutOffFrames_ = 0;
    int blocksWritten_ = 0;
    int blocksSinceWakeUp_ = 0;
    bool transferEnded_ = false;
};

}  // namespace kqsim
