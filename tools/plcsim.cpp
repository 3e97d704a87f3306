// plcsim: a simulated KQ PLC in its boot loader, on a pseudo-terminal, so that KQDownSys can
// run a whole download without a PLC. It prints the path of the pseudo-terminal; map a port to
// it in KQDownSys.ini ([Devices] COM1=/dev/pts/N), open a system file and download.
//
// The PLC is the one the tests use, written against a virtual clock; here the clock simply
// follows the real one, so it answers at the real line rate (57600 baud, eleven bits a byte).

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/BootConfig.h"
#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq35Plc.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

struct Options {
    int series = 3;
    std::uint8_t v1 = 3;
    std::uint8_t v2 = 3;
    std::uint32_t areaStart = 0;
    std::uint32_t areaSize = 0x100000;
    std::optional<kq::WakeUpSequence> wakeUp;
    std::string portFile;
    std::string demoFile;
    bool quiet = false;
};

const char* const kUsage =
    "Usage: plcsim [options]\n"
    "Runs a simulated KQ PLC in its boot loader on a pseudo-terminal and prints the path to use\n"
    "as a serial port, for example in KQDownSys.ini:  [Devices]  COM1=/dev/pts/3\n"
    "\n"
    "  --series N          the PLC series: 3 (KQ3/KQ5, the default)\n"
    "  --versions V1,V2    the two hardware-version bytes the PLC reports (decimal, default 3,3)\n"
    "  --area START,SIZE   the system area the PLC lets be erased and written (hexadecimal,\n"
    "                      default 0,100000)\n"
    "  --wake-up TEXT      the ten-character wake-up sequence it answers (default: the tool's\n"
    "                      built-in one; set [Boot] WakeUp in KQDownSys.ini to the same text)\n"
    "  --port-file FILE    also writes the pseudo-terminal's path into FILE once it is ready\n"
    "  --quiet             prints nothing but the path\n"
    "  --demo-file FILE    writes a small system file that fits this PLC (a 4 KiB image with a\n"
    "                      parameter block for PLC address 10000h) and exits\n"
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

// "A,B" as two numbers.
bool ParsePair(std::string_view text, int base, unsigned long long limit, unsigned long long& a,
               unsigned long long& b) {
    const auto comma = text.find(',');
    return comma != std::string_view::npos && ParseNumber(text.substr(0, comma), base, limit, a) &&
           ParseNumber(text.substr(comma + 1), base, limit, b);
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
            ++i;
        } else if (arg == "--wake-up" && hasValue && value.size() == 10) {
            kq::WakeUpSequence sequence{};
            std::copy(value.begin(), value.end(), sequence.begin());
            options.wakeUp = sequence;
            ++i;
        } else if (arg == "--port-file" && hasValue) {
            options.portFile = value;
            ++i;
        } else if (arg == "--demo-file" && hasValue) {
            options.demoFile = value;
            ++i;
        } else {
            std::cerr << "plcsim: cannot use the argument " << arg
                      << (hasValue ? std::string(" ") + std::string(value) : std::string())
                      << "\n\n"
                      << kUsage;
            return std::nullopt;
        }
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
            if (options.wakeUp) {
                config.wakeUp = *options.wakeUp;
            }
            auto plc = std::make_unique<kqsim::SimKq35Plc>(clock, line, config);
            plc->report = report;
            return SimulatedPlc{std::move(plc), "KQ3/KQ5"};
        }
        default:
            return std::nullopt;
    }
}

// ---- The demo system file ----

// A 4 KiB image for PLC address 10000h whose version bytes (at 10h and 11h) fit the PLC's two
// version numbers, followed by its parameter block, so that opening the file sets everything.
bool WriteDemoFile(const Options& options, const std::string& path) {
    constexpr std::uint32_t kImageBytes = 0x1000;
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

    std::string block = "DownloadParameter";
    block += "     KQ3";
    for (const std::int32_t value : {kPlcAddress, kLowVerAt, kHighVerAt, std::int32_t{0},
                                     static_cast<std::int32_t>(kImageBytes - 1)}) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            block += static_cast<char>((v >> shift) & 0xFF);
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << image << block;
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
            "plcsim: a simulated %s PLC in its boot loader (hardware versions V1 %d, V2 %d)\n"
            "Port: %s\n"
            "Use it as a serial port in KQDownSys.ini, for example:\n"
            "  [Devices]\n"
            "  COM1=%s\n"
            "Stop it with Ctrl+C.\n",
            plc->name.c_str(), options.v1, options.v2, link.slavePath().c_str(),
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
