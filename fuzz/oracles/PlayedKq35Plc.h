#pragma once
// The series-3/5 boot loader, played by the fuzzer (see PlayedPlc.h): the wake-up sequence
// answered with "QMHTR40317", the information request, the F request, the erase, the 128-byte
// write frames and the end of transfer, framed and checked as the simulated PLC of the tests
// frames them, at 57600 baud with even parity. Its flash is NOR flash over one small system
// area: erased bytes read FFh, programming can only clear bits.

#include <cstdint>
#include <vector>

#include "engine/BootConfig.h"
#include "fuzz/oracles/PlayedPlc.h"

namespace kqfuzz {

// Every answer has come, whole, within this long of its request. The tool sends a request again
// when 1.1 s have gone without an answer, so an answer in the window's last stretch comes after
// the resend; having taken one answer, the tool drops the answers still owed until the line has
// been quiet for as long. An answer coming later than about 1.2 s after its sending could come
// after the tool has moved on, and no tool can wait without end for an answer that may never
// come: the window is the contract the protocol's timing sets.
inline constexpr kqsim::Micros kKq35Window = kqsim::Ms(1150);

class PlayedKq35Plc final : public PlayedPlc {
  public:
    struct Setup {
        std::uint32_t areaStart = 0;  // the system area: areaStart to areaStart + areaSize - 1
        std::uint32_t areaSize = 0;
        std::uint8_t v1 = 3;  // the hardware-version bytes of the information reply
        std::uint8_t v2 = 3;
        std::uint8_t oldProgram = 0xC3;  // what the area holds before the download
        kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
    };

    PlayedKq35Plc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line, LineLedger& ledger,
                  Choices& choices, const Setup& setup);

    void OnByteFromTool(std::uint8_t byte, kqsim::Micros at) override;

    // count bytes of the flash from address on; the address must lie in the system area.
    kq::Bytes Flash(std::uint32_t address, std::size_t count) const;
    const Setup& setup() const { return setup_; }
    // The end of transfer reached the PLC and was carried out.
    bool transferEnded() const { return transferEnded_; }

  private:
    std::uint8_t NoiseByte(std::uint8_t raw) const override;
    void OnWakeUpByte(std::uint8_t byte, int frame);
    void OnRequest(const kq::Bytes& frame, int toolFrame);
    void AnswerInformation(int toolFrame);
    void AnswerErase(const kq::Bytes& frame, int toolFrame);
    void AnswerWrite(const kq::Bytes& frame, int toolFrame);
    void AnswerEnd(int toolFrame);
    // A single-byte answer garbled on the line: any byte but an acknowledgement, a refusal or
    // the end-of-transfer echo.
    static std::uint8_t NoAnswer(std::uint8_t raw);
    bool InArea(std::uint32_t address, std::uint32_t count) const;

    Setup setup_;
    std::vector<std::uint8_t> flash_;
    bool awake_ = false;
    kq::Bytes wakeWindow_;  // the latest bytes outside frames, at most ten
    kq::Bytes frame_;       // the request being received
    std::size_t frameLength_ = 0;
    kqsim::Micros lastByteAt_ = 0;
    bool transferEnded_ = false;
};

}  // namespace kqfuzz
