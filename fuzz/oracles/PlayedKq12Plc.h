#pragma once
// The series-1 or series-2 boot loader, played by the fuzzer (see PlayedPlc.h). It speaks as the
// simulated PLC of the tests speaks (the link byte B0h, the baud-rate command and its echo, the
// ID check, status reads, page reads, clear status, erase all and page program), at 9600 baud
// and, after its echo, at the series' fast rate.
//
// Its flash is honest: a page program it carries out writes the page, or fails and says so in the
// status; erase all clears every page but those the series keeps, or fails part way and says so.
// The status tells the truth about the last operations, except that the fuzzer may have it say
// busy a few times when it is not. The commands the boot loader never answers (erase, page
// program, clear status) always reach it: the protocol acknowledges none of them, so their loss
// would be reported by nothing and no tool could tell. A command other than a status read that
// comes while the flash is busy is ignored, as the boot loader ignores it.

#include <array>
#include <cstdint>

#include "engine/BootConfig.h"
#include "fuzz/oracles/PlayedPlc.h"
#include "sim/SimKq12Plc.h"
#include "support/Kq12Images.h"

namespace kqfuzz {

// Every answer has come, whole, within this long of its request. The tool waits 41 ticks (4.1 s)
// for an answer before it counts a timeout, and acts on the first whole status it reads.
inline constexpr kqsim::Micros kKq12Window = kqsim::Ms(4000);
// The most status reads in one wait the fuzzer may have answered busy while the PLC is not.
inline constexpr int kKq12MostBusyChosen = 4;
// The longest an erase and a page program take.
inline constexpr kqsim::Micros kKq12EraseTimeMost = kqsim::Ms(6000);
inline constexpr kqsim::Micros kKq12ProgramTimeMost = kqsim::Ms(300);

class PlayedKq12Plc final : public PlayedPlc {
  public:
    struct Setup {
        int series = 1;
        kq::IdCode idCode{};  // the code the ID check must present
        std::uint8_t hwHigh = 7;
        std::uint8_t hwLow = 6;
        std::array<std::uint8_t, 8> plcId{};
        kqtest::Kq12Flash flash;  // what the flash holds before the download
        // A factory download reads the information page a second time and takes any bytes for
        // its reply: nothing may come before that reply, nor may it come in pieces.
        bool informationPageUnexamined = false;
    };

    PlayedKq12Plc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line, LineLedger& ledger,
                  Choices& choices, const Setup& setup);

    void OnByteFromTool(std::uint8_t byte, kqsim::Micros at) override;

    const kqtest::Kq12Flash& flash() const { return flash_; }
    const kqsim::SimKq12Model& model() const { return model_; }

  private:
    std::uint8_t NoiseByte(std::uint8_t raw) const override;
    std::uint8_t ChatterByte(std::uint8_t raw) const override;
    std::size_t CommandLength(std::uint8_t first) const;
    void Carry(const kq::Bytes& command, int toolFrame);
    void LinkAnswer(int toolFrame);
    void BaudRate(int toolFrame);
    void IdCheck(const kq::Bytes& frame);
    void StatusRead(int toolFrame);
    void PageRead(const kq::Bytes& frame, int toolFrame);
    void EraseAll();
    void PageProgram(const kq::Bytes& frame);
    bool Busy() const { return clock_.Now() < busyUntil_; }
    kqtest::Kq12Page& PageAt(std::uint32_t address);

    const kqsim::SimKq12Model& model_;
    Setup setup_;
    kqtest::Kq12Flash flash_;
    kq::Bytes pending_;  // the command being received
    bool idVerified_ = false;
    kqsim::Micros busyUntil_ = 0;
    std::uint8_t errorBits_ = 0;
    int busyChosen_ = 0;  // status reads of this wait answered busy by choice
};

}  // namespace kqfuzz
