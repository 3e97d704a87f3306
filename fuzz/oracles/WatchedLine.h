#pragma once
// The simulated line of the protocol fuzz target, watched from both ends: every frame the tool
// writes and every byte the played PLC sends, with the frame that byte answers. As the tool takes
// bytes off the line, each is checked against the frames written since: a byte that answers a
// frame other than the latest, or than a sending of it, has come after the tool moved on without
// it. Were the tool to act on it, it would act on an answer to a request it no longer waits for:
// a late acknowledgement passing for the acknowledgement of a newer request.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/Bytes.h"
#include "engine/SerialPort.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqfuzz {

class LineLedger {
  public:
    // A frame the tool wrote while its port was usable, so that it went on the line.
    struct Frame {
        kq::Bytes bytes;
        kqsim::Micros at;
        std::int64_t firstByte;  // its first byte's place in everything the tool has written
    };
    // The frames, numbered from 0 in the order written.
    const std::vector<Frame>& frames() const { return frames_; }
    void ToolWrote(const kq::Bytes& bytes, kqsim::Micros at);
    // The frame the n-th byte the tool wrote belongs to (n from 0); -1 when there is none.
    int FrameOfToolByte(std::int64_t n) const;

    // A byte the PLC sends answers a frame (its number), or no frame the tool waits for (-1: the
    // noise of a line gone bad, which is never taken for an answer, and the answers to the link
    // byte of series 1/2, which pass for nothing else).
    static constexpr int kNoFrame = -1;
    // The PLC hands bytes to the line: they reach the tool in this order.
    void PlcSends(const kq::Bytes& bytes, int answering, kqsim::Micros at);
    // The tool took bytes off the line at `at`: read by a tick, when each is checked, or thrown
    // away unread. lostSoFar is how many of the PLC's bytes the line has lost on the tool's side
    // (framing errors, a closed port): bytes that answer no frame may be among them, and the ledger
    // keeps step by the values taken.
    void ToolTook(const kq::Bytes& bytes, kqsim::Micros at, bool read, std::int64_t lostSoFar);
    // The tool closed its port with count bytes unread.
    void ToolDropped(std::size_t count);

    // The first byte the tool took after it had moved on without it, described; or a ledger out
    // of step with the line.
    const std::optional<std::string>& finding() const { return finding_; }

  private:
    struct Sent {
        std::uint8_t value;
        int answering;
        kqsim::Micros at;
    };
    void Check(const Sent& byte, kqsim::Micros at);
    std::string Describe(int frame) const;

    std::vector<Frame> frames_;
    std::int64_t toolBytes_ = 0;
    std::deque<Sent> inFlight_;
    std::int64_t lostAccounted_ = 0;
    std::optional<std::string> finding_;
};

// The tool's port: the simulated line, with every frame written and every byte taken noted in
// the ledger. A tick reads what has come after asking how much has come; every other taking is
// a flush that throws the bytes away unread (a frame's sending, the start, DiscardInput(),
// Close()), which is how the tool keeps stale bytes out of its replies: only what a tick reads is
// checked.
class WatchedPort final : public kq::SerialPort {
  public:
    WatchedPort(kqsim::SimSerialLine& line, LineLedger& ledger, const kqsim::VirtualClock& clock)
        : line_(line), ledger_(ledger), clock_(clock) {}

    void SetCommPort(int port) override { line_.SetCommPort(port); }
    int CommPort() const override { return line_.CommPort(); }
    std::string DeviceName(int port) const override { return line_.DeviceName(port); }
    bool SetSettings(std::string_view settings) override { return line_.SetSettings(settings); }
    void SetInBufferSize(int bytes) override { line_.SetInBufferSize(bytes); }
    void SetInputLen(int bytes) override { line_.SetInputLen(bytes); }
    void SetInputMode(int mode) override { line_.SetInputMode(mode); }
    void SetRThreshold(int bytes) override { line_.SetRThreshold(bytes); }
    void SetSThreshold(int bytes) override { line_.SetSThreshold(bytes); }
    void SetRTSEnable(bool on) override { line_.SetRTSEnable(on); }
    kq::PortError Open() override { return line_.Open(); }
    void Close() override;
    bool IsOpen() const override { return line_.IsOpen(); }
    int InBufferCount() override;
    void DiscardInput() override;
    kq::Bytes Input() override;
    void Output(const kq::Bytes& bytes) override;
    bool Lost() const override { return line_.Lost(); }
    kq::PortError Probe(int port) override { return line_.Probe(port); }

  private:
    std::int64_t LostSoFar() const;

    kqsim::SimSerialLine& line_;
    LineLedger& ledger_;
    const kqsim::VirtualClock& clock_;
    bool polled_ = false;  // the tool has just asked how many bytes have come
};

}  // namespace kqfuzz
