// plcsim: a simulated KQ PLC in its boot loader, on a pseudo-terminal, so that KQDownSys can
// run a whole download without a PLC. It prints the path of the pseudo-terminal; map a port to
// it in KQDownSys.ini ([Devices] COM1=/dev/pts/N), open a system file and download.
//
// The PLC is the one the tests use, written against a virtual clock; here the clock simply
// follows the real one, so it answers at the real line rate of its own settings: series 3 at
// 57600,E,8,1 (eleven bits a byte), series 1 and 2 at 9600,N,8,1 until the baud-rate echo and
// then at 57600 or 38400,N,8,1 (ten bits a byte). A pseudo-terminal carries no baud rate, so
// the tool's side of the simulated line takes the PLC's settings as they change.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/BootConfig.h"
#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

using PlcId = std::array<std::uint8_t, 8>;

struct Options {
    int series = 3;
    std::uint8_t v1 = 3;
    std::uint8_t v2 = 3;
    // Series 3 only.
    std::uint32_t areaStart = 0;
    std::uint32_t areaSize = 0x100000;
    std::optional<kq::WakeUpSequence> wakeUp;
    // Series 1 and 2 only.
    kq::IdCode idCode = kq::DefaultBootConfig().defaultIdCode;
    PlcId plcId = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // The options given that only one kind of PLC understands.
    std::vector<std::string> series3Only;
    std::vector<std::string> series12Only;

    std::string portFile;
    std::string demoFile;
    // The demo file's image size; the series' own size when not given.
    std::optional<std::uint32_t> demoSize;
    // From a request's last byte to the first byte of its answer.
    std::optional<kqsim::Micros> turnaround;
    bool quiet = false;
};

const char* const kUsage =
    "Usage: plcsim [options]\n"
    "Runs a simulated KQ PLC in its boot loader on a pseudo-terminal and prints the path to use\n"
    "as a serial port, for example in KQDownSys.ini:  [Devices]  COM1=/dev/pts/3\n"
    "\n"
    "  --series N          the PLC series: 1 (KQ1), 2 (KQ2/KQM) or 3 (KQ3/KQ5, the default)\n"
    "  --versions V1,V2    the hardware versions the PLC reports (decimal, default 3,3): series\n"
    "                      3, the two version bytes of its information reply; series 1 and 2,\n"
    "                      the upper and the lower end of its hardware-version range\n"
    "  --port-file FILE    also writes the pseudo-terminal's path into FILE once it is ready\n"
    "  --quiet             prints nothing but the path\n"
    "  --version           prints the version and exits\n"
    "  --demo-file FILE    writes a small system file that fits this PLC and exits: series 3,\n"
    "                      a 4 KiB image for PLC address 10000h; series 1, a memory image\n"
    "                      sending F100h..100FFh; series 2, a memory image sending\n"
    "                      FE000h..FFFFFh; each with its parameter block\n"
    "  --size N            with --demo-file, an image of N bytes (decimal): series 3 any size\n"
    "                      that fits the area from 10000h; series 1 a multiple of 256 from 512\n"
    "                      to 16777216 (up to 65792 it ends at 100FFh, beyond it starts at 0);\n"
    "                      series 2 a multiple of 256 up to 81664 (it ends at FFFFFh and stays\n"
    "                      above the information block at EC000h)\n"
    "  --turnaround MS     the PLC's time from a request to its answer (decimal milliseconds;\n"
    "                      default: series 3 0.3, series 1/2 0.1)\n"
    "Series 3 only:\n"
    "  --area START,SIZE   the system area the PLC lets be erased and written (hexadecimal,\n"
    "                      default 0,100000)\n"
    "  --wake-up TEXT      the ten-character wake-up sequence it answers (default: the tool's\n"
    "                      built-in one; set [Boot] WakeUp in KQDownSys.ini to the same text)\n"
    "Series 1 and 2 only:\n"
    "  --id-code HEX       the seven-byte ID code its boot loader expects, 14 hexadecimal digits\n"
    "                      (default: the tool's built-in one; set [Boot] IdCode in\n"
    "                      KQDownSys.ini to the same digits); --demo-file puts it into the\n"
    "                      image's vector block\n"
    "  --plc-id HEX        the PLC's own eight ID bytes in its ID page, 16 hexadecimal digits\n"
    "                      (default 0102030405060708); a normal download writes them back\n"
    "Stop it with Ctrl+C.\n";

bool ParseNumber(std::string_view text, int base, unsigned long long limit,
                 unsigned long long& value) {
    if (text.empty()) {
        return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(copy.c_str(), &end, base);
    return errno == 0 && end == copy.c_str() + copy.size() && value <= limit &&
           copy.find('-') == std::string::npos;
}

// Exactly as many bytes as `bytes` holds, as twice as many hexadecimal digits.
template <std::size_t N>
bool ParseHexBytes(std::string_view text, std::array<std::uint8_t, N>& bytes) {
    if (text.size() != 2 * N || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
    }
    return true;
}

// "A,B" as two numbers.
bool ParsePair(std::string_view text, int base, unsigned long long limit, unsigned long long& a,
               unsigned long long& b) {
    const auto comma = text.find(',');
    return comma != std::string_view::npos && ParseNumber(text.substr(0, comma), base, limit, a) &&
           ParseNumber(text.substr(comma + 1), base, limit, b);
}

// Decimal milliseconds, fractions allowed, up to ten seconds.
bool ParseMilliseconds(std::string_view text, std::optional<kqsim::Micros>& micros) {
    const std::string copy(text);
    char* end = nullptr;
    const double ms = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !(ms >= 0) || ms > 10'000) {
        return false;
    }
    micros = static_cast<kqsim::Micros>(std::llround(ms * 1000));
    return true;
}

// The first and last PLC address a series-1/2 demo image sends.
struct Kq12DemoRange {
    std::int32_t first;
    std::int32_t last;
};
Kq12DemoRange Kq12DemoRangeOf(const Options& options) {
    if (options.series == 2) {
        const std::int32_t size = static_cast<std::int32_t>(options.demoSize.value_or(0x2000));
        return {0x100000 - size, 0xFFFFF};
    }
    const std::int32_t size = static_cast<std::int32_t>(options.demoSize.value_or(0x1000));
    return size <= 0x10100 ? Kq12DemoRange{0x10100 - size, 0x100FF} : Kq12DemoRange{0, size - 1};
}

bool DemoSizeFits(const Options& options) {
    const std::uint32_t size = *options.demoSize;
    switch (options.series) {
        case 3:
            return options.areaStart <= 0x10000 &&
                   0x10000ULL + size <= std::uint64_t{options.areaStart} + options.areaSize;
        case 1:
            return size % 256 == 0 && size >= 0x200;
        case 2:
            return size % 256 == 0 && size <= 0x100000 - 0xEC100;
        default:
            return false;
    }
}

// The simulator is installed with the tool (as kqdownsys-plcsim) and has the tool's version.
void PrintVersion() {
    std::cout << "plcsim (KQDownSys) " << KQ_VERSION << "\n";
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string_view value = hasValue ? argv[i + 1] : "";
        unsigned long long a = 0;
        unsigned long long b = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--version") {
            PrintVersion();
            std::exit(0);
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--series" && hasValue && ParseNumber(value, 10, 9, a)) {
            options.series = static_cast<int>(a);
            ++i;
        } else if (arg == "--versions" && hasValue && ParsePair(value, 10, 255, a, b)) {
            options.v1 = static_cast<std::uint8_t>(a);
            options.v2 = static_cast<std::uint8_t>(b);
            ++i;
        } else if (arg == "--area" && hasValue && ParsePair(value, 16, 0xFFFFFFFF, a, b) && b > 0 &&
                   b <= 0x10000000 && a + b <= 0x100000000ULL) {
            options.areaStart = static_cast<std::uint32_t>(a);
            options.areaSize = static_cast<std::uint32_t>(b);
            options.series3Only.emplace_back(arg);
            ++i;
        } else if (arg == "--wake-up" && hasValue && value.size() == 10) {
            kq::WakeUpSequence sequence{};
            std::copy(value.begin(), value.end(), sequence.begin());
            options.wakeUp = sequence;
            options.series3Only.emplace_back(arg);
            ++i;
        } else if (arg == "--id-code" && ParseHexBytes(value, options.idCode)) {
            options.series12Only.emplace_back(arg);
            ++i;
        } else if (arg == "--plc-id" && ParseHexBytes(value, options.plcId)) {
            options.series12Only.emplace_back(arg);
            ++i;
        } else if (arg == "--port-file" && hasValue) {
            options.portFile = value;
            ++i;
        } else if (arg == "--demo-file" && hasValue) {
            options.demoFile = value;
            ++i;
        } else if (arg == "--size" && hasValue && ParseNumber(value, 10, 0x1000000, a) && a > 0) {
            options.demoSize = static_cast<std::uint32_t>(a);
            ++i;
        } else if (arg == "--turnaround" && hasValue &&
                   ParseMilliseconds(value, options.turnaround)) {
            ++i;
        } else {
            std::cerr << "plcsim: cannot use the argument " << arg
                      << (hasValue ? std::string(" ") + std::string(value) : std::string())
                      << "\n\n"
                      << kUsage;
            return std::nullopt;
        }
    }
    if (options.series < 1 || options.series > 3) {
        std::cerr << "plcsim: there is no series " << options.series << " (1, 2 or 3)\n";
        return std::nullopt;
    }
    if (options.demoSize && !DemoSizeFits(options)) {
        std::cerr << "plcsim: a series-" << options.series << " demo file cannot be "
                  << *options.demoSize << " bytes (see --size)\n";
        return std::nullopt;
    }
    const auto& foreign = options.series == 3 ? options.series12Only : options.series3Only;
    if (!foreign.empty()) {
        std::cerr << "plcsim: " << foreign.front() << " does not apply to a series-"
                  << options.series << " PLC\n";
        return std::nullopt;
    }
    return options;
}

// ---- The simulated PLC of each series ----

// What the runner needs of a simulated PLC: it sits on the link's line (the far end) and tells
// what it does through the report function.
struct SimulatedPlc {
    std::unique_ptr<kqsim::SimFarEnd> plc;
    std::string name;  // the series as the operator knows it
};

// The PLC of the chosen series; no PLC for a series that is not simulated.
std::optional<SimulatedPlc> MakePlc(const Options& options, kqsim::VirtualClock& clock,
                                    kqsim::SimSerialLine& line,
                                    const std::function<void(const std::string&)>& report) {
    switch (options.series) {
        case 3: {
            kqsim::Kq35PlcConfig config;
            config.v1 = options.v1;
            config.v2 = options.v2;
            config.areaStart = options.areaStart;
            config.areaSize = options.areaSize;
            config.timing.turnaround = options.turnaround.value_or(config.timing.turnaround);
            if (options.wakeUp) {
                config.wakeUp = *options.wakeUp;
            }
            auto plc = std::make_unique<kqsim::SimKq35Plc>(clock, line, config);
            plc->report = report;
            return SimulatedPlc{std::move(plc), "KQ3/KQ5"};
        }
        case 1:
        case 2: {
            // The PLC starts at 9600,N,8,1 and changes its own line settings after the
            // baud-rate echo; the link hands them on to the tool's side.
            auto plc = std::make_unique<kqsim::SimKq12Plc>(options.series, clock, line);
            plc->idCode = options.idCode;
            plc->SetHardwareVersion(options.v1, options.v2);
            plc->SetIdBytes(options.plcId);
            plc->timing.answerDelay = options.turnaround.value_or(plc->timing.answerDelay);
            plc->report = report;
            return SimulatedPlc{std::move(plc), options.series == 1 ? "KQ1" : "KQ2/KQM"};
        }
        default:
            return std::nullopt;
    }
}

std::string HexDigits(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// What the operator should know of the PLC before the first download.
std::string Describe(const Options& options, const std::string& name) {
    std::string text = "a simulated " + name + " PLC in its boot loader";
    if (options.series == 3) {
        return text + " (hardware versions V1 " + std::to_string(options.v1) + ", V2 " +
               std::to_string(options.v2) + ")";
    }
    return text + " (hardware versions " + std::to_string(options.v2) + " to " +
           std::to_string(options.v1) + ", ID code " +
           HexDigits(options.idCode.data(), options.idCode.size()) + ", PLC ID " +
           HexDigits(options.plcId.data(), options.plcId.size()) + ")";
}

// ---- The demo system file ----

// The 45-byte parameter block: marker, the series as a right-aligned 8-byte name, then PLC
// address, version byte offsets, first and last file offset sent, each 32-bit little-endian.
std::string ParameterBlock(const char* seriesName, std::initializer_list<std::int32_t> values) {
    std::string block = "DownloadParameter";
    block += seriesName;
    for (const std::int32_t value : values) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            block += static_cast<char>((v >> shift) & 0xFF);
        }
    }
    return block;
}

// An image for PLC address 10000h (4 KiB unless --size says otherwise) whose version bytes (at 10h
// and 11h) fit the PLC's two version numbers, followed by its parameter block, so that opening the
// file sets everything.
std::string Kq35DemoFile(const Options& options) {
    const std::uint32_t kImageBytes = options.demoSize.value_or(0x1000);
    constexpr std::int32_t kPlcAddress = 0x10000;
    constexpr std::int32_t kLowVerAt = 0x10;
    constexpr std::int32_t kHighVerAt = 0x11;
    std::string image(kImageBytes, '\0');
    const std::string banner = "KQ3 demo system program for plcsim";
    for (std::uint32_t i = 0; i < kImageBytes; ++i) {
        image[i] = static_cast<char>((i * 37 + (i >> 8)) & 0xFF);
    }
    std::copy(banner.begin(), banner.end(), image.begin() + 0x20);
    // The PLC passes when V1 >= the image's lowest version and V2 <= its highest.
    image[kLowVerAt] = static_cast<char>(std::min(options.v1, options.v2));
    image[kHighVerAt] = static_cast<char>(std::max(options.v1, options.v2));
    return image + ParameterBlock("     KQ3", {kPlcAddress, kLowVerAt, kHighVerAt, 0,
                                               static_cast<std::int32_t>(kImageBytes - 1)});
}

// A series-1/2 system file is a memory image: its file offsets are PLC addresses, and it holds
// 16-bit words with their two bytes exchanged. The tool checks the ID code in the vector block
// at FF00h (series 1) or FFF00h (series 2) before it starts, and only where the file reaches
// past that block and the download starts at or below it. So the demo sends whole pages up to
// the end of the vector block's page or beyond, and takes in the PLC's ID area (10004h or
// FE004h) on the way, where the tool writes the PLC's own ID and version back:
//   series 1  F100h..100FFh, 16 pages: the vector block at FF00h, the ID area's page 10000h
//   series 2  FE000h..FFFFFh, 32 pages: the ID area's page FE000h, the vector block at FFF00h
// --size moves the first page: down to 0 for series 1 (and past 100FFh beyond that), down to
// EC100h for series 2, whose vector block ends its address space.
// The bytes below the first one sent are FFh, as erased flash. Offsets 10h and 11h of the
// first page hold the lowest and highest hardware version the image fits, which take in the
// PLC's range.
std::string Kq12DemoFile(const Options& options) {
    const bool series1 = options.series == 1;
    const auto [first, last] = Kq12DemoRangeOf(options);
    const std::int32_t vectorBlock = series1 ? 0xFF00 : 0xFFF00;
    std::string image(static_cast<std::size_t>(last) + 1, '\xFF');
    // The program as the PLC must hold it, then each word's two bytes exchanged for the file.
    std::string program(static_cast<std::size_t>(last - first) + 1, '\0');
    for (std::size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<char>((i * 37 + (i >> 8)) & 0xFF);
    }
    const std::string banner =
        std::string("KQ") + (series1 ? "1" : "2") + " demo system program for plcsim";
    std::copy(banner.begin(), banner.end(), program.begin() + 0x20);
    const kq::VectorPatch vectors = kq::VectorPatchFor(options.idCode);
    std::copy(vectors.begin(), vectors.end(),
              program.begin() + (vectorBlock - first) + kq::kVectorPatchFirstOffset);
    for (std::size_t i = 0; i + 1 < program.size(); i += 2) {
        std::swap(program[i], program[i + 1]);
    }
    std::copy(program.begin(), program.end(), image.begin() + first);
    // The version bytes are read from the file as they stand.
    image[static_cast<std::size_t>(first) + 0x10] =
        static_cast<char>(std::min(options.v1, options.v2));
    image[static_cast<std::size_t>(first) + 0x11] =
        static_cast<char>(std::max(options.v1, options.v2));
    return image + ParameterBlock(series1 ? "     KQ1" : "     KQ2",
                                  {first, first + 0x10, first + 0x11, first, last});
}

bool WriteDemoFile(const Options& options, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (options.series == 3 ? Kq35DemoFile(options) : Kq12DemoFile(options));
    out.close();
    return static_cast<bool>(out);
}

// ---- Running in real time ----

bool WritePortFile(const std::string& file, const std::string& slavePath) {
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << slavePath << '\n';
        if (!out) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        return 2;
    }
    const Options& options = *parsed;
    if (!options.demoFile.empty()) {
        if (!WriteDemoFile(options, options.demoFile)) {
            std::cerr << "plcsim: cannot write " << options.demoFile << "\n";
            return 1;
        }
        return 0;
    }

    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a signal wakes the poll at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    kqsim::VirtualClock clock;
    kqsim::PtyLink link(clock);
    if (!link.ok()) {
        std::perror("plcsim: cannot open a pseudo-terminal");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto report = [&options, &started](const std::string& text) {
        if (options.quiet) {
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("[%9.3f s] %s\n", seconds, text.c_str());
        std::fflush(stdout);
    };
    std::optional<SimulatedPlc> plc = MakePlc(options, clock, link.line(), report);
    if (!plc) {
        std::cerr << "plcsim: series " << options.series << " is not simulated\n";
        return 2;
    }

    if (options.quiet) {
        std::printf("%s\n", link.slavePath().c_str());
    } else {
        std::printf(
            "plcsim: %s\n"
            "Port: %s\n"
            "Use it as a serial port in KQDownSys.ini, for example:\n"
            "  [Devices]\n"
            "  COM1=%s\n"
            "Stop it with Ctrl+C.\n",
            Describe(options, plc->name).c_str(), link.slavePath().c_str(),
            link.slavePath().c_str());
    }
    std::fflush(stdout);
    if (!options.portFile.empty() && !WritePortFile(options.portFile, link.slavePath())) {
        std::cerr << "plcsim: cannot write " << options.portFile << "\n";
        return 1;
    }

    // Everything happens on this one thread; the wait for the tool is at most 50 ms, and a
    // signal ends it at once.
    kqsim::RealTimeRunner runner(link, clock);
    while (stopRequested == 0) {
        runner.Step(50);
    }

    if (!options.portFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(options.portFile, ignored);
    }
    report("stopped");
    return 0;
}
