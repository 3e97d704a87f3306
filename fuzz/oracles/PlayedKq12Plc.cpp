#include "fuzz/oracles/PlayedKq12Plc.h"

#include <algorithm>

#include "sim/Kq12Requests.h"

namespace kqfuzz {

namespace {

constexpr kqsim::Micros kAnswerDelay = 100;
constexpr kqsim::Micros kEraseTime = kqsim::Ms(1500);  // within the tool's 3 s pause
constexpr kqsim::Micros kProgramTime = 100;

kqtest::Kq12Page ErasedPage() {
    kqtest::Kq12Page page;
    page.fill(0xFF);
    return page;
}

}  // namespace

PlayedKq12Plc::PlayedKq12Plc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line,
                             LineLedger& ledger, Choices& choices, const Setup& setup)
    : PlayedPlc(clock, line, ledger, choices),
      model_(kqsim::SimKq12ModelFor(setup.series)),
      setup_(setup),
      flash_(setup.flash) {
    PageAt(model_.informationPage)[model_.hwVerHighByte] = setup.hwHigh;
    PageAt(model_.informationPage)[model_.hwVerLowByte] = setup.hwLow;
    std::copy(setup.plcId.begin(), setup.plcId.end(), PageAt(model_.idPage).begin() + 4);
    line_.SetFarSettings(kqsim::kKq12LinkSettings);
    line_.Attach(this);
    // One command after the other: an answer owed from the link phase leaves before the echo,
    // at the link phase's rate.
    answersInOrder = true;
}

// Noise never has the ready bit, nor a failure bit: taken for a status it reads as busy.
std::uint8_t PlayedKq12Plc::NoiseByte(std::uint8_t raw) const {
    return static_cast<std::uint8_t>(raw & 0x4F);
}

// A line gone bad brings bytes with both failure bits: a pair of them taken for a status stops
// the download, as a status that says the PLC is still busy would keep it waiting without end.
std::uint8_t PlayedKq12Plc::ChatterByte(std::uint8_t raw) const {
    return static_cast<std::uint8_t>((raw & 0x4F) | kqsim::kKq12EraseFailed |
                                     kqsim::kKq12WriteFailed);
}

std::size_t PlayedKq12Plc::CommandLength(std::uint8_t first) const {
    return kqsim::Kq12RequestLength(first, model_.baudCommand);
}

void PlayedKq12Plc::OnByteFromTool(std::uint8_t byte, kqsim::Micros /*at*/) {
    const int frame = FrameOfByteReceived();
    if (pending_.empty() && CommandLength(byte) == 0) {
        return;  // the 00h bytes of the link phase
    }
    pending_.push_back(byte);
    if (pending_.size() < CommandLength(pending_[0])) {
        return;
    }
    kq::Bytes command;
    command.swap(pending_);
    Carry(command, frame);
}

void PlayedKq12Plc::Carry(const kq::Bytes& command, int toolFrame) {
    const std::uint8_t first = command[0];
    if (first != kqsim::kKq12StatusRead) {
        busyChosen_ = 0;
    }
    if (Busy() && first != kqsim::kKq12StatusRead) {
        return;
    }
    if (first == kqsim::kKq12LinkAnswer) {
        LinkAnswer(toolFrame);
    } else if (first == model_.baudCommand) {
        BaudRate(toolFrame);
    } else if (first == kqsim::kKq12IdCheck) {
        IdCheck(command);
    } else if (first == kqsim::kKq12StatusRead) {
        StatusRead(toolFrame);
    } else if (first == kqsim::kKq12ClearStatus) {
        errorBits_ = 0;
    } else if (!idVerified_) {
        return;  // the boot loader protects its flash until an ID check has passed
    } else if (first == kqsim::kKq12PageRead) {
        PageRead(command, toolFrame);
    } else if (first == kqsim::kKq12Erase && command[1] == kqsim::kKq12EraseConfirm) {
        EraseAll();
    } else if (first == kqsim::kKq12PageProgram) {
        PageProgram(command);
    }
}

void PlayedKq12Plc::LinkAnswer(int toolFrame) {
    Plan plan = ReadPlan(Asked::Attention, kKq12Window);
    kq::Bytes answer{kqsim::kKq12LinkAnswer};
    if (plan.fate == Plan::Fate::Garbled) {
        answer = {
            static_cast<std::uint8_t>(plan.detail == kqsim::kKq12LinkAnswer ? 0x00 : plan.detail)};
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    // Each link phase sends B0h again, and after the first phase's timeout the tool gives the
    // answer a single tick, so answers of earlier phases come in later ones. A link answer passes
    // for nothing but a link answer (after the link phase it is a wrong echo, and stops the
    // download): it is not held to answering the latest frame.
    (void)toolFrame;
    Answer(LineLedger::kNoFrame, std::move(answer), plan, kAnswerDelay, kKq12Window);
}

// The echo leaves at 9600 baud; the PLC's line goes to the fast rate once it has left.
void PlayedKq12Plc::BaudRate(int toolFrame) {
    Plan plan = ReadPlan(Asked::Reply, kKq12Window);
    if (plan.fate == Plan::Fate::RequestLost) {
        return;
    }
    kq::Bytes echo{model_.baudCommand};
    if (plan.fate == Plan::Fate::Garbled) {
        echo = {static_cast<std::uint8_t>(plan.detail == model_.baudCommand ? 0x00 : plan.detail)};
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    const kqsim::Micros sent = Answer(toolFrame, std::move(echo), plan, kAnswerDelay, kKq12Window);
    clock_.At(sent + ByteTime(), [this] { line_.SetFarSettings(model_.fastSettings); });
}

void PlayedKq12Plc::IdCheck(const kq::Bytes& frame) {
    const Plan plan = ReadPlan(Asked::Silent, kKq12Window);
    if (plan.fate == Plan::Fate::RequestLost) {
        idVerified_ = false;
        return;
    }
    const std::uint32_t address =
        std::uint32_t{frame[1]} | (std::uint32_t{frame[2]} << 8) | (std::uint32_t{frame[3]} << 16);
    idVerified_ = address == model_.idCodeAddress && frame[4] == setup_.idCode.size() &&
                  std::equal(setup_.idCode.begin(), setup_.idCode.end(), frame.begin() + 5);
}

void PlayedKq12Plc::StatusRead(int toolFrame) {
    Plan plan = ReadPlan(Asked::Status, kKq12Window);
    kq::Bytes status = {static_cast<std::uint8_t>((Busy() ? 0 : kqsim::kKq12Ready) | errorBits_),
                        static_cast<std::uint8_t>(idVerified_ ? kqsim::kKq12IdMatched : 0)};
    switch (plan.fate) {
        case Plan::Fate::Busy:
            if (busyChosen_ < kKq12MostBusyChosen) {
                ++busyChosen_;
                status[0] = static_cast<std::uint8_t>(status[0] & ~kqsim::kKq12Ready);
            }
            break;
        case Plan::Fate::Garbled:
            // Half a status, or one with a byte too many.
            if ((plan.detail & 1) != 0) {
                status.pop_back();
            } else {
                status.push_back(NoiseByte(plan.detail));
            }
            break;
        case Plan::Fate::LineGoesBad:
            GoBad(plan.detail);
            break;
        default:
            break;
    }
    Answer(toolFrame, std::move(status), plan, kAnswerDelay, kKq12Window);
}

void PlayedKq12Plc::PageRead(const kq::Bytes& frame, int toolFrame) {
    const bool unexamined =
        setup_.informationPageUnexamined && kqsim::Kq12FramePage(frame) == model_.informationPage;
    Plan plan = ReadPlan(unexamined ? Asked::Unexamined : Asked::Reply, kKq12Window);
    // A page carries no checksum: noise ahead of it, cut at 256 bytes by a tick or by a pause in
    // the line, is a page no tool can tell from the real one (its bytes shifted into the version
    // and the PLC's ID). The line puts noise only before answers that can be told from it.
    plan.noise.clear();
    const auto page = flash_.find(kqsim::Kq12FramePage(frame));
    kq::Bytes reply(kqsim::kKq12PageBytes, 0xFF);
    if (page != flash_.end()) {
        reply.assign(page->second.begin(), page->second.end());
    }
    if (plan.fate == Plan::Fate::Garbled) {
        // A byte lost or one too many.
        if ((plan.detail & 1) != 0) {
            reply.pop_back();
        } else {
            reply.push_back(NoiseByte(plan.detail));
        }
    } else if (plan.fate == Plan::Fate::LineGoesBad) {
        GoBad(plan.detail);
    }
    Answer(toolFrame, std::move(reply), plan, kAnswerDelay, kKq12Window);
}

// Pages go back to FFh in address order; a failing erase stops at a page and says so.
void PlayedKq12Plc::EraseAll() {
    const Plan plan = ReadPlan(Asked::Silent, kKq12EraseTimeMost);
    const kqsim::Micros work = plan.workTime > 0 ? plan.workTime : kEraseTime;
    const bool fails = plan.fate == Plan::Fate::Failed;
    const std::size_t stopAt = plan.detail;  // pages erased before a failing erase stops
    busyUntil_ = clock_.Now() + work;
    clock_.After(work, [this, fails, stopAt] {
        const auto& kept = model_.keptByErase;
        std::size_t erased = 0;
        for (auto& [address, page] : flash_) {
            if (fails && erased == stopAt) {
                break;
            }
            if (std::find(kept.begin(), kept.end(), address) == kept.end()) {
                page.fill(0xFF);
            }
            ++erased;
        }
        if (fails) {
            errorBits_ |= kqsim::kKq12EraseFailed;
        }
    });
}

void PlayedKq12Plc::PageProgram(const kq::Bytes& frame) {
    const Plan plan = ReadPlan(Asked::Silent, kKq12ProgramTimeMost);
    const kqsim::Micros work = plan.workTime > 0 ? plan.workTime : kProgramTime;
    const bool fails = plan.fate == Plan::Fate::Failed;
    const std::uint32_t address = kqsim::Kq12FramePage(frame);
    kq::Bytes data(frame.begin() + 3, frame.end());
    busyUntil_ = clock_.Now() + work;
    clock_.After(work, [this, fails, address, data = std::move(data)] {
        if (fails) {
            errorBits_ |= kqsim::kKq12WriteFailed;
            return;
        }
        kqtest::Kq12Page& page = PageAt(address);
        for (std::size_t i = 0; i < kqsim::kKq12PageBytes; ++i) {
            page[i] = static_cast<std::uint8_t>(page[i] & data[i]);
        }
    });
}

kqtest::Kq12Page& PlayedKq12Plc::PageAt(std::uint32_t address) {
    return flash_.try_emplace(address & ~std::uint32_t{0xFF}, ErasedPage()).first->second;
}

}  // namespace kqfuzz
