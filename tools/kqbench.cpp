// kqbench: what a whole download costs. Runs the real window logic against the simulated PLC in
// virtual time, downloading an image (64 KiB unless told otherwise), and sets the virtual
// duration beside the duration the protocol's tick schedule allows and the time the serial line
// itself needs, then gives the wall-clock and CPU time the run took.
//
// The tick schedule: the start takes four ticks (boot-loader answer, information, F reply,
// erase answer), every 128-byte block two (F reply, write acknowledgement) and the end two (F
// reply, end-of-transfer echo), 100 ms each. The tool adds nothing to that when the virtual
// duration equals it.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "app/Application.h"
#include "config/LanguageKeys.h"
#include "config/Settings.h"
#include "sim/SimKq35Plc.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/Recorders.h"

namespace {

constexpr std::int32_t kPlcAddress = 0x10000;
constexpr int kTickMs = 100;
constexpr int kStartTicks = 4;
constexpr int kEndTicks = 2;
constexpr int kTicksPerBlock = 2;
constexpr double kScheduleTolerance = 0.02;
constexpr double kCpuLimitSeconds = 1.0;

struct Options {
    int series = 3;
    std::int32_t bytes = 64 * 1024;
};

const char* const kUsage =
    "Usage: kqbench [--series 3] [--bytes N]\n"
    "Downloads an image of N bytes (18 to 16777216, default 65536) to the simulated PLC in\n"
    "virtual time and prints the virtual duration, the duration of the tick schedule, the time\n"
    "the line needs at 57600 baud, their ratios, and the wall-clock and CPU time of the run.\n";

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
        if (arg == "--series") {
            options.series = static_cast<int>(value);
        } else if (arg == "--bytes" && value >= 0x12 && value <= 0x1000000) {
            options.bytes = static_cast<std::int32_t>(value);
        } else {
            std::fprintf(stderr, "kqbench: cannot use %s %s\n\n%s", argv[i - 1], argv[i], kUsage);
            return std::nullopt;
        }
    }
    if (options.series != 3) {
        std::fprintf(stderr, "kqbench: series %d is not simulated (only 3)\n", options.series);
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

// The image with its parameter block: versions 1 and 5 at offsets 10h and 11h.
std::string SystemFileBytes(std::int32_t size) {
    std::string image(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
    }
    if (size > 0x11) {
        image[0x10] = 1;
        image[0x11] = 5;
    }
    std::string block = "DownloadParameter";
    block += "     KQ3";
    for (const std::int32_t value : {kPlcAddress, 0x10, 0x11, 0, size - 1}) {
        block += LittleEndian(value);
    }
    return image + block;
}

// The image as the PLC must hold it: the two bytes of every pair exchanged within each block, an
// odd last byte in place, the last block filled up with zeros.
kq::Bytes ExpectedFlash(const std::string& image, std::int32_t size) {
    const std::size_t blocks = (static_cast<std::size_t>(size) + 127) / 128;
    kq::Bytes flash(blocks * 128, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
        const std::size_t inBlock = i % 128;
        const std::size_t blockEnd = std::min<std::size_t>(i - inBlock + 128, size);
        const bool paired = (inBlock % 2 == 0) ? i + 1 < blockEnd : true;
        const std::size_t to = paired ? (i ^ 1u) : i;
        flash[to] = static_cast<std::uint8_t>(image[i]);
    }
    return flash;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        return 2;
    }
    const Options options = *parsed;
    const double cpuAtStart = CpuSeconds();
    const auto wallAtStart = std::chrono::steady_clock::now();

    ScratchFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "kqbench: cannot create a temporary folder\n");
        return 1;
    }
    const std::string file = SystemFileBytes(options.bytes);
    folder.Write("bench.sys", file);
    folder.Write(kq::kSettingsFileName, "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n");
    std::error_code copyError;
    std::filesystem::copy_file(
        std::filesystem::path(KQ_SOURCE_DIR) / "lang" / kq::kEnglishLanguageFile,
        folder.path() / kq::kEnglishLanguageFile, copyError);

    kqsim::VirtualTime time;
    kqsim::SimSerialLine line(time.clock);
    kqsim::Kq35PlcConfig config;
    config.v1 = 3;
    config.v2 = 3;
    kqsim::SimKq35Plc plc(time.clock, line, config);
    kqtest::RecordingMainView view;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    files.answers.push_back((folder.path() / "bench.sys").string());
    kq::Platform platform{time.timers, time.pause, messages, files, line};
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

    const kq::Bytes expected = ExpectedFlash(file, options.bytes);
    const bool flashRight =
        ended && plc.transferEnded() && plc.Flash(kPlcAddress, expected.size()) == expected;
    if (!flashRight || !messages.shown.empty()) {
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
    const long blocks = (options.bytes + 127) / 128;
    const long ticks = kStartTicks + kTicksPerBlock * blocks + kEndTicks;
    const double virtualSeconds = static_cast<double>(endedAt - startedAt) / 1e6;
    const double scheduleSeconds = static_cast<double>(ticks * kTickMs) / 1e3;
    const int bitsPerByte = kq::ParseLineSettings("57600,E,8,1")->BitsPerByte();
    const double lineSeconds = static_cast<double>(lineBytes) * bitsPerByte / 57600.0;
    const double cpuTotal = CpuSeconds() - cpuAtStart;
    const double wallTotal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAtStart).count();
    const double scheduleRatio = virtualSeconds / scheduleSeconds;
    const bool onSchedule = std::abs(scheduleRatio - 1.0) <= kScheduleTolerance;
    const bool cheap = cpuTotal < kCpuLimitSeconds;

    std::printf("Series-3 download of %d bytes (%ld blocks of 128) to the simulated PLC\n",
                options.bytes, blocks);
    std::printf("  virtual duration             %10.3f s\n", virtualSeconds);
    std::printf("  tick schedule                %10.3f s  (%d + %d x %ld + %d ticks of %d ms)\n",
                scheduleSeconds, kStartTicks, kTicksPerBlock, blocks, kEndTicks, kTickMs);
    std::printf("  line time at 57600 baud      %10.3f s  (%ld bytes both ways, %d bits each)\n",
                lineSeconds, lineBytes, bitsPerByte);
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
