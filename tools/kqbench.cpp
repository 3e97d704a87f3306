// kqbench: what a whole download costs. Runs the real window logic against the simulated PLC of a
// series in virtual time, downloading an image (64 KiB unless told otherwise), and sets the
// virtual duration beside the duration the protocol's tick schedule allows and the time the
// serial line itself needs, then gives the wall-clock and CPU time the run took. The tool adds
// nothing to the protocol when the virtual duration equals the schedule.
//
// The schedule of series 3: the start takes four ticks (boot-loader answer, information, F
// reply, erase answer), every 128-byte block two (F reply, write acknowledgement) and the end
// two (F reply, end-of-transfer echo), 100 ms each.
//
// The schedule of series 1 and 2: the link phase, 17 link ticks of 25 ms (sixteen 00h bytes and
// the B0h), then one 100 ms tick for each of: the link answer, the baud-rate echo, the ID check
// (which pauses 200 ms before it reads), the information page, the ID page (whose tick sends the
// erase and pauses 3000 ms), the status read after the erase, every 256-byte page, and the
// finish. The simulated PLC erases within the pause and programs a page within the byte time of
// the status read sent right behind it, so every status read finds it ready and costs no tick of
// its own. The next tick comes one whole interval after the tick that paused (as every tick
// does), so each pause adds exactly its length.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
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
#include <vector>

#include "app/Application.h"
#include "config/LanguageKeys.h"
#include "config/Settings.h"
#include "engine/BootConfig.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/Recorders.h"

namespace {

constexpr int kTickMs = 100;
constexpr double kScheduleTolerance = 0.02;
constexpr double kCpuLimitSeconds = 1.0;

struct Options {
    int series = 3;
    std::int32_t bytes = 64 * 1024;
};

const char* const kUsage =
    "Usage: kqbench [--series 1|2|3] [--bytes N]\n"
    "Downloads an image of N bytes (default 65536) to the simulated PLC of the series (default\n"
    "3) in virtual time and prints the virtual duration, the duration of the tick schedule, the\n"
    "time the line needs at the series' rate (57600 baud for series 1 and 3, 38400 for series\n"
    "2), their ratios, and the wall-clock and CPU time of the run. N is 18 to 16777216 for\n"
    "series 3 and 257 to 16777216 for series 1 and 2, whose image must reach from below the\n"
    "vector block (FF00h / FFF00h) past its end.\n";

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kqbench: %s needs a value\n\n%s", argv[i], kUsage);
            return std::nullopt;
        }
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (arg == "--series" && value >= 1 && value <= 3) {
            options.series = static_cast<int>(value);
        } else if (arg == "--bytes" && value >= 0x12 && value <= 0x1000000) {
            options.bytes = static_cast<std::int32_t>(value);
        } else {
            std::fprintf(stderr, "kqbench: cannot use %s %s\n\n%s", argv[i - 1], argv[i], kUsage);
            return std::nullopt;
        }
    }
    if (options.series != 3 && options.bytes < 0x101) {
        std::fprintf(stderr, "kqbench: a series-%d image needs at least 257 bytes\n",
                     options.series);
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

// The series-specific side of a run: the system file, the PLC on the line, and afterwards
// whether the PLC holds what it must, and the schedule the run is held against.
class SeriesBench {
  public:
    virtual ~SeriesBench() = default;
    virtual std::string Name() const = 0;
    virtual std::string SystemFile() const = 0;
    virtual void AttachPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line) = 0;
    virtual bool PlcHoldsTheImage() const = 0;
    virtual std::vector<SchedulePart> Schedule() const = 0;
    virtual std::string BlocksText() const = 0;
    // The line settings after the start, whose rate the line time is counted at.
    virtual const char* LineSettings() const = 0;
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
    void AttachPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line) override {
        kqsim::Kq35PlcConfig config;
        config.v1 = 3;
        config.v2 = 3;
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
    std::vector<SchedulePart> Schedule() const override {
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

  private:
    static constexpr std::int32_t kPlcAddress = 0x10000;
    long Blocks() const { return (bytes_ + 127) / 128; }

    std::int32_t bytes_;
    std::string file_;
    std::unique_ptr<kqsim::SimKq35Plc> plc_;
};

// Series 1 and 2: a memory image (file offsets are PLC addresses) sent in 256-byte pages from a
// page boundary up to a page past the vector block, so that the tool finds the ID code there
// and the image takes in the PLC's ID area: for 64 KiB, 100h..100FFh (series 1) or
// F0100h..1000FFh (series 2). A larger image starts at address 0 (series 1) or just above the
// series-2 information page, which the erase does not reach, and reaches further up.
class Kq12Bench final : public SeriesBench {
  public:
    Kq12Bench(int series, std::int32_t bytes)
        : series_(series),
          bytes_(bytes),
          vectorBlock_(series == 1 ? 0xFF00 : 0xFFF00),
          idArea_(series == 1 ? 0x10004 : 0xFE004),
          first_(std::max<std::int32_t>(series == 1 ? 0 : kSeries2Lowest,
                                        (vectorBlock_ + 0x200 - bytes) / 256 * 256)) {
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
    void AttachPlc(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line) override {
        plc_ = std::make_unique<kqsim::SimKq12Plc>(series_, clock, line);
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
    std::vector<SchedulePart> Schedule() const override {
        const double tick = kTickMs;
        return {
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

  private:
    static constexpr std::int32_t kSeries2Lowest = 0xEC100;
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

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        return 2;
    }
    const Options options = *parsed;
    const double cpuAtStart = CpuSeconds();
    const auto wallAtStart = std::chrono::steady_clock::now();

    std::unique_ptr<SeriesBench> bench;
    if (options.series == 3) {
        bench = std::make_unique<Kq35Bench>(options.bytes);
    } else {
        bench = std::make_unique<Kq12Bench>(options.series, options.bytes);
    }

    ScratchFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "kqbench: cannot create a temporary folder\n");
        return 1;
    }
    folder.Write("bench.sys", bench->SystemFile());
    folder.Write(kq::kSettingsFileName, "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n");
    std::error_code copyError;
    std::filesystem::copy_file(
        std::filesystem::path(KQ_SOURCE_DIR) / "lang" / kq::kEnglishLanguageFile,
        folder.path() / kq::kEnglishLanguageFile, copyError);

    kqsim::VirtualTime time;
    kqsim::SimSerialLine line(time.clock);
    bench->AttachPlc(time.clock, line);
    kqtest::RecordingMainView view;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    files.answers.push_back((folder.path() / "bench.sys").string());
    kq::Platform platform{time.timers, time.pause, messages, files, line, time.clock};
    kq::Application app(folder.path(), platform, view);
    kq::FrmMain& frm = app.frmMain;
    frm.Form_Load();
    frm.memFileOpen_Click();

    const double cpuBeforeDownload = CpuSeconds();
    const auto wallBeforeDownload = std::chrono::steady_clock::now();
    const kqsim::Micros startedAt = time.Now();
    frm.memDownLoad_Click();
    const bool ended =
        time.RunUntil([&frm] { return !frm.download().Running(); }, kqsim::Ms(24LL * 3600 * 1000));
    const kqsim::Micros endedAt = time.Now();
    const double cpuDownload = CpuSeconds() - cpuBeforeDownload;
    const double wallDownload =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBeforeDownload)
            .count();

    if (!ended || !bench->PlcHoldsTheImage() || !messages.shown.empty()) {
        std::fprintf(stderr, "kqbench: the download did not complete as it should\n");
        for (const std::string& text : messages.shown) {
            std::fprintf(stderr, "  message: %s\n", text.c_str());
        }
        for (const std::string& entry : view.entries) {
            std::fprintf(stderr, "  log: %s", entry.c_str());
        }
        return 1;
    }

    long lineBytes = 0;
    for (const auto& record : line.transcript()) {
        lineBytes += static_cast<long>(record.bytes.size());
    }
    double scheduleMs = 0;
    for (const SchedulePart& part : bench->Schedule()) {
        scheduleMs += part.milliseconds;
    }
    const double virtualSeconds = static_cast<double>(endedAt - startedAt) / 1e6;
    const double scheduleSeconds = scheduleMs / 1e3;
    const kq::LineSettings settings = *kq::ParseLineSettings(bench->LineSettings());
    const int bitsPerByte = settings.BitsPerByte();
    const double lineSeconds =
        static_cast<double>(lineBytes) * bitsPerByte / static_cast<double>(settings.baud);
    const double cpuTotal = CpuSeconds() - cpuAtStart;
    const double wallTotal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAtStart).count();
    const double scheduleRatio = virtualSeconds / scheduleSeconds;
    const bool onSchedule = std::abs(scheduleRatio - 1.0) <= kScheduleTolerance;
    const bool cheap = cpuTotal < kCpuLimitSeconds;

    std::printf("%s download of %d bytes (%s) to the simulated PLC\n", bench->Name().c_str(),
                options.bytes, bench->BlocksText().c_str());
    std::printf("  virtual duration             %10.3f s\n", virtualSeconds);
    std::printf("  tick schedule                %10.3f s\n", scheduleSeconds);
    for (const SchedulePart& part : bench->Schedule()) {
        std::printf("    %9.1f ms  %s\n", part.milliseconds, part.what.c_str());
    }
    std::printf("  line time at %5d baud       %10.3f s  (%ld bytes both ways, %d bits each)\n",
                settings.baud, lineSeconds, lineBytes, bitsPerByte);
    std::printf("  virtual / schedule           %10.4f\n", scheduleRatio);
    std::printf("  virtual / line time          %10.2f\n", virtualSeconds / lineSeconds);
    std::printf("  schedule / line time         %10.2f\n", scheduleSeconds / lineSeconds);
    std::printf("  wall-clock, download         %10.3f s  (whole run %.3f s)\n", wallDownload,
                wallTotal);
    std::printf("  CPU, download                %10.3f s  (whole run %.3f s)\n", cpuDownload,
                cpuTotal);
    std::printf("  within 2%% of the schedule    %s\n", onSchedule ? "yes" : "NO");
    std::printf("  under a second of CPU        %s\n", cheap ? "yes" : "NO");
    return onSchedule && cheap ? 0 : 1;
}
