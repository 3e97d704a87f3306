#pragma once
// A series-1 (KQ1) or series-2 (KQ2/KQM) PLC waiting in its boot loader, on the far end of a
// simulated line. It keeps its own flash memory and answers the boot loader's commands at the
// line rate of its own settings:
//
//   B0h                 answered with B0h (the answer to the link phase), at 9600 baud
//   B3h (1) / B2h (2)   echoed at 9600 baud; then the PLC's line runs at 57600 / 38400 baud
//   F5h a0 a1 a2 07 id  ID check: the seven bytes must be the PLC's ID code and a0..a2 the
//                       address of its first ID-code byte (00FFDFh / 0FFFDFh)
//   70h                 status read: two bytes, the status byte (80h ready, 20h erase failed,
//                       10h write failed) and the second status byte (0Ch once the ID matched)
//   50h                 clear status: the erase-failed and write-failed bits go
//   FFh lo hi           page read: the 256 bytes of the page at address (hi << 16) | (lo << 8)
//   A7h D0h             erase all
//   41h lo hi + 256     page program
//
// Until an ID check has passed, page reads, erases and page programs are not carried out (the
// boot loader protects the flash); they go unanswered and are counted as refused. Bytes that
// start no command (the 00h bytes of the link phase, another series' baud-rate command) are
// dropped and counted.
//
// Erase all takes a while (eraseTime) and a page program too (programTime); a status read is
// answered at once, also meanwhile, with the ready bit clear while the PLC is busy. Other
// commands that arrive while it is busy are not carried out (counted as refused).
//
// What the erase clears: every page of the flash goes back to FFh, the information and ID pages
// included, except the pages the model keeps (the series-2 information page, which holds the
// hardware-version range in a block the erase does not reach). The tool reads the ID and the
// hardware version before it erases and writes them back into the block of the ID area; for
// series 1 the information page is that block, so after a normal download the page reads as it
// did before. A page program writes as flash does: a bit can only go from 1 to 0, so a page
// written twice without an erase in between shows in the flash.
//
// The PLC talks only through SimFarEnd, SimSerialLine::SendToTool and SetFarSettings, and
// events on the virtual clock, so a driver that runs the clock in real time can run it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Bytes.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqsim {

// What tells the two boot loaders apart, as the PLC side knows it.
struct SimKq12Model {
    int series;
    std::uint8_t baudCommand;       // echoed, after which the line runs at fastSettings
    const char* fastSettings;       // the PLC's line settings after the echo
    std::uint32_t idCodeAddress;    // the first ID-code byte, as the ID-check frame names it
    std::uint32_t informationPage;  // holds the hardware-version range
    std::size_t hwVerHighByte;      // positions of the range in the information page
    std::size_t hwVerLowByte;
    std::uint32_t idPage;                    // holds the PLC's 8-byte ID at bytes 4 to 11
    std::vector<std::uint32_t> keptByErase;  // pages that erase all leaves alone
};

// The model of series 1 or 2.
const SimKq12Model& SimKq12ModelFor(int series);

// How an answer to a status read goes wrong.
enum class StatusAnswerFault {
    // Sent again as the tool's next command begins to arrive, so that the copy reaches the tool
    // behind that command (an answer repeated by the PLC or an adapter).
    Twice,
    // The second byte is held back until the tool's next command begins to arrive, or for
    // 150 ms at the latest.
    Split,
    // Sent late: Faults::lateStatusBy after the usual answer delay (250 ms unless set).
    Late,
};

class SimKq12Plc final : public SimFarEnd {
  public:
    using Page = std::array<std::uint8_t, 256>;
    static constexpr std::size_t kIdBytesAt = 4;  // the 8 ID bytes in the ID page

    // Attaches itself to the line, which it finds at 9600,N,8,1. Going, it leaves the line with
    // no far end: a PLC replacing it attaches after this one has gone.
    SimKq12Plc(int series, VirtualClock& clock, SimSerialLine& line);
    ~SimKq12Plc() override;
    SimKq12Plc(const SimKq12Plc&) = delete;
    SimKq12Plc& operator=(const SimKq12Plc&) = delete;

    // Faults a test switches on before or during a download.
    struct Faults {
        // The next n answers to B0h have strayByte in front of them.
        int strayBytesBeforeLinkAnswer = 0;
        std::uint8_t strayByte = 0x00;
        // Answers to B0h come this much later than other answers (a PLC slow to answer its
        // boot loader's link phase).
        Micros linkAnswerDelay = 0;
        // The baud-rate command is echoed with this byte, and the line stays at 9600 baud.
        std::optional<std::uint8_t> wrongEcho;
        // Each page read takes the next length from here (more than 256: extra bytes follow).
        std::deque<std::size_t> pageReplyLengths;
        // Each status read takes the next length from here (0: no answer at all).
        std::deque<std::size_t> statusReplyLengths;
        // The next n status reads after an erase starts, or after each page program starts,
        // report busy whether or not the PLC still is.
        int busyReadsAfterErase = 0;
        int busyReadsAfterProgram = 0;
        // Erase all stops at this page (it and the pages above it keep their bytes) and reports
        // erase failed.
        std::optional<std::uint32_t> eraseFailsAtPage;
        // Programming this page fails: the page is left as it was and write failed is reported.
        std::optional<std::uint32_t> writeFailsAtPage;
        // Programming these pages stores one byte of each wrong (its lowest bit flipped) and
        // reports ready all the same, as a worn cell or a glitch on the PLC's bus would.
        struct WrongByte {
            std::uint32_t page;
            std::size_t offset = 0;
        };
        std::vector<WrongByte> storesWrongBytes;
        // Faults of the status answers that report ready, numbered from 1 in the order they
        // are given (the first is the answer after the ID check).
        std::map<int, StatusAnswerFault> readyStatusFaults;
        Micros lateStatusBy = Ms(250);
        // From the n-th arrival of this command on, the PLC neither carries out nor answers
        // anything (a PLC that hung or lost power).
        struct Silence {
            std::uint8_t command;
            int occurrence = 1;
        };
        std::optional<Silence> silentFrom;
    };
    Faults faults;

    struct Timing {
        Micros answerDelay = 100;     // from a command's last byte to its answer
        Micros eraseTime = Ms(1500);  // within the tool's 3 s pause after the erase
        // Shorter than one byte at either fast rate, so that the status read the tool sends right
        // behind a page finds it written and a clean download needs one tick per page. Real
        // flash takes milliseconds; a test that wants a slow page sets more.
        Micros programTime = 100;
    };
    Timing timing;

    // The code the ID-check frame must carry.
    std::array<std::uint8_t, 7> idCode{};

    // Told of every step the PLC takes, in words (for a person watching a simulator).
    std::function<void(const std::string&)> report;

    // ---- The flash ----
    std::uint8_t FlashByte(std::uint32_t address) const;
    // Writes bytes straight into the flash (the PLC as it comes from an earlier download).
    void PutFlash(std::uint32_t address, const kq::Bytes& bytes);
    // The hardware-version range in the information page, and the 8-byte ID in the ID page.
    void SetHardwareVersion(std::uint8_t high, std::uint8_t low);
    void SetIdBytes(const std::array<std::uint8_t, 8>& id);
    // Every page ever touched, by its address; a page not listed reads FFh throughout.
    const std::map<std::uint32_t, Page>& flash() const { return flash_; }

    // Switched off and on: the line back at 9600 baud, the ID check and the status forgotten,
    // whatever was under way dropped. The flash and the faults stay.
    void PowerCycle();

    // ---- What the PLC saw and did ----
    struct Command {
        Micros at;  // when its last byte arrived
        kq::Bytes bytes;
    };
    const std::vector<Command>& commands() const { return commands_; }
    // How many complete commands began with this byte.
    int CommandCount(std::uint8_t first) const;
    struct Programmed {
        Micros at;
        std::uint32_t page;
    };
    const std::vector<Programmed>& programmed() const { return programmed_; }
    const std::vector<Micros>& eraseStarts() const { return eraseStarts_; }
    // The status answers given in two pieces: when each piece was handed to the line.
    struct SplitAnswer {
        Micros headAt;
        Micros tailAt;
    };
    const std::vector<SplitAnswer>& splitAnswers() const { return splitAnswers_; }
    int droppedBytes() const { return droppedBytes_; }
    int refusedCommands() const { return refusedCommands_; }
    bool idVerified() const { return idVerified_; }
    bool silent() const { return silent_; }
    const SimKq12Model& model() const { return model_; }

    // SimFarEnd
    void OnByteFromTool(std::uint8_t byte, Micros at) override;

  private:
    // The length of the command that starts with this byte; 0 when none does.
    std::size_t CommandLength(std::uint8_t first) const;
    void Carry(const kq::Bytes& command);
    void LinkAnswer();
    void BaudRate();
    void IdCheck(const kq::Bytes& frame);
    void StatusRead();
    void PageRead(const kq::Bytes& frame);
    void EraseAll();
    void PageProgram(const kq::Bytes& frame);
    bool Busy() const { return busy_; }
    // Sends after the answer delay (and extra), unless the PLC was power-cycled meanwhile.
    void Answer(kq::Bytes bytes, Micros extra = 0);
    // Sends the bytes held back for the tool's next command, if any.
    void SendHeldBack();
    void Later(Micros delay, std::function<void()> action);
    Page& PageAt(std::uint32_t address);
    void Report(const std::string& text) const;

    const SimKq12Model& model_;
    VirtualClock& clock_;
    SimSerialLine& line_;

    std::map<std::uint32_t, Page> flash_;
    kq::Bytes pending_;  // the command being received
    bool idVerified_ = false;
    bool busy_ = false;
    std::uint8_t errorBits_ = 0;  // erase failed, write failed
    int busyReadsLeft_ = 0;
    int pagesSinceErase_ = 0;
    bool silent_ = false;
    std::uint64_t epoch_ = 0;  // bumped by a power cycle; older scheduled work is dropped
    int readyAnswers_ = 0;
    kq::Bytes heldBack_;               // goes out as the tool's next command begins to arrive
    std::uint64_t heldBackCount_ = 0;  // bytes held back so far, naming each holding
    std::vector<SplitAnswer> splitAnswers_;

    std::vector<Command> commands_;
    std::vector<Programmed> programmed_;
    std::vector<Micros> eraseStarts_;
    int droppedBytes_ = 0;
    int refusedCommands_ = 0;
};

}  // namespace kqsim
