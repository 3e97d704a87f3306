// kqbench: what a whole download costs. Runs the real window logic against the simulated PLC of a
// series, downloading an image (64 KiB unless told otherwise), and sets the duration beside the
// duration the protocol's tick schedule allows, the time the serial line itself needs, and that
// time plus the pauses the tool keeps whatever the link (series 1/2: 200 ms after the ID check
// and 3000 ms after the erase, which wait for the PLC's flash). With --fast it runs the same
// download on the fast link as well and prints both side by side; with --verify each download
// reads its pages back (series 1/2). The downloads run in virtual time; --real-time runs them
// again over a pseudo-terminal against the real clock, with the command line's event loop and
// the real serial port code, and prints those durations too.
//
// The schedule of series 3: the start takes four ticks (boot-loader answer, information, F
// reply, erase answer), every 128-byte block two (F reply, write acknowledgement) and the end
// two (F reply, end-of-transfer echo), 100 ms each.
//
// The schedule of series 1 and 2: the link phase, 17 link ticks of 25 ms (sixteen 00h bytes and
// the B0h), then one 100 ms tick for each of: the link answer, the baud-rate echo, the ID check
// (which pauses 200 ms before it reads), the information page, the ID page (whose tick sends the
// erase and pauses 3000 ms), the status read after the erase, every 256-byte page, and the
// finish; with the read-back, one tick more for every page read back. The simulated PLC erases
// within the pause and programs a page within the byte time of the status read sent right behind
// it, so every status read finds it ready and costs no tick of its own. The next tick comes one
// whole interval after the pause, so each pause adds exactly its length.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "config/LanguageKeys.h"
#include "config/Settings.h"
#include "engine/BootConfig.h"
#include "platform/EventLoop.h"
#include "platform/LoopPortWatch.h"
#include "platform/PosixSerialPort.h"
#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "sim/SimPortWatch.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/Recorders.h"

namespace {

constexpr int kTickMs = 100;
constexpr double kScheduleTolerance = 0.02;
constexpr std::int32_t kMostBytes = 0x1000000;
// Series 2: the image ends at FFFFFh, the top of the PLC's address space and of its vector
// block, and starts no lower than just above the information block at EC000h, which the erase
// does not reach.
constexpr std::int32_t kSeries2Lowest = 0xEC100;
constexpr std::int32_t kSeries2Top = 0x100000;

struct Options {
    int series = 3;
    std::int32_t bytes = 64 * 1024;
    bool fast = false;
    bool verify = false;
    bool realTime = false;
    std::optional<double> turnaroundMs;
    std::optional<double> programMs;
};

const char* const kUsage =
    "Usage: kqbench [--series 1|2|3] [--bytes N] [--fast] [--verify] [--turnaround MS]\n"
    "               [--program MS] [--real-time]\n"
    "Downloads an image of N bytes (default 65536) to the simulated PLC of the series (default\n"
    "3) in virtual time and prints the duration, the duration of the tick schedule, the time the\n"
    "line needs (57600 baud for series 1 and 3, 38400 for series 2), that time plus the pauses\n"
    "that stay (series 1/2: 200 ms and 3000 ms), their ratios, and the wall-clock and CPU time.\n"
    "  --fast           runs the download on the fast link too, side by side\n"
    "  --verify         series 1/2: reads every page back after the last (series 3 cannot)\n"
    "  --turnaround MS  the simulated PLC's time from a request to its answer (default: series\n"
    "                   3 0.3 ms, series 1/2 0.1 ms)\n"
    "  --program MS     the time the PLC takes to program a block (default: series 3 2 ms,\n"
    "                   series 1/2 0.1 ms)\n"
    "  --real-time      runs each download again over a pseudo-terminal in real time\n"
    "N: series 3 18 to 16777216; series 1 257 to 16777216 (an image up to 64 KiB ends just past\n"
    "the vector block at FF00h, a larger one starts at 0); series 2 a multiple of 256 up to\n"
    "81664, as the image ends at FFFFFh and must stay above the information block at EC000h.\n";

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            std::exit(0);
        }
        if (arg == "--fast" || arg == "--verify" || arg == "--real-time") {
            (arg == "--fast"     ? options.fast
             : arg == "--verify" ? options.verify
                                 : options.realTime) = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kqbench: %s needs a value\n\n%s", argv[i], kUsage);
            return std::nullopt;
        }
        const char* text = argv[++i];
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        const bool number = end != text && *end == '\0';
        const bool whole = number && value == std::floor(value);
        if (arg == "--series" && whole && value >= 1 && value <= 3) {
            options.series = static_cast<int>(value);
        } else if (arg == "--bytes" && whole && value >= 0x12 && value <= kMostBytes) {
            options.bytes = static_cast<std::int32_t>(value);
        } else if (arg == "--turnaround" && number && value >= 0 && value <= 10'000) {
            options.turnaroundMs = value;
        } else if (arg == "--program" && number && value >= 0 && value <= 10'000) {
            options.programMs = value;
        } else {
            std::fprintf(stderr, "kqbench: cannot use %s %s\n\n%s", argv[i - 1], text, kUsage);
            return std::nullopt;
        }
    }
    if (options.series == 1 && options.bytes < 0x101) {
        std::fprintf(stderr, "kqbench: a series-%d image needs at least 257 bytes\n",
                     options.series);
        return std::nullopt;
    }
    if (options.series == 2 &&
        (options.bytes % 256 != 0 || options.bytes > kSeries2Top - kSeries2Lowest)) {
        std::fprintf(stderr,
                     "kqbench: a series-2 image ends at FFFFFh and starts above EC000h: N must be "
                     "a multiple of 256 up to %d\n",
                     kSeries2Top - kSeries2Lowest);
        return std::nullopt;
    }
    return options;
}

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A program folder of its own, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kqbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::filesystem::path& path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
    }

  private:
    std::filesystem::path path_;
};

std::string LittleEndian(std::int32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
    }
    return bytes;
}

// The 45-byte parameter block that makes opening the file set every parameter.
std::string ParameterBlock(const char* seriesName, std::int32_t plcAddress, std::int32_t lowVerAt,
                           std::int32_t fileStart, std::int32_t fileEnd) {
    std::string block = "DownloadParameter";
    block += seriesName;
    for (const std::int32_t value : {plcAddress, lowVerAt, lowVerAt + 1, fileStart, fileEnd}) {
        block += LittleEndian(value);
    }
    return block;
}

// ---- What each series brings ----

// One line of the schedule, for the explanation printed with it.
struct SchedulePart {
    std::string what;
    double milliseconds;
};

// The simulated PLC's own times, when the command line sets them.
struct PlcTiming {
    std::optional<kqsim::Micros> turnaround;
    std::optional<kqsim::Micros> program;
};

// The series-specific side of a run: the system file, the PLC on the line, and afterwards
// whether the PLC holds what it must, and the schedule the run is held against.
class SeriesBench {
  public:
    virtual ~SeriesBench() = default;
    virtual std::string Name() const = 0;
    virtual std::string SystemFile() const = 0;
    virtual void AttachPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line,
                           const PlcTiming& timing) = 0;
    virtual bool PlcHoldsTheImage() const = 0;
    virtual std::vector<SchedulePart> Schedule(bool verify) const = 0;
    virtual std::string BlocksText() const = 0;
    // The line settings after the start, whose rate the line time is counted at.
    virtual const char* LineSettings() const = 0;
    // The pauses the tool keeps on any link, in milliseconds.
    virtual double PausesMs() const = 0;
    // Pages a read-back reads (0 for series 3, which has none).
    virtual long PagesReadBack() const = 0;
};

// Series 3: 128-byte blocks from file offset 0 to PLC address 10000h.
class Kq35Bench final : public SeriesBench {
  public:
    explicit Kq35Bench(std::int32_t bytes) : bytes_(bytes) {
        file_.assign(static_cast<std::size_t>(bytes), '\0');
        for (std::size_t i = 0; i < file_.size(); ++i) {
            file_[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
        }
        // Versions 1 and 5 at offsets 10h and 11h: the PLC's 3 and 3 fit.
        file_[0x10] = 1;
        file_[0x11] = 5;
    }

    std::string Name() const override { return "Series-3"; }
    std::string SystemFile() const override {
        return file_ + ParameterBlock("     KQ3", kPlcAddress, 0x10, 0, bytes_ - 1);
    }
    // The system area reaches as far as the image needs, up to 16 MiB from 10000h.
    void AttachPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line,
                   const PlcTiming& timing) override {
        kqsim::Kq35PlcConfig config;
        config.v1 = 3;
        config.v2 = 3;
        config.areaSize = static_cast<std::uint32_t>(
            std::max<std::int64_t>(0x100000, kPlcAddress + Blocks() * 128));
        config.timing.turnaround = timing.turnaround.value_or(config.timing.turnaround);
        config.timing.program = timing.program.value_or(config.timing.program);
        plc_ = std::make_unique<kqsim::SimKq35Plc>(clock, line, config);
    }
    // The image as the PLC must hold it: the two bytes of every pair exchanged within each
    // block, an odd last byte in place, the last block filled up with zeros.
    bool PlcHoldsTheImage() const override {
        const std::size_t size = file_.size();
        kq::Bytes flash(Blocks() * 128, 0);
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t inBlock = i % 128;
            const std::size_t blockEnd = std::min<std::size_t>(i - inBlock + 128, size);
            const bool paired = (inBlock % 2 == 0) ? i + 1 < blockEnd : true;
            const std::size_t to = paired ? (i ^ 1u) : i;
            flash[to] = static_cast<std::uint8_t>(file_[i]);
        }
        return plc_->transferEnded() && plc_->Flash(kPlcAddress, flash.size()) == flash;
    }
    std::vector<SchedulePart> Schedule(bool /*verify*/) const override {
        const double tick = kTickMs;
        return {{"start: boot-loader answer, information, F reply, erase answer", 4 * tick},
                {std::to_string(Blocks()) + " blocks x 2 ticks (F reply, write acknowledgement)",
                 2.0 * tick * static_cast<double>(Blocks())},
                {"end: F reply, end-of-transfer echo", 2 * tick}};
    }
    std::string BlocksText() const override {
        return std::to_string(Blocks()) + " blocks of 128 to PLC address 10000h";
    }
    const char* LineSettings() const override { return "57600,E,8,1"; }
    double PausesMs() const override { return 0; }
    long PagesReadBack() const override { return 0; }

  private:
    static constexpr std::int32_t kPlcAddress = 0x10000;
    long Blocks() const { return (bytes_ + 127) / 128; }

    std::int32_t bytes_;
    std::string file_;
    std::unique_ptr<kqsim::SimKq35Plc> plc_;
};

// Series 1 and 2: a memory image (file offsets are PLC addresses) sent in 256-byte pages, so that
// the tool finds the ID code in the vector block and the image takes in the PLC's ID area.
// Series 1 pages carry address bits 8 to 23, so its images reach up to 16 MiB: up to 64 KiB the
// image ends a page past the vector block (for 64 KiB, 100h..100FFh); a larger one starts at 0.
// Series 2's vector block is the top of its 1 MiB address space: the image ends at FFFFFh (for
// 64 KiB, F0000h..FFFFFh) and can start no lower than just above the information block at
// EC000h, which the erase does not reach.
class Kq12Bench final : public SeriesBench {
  public:
    Kq12Bench(int series, std::int32_t bytes)
        : series_(series),
          bytes_(bytes),
          vectorBlock_(series == 1 ? 0xFF00 : 0xFFF00),
          idArea_(series == 1 ? 0x10004 : 0xFE004),
          first_(series == 1 ? std::max<std::int32_t>(0, (vectorBlock_ + 0x200 - bytes) / 256 * 256)
                             : kSeries2Top - bytes) {
        program_.assign(static_cast<std::size_t>(bytes), '\0');
        for (std::size_t i = 0; i < program_.size(); ++i) {
            program_[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
        }
        // The image's ID code, as the file holds it: each pair of bytes exchanged.
        const auto code = kq::DefaultBootConfig().defaultIdCode;
        for (std::size_t i = 0; i < code.size(); ++i) {
            program_[static_cast<std::size_t>(vectorBlock_ - first_ + kq::kIdCodePositions[i]) ^
                     1u] = static_cast<char>(code[i]);
        }
        // Versions 1 and 5 at offsets 10h and 11h of the first page: the PLC's 3 to 3 fit.
        program_[0x10] = 1;
        program_[0x11] = 5;
    }

    std::string Name() const override { return "Series-" + std::to_string(series_); }
    std::string SystemFile() const override {
        return std::string(static_cast<std::size_t>(first_), '\xFF') + program_ +
               ParameterBlock(series_ == 1 ? "     KQ1" : "     KQ2", first_, first_ + 0x10, first_,
                              Last());
    }
    void AttachPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line,
                   const PlcTiming& timing) override {
        plc_ = std::make_unique<kqsim::SimKq12Plc>(series_, clock, line);
        plc_->timing.answerDelay = timing.turnaround.value_or(plc_->timing.answerDelay);
        plc_->timing.programTime = timing.program.value_or(plc_->timing.programTime);
        plc_->idCode = kq::DefaultBootConfig().defaultIdCode;
        plc_->SetHardwareVersion(3, 3);
        plc_->SetIdBytes(kPlcId);
    }
    // The image as the PLC must hold it: the two bytes of every pair exchanged, an odd last
    // byte exchanged with the FFh fill after it, the PLC's ID and version in the block of its ID
    // area, the built-in vectors in the block covering FFDFh..FFE7h, every other page erased.
    bool PlcHoldsTheImage() const override {
        std::map<std::uint32_t, kqsim::SimKq12Plc::Page> expected = KeptByErase();
        // Every address put lies in a page sent, filled with FFh below first.
        const auto put = [&expected](std::int64_t address, std::uint8_t value) {
            const auto at = static_cast<std::uint32_t>(address);
            expected[at & ~0xFFu][at & 0xFF] = value;
        };
        for (std::int64_t page = first_; page <= Last(); page += 256) {
            expected[static_cast<std::uint32_t>(page)].fill(0xFF);
        }
        for (std::int64_t j = 0; j < bytes_; ++j) {
            put(first_ + (j ^ 1), static_cast<std::uint8_t>(program_[static_cast<std::size_t>(j)]));
        }
        for (std::int64_t block = first_; block <= Last(); block += 256) {
            const std::int64_t next = std::min<std::int64_t>(block + 256, Last() + 1);
            if (block <= idArea_ && idArea_ < next) {
                for (std::size_t i = 0; i < kPlcId.size(); ++i) {
                    put(block + 4 + static_cast<std::int64_t>(i), kPlcId[i]);
                }
                put(block + 32, 3);
                put(block + 33, 3);
            }
            if (block <= 0xFFDF && next >= 0xFFE8) {
                const auto patch = kq::DefaultBootConfig().vectorPatch;
                for (std::size_t i = 0; i < patch.size(); ++i) {
                    put(block + kq::kVectorPatchFirstOffset + static_cast<std::int64_t>(i),
                        patch[i]);
                }
            }
        }
        const auto& flash = plc_->flash();
        for (const auto& [address, page] : expected) {
            const auto found = flash.find(address);
            if (found == flash.end() || found->second != page) {
                return false;
            }
        }
        return std::all_of(flash.begin(), flash.end(), [&expected](const auto& entry) {
            return expected.count(entry.first) != 0 ||
                   std::all_of(entry.second.begin(), entry.second.end(),
                               [](std::uint8_t b) { return b == 0xFF; });
        });
    }
    std::vector<SchedulePart> Schedule(bool verify) const override {
        const double tick = kTickMs;
        std::vector<SchedulePart> parts = {
            {"link phase: 17 link ticks of 25 ms", 17 * 25.0},
            {"link answer, baud-rate echo: 2 ticks", 2 * tick},
            {"ID check: 1 tick and its 200 ms pause", tick + 200},
            {"information page: 1 tick", tick},
            {"ID page and erase: 1 tick and its 3000 ms pause", tick + 3000},
            {"status after the erase: 1 tick", tick},
            {std::to_string(Pages()) + " pages x 1 tick (status ready at once)",
             tick * static_cast<double>(Pages())},
            {"finish: 1 tick", tick},
        };
        if (verify) {
            parts.push_back({std::to_string(Pages()) + " pages read back x 1 tick",
                             tick * static_cast<double>(Pages())});
        }
        return parts;
    }
    std::string BlocksText() const override {
        char range[64];
        std::snprintf(range, sizeof range, "%Xh..%Xh", static_cast<unsigned>(first_),
                      static_cast<unsigned>(Last()));
        return std::to_string(Pages()) + " pages of 256 to PLC addresses " + range;
    }
    const char* LineSettings() const override {
        return series_ == 1 ? "57600,N,8,1" : "38400,N,8,1";
    }
    double PausesMs() const override { return 200 + 3000; }
    long PagesReadBack() const override { return Pages(); }

  private:
    static constexpr std::array<std::uint8_t, 8> kPlcId = {0x4B, 0x42, 0x45, 0x4E,
                                                           0x43, 0x48, 0x30, 0x31};
    std::int32_t Last() const { return first_ + bytes_ - 1; }
    long Pages() const { return (bytes_ + 255) / 256; }
    // The pages the erase leaves alone keep what the PLC had (series 2: its information page).
    std::map<std::uint32_t, kqsim::SimKq12Plc::Page> KeptByErase() const {
        std::map<std::uint32_t, kqsim::SimKq12Plc::Page> kept;
        for (const std::uint32_t page : plc_->model().keptByErase) {
            kqsim::SimKq12Plc::Page bytes{};
            for (std::uint32_t i = 0; i < 256; ++i) {
                bytes[i] = plc_->FlashByte(page + i);
            }
            kept[page] = bytes;
        }
        return kept;
    }

    int series_;
    std::int32_t bytes_;
    std::int32_t vectorBlock_;
    std::int32_t idArea_;
    std::int32_t first_;
    std::string program_;
    std::unique_ptr<kqsim::SimKq12Plc> plc_;
};

// ---- Running a download ----

struct Mode {
    bool fast = false;
    bool verify = false;
    std::string Name() const {
        return std::string(fast ? "fast link" : "tick schedule") + (verify ? " + read-back" : "");
    }
};

struct RunResult {
    bool ok = false;
    double seconds = 0;      // the download command to the end
    double lineSeconds = 0;  // every byte both ways at its line rate
    double cpuSeconds = 0;
    double wallSeconds = 0;
    std::vector<std::string> log;
};

// The settings file of a run: the language, the port and the link.
std::string SettingsText(const Mode& mode, const std::string& device) {
    std::string text = "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n";
    if (!device.empty()) {
        text += "[Devices]\r\nCOM1=" + device + "\r\n";
    }
    text += "[Link]\r\nFast=" + std::string(mode.fast ? "1" : "0") +
            "\r\nVerify=" + std::string(mode.verify ? "1" : "0") + "\r\n";
    return text;
}

// The line time of a run: the bytes before the tool's first change of line settings at the
// link rate, the others at the rate of the series.
double LineSeconds(const kqsim::SimSerialLine& line, const SeriesBench& bench) {
    const kq::LineSettings fast = *kq::ParseLineSettings(bench.LineSettings());
    kq::LineSettings first = *kq::ParseLineSettings(line.toolSettingsChanges().front().text);
    const auto& changes = line.toolSettingsChanges();
    const kqsim::Micros changedAt = changes.size() > 1 ? changes[1].at : -1;
    double seconds = 0;
    for (const auto& record : line.transcript()) {
        const kq::LineSettings& at = changedAt >= 0 && record.at < changedAt ? first : fast;
        seconds += static_cast<double>(record.bytes.size()) * at.BitsPerByte() / at.baud;
    }
    return seconds;
}

// A scratch program folder with the system file, the settings file and the English texts.
bool PrepareFolder(const ScratchFolder& folder, const SeriesBench& bench, const Mode& mode,
                   const std::string& device = "") {
    if (folder.path().empty()) {
        std::fprintf(stderr, "kqbench: cannot create a temporary folder\n");
        return false;
    }
    folder.Write("bench.sys", bench.SystemFile());
    folder.Write(kq::kSettingsFileName, SettingsText(mode, device));
    std::error_code copyError;
    std::filesystem::copy_file(
        std::filesystem::path(KQ_SOURCE_DIR) / "lang" / kq::kEnglishLanguageFile,
        folder.path() / kq::kEnglishLanguageFile, copyError);
    return true;
}

std::unique_ptr<SeriesBench> MakeBench(const Options& options) {
    if (options.series == 3) {
        return std::make_unique<Kq35Bench>(options.bytes);
    }
    return std::make_unique<Kq12Bench>(options.series, options.bytes);
}

PlcTiming TimingOf(const Options& options) {
    const auto micros = [](std::optional<double> ms) -> std::optional<kqsim::Micros> {
        if (!ms) {
            return std::nullopt;
        }
        return static_cast<kqsim::Micros>(std::llround(*ms * 1000));
    };
    return {micros(options.turnaroundMs), micros(options.programMs)};
}

bool Completed(bool ended, const SeriesBench& bench, const kqtest::RecordingMessageBox& messages,
               const kqtest::RecordingMainView& view, RunResult& result) {
    result.log = view.entries;
    result.ok = ended && bench.PlcHoldsTheImage() && messages.shown.empty() &&
                !view.entries.empty() &&
                view.entries.back().find("bytes written") != std::string::npos;
    return result.ok;
}

// One download in virtual time, with the simulated line's port watch for the fast link.
RunResult RunVirtual(const Options& options, const Mode& mode) {
    RunResult result;
    const double cpuAtStart = CpuSeconds();
    const auto wallAtStart = std::chrono::steady_clock::now();
    std::unique_ptr<SeriesBench> bench = MakeBench(options);
    ScratchFolder folder;
    if (!PrepareFolder(folder, *bench, mode)) {
        return result;
    }
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line(time.clock);
    kqsim::SimPortWatch watch(time.clock, line);
    bench->AttachPlc(time.clock, line, TimingOf(options));
    kqtest::RecordingMainView view;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    files.answers.push_back((folder.path() / "bench.sys").string());
    kq::Platform platform{time.timers, time.pause, messages, files, line, time.clock, &watch};
    kq::Application app(folder.path(), platform, view);
    kq::FrmMain& frm = app.frmMain;
    frm.Form_Load();
    frm.memFileOpen_Click();

    const kqsim::Micros startedAt = time.Now();
    frm.memDownLoad_Click();
    const bool ended =
        time.RunUntil([&frm] { return !frm.download().Running(); }, kqsim::Ms(48LL * 3600 * 1000));
    result.seconds = static_cast<double>(time.Now() - startedAt) / 1e6;
    result.lineSeconds = LineSeconds(line, *bench);
    result.cpuSeconds = CpuSeconds() - cpuAtStart;
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAtStart).count();
    Completed(ended, *bench, messages, view, result);
    return result;
}

// The same download in real time: the tool on the command line's event loop with the real
// serial port code on the slave side of a pseudo-terminal, the simulated PLC on the master side
// in a thread of its own, run against the real clock.
RunResult RunRealTime(const Options& options, const Mode& mode) {
    RunResult result;
    std::unique_ptr<SeriesBench> bench = MakeBench(options);
    kqsim::VirtualClock plcClock;
    kqsim::PtyLink link(plcClock);
    if (!link.ok()) {
        std::fprintf(stderr, "kqbench: cannot open a pseudo-terminal\n");
        return result;
    }
    bench->AttachPlc(plcClock, link.line(), TimingOf(options));
    ScratchFolder folder;
    if (!PrepareFolder(folder, *bench, mode, link.slavePath())) {
        return result;
    }

    std::atomic<bool> stop{false};
    std::thread plcThread([&link, &plcClock, &stop] {
        kqsim::RealTimeRunner runner(link, plcClock);
        while (!stop) {
            runner.Step(5);
        }
    });

    kq::EventLoop loop;
    const std::string device = link.slavePath();
    kq::PosixSerialPort port([&device](int) { return device; });
    kq::LoopPortWatch watch(loop, port);
    kqtest::RecordingMainView view;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    files.answers.push_back((folder.path() / "bench.sys").string());
    kq::Platform platform{loop.timers(), loop.pause(), messages, files, port, loop.clock(), &watch};
    kq::Application app(folder.path(), platform, view);
    kq::FrmMain& frm = app.frmMain;
    frm.Form_Load();
    frm.memFileOpen_Click();

    const auto startedAt = std::chrono::steady_clock::now();
    frm.memDownLoad_Click();
    loop.RunUntil([&frm] { return !frm.download().Running(); });
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    stop = true;
    plcThread.join();
    Completed(true, *bench, messages, view, result);
    return result;
}

// The closing line of a download that ended otherwise than finished, on one line.
std::string ClosingLine(const RunResult& run) {
    for (auto entry = run.log.rbegin(); entry != run.log.rend(); ++entry) {
        std::string text = *entry;
        text.erase(
            std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
            text.end());
        if (!text.empty() && text.find("erased") == std::string::npos) {
            return text;
        }
    }
    return "";
}

void PrintFailure(const std::string& what, const RunResult& run) {
    std::fprintf(stderr, "kqbench: the download (%s) did not complete as it should\n",
                 what.c_str());
    for (const std::string& entry : run.log) {
        std::fprintf(stderr, "  log: %s", entry.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        return 2;
    }
    const Options options = *parsed;
    const std::unique_ptr<SeriesBench> bench = MakeBench(options);
    const bool verify = options.verify && options.series != 3;
    if (options.verify && !verify) {
        std::printf("Series 3 has no read command: --verify does not apply.\n");
    }

    std::vector<Mode> modes = {{false, false}};
    if (options.fast) {
        modes.push_back({true, false});
    }
    if (verify) {
        for (const Mode base : std::vector<Mode>(modes)) {
            modes.push_back({base.fast, true});
        }
    }

    std::vector<RunResult> runs;
    std::vector<RunResult> realRuns;
    for (const Mode& mode : modes) {
        runs.push_back(RunVirtual(options, mode));
        if (!runs.back().ok) {
            PrintFailure(mode.Name(), runs.back());
            return 1;
        }
        // A real-time run shares the machine with whatever else runs: one that fails is told in
        // the table with its closing line, and the others still run.
        if (options.realTime) {
            realRuns.push_back(RunRealTime(options, mode));
        }
    }

    // The line time of the plain download, with and without the pauses that stay.
    const double line = runs[0].lineSeconds;
    const double linePlusPauses = line + bench->PausesMs() / 1e3;
    const kq::LineSettings settings = *kq::ParseLineSettings(bench->LineSettings());
    const double pageReadLine = static_cast<double>(bench->PagesReadBack()) * (3 + 256) *
                                settings.BitsPerByte() / static_cast<double>(settings.baud);

    std::printf("%s download of %d bytes (%s) to the simulated PLC", bench->Name().c_str(),
                options.bytes, bench->BlocksText().c_str());
    const auto ms = [](std::optional<double> value) {
        char text[32] = "as simulated";
        if (value) {
            std::snprintf(text, sizeof text, "%g ms", *value);
        }
        return std::string(text);
    };
    if (options.turnaroundMs || options.programMs) {
        std::printf(", turnaround %s, program %s", ms(options.turnaroundMs).c_str(),
                    ms(options.programMs).c_str());
    }
    std::printf("\n\n");
    std::printf("  tick schedule:\n");
    for (const SchedulePart& part : bench->Schedule(false)) {
        std::printf("    %10.1f ms  %s\n", part.milliseconds, part.what.c_str());
    }
    std::printf(
        "  line time at %d baud (%d bits a byte, both ways): %.3f s; with the pauses that "
        "stay (%.0f ms): %.3f s\n\n",
        settings.baud, settings.BitsPerByte(), line, bench->PausesMs(), linePlusPauses);

    std::printf("  %-26s %10s %10s %8s %10s %9s %9s", "mode", "duration", "schedule", "dur/sch",
                "line", "line/dur", "(l+p)/dur");
    if (options.realTime) {
        std::printf(" %11s %9s", "real time", "real/vir");
    }
    std::printf("\n");
    bool onSchedule = true;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const RunResult& run = runs[i];
        double scheduleMs = 0;
        for (const SchedulePart& part : bench->Schedule(modes[i].verify)) {
            scheduleMs += part.milliseconds;
        }
        const double schedule = scheduleMs / 1e3;
        if (!modes[i].fast) {
            onSchedule = onSchedule && std::abs(run.seconds / schedule - 1.0) <= kScheduleTolerance;
        }
        // Each run against the line time of its own bytes (a read-back sends more).
        const double ownLine = run.lineSeconds;
        std::printf("  %-26s %9.3fs %9.3fs %8.4f %9.3fs %9.3f %9.3f", modes[i].Name().c_str(),
                    run.seconds, schedule, run.seconds / schedule, ownLine, ownLine / run.seconds,
                    (ownLine + bench->PausesMs() / 1e3) / run.seconds);
        if (options.realTime && realRuns[i].ok) {
            std::printf(" %10.3fs %9.4f", realRuns[i].seconds, realRuns[i].seconds / run.seconds);
        } else if (options.realTime) {
            std::printf("   failed after %.3f s: %s", realRuns[i].seconds,
                        ClosingLine(realRuns[i]).c_str());
        }
        std::printf("\n");
    }
    std::printf("  %-26s %9.3fs %10s %8s %10s %9.3f %9.3f\n", "line time", line, "", "", "", 1.0,
                linePlusPauses / line);
    std::printf("  %-26s %9.3fs %10s %8s %10s %9.3f %9.3f\n", "line time + pauses", linePlusPauses,
                "", "", "", line / linePlusPauses, 1.0);
    if (verify) {
        std::printf("\n  read-back: %ld pages, line time of the page reads %.3f s\n",
                    bench->PagesReadBack(), pageReadLine);
        const std::size_t plain = options.fast ? 2 : 1;
        for (std::size_t i = 0; i < plain; ++i) {
            const double added = runs[i + plain].seconds - runs[i].seconds;
            std::printf("    %-24s adds %8.3f s = %.3f x the page reads' line time\n",
                        modes[i].Name().c_str(), added, added / pageReadLine);
        }
    }
    double cpu = 0;
    double wall = 0;
    for (const RunResult& run : runs) {
        cpu += run.cpuSeconds;
        wall += run.wallSeconds;
    }
    std::printf("\n  virtual-time runs: wall-clock %.3f s, CPU %.3f s\n", wall, cpu);
    std::printf("  tick schedule kept within 2%%: %s\n", onSchedule ? "yes" : "NO");
    return onSchedule ? 0 : 1;
}
