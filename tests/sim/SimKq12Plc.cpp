/*
 * Simulates the boot-loader side of a series-1 or series-2 PLC. Bytes arrive one at a time in
 * OnByteFromTool, which builds them into commands of the length their first byte implies, records
 * each command and passes it to Carry for dispatch. Answers and timed work (erase, page program,
 * the baud switch, split-status tails) go through Later. Later schedules them on the virtual clock
 * and drops any that were scheduled before the latest PowerCycle. The flash is a sparse map of
 * 256-byte pages keyed by page address, and a page absent from it reads as FFh.
 */
#include "sim/SimKq12Plc.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "sim/Kq12Requests.h"

namespace kqsim {

namespace {

// Clears the low 8 bits: 12345h gives 12300h, the key of its page in flash_.
std::uint32_t PageOf(std::uint32_t address) {
    return address & ~std::uint32_t{0xFF};
}

// Upper-case hexadecimal with an h suffix, so ECC00h is written "ECC00h".
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

// Always two digits: 0Ah is written "0Ah", not "Ah".
std::string HexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

// Bytes as hexadecimal digits without blanks, the way codes and IDs are written.
template <typename Iterator>
std::string HexDigits(Iterator first, Iterator last) {
    std::string text;
    for (; first != last; ++first) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", *first);
        text += digits;
    }
    return text;
}

// The contents a page gets when it is first touched, matching the FFh that untouched pages read.
SimKq12Plc::Page ErasedPage() {
    SimKq12Plc::Page page;
    page.fill(0xFF);
    return page;
}

// Series 1: the information page and the ID page are the one page at 10000h, in the area the
// erase clears. Series 2: the information page at EC000h is a block of its own that the erase
// does not reach; the ID page is at FE000h.
const SimKq12Model kSeries1Model{
    .series = 1,
    .baudCommand = 0xB3,
    .fastSettings = "57600,N,8,1",
    .idCodeAddress = 0x00FFDF,
    .informationPage = 0x010000,
    .hwVerHighByte = 32,
    .hwVerLowByte = 33,
    .idPage = 0x010000,
    .keptByErase = {},
};

const SimKq12Model kSeries2Model{
    .series = 2,
    .baudCommand = 0xB2,
    .fastSettings = "38400,N,8,1",
    .idCodeAddress = 0x0FFFDF,
    .informationPage = 0x0EC000,
    .hwVerHighByte = 52,
    .hwVerLowByte = 53,
    .idPage = 0x0FE000,
    .keptByErase = {0x0EC000},
};

}  // namespace

// Any other series throws, so a PLC of an unknown series is never constructed or attached.
const SimKq12Model& SimKq12ModelFor(int series) {
    switch (series) {
        case 1:
            return kSeries1Model;
        case 2:
            return kSeries2Model;
        default:
            throw std::invalid_argument("a series-1/2 PLC is of series 1 or 2");
    }
}

// model_ refers to one of the static models, so it outlives every PLC.
SimKq12Plc::SimKq12Plc(int series, VirtualClock& clock, SimSerialLine& line)
    : model_(SimKq12ModelFor(series)), clock_(clock), line_(line) {
    // Registers this PLC as the line's far end; the destructor removes it again.
    line_.Attach(this);
    line_.SetFarSettings(kKq12LinkSettings);
}

SimKq12Plc::~SimKq12Plc() {
    line_.Attach(nullptr);
}

std::uint8_t SimKq12Plc::FlashByte(std::uint32_t address) const {
    const auto page = flash_.find(PageOf(address));
    // A page missing from the map reads FFh, like erased flash.
    return page == flash_.end() ? 0xFF : page->second[address & 0xFF];
}

void SimKq12Plc::PutFlash(std::uint32_t address, const kq::Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        // Each byte finds its own page, so a run crossing a page boundary is split: three bytes at
        // 100FFh land in pages 10000h and 10100h.
        PageAt(at)[at & 0xFF] = bytes[i];
    }
}

void SimKq12Plc::SetHardwareVersion(std::uint8_t high, std::uint8_t low) {
    Page& page = PageAt(model_.informationPage);
    page[model_.hwVerHighByte] = high;
    page[model_.hwVerLowByte] = low;
}

void SimKq12Plc::SetIdBytes(const std::array<std::uint8_t, 8>& id) {
    // The 8 ID bytes occupy offsets 4 to 11 of the ID page.
    std::copy(id.begin(), id.end(), PageAt(model_.idPage).begin() + kIdBytesAt);
}

void SimKq12Plc::PowerCycle() {
    // Bumping the epoch turns every action already scheduled through Later into a no-op.
    ++epoch_;
    line_.SetFarSettings(kKq12LinkSettings);
    pending_.clear();
    idVerified_ = false;
    busy_ = false;
    errorBits_ = 0;
    // The flash, the faults, the recorded commands and the counters such as readyAnswers_ are
    // kept.
    busyReadsLeft_ = 0;
    silent_ = false;
    heldBack_.clear();
}

int SimKq12Plc::CommandCount(std::uint8_t first) const {
    return static_cast<int>(
        std::count_if(commands_.begin(), commands_.end(),
                      [first](const Command& c) { return c.bytes[0] == first; }));
}

std::size_t SimKq12Plc::CommandLength(std::uint8_t first) const {
    return kqsim::Kq12RequestLength(first, model_.baudCommand);
}

void SimKq12Plc::OnByteFromTool(std::uint8_t byte, Micros at) {
    // While silent even partial commands are discarded, and nothing held back goes out.
    if (silent_) {
        return;
    }
    // Held-back bytes leave as the first byte of the next command arrives, which puts the Twice
    // copy and the Split tail behind that command's start.
    SendHeldBack();
    // A byte is checked as a command start only when no command is in progress; inside a command
    // every byte is data, 00h included.
    if (pending_.empty() && CommandLength(byte) == 0) {
        ++droppedBytes_;
        // The 00h bytes of the link phase are expected; anything else is worth a word.
        if (byte != 0x00) {
            Report("ignored " + HexByte(byte) + ": no command of this boot loader");
        }
        return;
    }
    pending_.push_back(byte);
    // The length comes from the first byte: a page program (41h) waits for 3 + 256 = 259 bytes.
    if (pending_.size() < CommandLength(pending_[0])) {
        return;
    }
    // The buffer is cleared explicitly after the move so the next command starts empty.
    kq::Bytes command = std::move(pending_);
    pending_.clear();
    // Recorded before the silence check, so the silencing command counts: with silentFrom {70h,
    // 3}, the third status read completes, CommandCount reaches 3 and it goes unanswered.
    commands_.push_back({at, command});
    if (faults.silentFrom && faults.silentFrom->command == command[0] &&
        CommandCount(command[0]) >= faults.silentFrom->occurrence) {
        silent_ = true;
        Report("silent from now on (at command " + HexByte(command[0]) + ")");
        return;
    }
    Carry(command);
}

void SimKq12Plc::Carry(const kq::Bytes& command) {
    const std::uint8_t first = command[0];
    // Only a status read is answered while the flash is busy.
    if (Busy() && first != kKq12StatusRead) {
        ++refusedCommands_;
        Report("command " + HexByte(first) + " refused: the flash is busy");
        return;
    }
    if (first == kKq12LinkAnswer) {
        LinkAnswer();
    } else if (first == model_.baudCommand) {
        BaudRate();
    } else if (first == kKq12IdCheck) {
        IdCheck(command);
    } else if (first == kKq12StatusRead) {
        StatusRead();
    } else if (first == kKq12ClearStatus) {
        // Clear status sends no answer.
        errorBits_ = 0;
    } else if (!idVerified_) {
        ++refusedCommands_;
        Report("command " + HexByte(first) + " refused: no ID check has passed");
    } else if (first == kKq12PageRead) {
        PageRead(command);
    } else if (first == kKq12Erase) {
        if (command[1] == kKq12EraseConfirm) {
            EraseAll();
        } else {
            ++refusedCommands_;
            Report("erase refused: confirmed with " + HexByte(command[1]) + " instead of D0h");
        }
    } else if (first == kKq12PageProgram) {
        PageProgram(command);
    }
}

void SimKq12Plc::LinkAnswer() {
    kq::Bytes answer;
    // Each B0h answer uses up one stray byte until the count reaches zero.
    if (faults.strayBytesBeforeLinkAnswer > 0) {
        --faults.strayBytesBeforeLinkAnswer;
        answer.push_back(faults.strayByte);
    }
    answer.push_back(kKq12LinkAnswer);
    Report(answer.size() == 1 ? "link phase answered (B0h)"
                              : "link phase answered (B0h), with a stray byte before it");
    Answer(std::move(answer), faults.linkAnswerDelay);
}

// A UART changes its rate once its transmitter is empty: the echo leaves at 9600 baud.
void SimKq12Plc::BaudRate() {
    if (faults.wrongEcho) {
        Report("baud-rate command " + HexByte(model_.baudCommand) + " answered " +
               HexByte(*faults.wrongEcho) + "; the line stays at 9600 baud");
        Answer({*faults.wrongEcho});
        return;
    }
    Report("baud-rate command " + HexByte(model_.baudCommand) + " echoed; the line goes to " +
           model_.fastSettings);
    Answer({model_.baudCommand});
    // The switch waits for the answer delay plus one byte time at the current slow settings, so
    // the echo leaves at 9600 baud before the rate changes.
    const Micros echoTime = SimSerialLine::ByteTime(line_.farSettings());
    Later(timing.answerDelay + echoTime, [this] { line_.SetFarSettings(model_.fastSettings); });
}

void SimKq12Plc::IdCheck(const kq::Bytes& frame) {
    const std::uint32_t address =
        std::uint32_t{frame[1]} | (std::uint32_t{frame[2]} << 8) | (std::uint32_t{frame[3]} << 16);
    // The address is little-endian: bytes DFh FFh 00h give 00FFDFh. The length byte must match,
    // and the following bytes are compared with idCode.
    idVerified_ = address == model_.idCodeAddress && frame[4] == kKq12IdCodeLength &&
                  std::equal(idCode.begin(), idCode.end(), frame.begin() + 5);
    if (idVerified_) {
        Report("ID check passed");
        return;
    }
    Report("ID check failed: address " + Hex(address) + ", " + std::to_string(frame[4]) +
           " bytes, code " + HexDigits(frame.begin() + 5, frame.end()));
}

void SimKq12Plc::StatusRead() {
    // First byte: the ready bit unless busy, plus any error bits. Second byte: the ID-matched
    // flag.
    kq::Bytes status = {static_cast<std::uint8_t>((Busy() ? 0 : kKq12Ready) | errorBits_),
                        static_cast<std::uint8_t>(idVerified_ ? kKq12IdMatched : 0)};
    // A forced busy read uses up one count only when a status read actually happens.
    if (busyReadsLeft_ > 0) {
        --busyReadsLeft_;
        status[0] = static_cast<std::uint8_t>(status[0] & ~kKq12Ready);
    }
    // A ready status without errors is the usual answer, one per page; only the others are told.
    if ((status[0] & kKq12Ready) == 0) {
        Report("status read: busy");
    } else if ((status[0] & (kKq12EraseFailed | kKq12WriteFailed)) != 0) {
        Report("status read: " + HexByte(status[0]) +
               ((status[0] & kKq12EraseFailed) != 0 ? " (erase failed)" : " (write failed)"));
    }
    if (!faults.statusReplyLengths.empty()) {
        // The answer can only shrink here, and every status read uses up one entry; a length of 0
        // sends nothing and numbers no ready answer.
        status.resize(std::min(status.size(), faults.statusReplyLengths.front()));
        faults.statusReplyLengths.pop_front();
    }
    if (status.empty()) {
        return;
    }
    // readyAnswers_ counts only ready answers that go out, numbering them from 1 as the keys of
    // readyStatusFaults.
    const auto fault = (status[0] & kKq12Ready) != 0
                           ? faults.readyStatusFaults.find(++readyAnswers_)
                           : faults.readyStatusFaults.end();
    if (fault == faults.readyStatusFaults.end()) {
        Answer(std::move(status));
        return;
    }
    switch (fault->second) {
        case StatusAnswerFault::Twice:
            Report("status answered twice");
            // The copy is taken before the move, so the same two bytes go out again later.
            heldBack_ = status;
            Answer(std::move(status));
            break;
        case StatusAnswerFault::Split: {
            Report("status answered in two pieces");
            heldBack_.assign(status.begin() + 1, status.end());
            // Each holding gets a number; if the next command sends the tail first, heldBackCount_
            // moves on and the 150 ms timer then does nothing.
            const std::uint64_t holding = ++heldBackCount_;
            const Micros headAt = clock_.Now() + timing.answerDelay;
            // A tailAt of 0 marks a tail not yet sent; SendHeldBack fills it in.
            splitAnswers_.push_back({headAt, 0});
            Answer({status[0]});
            Later(Ms(150), [this, holding] {
                if (holding == heldBackCount_) {
                    SendHeldBack();
                }
            });
            break;
        }
        case StatusAnswerFault::Late:
            Report("status answered late");
            Answer(std::move(status), faults.lateStatusBy);
            break;
    }
}

void SimKq12Plc::SendHeldBack() {
    if (heldBack_.empty()) {
        return;
    }
    ++heldBackCount_;
    // Only a split still waiting for its tail gets a time, so a Twice copy leaves earlier split
    // records alone.
    if (!splitAnswers_.empty() && splitAnswers_.back().tailAt == 0) {
        splitAnswers_.back().tailAt = clock_.Now() + timing.answerDelay;
    }
    Answer(std::move(heldBack_));
    // Cleared after the move so the held-back bytes are sent once.
    heldBack_.clear();
}

void SimKq12Plc::PageRead(const kq::Bytes& frame) {
    const auto page = flash_.find(Kq12FramePage(frame));
    // A page never written is answered with 256 bytes of FFh.
    kq::Bytes reply(kKq12PageBytes, 0xFF);
    if (page != flash_.end()) {
        reply.assign(page->second.begin(), page->second.end());
    }
    const std::uint32_t address = Kq12FramePage(frame);
    std::string what = "page " + Hex(address) + " read";
    if (address == model_.informationPage) {
        what += ": hardware versions " + std::to_string(reply[model_.hwVerLowByte]) + " to " +
                std::to_string(reply[model_.hwVerHighByte]);
    }
    if (address == model_.idPage) {
        what += (address == model_.informationPage ? ", ID " : ": ID ") +
                HexDigits(reply.begin() + kIdBytesAt, reply.begin() + kIdBytesAt + 8);
    }
    if (!faults.pageReplyLengths.empty()) {
        // Truncates, or pads with 5Ah beyond 256 bytes.
        reply.resize(faults.pageReplyLengths.front(), 0x5A);
        faults.pageReplyLengths.pop_front();
        what += " (answered with " + std::to_string(reply.size()) + " bytes)";
    }
    Report(what);
    Answer(std::move(reply));
}

// Pages go back to FFh in address order; a failing page stops the erase there.
void SimKq12Plc::EraseAll() {
    // The start is recorded when the command is carried out, not when the erase completes.
    eraseStarts_.push_back(clock_.Now());
    busy_ = true;
    busyReadsLeft_ = faults.busyReadsAfterErase;
    pagesSinceErase_ = 0;
    Report("erasing all");
    Later(timing.eraseTime, [this] {
        const auto& kept = model_.keptByErase;
        // flash_ is ordered by address, so the break leaves the failing page and every page above
        // it untouched. Pages absent from the map read FFh anyway.
        for (auto& [address, page] : flash_) {
            if (faults.eraseFailsAtPage && address >= *faults.eraseFailsAtPage) {
                break;
            }
            if (std::find(kept.begin(), kept.end(), address) == kept.end()) {
                page.fill(0xFF);
            }
        }
        if (faults.eraseFailsAtPage) {
            errorBits_ |= kKq12EraseFailed;
            Report("erase failed at page " + Hex(*faults.eraseFailsAtPage));
        } else {
            Report("erased");
        }
        // Busy ends only after the erase work is done, whether or not it failed.
        busy_ = false;
    });
}

void SimKq12Plc::PageProgram(const kq::Bytes& frame) {
    const std::uint32_t address = Kq12FramePage(frame);
    // The page data is bytes 3 to 258 of the frame, after 41h, lo and hi.
    kq::Bytes data(frame.begin() + 3, frame.end());
    busy_ = true;
    busyReadsLeft_ = faults.busyReadsAfterProgram;
    Later(timing.programTime, [this, address, data = std::move(data)] {
        // Cleared before the failure check, so a failed write also leaves the PLC ready.
        busy_ = false;
        if (faults.writeFailsAtPage == address) {
            errorBits_ |= kKq12WriteFailed;
            Report("writing page " + Hex(address) + " failed");
            return;
        }
        Page& page = PageAt(address);
        for (std::size_t i = 0; i < kKq12PageBytes; ++i) {
            // AND stores only 1-to-0 changes: F0h written over 0Fh leaves 00h.
            page[i] &= data[i];
        }
        for (const Faults::WrongByte& wrong : faults.storesWrongBytes) {
            if (wrong.page == address) {
                // The offset is taken modulo 256, so any offset lands inside the page.
                page[wrong.offset % kKq12PageBytes] ^= 0x01;
                Report("page " + Hex(address) + " stored with a wrong byte");
            }
        }
        programmed_.push_back({clock_.Now(), address});
        ++pagesSinceErase_;
        Report("wrote 256 bytes at " + Hex(address) + " (" + std::to_string(pagesSinceErase_) +
               (pagesSinceErase_ == 1 ? " page" : " pages") + " since the erase)");
    });
}

void SimKq12Plc::Answer(kq::Bytes bytes, Micros extra) {
    // The bytes are moved into the action and reach the line after answerDelay + extra, unless the
    // epoch changes first.
    Later(timing.answerDelay + extra,
          [this, bytes = std::move(bytes)] { line_.SendToTool(bytes); });
}

void SimKq12Plc::Later(Micros delay, std::function<void()> action) {
    const std::uint64_t epoch = epoch_;
    // The epoch at scheduling time is captured, so a PowerCycle in between cancels the action.
    clock_.After(delay, [this, epoch, action = std::move(action)] {
        if (epoch == epoch_) {
            action();
        }
    });
}

void SimKq12Plc::Report(const std::string& text) const {
    if (report) {
        report(text);
    }
}

SimKq12Plc::Page& SimKq12Plc::PageAt(std::uint32_t address) {
    // try_emplace inserts an erased page only when the page is absent; an existing page is
    // returned unchanged.
    return flash_.try_emplace(PageOf(address), ErasedPage()).first->second;
}

}  // namespace kqsim
