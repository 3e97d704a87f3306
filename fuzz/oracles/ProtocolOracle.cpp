// Whole downloads of both series through the real window logic and protocol machines, against a
// PLC whose answers and timing the fuzzer plays (PlayedPlc.h), on the simulated line in virtual
// time. Checked after every download:
// - it ends: the operator's stop ends a download whose boot loader never answered, and once the
//   boot loader has answered the download ends by itself within a time the protocol bounds;
// - at its end the port is closed, the three tick timers are stopped and the system file is
//   closed;
// - the tool never took an answer to one request for the answer to another: no byte answering a
//   frame reached it after it had moved on to a newer frame (WatchedLine.h);
// - the finish line is logged exactly when the download finished, and then the PLC holds the
//   image as the frames must have put it there, worked out from the file alone; otherwise the
//   warning that the PLC is left erased is logged exactly when the erase command went out.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/Application.h"
#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "fuzz/oracles/Oracles.h"
#include "fuzz/oracles/PlayedKq12Plc.h"
#include "fuzz/oracles/PlayedKq35Plc.h"
#include "fuzz/oracles/WatchedLine.h"
#include "sim/SimPortWatch.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/KeyNamedLanguage.h"
#include "support/Kq12Images.h"
#include "support/Kq35Images.h"
#include "support/Recorders.h"

namespace kqfuzz {

namespace {

using kqsim::Micros;
using kqsim::Ms;

// ---- The download an input asks for ---------------------------------------------------------

// The first byte of an input: bits 0-1 the series (1, 2; 0 and 3 mean series 3), bit 2 a factory
// download (series 1/2), bit 3 the fast link, bits 4-5 the size, bit 6 the other range
// (series 1/2) or an odd length (series 3), bit 7 a PLC whose hardware version does not fit.
struct Setup {
    int series = 3;
    bool factory = false;
    bool fast = false;
    int size = 0;
    bool otherRange = false;
    bool versionMisfit = false;

    static Setup FromByte(std::uint8_t b) {
        Setup s;
        s.series = (b & 3) == 1 ? 1 : (b & 3) == 2 ? 2 : 3;
        s.factory = s.series != 3 && (b & 0x04) != 0;
        s.fast = (b & 0x08) != 0;
        s.size = (b >> 4) & 3;
        s.otherRange = (b & 0x40) != 0;
        s.versionMisfit = (b & 0x80) != 0;
        return s;
    }
    // What decides the files of the program folder.
    auto FolderKey() const { return std::tuple(series, factory, fast, size, otherRange); }
};

// The range a download sends: the PLC address, and the file offsets of its first and last byte.
struct Range {
    std::int32_t plcAddress;
    std::int32_t fileStart;
    std::int32_t fileEnd;
    std::int32_t Bytes() const { return fileEnd - fileStart + 1; }
};

// Series 3: one to four blocks from file offset 0 to PLC address 1000h, whole or with an odd
// rest. Series 1/2 send a memory image (file offsets are PLC addresses) over a few pages: series
// 1 from FF00h (the vector block) or FE00h, always through the ID area's page 10000h; series 2
// from FFF00h (its vector block, which the start check wants in the range) over up to three
// pages, or from FE000h (the ID area's page) over 32 or 33.
Range RangeOf(const Setup& s) {
    if (s.series == 3) {
        const std::int32_t length = 128 * (s.size + 1) - (s.otherRange ? 85 : 0);
        return {0x1000, 0, length - 1};
    }
    static constexpr std::int32_t kSeries1Lengths[2][4] = {{0x12D, 0x200, 0x22D, 0x300},
                                                           {0x22D, 0x300, 0x32D, 0x400}};
    static constexpr std::int32_t kSeries2Lengths[2][4] = {{0x100, 0x12D, 0x200, 0x22D},
                                                           {0x2000, 0x202D, 0x2000, 0x202D}};
    const int r = s.otherRange ? 1 : 0;
    if (s.series == 1) {
        const std::int32_t start = s.otherRange ? 0xFE00 : 0xFF00;
        return {start, start, start + kSeries1Lengths[r][s.size] - 1};
    }
    const std::int32_t start = s.otherRange ? 0xFE000 : 0xFFF00;
    return {start, start, start + kSeries2Lengths[r][s.size] - 1};
}

constexpr std::uint8_t kImageLowVer = 5;  // series 1/2; series 3 images carry 2 to 5
constexpr std::uint8_t kImageHighVer = 9;
constexpr std::array<std::uint8_t, 8> kPlcId = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93};
constexpr kq::IdCode kFactoryId = {0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x07};
constexpr std::uint8_t kFactoryHi = 0x0C;
constexpr std::uint8_t kFactoryLo = 0x0B;
constexpr std::uint8_t kOldProgram = 0xC3;

// ---- The program folders, one per kind of download, made once per process ---------------------

class ProgramFolder {
  public:
    explicit ProgramFolder(const Setup& s) : range(RangeOf(s)) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "kq-protocol-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
        if (s.series == 3) {
            image = kqtest::Kq35Image(static_cast<std::size_t>(range.fileEnd) + 1);
        } else {
            const std::size_t length = s.series == 1 ? 0x10400 : 0x100300;
            image = kqtest::Kq12MemoryImage(length, s.series, kImageLowVer, kImageHighVer,
                                            kq::DefaultBootConfig().defaultIdCode);
        }
        imagePath = (path / "image.sys").string();
        Write("image.sys", image);
        Write(kq::kChineseLanguageFile, kqtest::KeyNamedLanguage());
        Write(kq::kEnglishLanguageFile, kqtest::KeyNamedLanguage());
        std::string settings =
            "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=" + kq::HexText(range.plcAddress) +
            "\r\nPlcSerial=" + std::to_string(s.series) +
            "\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=" +
            kq::HexText(range.fileStart) + "\r\nFileEndAddress=" + kq::HexText(range.fileEnd) +
            "\r\n[Down]\r\nDownMode=" + (s.factory ? "0" : "1") +
            "\r\n[PATH]\r\nInitPath=" + imagePath + "\r\n";
        if (s.factory) {
            settings +=
                "[ID]\r\nID1=21\r\nID2=32\r\nID3=43\r\nID4=54\r\nID5=65\r\nID6=76\r\nID7=7\r\n"
                "[HardwareVerNo]\r\nHi=0C\r\nLo=b\r\n";
        }
        if (s.fast) {
            settings += "[Link]\r\nFast=1\r\n";
        }
        Write(kq::kSettingsFileName, settings);
    }
    ~ProgramFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::filesystem::path path;
    Range range;
    std::string image;
    std::string imagePath;

  private:
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

const ProgramFolder& FolderFor(const Setup& s) {
    static std::map<decltype(s.FolderKey()), std::unique_ptr<ProgramFolder>> folders;
    auto& folder = folders[s.FolderKey()];
    if (!folder) {
        folder = std::make_unique<ProgramFolder>(s);
    }
    return *folder;
}

// ---- How long a download may take -------------------------------------------------------------

// Unanswered, the boot loader is waited for without end by design: the operator stops it.
constexpr Micros kOperatorStopsAt = Ms(20'000);

// Series 3, from the boot loader's answer on: the answers owed to earlier wake-ups, then the
// frames A, F, C, F, a write frame and an F request per block, and the end of transfer. Each
// frame goes out at most four times; each sending waits at most 11 ticks for its answer, and once
// an answer is taken, the answers still owed are waited for at most 44 ticks more before the
// sending counts as failed.
Micros Kq35Bound(int blocks) {
    const int frames = 1 + 5 + 2 * blocks;
    const Micros perFrame = Ms(100) * (4 * (11 + 44 + 1) + 11);
    return frames * perFrame + Ms(2000);
}

// Series 1/2, from the link answer on: steps 2 to 5 wait at most 44 ticks each, with the pauses
// of 200 ms and 3 s; then the erase and each page: the PLC's work, each of the status reads the
// PLC answers busy (at most four by choice in one wait, besides those while it really works)
// gives the wait its 44 ticks afresh, and a status read sent again for extra bytes may hold the
// next step for two waits more while its answer is owed.
Micros Kq12Bound(int pages) {
    const Micros wait = Ms(4400);
    return 4 * wait + Ms(3200) +
           (pages + 2) * (kKq12EraseTimeMost + (kKq12MostBusyChosen + 2) * wait + 2 * wait) +
           Ms(2000);
}

// ---- One download -------------------------------------------------------------------------------

const std::string kFinishTail = "SendFinish\r\n\r\n";
const std::string kErasedWarning = "PlcErasedWarning\r\n\r\n";

bool IsEraseFrame(const kq::Bytes& frame, int series) {
    if (series == 3) {
        return frame.size() == 11 && frame[0] == 0x01 && frame[1] == 'C';
    }
    return frame == kq::Bytes{0xA7, 0xD0};
}

std::string HexFlashDifference(std::uint32_t address, std::uint8_t have, std::uint8_t want) {
    return "the finish was logged, but the PLC's flash at " +
           kq::HexText(static_cast<std::int64_t>(address)) + " holds " + kq::HexText(have) +
           " where the image wants " + kq::HexText(want);
}

class ProtocolRun {
  public:
    ProtocolRun(const Setup& setup, std::string_view choices)
        : setup_(setup), folder_(FolderFor(setup)), choices_(choices) {
        // On the fast link the steps run as the port brings the bytes, between the ticks.
        if (setup_.fast) {
            watch_ = std::make_unique<kqsim::SimPortWatch>(time_.clock, line_);
            platform_.portWatch = watch_.get();
        }
    }

    Finding Run();
    void Trace(const Finding& finding) const;

  private:
    bool Running() const { return app_->frmMain.download().Running(); }
    Finding CheckEnd(bool stoppedByOperator) const;
    Finding CheckFlash() const;
    void MakePlc();

    Setup setup_;
    const ProgramFolder& folder_;
    Choices choices_;

    kqsim::VirtualTime time_;
    kqsim::SimSerialLine line_{time_.clock};
    LineLedger ledger_;
    WatchedPort port_{line_, ledger_, time_.clock};
    kqtest::RecordingMainView view_;
    kqtest::RecordingMessageBox messages_;
    kqtest::ScriptedFileDialog files_;
    kq::Platform platform_{time_.timers, time_.pause, messages_, files_, port_, time_.clock};
    std::unique_ptr<kqsim::SimPortWatch> watch_;
    std::unique_ptr<kq::Application> app_;
    std::unique_ptr<PlayedKq35Plc> kq35_;
    std::unique_ptr<PlayedKq12Plc> kq12_;
    // Series 1/2: the PLC as it came, and its hardware-version range.
    kqtest::Kq12Flash flashBefore_;
    std::uint8_t plcHigh_ = 0;
    std::uint8_t plcLow_ = 0;
};

void ProtocolRun::MakePlc() {
    if (setup_.series == 3) {
        PlayedKq35Plc::Setup plc;
        plc.areaStart = static_cast<std::uint32_t>(folder_.range.plcAddress) - 0x100;
        plc.areaSize = 0x100 + 4 * 128 + 0x100;
        if (setup_.versionMisfit) {
            plc.v1 = 1;  // below the image's lowest version, 2
        }
        plc.oldProgram = kOldProgram;
        kq35_ = std::make_unique<PlayedKq35Plc>(time_.clock, line_, ledger_, choices_, plc);
        return;
    }
    PlayedKq12Plc::Setup plc;
    plc.series = setup_.series;
    plc.idCode = setup_.factory ? kFactoryId : kq::DefaultBootConfig().defaultIdCode;
    plc.plcId = kPlcId;
    plc.informationPageUnexamined = setup_.factory;
    if (setup_.versionMisfit) {
        plc.hwHigh = 3;  // no overlap with the image's 5 to 9
        plc.hwLow = 1;
    }
    kqtest::Kq12Page old;
    old.fill(kOldProgram);
    const Range& r = folder_.range;
    for (std::int32_t page = r.plcAddress - 0x100; page <= r.plcAddress + r.Bytes() + 0x100;
         page += 0x100) {
        plc.flash[static_cast<std::uint32_t>(page)] = old;
    }
    plcHigh_ = plc.hwHigh;
    plcLow_ = plc.hwLow;
    kq12_ = std::make_unique<PlayedKq12Plc>(time_.clock, line_, ledger_, choices_, plc);
    flashBefore_ = kq12_->flash();
}

Finding ProtocolRun::Run() {
    app_ = std::make_unique<kq::Application>(folder_.path, platform_, view_);
    app_->frmMain.Form_Load();
    files_.answers.push_back(folder_.imagePath);
    app_->frmMain.memFileOpen_Click();
    if (!app_->frmMain.MenuEnabled(kq::MenuId::DownLoad) || !messages_.shown.empty()) {
        return "the system file could not be opened for the download";
    }
    MakePlc();

    app_->frmMain.memDownLoad_Click();
    if (!Running()) {
        return "the download did not start: " +
               (messages_.shown.empty() ? std::string("no message") : messages_.shown.front());
    }

    const int blocks = (folder_.range.Bytes() + (setup_.series == 3 ? 127 : 255)) /
                       (setup_.series == 3 ? 128 : 256);
    const Micros bound = setup_.series == 3 ? Kq35Bound(blocks) : Kq12Bound(blocks);
    std::optional<Micros> answeredAt;
    const auto answered = [this] {
        const kq::DownloadPhase phase = app_->records.progress.phase;
        return phase != kq::DownloadPhase::Idle && phase != kq::DownloadPhase::Connecting &&
               phase != kq::DownloadPhase::Ended;
    };
    time_.RunUntil(
        [&] {
            if (!answeredAt && answered()) {
                answeredAt = time_.Now();
            }
            if (!Running()) {
                return true;
            }
            return time_.Now() >= (answeredAt ? *answeredAt + bound : kOperatorStopsAt);
        },
        kOperatorStopsAt + bound + Ms(1000));

    bool stopped = false;
    if (Running()) {
        if (answeredAt) {
            return "the download still ran " + std::to_string((time_.Now() - *answeredAt) / 1000) +
                   " ms after the boot loader answered, beyond the " +
                   std::to_string(bound / 1000) + " ms its protocol allows";
        }
        app_->frmMain.memDownLoad_Click();
        stopped = true;
        if (Running()) {
            return std::string(
                "the operator's stop did not end a download waiting for the boot "
                "loader");
        }
    }
    // The end first, as the worst a download can do is report success wrongly; then a reply the
    // tool took from another request, which may be why.
    const Finding end = CheckEnd(stopped);
    if (end && ledger_.finding()) {
        return *end + "; before that, " + *ledger_.finding();
    }
    return end ? end : ledger_.finding();
}

Finding ProtocolRun::CheckEnd(bool stoppedByOperator) const {
    if (line_.IsOpen()) {
        return std::string("the port is still open after the download ended");
    }
    for (const auto timer : {kq::TickTimer::Link, kq::TickTimer::Com, kq::TickTimer::Kq35}) {
        if (time_.timers.Enabled(timer)) {
            return "tick timer " + std::to_string(static_cast<int>(timer)) +
                   " still runs after the download ended";
        }
    }
    if (app_->records.state.systemFile.IsOpen()) {
        return std::string("the system file is still open after the download ended");
    }
    const kq::DownloadProgress& progress = app_->records.progress;
    const auto& entries = view_.entries;
    bool finishLogged = false;
    std::string finishEntry;
    for (const std::string& entry : entries) {
        if (entry.rfind("End Address:0x", 0) == 0 && entry.find(kFinishTail) != std::string::npos) {
            finishLogged = true;
            finishEntry = entry;
        }
    }
    const bool finished = progress.outcome == kq::DownloadOutcome::Finished;
    if (finishLogged != finished) {
        return finishLogged
                   ? std::string("the finish was logged for a download that did not finish")
                   : std::string("a download that finished logged no finish line");
    }
    if (stoppedByOperator && progress.outcome != kq::DownloadOutcome::Stopped) {
        return std::string("the operator's stop did not end the download as stopped");
    }
    if (finished) {
        const Range& r = folder_.range;
        const std::string expected = "End Address:0x" +
                                     kq::HexText(std::int64_t{r.plcAddress} + r.Bytes()) + "\r\n" +
                                     kFinishTail;
        if (finishEntry != expected) {
            return "the finish line reads \"" + finishEntry + "\"";
        }
        if (kq35_ && !kq35_->transferEnded()) {
            return std::string("the finish was logged though the PLC never ended the transfer");
        }
        return CheckFlash();
    }
    bool eraseWent = false;
    for (const auto& frame : ledger_.frames()) {
        eraseWent = eraseWent || IsEraseFrame(frame.bytes, setup_.series);
    }
    bool warned = false;
    for (const std::string& entry : entries) {
        warned = warned || entry == kErasedWarning;
    }
    if (warned != eraseWent) {
        return eraseWent ? std::string(
                               "a download that ended after the erase went out did not "
                               "warn that the PLC is left erased")
                         : std::string("the PLC was said to be left erased, but no erase went out");
    }
    return std::nullopt;
}

void ProtocolRun::Trace(const Finding& finding) const {
    std::fprintf(stderr, "series %d%s%s, %d bytes from %X\n", setup_.series,
                 setup_.factory ? " factory" : "", setup_.fast ? " on the fast link" : "", folder_.range.Bytes(),
                 static_cast<unsigned>(folder_.range.plcAddress));
    for (const auto& record : line_.transcript()) {
        std::fprintf(stderr, "%10.3f ms %s", static_cast<double>(record.at) / 1000.0,
                     record.fromTool ? ">>" : "<<");
        for (std::size_t i = 0; i < record.bytes.size() && i < 16; ++i) {
            std::fprintf(stderr, " %02X", record.bytes[i]);
        }
        std::fprintf(stderr, "%s\n", record.bytes.size() > 16 ? " ..." : "");
    }
    for (const std::string& entry : view_.entries) {
        std::string line;
        for (const char c : entry) {
            line += c == '\r'   ? std::string("\\r")
                    : c == '\n' ? std::string("\\n")
                                : std::string(1, c);
        }
        std::fprintf(stderr, "log: %s\n", line.c_str());
    }
    std::fprintf(
        stderr, "outcome %d at %.3f ms: %s\n", static_cast<int>(app_->records.progress.outcome),
        static_cast<double>(time_.Now()) / 1000.0, finding ? finding->c_str() : "no finding");
}

// The PLC holds the image exactly as the frames must have put it there: compared over the
// whole area the PLC models, so that a block written twice, in the wrong place or not at all
// shows.
Finding ProtocolRun::CheckFlash() const {
    const Range& r = folder_.range;
    if (kq35_) {
        const auto& plc = kq35_->setup();
        const std::size_t blocks = static_cast<std::size_t>(r.Bytes() + 127) / 128;
        kq::Bytes want(plc.areaSize, kOldProgram);
        const kq::Bytes written =
            kqtest::Kq35Flash(folder_.image, static_cast<std::size_t>(r.fileStart),
                              static_cast<std::size_t>(r.fileEnd));
        std::copy(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(blocks * 128),
                  want.begin() + (static_cast<std::uint32_t>(r.plcAddress) - plc.areaStart));
        const kq::Bytes have = kq35_->Flash(plc.areaStart, plc.areaSize);
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (have[i] != want[i]) {
                return HexFlashDifference(plc.areaStart + static_cast<std::uint32_t>(i), have[i],
                                          want[i]);
            }
        }
        return std::nullopt;
    }
    kqtest::Kq12Written w;
    w.series = setup_.series;
    w.normal = !setup_.factory;
    w.plcAddress = r.plcAddress;
    w.fileStart = r.fileStart;
    w.fileEnd = r.fileEnd;
    w.plcId = kPlcId;
    w.plcHigh = plcHigh_;
    w.plcLow = plcLow_;
    w.factoryHi = kFactoryHi;
    w.factoryLo = kFactoryLo;
    w.vectorPatch = kq::DefaultBootConfig().vectorPatch;
    const kqtest::Kq12Flash want =
        kqtest::Kq12ExpectedFlash(flashBefore_, kq12_->model().keptByErase, folder_.image, w);
    const kqtest::Kq12Flash& have = kq12_->flash();
    const auto byteOf = [](const kqtest::Kq12Flash& flash, std::uint32_t address) {
        const auto page = flash.find(address & ~0xFFu);
        return page == flash.end() ? std::uint8_t{0xFF} : page->second[address & 0xFF];
    };
    for (const auto* flash : {&want, &have}) {
        for (const auto& [page, bytes] : *flash) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                const std::uint8_t h = byteOf(have, page + i);
                const std::uint8_t x = byteOf(want, page + i);
                if (h != x) {
                    return HexFlashDifference(page + i, h, x);
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

Finding CheckProtocolInput(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    const Setup setup = Setup::FromByte(static_cast<std::uint8_t>(input.front()));
    ProtocolRun run(setup, input.substr(1));
    const Finding finding = run.Run();
    // KQ_PROTOCOL_TRACE=1 shows what an input did: the line and the log, in time order.
    if (const char* trace = std::getenv("KQ_PROTOCOL_TRACE"); trace && std::string(trace) == "1") {
        run.Trace(finding);
    }
    return finding;
}

}  // namespace kqfuzz
