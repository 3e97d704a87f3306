// Whole series-1/2 downloads in virtual time: the real application and its download engine on
// the simulated line, against a simulated PLC that keeps its own flash memory.
//
// The clean downloads are compared with stored transcripts in tests/data/transcripts/: the log
// (*.log, one entry per line, CR and LF written as \r and \n) and, for the normal downloads,
// everything that went over the line with its virtual time (*.line). After a deliberate change
// of the log, the protocol or the simulated PLC, regenerate them with
//   KQ_UPDATE_TRANSCRIPTS=1 build/tests/kqtests --gtest_filter='*CleanDownloads*'
// and review the difference before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "sim/SimKq12Plc.h"
#include "support/AppHarness.h"
#include "support/ClosingLines.h"
#include "support/FailingReadPort.h"
#include "support/NoisyLine.h"
#include "support/SystemFiles.h"

namespace {

using kq::Bytes;
using kq::MenuId;
using kq::TickTimer;
using kqsim::Micros;
using kqsim::Ms;
using kqsim::SimKq12Plc;

using kqtest::kErasedEntry;
using kqtest::kSummaryEntry;
using kqtest::WithoutAddedEndLine;

// ---- What the description says, written down here on its own ----------------------------

// The PLC address of the ID area whose page gets the PLC's ID and hardware version.
std::int32_t IdArea(int series) {
    return series == 1 ? 0x10004 : 0xFE004;
}
// The vector block whose ID-code positions CheckIDInSys reads from the image.
std::int32_t VectorBlock(int series) {
    return series == 1 ? 0xFF00 : 0xFFF00;
}
const char* FastSettings(int series) {
    return series == 1 ? "57600,N,8,1" : "38400,N,8,1";
}

// ---- The download under test -----------------------------------------------------------

// A memory image whose file offsets are its PLC addresses (so that CheckIDInSys finds the
// vector block), sent from plcAddress to fileEnd. Series 1: FE00..1012C, the pages FE00, FF00
// (vector patch), 10000 (ID area) and 45 bytes at 10100. Series 2: FE000..10002C, 32 full
// pages from FE000 (ID area) and 45 bytes at 100000.
struct Range {
    std::int32_t plcAddress;
    std::int32_t fileEnd;
};
Range RangeOf(int series) {
    return series == 1 ? Range{0xFE00, 0x1012C} : Range{0xFE000, 0x10002C};
}

constexpr std::int32_t kLowVerAddress = 0x10;
constexpr std::int32_t kHighVerAddress = 0x11;
// The PLC as it comes: its hardware-version range, its 8-byte ID and an older system program.
constexpr std::uint8_t kPlcLow = 6;
constexpr std::uint8_t kPlcHigh = 7;
constexpr std::array<std::uint8_t, 8> kPlcId = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93};
constexpr std::uint8_t kOldProgram = 0x3C;
// What a factory download presents and writes, from the settings file.
constexpr std::array<std::uint8_t, 7> kFactoryId = {0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x07};
const char* kFactorySettings =
    "[ID]\r\nID1=21\r\nID2=32\r\nID3=43\r\nID4=54\r\nID5=65\r\nID6=76\r\nID7=7\r\n"
    "[HardwareVerNo]\r\nHi=0C\r\nLo=b\r\n";
constexpr std::uint8_t kFactoryHi = 0x0C;
constexpr std::uint8_t kFactoryLo = 0x0B;

std::uint8_t FileByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 13 + (offset >> 8) * 5 + 0x27) & 0xFF);
}

struct Scenario {
    int series = 1;
    std::int32_t downMode = 1;
    std::uint8_t imageLow = 5;
    std::uint8_t imageHigh = 9;
    std::string extraSettings = "";
    bool failingPort = false;  // the application's port is failingPort, in front of the line
};

// One COMTime tick as it happened.
struct Tick {
    Micros at;
    std::size_t entriesBefore;
    std::size_t entriesAfter;
    std::int16_t tickCount;  // after the tick
    std::int16_t step;       // after the tick
};

// The application with its simulated PLC, and what a test needs to see of a download.
class Kq12Rig : public kqtest::AppHarness {
  public:
    void Prepare(const Scenario& sc) {
        scenario = sc;
        range = RangeOf(sc.series);
        WriteSettings(
            "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=" + kq::HexText(range.plcAddress) +
            "\r\nPlcSerial=" + std::to_string(sc.series) +
            "\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=" +
            kq::HexText(range.plcAddress) + "\r\nFileEndAddress=" + kq::HexText(range.fileEnd) +
            "\r\n[Down]\r\nDownMode=" + std::to_string(sc.downMode) + "\r\n" + sc.extraSettings);
        Start(sc.failingPort ? failingPlatform : platform);
        // The application's own tick, with a note of when it ran and what it logged.
        time.timers.OnTick(TickTimer::Com, [this] {
            const std::size_t before = view.entries.size();
            frm().COMTime_Timer();
            ticks.push_back(
                {time.Now(), before, view.entries.size(), state().tickCount, state().downloadStep});
        });

        image.assign(static_cast<std::size_t>(range.fileEnd) + 1, '\0');
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<char>(FileByte(i));
        }
        image[kLowVerAddress] = static_cast<char>(sc.imageLow);
        image[kHighVerAddress] = static_cast<char>(sc.imageHigh);
        kqtest::PutIdCode(image, static_cast<std::size_t>(VectorBlock(sc.series)),
                          kq::DefaultBootConfig().defaultIdCode);
        imagePath = OpenNewFile("image.sys", image);
        ASSERT_TRUE(MenuEnabled(MenuId::DownLoad));

        plc = std::make_unique<SimKq12Plc>(sc.series, time.clock, line);
        plc->idCode = sc.downMode == 1 ? kq::DefaultBootConfig().defaultIdCode : kFactoryId;
        const Bytes old(256, kOldProgram);
        for (std::int32_t page = range.plcAddress; page <= range.fileEnd; page += 256) {
            plc->PutFlash(static_cast<std::uint32_t>(page), old);
        }
        plc->SetHardwareVersion(kPlcHigh, kPlcLow);
        plc->SetIdBytes(kPlcId);
        flashBefore = plc->flash();
    }

    // Starts the download and runs it until it ends; false when it has not ended in time.
    bool RunDownload(Micros limit = Ms(20 * 60 * 1000)) {
        firstEntry = view.entries.size();
        frm().memDownLoad_Click();
        return time.RunUntil([this] { return !line.IsOpen(); }, limit);
    }

    kq::DownloadState& state() { return app->records.state; }
    const kq::DownloadProgress& progress() const { return app->records.progress; }
    std::int32_t BytesToSend() const { return range.fileEnd - range.plcAddress + 1; }
    std::vector<std::string> Entries() const {
        return {view.entries.begin() + static_cast<std::ptrdiff_t>(firstEntry), view.entries.end()};
    }
    std::string LastEntry() const { return view.entries.empty() ? "" : view.entries.back(); }
    // The entry of EndDownLoad's closing line: the last one, or the one before the line it adds.
    std::string ClosingEntry() const {
        const auto closing = WithoutAddedEndLine(view.entries);
        return closing.empty() ? "" : closing.back();
    }
    int EntriesStartingWith(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(view.entries.begin(), view.entries.end(),
                          [&prefix](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    // The frames the tool wrote, in order.
    std::vector<Bytes> Sent() const {
        std::vector<Bytes> frames;
        for (const auto& record : line.transcript()) {
            if (record.fromTool) {
                frames.push_back(record.bytes);
            }
        }
        return frames;
    }

    // The flash the PLC must hold after a complete download, worked out from the image: the
    // two bytes of every pair exchanged, FFh after the image up to the end of its last page, the
    // ID area's page with the PLC's ID and version (normal download) or the settings file's
    // version (factory download), the vector patch over FFDC..FFFB, and every other page erased.
    std::map<std::uint32_t, SimKq12Plc::Page> ExpectedFlash() const {
        std::map<std::uint32_t, SimKq12Plc::Page> flash;
        const auto& kept = plc->model().keptByErase;
        for (const auto& [address, page] : flashBefore) {
            if (std::find(kept.begin(), kept.end(), address) != kept.end()) {
                flash[address] = page;
            }
        }
        const std::int32_t n = BytesToSend();
        for (std::int32_t j = 0; j < (n + 255) / 256 * 256; ++j) {
            const std::uint32_t address = static_cast<std::uint32_t>(range.plcAddress + j);
            flash[address & ~0xFFu].fill(0xFF);
        }
        for (std::int32_t j = 0; j < n; ++j) {
            const std::uint32_t address = static_cast<std::uint32_t>(range.plcAddress + (j ^ 1));
            flash[address & ~0xFFu][address & 0xFF] =
                static_cast<std::uint8_t>(image[static_cast<std::size_t>(range.plcAddress + j)]);
        }
        const auto put = [&flash](std::uint32_t address, std::uint8_t value) {
            flash[address & ~0xFFu][address & 0xFF] = value;
        };
        const std::uint32_t idPage = static_cast<std::uint32_t>(IdArea(scenario.series)) & ~0xFFu;
        if (range.plcAddress <= IdArea(scenario.series) &&
            IdArea(scenario.series) < range.plcAddress + n) {
            if (scenario.downMode == 1) {
                for (std::uint32_t i = 0; i < 8; ++i) {
                    put(idPage + 4 + i, kPlcId[i]);
                }
                put(idPage + 32, kPlcHigh);
                put(idPage + 33, kPlcLow);
            } else {
                put(idPage + 32, kFactoryHi);
                put(idPage + 33, kFactoryLo);
            }
        }
        if (range.plcAddress <= 0xFF00 && range.plcAddress + n >= 0xFFE8) {
            const auto patch = kq::DefaultBootConfig().vectorPatch;
            for (std::uint32_t i = 0; i < patch.size(); ++i) {
                put(0xFFDC + i, patch[i]);
            }
        }
        return flash;
    }

    // Compares the PLC's whole flash with the expected one; a page missing on either side reads
    // as erased.
    void ExpectFlash(const std::map<std::uint32_t, SimKq12Plc::Page>& expected) const {
        std::vector<std::uint32_t> pages;
        for (const auto& [address, page] : expected) {
            pages.push_back(address);
        }
        for (const auto& [address, page] : plc->flash()) {
            pages.push_back(address);
        }
        int differences = 0;
        for (const std::uint32_t page : pages) {
            for (std::uint32_t i = 0; i < 256 && differences < 10; ++i) {
                const auto found = expected.find(page);
                const std::uint8_t want = found == expected.end() ? 0xFF : found->second[i];
                const std::uint8_t have = plc->FlashByte(page + i);
                if (have != want) {
                    ++differences;
                    ADD_FAILURE() << "flash at " << kq::HexText(page + i) << " holds "
                                  << kq::HexText(have) << ", expected " << kq::HexText(want);
                }
            }
        }
    }

    // The ticks that added entries to the log.
    std::vector<Tick> TicksThatLogged() const {
        std::vector<Tick> logged;
        for (const Tick& tick : ticks) {
            if (tick.entriesAfter > tick.entriesBefore) {
                logged.push_back(tick);
            }
        }
        return logged;
    }

    // A port whose count and read can be made to disagree, over the same line.
    kqtest::FailingReadPort failingPort{line};
    kq::Platform failingPlatform{time.timers, time.pause, messages, files, failingPort, time.clock};

    Scenario scenario;
    Range range{};
    std::string image;
    std::filesystem::path imagePath;
    std::unique_ptr<SimKq12Plc> plc;
    std::map<std::uint32_t, SimKq12Plc::Page> flashBefore;
    std::vector<Tick> ticks;
    std::size_t firstEntry = 0;
};

class Kq12Download : public ::testing::Test, public Kq12Rig {};

// The end of every download: the port closed, the tick stopped, the menus back.
void ExpectEnded(Kq12Rig& t) {
    EXPECT_FALSE(t.line.IsOpen());
    EXPECT_FALSE(t.line.rtsEnable());
    EXPECT_FALSE(t.state().systemFile.IsOpen());
    for (const auto timer : {TickTimer::Link, TickTimer::Com, TickTimer::Kq35}) {
        EXPECT_FALSE(t.time.timers.Enabled(timer));
    }
    EXPECT_TRUE(t.MenuEnabled(MenuId::FileOpen));
    EXPECT_TRUE(t.MenuEnabled(MenuId::DownSet));
    EXPECT_TRUE(t.MenuEnabled(MenuId::DownLoad));
}

// ---- Stored transcripts ----------------------------------------------------------------------

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string LogTranscript(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += Escaped(entry) + "\n";
    }
    return text;
}

std::string TimeText(Micros at) {
    char text[32];
    std::snprintf(text, sizeof text, "%6lld.%03lld", static_cast<long long>(at / 1000),
                  static_cast<long long>(at % 1000));
    return text;
}

// Everything on the line in time order: the tool's writes (>>), the PLC's answers (<<) and the
// tool's changes of its line settings.
std::string LineTranscript(const kqsim::SimSerialLine& line) {
    std::string text;
    const auto& changes = line.toolSettingsChanges();
    std::size_t nextChange = 0;
    const auto settingsUpTo = [&](Micros at) {
        while (nextChange < changes.size() && changes[nextChange].at <= at) {
            text +=
                TimeText(changes[nextChange].at) + " settings " + changes[nextChange].text + "\n";
            ++nextChange;
        }
    };
    for (const auto& record : line.transcript()) {
        settingsUpTo(record.at);
        text += TimeText(record.at) + (record.fromTool ? " >>" : " <<");
        for (const std::uint8_t byte : record.bytes) {
            static const char* kDigits = "0123456789ABCDEF";
            text += ' ';
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xF];
        }
        text += "\n";
    }
    settingsUpTo(std::numeric_limits<Micros>::max());
    return text;
}

// Compares a transcript with its stored file, or stores it when asked to.
void ExpectTranscript(const std::string& name, const std::string& actual) {
    const auto path = std::filesystem::path(KQ_TEST_DATA_DIR) / "transcripts" / name;
    const char* update = std::getenv("KQ_UPDATE_TRANSCRIPTS");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        std::cout << "stored transcript " << path << "\n";
        return;
    }
    const std::string stored = kqtest::ReadFileBytes(path);
    ASSERT_FALSE(stored.empty()) << "no stored transcript " << path;
    if (stored == actual) {
        return;
    }
    std::istringstream want(stored);
    std::istringstream have(actual);
    std::string wantLine;
    std::string haveLine;
    for (int number = 1;; ++number) {
        const bool moreWanted = static_cast<bool>(std::getline(want, wantLine));
        const bool moreHad = static_cast<bool>(std::getline(have, haveLine));
        if (!moreWanted && !moreHad) {
            break;
        }
        if (!moreWanted || !moreHad || wantLine != haveLine) {
            ADD_FAILURE() << name << " differs from line " << number
                          << ":\n  stored: " << (moreWanted ? wantLine : "(end)")
                          << "\n  now:    " << (moreHad ? haveLine : "(end)");
            return;
        }
    }
}

// ---- Clean downloads -----------------------------------------------------------------------

struct CleanCase {
    const char* name;
    int series;
    std::int32_t downMode;
    bool lineTranscript;
};
void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << c.name;
}

class CleanDownloads : public Kq12Download, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(CleanDownloads, LeaveTheImageInTheFlashAsThePlcMustHoldItAndLogAsStored) {
    const CleanCase& c = GetParam();
    Prepare({.series = c.series,
             .downMode = c.downMode,
             .extraSettings = c.downMode == 1 ? "" : kFactorySettings});
    ASSERT_TRUE(RunDownload());
    ExpectEnded(*this);

    ExpectFlash(ExpectedFlash());
    // Every page programmed once, in address order, after the one erase.
    ASSERT_EQ(plc->eraseStarts().size(), 1u);
    ASSERT_EQ(static_cast<std::int32_t>(plc->programmed().size()), (BytesToSend() + 255) / 256);
    for (std::size_t i = 0; i < plc->programmed().size(); ++i) {
        EXPECT_EQ(plc->programmed()[i].page,
                  static_cast<std::uint32_t>(range.plcAddress) + 256 * i);
    }
    EXPECT_EQ(plc->refusedCommands(), 0);

    // Both ends changed their rate at the right moment, and nothing else went wrong on the line.
    EXPECT_EQ(line.framingErrorsAtFarEnd(), 0);
    EXPECT_EQ(line.framingErrorsAtTool(), 0);
    ASSERT_EQ(line.toolSettingsChanges().size(), 2u);
    EXPECT_EQ(line.toolSettingsChanges()[0].text, "9600,N,8,1");
    EXPECT_EQ(line.toolSettingsChanges()[1].text, FastSettings(c.series));
    EXPECT_EQ(kq::LineSettingsText(line.farSettings()), FastSettings(c.series));

    // The finish shows the address after the last byte written.
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(state().nextPlcAddress, range.fileEnd + 1);
    EXPECT_EQ(state().bytesSent, BytesToSend());
    EXPECT_EQ(params().downMode, c.downMode == 0 ? 0 : 1);
    EXPECT_EQ(view.menus[static_cast<int>(MenuId::DownLoad)].caption,
              c.downMode == 0 ? "factoryDownLoad" : "satrtDown");

    const std::string name =
        std::string("kq") + std::to_string(c.series) + (c.downMode == 1 ? "_normal" : "_factory");
    ExpectTranscript(name + ".log", LogTranscript(Entries()));
    if (c.lineTranscript) {
        ExpectTranscript(name + ".line", LineTranscript(line));
    }
}

INSTANTIATE_TEST_SUITE_P(EachSeriesAndMode, CleanDownloads,
                         ::testing::Values(CleanCase{"Series1Normal", 1, 1, true},
                                           CleanCase{"Series2Normal", 2, 1, true},
                                           CleanCase{"Series1Factory", 1, 0, false},
                                           CleanCase{"Series2Factory", 2, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kq12Downloads, TheIdCheckFrameCarriesTheIdCodeOfTheMode) {
    for (const std::int32_t mode : {1, 0}) {
        for (const int series : {1, 2}) {
            SCOPED_TRACE("series " + std::to_string(series) + " mode " + std::to_string(mode));
            Kq12Rig t;
            t.Prepare({.series = series,
                       .downMode = mode,
                       .extraSettings = mode == 1 ? "" : kFactorySettings});
            ASSERT_TRUE(t.RunDownload());
            const auto code = mode == 1 ? kq::DefaultBootConfig().defaultIdCode : kFactoryId;
            Bytes frame = {0xF5, 0xDF, 0xFF, static_cast<std::uint8_t>(series == 1 ? 0x00 : 0x0F),
                           0x07};
            frame.insert(frame.end(), code.begin(), code.end());
            ASSERT_EQ(t.plc->CommandCount(0xF5), 1);
            const auto& commands = t.plc->commands();
            const auto idCheck = std::find_if(commands.begin(), commands.end(),
                                              [](const auto& c) { return c.bytes[0] == 0xF5; });
            EXPECT_EQ(idCheck->bytes, frame);
            // The pages read: the information page, then the ID page or, in a factory download,
            // the information page again.
            std::vector<Bytes> reads;
            for (const auto& command : commands) {
                if (command.bytes[0] == 0xFF) {
                    reads.push_back(command.bytes);
                }
            }
            const Bytes info = series == 1 ? Bytes{0xFF, 0x00, 0x01} : Bytes{0xFF, 0xC0, 0x0E};
            const Bytes id = series == 1 ? Bytes{0xFF, 0x00, 0x01} : Bytes{0xFF, 0xE0, 0x0F};
            EXPECT_EQ(reads, (std::vector<Bytes>{info, mode == 1 ? id : info}));
            if (mode == 1) {
                EXPECT_EQ(t.state().plcIdBytes, kPlcId);
            }
        }
    }
}

// The PLC's ID and hardware version go back where they were read from, so a second download
// to the same PLC finds them again.
TEST(Kq12Downloads, ASecondDownloadFindsTheIdAndVersionTheFirstWroteBack) {
    for (const int series : {1, 2}) {
        SCOPED_TRACE("series " + std::to_string(series));
        Kq12Rig t;
        t.Prepare({.series = series});
        ASSERT_TRUE(t.RunDownload());
        const auto flashAfterFirst = t.plc->flash();
        t.plc->PowerCycle();
        t.state().plcIdBytes = {};
        ASSERT_TRUE(t.RunDownload());
        EXPECT_EQ(t.ClosingEntry(),
                  "End Address:0x" + kq::HexText(t.range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
        EXPECT_EQ(t.state().plcIdBytes, kPlcId);
        EXPECT_EQ(t.state().plcHwVerHigh, kPlcHigh);
        EXPECT_EQ(t.state().plcHwVerLow, kPlcLow);
        EXPECT_TRUE(t.plc->flash() == flashAfterFirst);
    }
}

// ---- Pauses and ticks ----------------------------------------------------------------------

TEST_F(Kq12Download, ThePausesBlockTheTicksWhileThePlcWorksOn) {
    Prepare({.series = 1});
    ASSERT_TRUE(RunDownload());
    ASSERT_EQ(time.pause.pauses.size(), 2u);
    const auto idPause = time.pause.pauses[0];
    const auto erasePause = time.pause.pauses[1];
    EXPECT_EQ(idPause.milliseconds, 200);
    EXPECT_EQ(erasePause.milliseconds, 3000);

    // No tick ran inside either pause.
    for (const Tick& tick : ticks) {
        for (const auto& pause : time.pause.pauses) {
            EXPECT_FALSE(tick.at > pause.at && tick.at < pause.at + Ms(pause.milliseconds))
                << "tick at " << tick.at;
        }
    }
    // The ID check was answered before the 200 ms pause; the information page was asked for
    // at its end.
    const auto& records = line.transcript();
    const auto idAnswer = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return !r.fromTool && r.bytes.size() == 2;
    });
    ASSERT_NE(idAnswer, records.end());
    EXPECT_LT(idAnswer->at, idPause.at);
    const auto pageRead = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return r.fromTool && r.bytes == Bytes{0xFF, 0x00, 0x01};
    });
    ASSERT_NE(pageRead, records.end());
    EXPECT_EQ(pageRead->at, idPause.at + Ms(200));

    // The erase command was on the line before the pause and reached the PLC during it; the
    // status read followed at its end.
    ASSERT_EQ(plc->eraseStarts().size(), 1u);
    EXPECT_GT(plc->eraseStarts()[0], erasePause.at);
    EXPECT_LT(plc->eraseStarts()[0], erasePause.at + Ms(3000));
    const auto statusAfterErase = std::find_if(records.begin(), records.end(), [&](const auto& r) {
        return r.fromTool && r.at > erasePause.at && r.bytes == Bytes{0x70};
    });
    ASSERT_NE(statusAfterErase, records.end());
    EXPECT_EQ(statusAfterErase->at, erasePause.at + Ms(3000));
}

// ---- Timeouts --------------------------------------------------------------------------------

struct TimeoutCase {
    const char* name;
    int series;
    std::int32_t downMode;
    std::uint8_t silentCommand;
    int occurrence;
    std::string stepText;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class Timeouts : public Kq12Download, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeouts, LogThreeRewaitsOnTicks41To43AndStopOn44) {
    const TimeoutCase& c = GetParam();
    Prepare({.series = c.series,
             .downMode = c.downMode,
             .extraSettings = c.downMode == 1 ? "" : kFactorySettings});
    plc->faults.silentFrom = SimKq12Plc::Faults::Silence{c.silentCommand, c.occurrence};
    ASSERT_TRUE(RunDownload());
    ExpectEnded(*this);

    const std::string rewait = "ReWaite" + c.stepText + " \r\n";
    const std::vector<std::string> entries = WithoutAddedEndLine(Entries());
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(entries.end() - 4, entries.end()),
              (std::vector<std::string>{rewait, rewait, rewait,
                                        "Waite" + c.stepText + "TimeoutStop\r\n\r\n"}));

    const std::vector<Tick> logged = TicksThatLogged();
    ASSERT_GE(logged.size(), 4u);
    const std::vector<Tick> last(logged.end() - 4, logged.end());
    // A stop once the erase-all frame has gone out adds the line that the PLC is left erased.
    const std::vector<Bytes> sent = Sent();
    const bool eraseSent = std::find(sent.begin(), sent.end(), Bytes{0xA7, 0xD0}) != sent.end();
    EXPECT_EQ(LastEntry(), eraseSent ? kErasedEntry : entries.back());
    EXPECT_EQ(progress().outcome, kq::DownloadOutcome::PlcSilent);
    EXPECT_EQ(progress().eraseSent, eraseSent);
    EXPECT_EQ(progress().timeouts, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(last[static_cast<std::size_t>(i)].tickCount, 41 + i);
        EXPECT_EQ(last[static_cast<std::size_t>(i)].entriesAfter -
                      last[static_cast<std::size_t>(i)].entriesBefore,
                  i == 3 && eraseSent ? 2u : 1u);
    }
    EXPECT_EQ(last[1].at - last[0].at, Ms(100));
    EXPECT_EQ(last[3].at - last[0].at, Ms(300));
    // Tick 41 comes about 4.1 s after the last frame went out (4.0 s when the frame went out at
    // the end of a pause, whose late tick counts as the first).
    const Micros sentAt =
        std::find_if(line.transcript().rbegin(), line.transcript().rend(), [](const auto& r) {
            return r.fromTool;
        })->at;
    EXPECT_GE(last[0].at - sentAt, Ms(4000));
    EXPECT_LE(last[0].at - sentAt, Ms(4100));
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, Timeouts,
    ::testing::Values(TimeoutCase{"BaudRateEchoSeries1", 1, 1, 0xB3, 1, "AdjustBT"},
                      TimeoutCase{"BaudRateEchoSeries2", 2, 1, 0xB2, 1, "AdjustBT"},
                      TimeoutCase{"IdCheck", 1, 1, 0xF5, 1, "MatchID"},
                      TimeoutCase{"InformationPage", 1, 1, 0xFF, 1, "ReadPLCInfor"},
                      TimeoutCase{"InformationPageFactory", 2, 0, 0xFF, 1, "ReadPLCInfor"},
                      TimeoutCase{"IdPage", 2, 1, 0xFF, 2, "ReadPLCID"},
                      TimeoutCase{"InformationPageAgainFactory", 1, 0, 0xFF, 2, "ReadPLCID"},
                      TimeoutCase{"Erase", 1, 1, 0xA7, 1, "ClearsysProgramme"},
                      // Waiting for the erase's last status read, no page has been built yet:
                      // the text shows the address kept from before (0 in a fresh program).
                      TimeoutCase{"BeforeTheFirstPage", 1, 1, 0x70, 3, "Writing Address :0x0"},
                      TimeoutCase{"FirstPage", 2, 1, 0x41, 1, "Writing Address :0xFE000"},
                      TimeoutCase{"SecondPage", 1, 1, 0x41, 2, "Writing Address :0xFF00"},
                      TimeoutCase{"LastPage", 1, 1, 0x41, 4, "Writing Address :0x10100"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Busy status ---------------------------------------------------------------------------

struct BusyCase {
    const char* name;
    int series;
    int busyReadsAfterErase;
    int busyReadsAfterProgram;
    Micros eraseTime;
    Micros programTime;
};
void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.name;
}

class BusyStatus : public Kq12Download, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyStatus, RepeatsTheStatusReadEachRepeatRestartingTheTimeout) {
    const BusyCase& c = GetParam();
    Prepare({.series = c.series});
    plc->faults.busyReadsAfterErase = c.busyReadsAfterErase;
    plc->faults.busyReadsAfterProgram = c.busyReadsAfterProgram;
    plc->timing.eraseTime = c.eraseTime;
    plc->timing.programTime = c.programTime;
    ASSERT_TRUE(RunDownload());
    ExpectEnded(*this);
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(EntriesStartingWith("ReWaite"), 0);
    ExpectFlash(ExpectedFlash());

    // The status reads the tool sent: after the ID check, after the erase, on the erase's ready
    // and after each page, plus one for each busy answer.
    int busyAnswers = 0;
    for (const auto& record : line.transcript()) {
        if (!record.fromTool && record.bytes.size() == 2 && (record.bytes[0] & 0x80) == 0) {
            ++busyAnswers;
        }
    }
    const int pages = (BytesToSend() + 255) / 256;
    EXPECT_EQ(plc->CommandCount(0x70), 3 + pages + busyAnswers);
    EXPECT_GE(busyAnswers, c.busyReadsAfterErase + pages * c.busyReadsAfterProgram);
    // Longer than a timeout in all, yet each wait was shorter.
    int longestWait = 0;
    for (const Tick& tick : ticks) {
        longestWait = std::max<int>(longestWait, tick.tickCount);
    }
    EXPECT_LE(longestWait, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusyStatus,
    ::testing::Values(BusyCase{"SixtyBusyReadsAfterTheErase", 1, 60, 0, Ms(1500), 100},
                      BusyCase{"EraseLongerThanThePause", 2, 0, 0, Ms(9000), 100},
                      BusyCase{"FortyFiveBusyReadsAfterEachPage", 1, 0, 45, Ms(1500), 100},
                      BusyCase{"SlowPages", 2, 0, 0, Ms(1500), Ms(150)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Status answers that come twice, in pieces or late ---------------------------------------

// The tool acts on the status the PLC gives after each command. Were it to take a repeated or
// half-arrived status for the answer to its latest status read, it could see "ready" while the
// PLC is still programming the page before: the next page would go to a PLC that ignores it,
// and the finish be logged with that page missing. The flash is slow here (150 ms a page), as
// real flash can be, so that a stale "ready" does harm.
struct StatusFaultCase {
    std::string name;
    int series;
    int readyAnswer;  // the ready status that goes wrong, numbered from 1 (see below)
    kqsim::StatusAnswerFault fault;
    bool finishes;  // or stops before anything is erased
};
void PrintTo(const StatusFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusAnswerFaults : public Kq12Download,
                           public ::testing::WithParamInterface<StatusFaultCase> {};

TEST_P(StatusAnswerFaults, NeverLetAStatusOfAnEarlierReadPassForTheLatest) {
    const StatusFaultCase& c = GetParam();
    Prepare({.series = c.series});
    plc->timing.programTime = Ms(150);
    plc->faults.readyStatusFaults = {{c.readyAnswer, c.fault}};
    ASSERT_TRUE(RunDownload());
    ExpectEnded(*this);

    const std::string finish =
        "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n";
    if (!c.finishes) {
        EXPECT_NE(ClosingEntry(), finish);
        EXPECT_TRUE(plc->eraseStarts().empty());
        EXPECT_TRUE(plc->flash() == flashBefore);
        return;
    }
    // When the finish is logged, every page is in the flash and no command went to a PLC that
    // was busy.
    ASSERT_EQ(ClosingEntry(), finish);
    ExpectFlash(ExpectedFlash());
    EXPECT_EQ(plc->refusedCommands(), 0);
    EXPECT_EQ(EntriesStartingWith("ReWaite"), 0);
    // A status is judged only whole: nothing went out between the two pieces of a split one.
    for (const auto& split : plc->splitAnswers()) {
        for (const auto& record : line.transcript()) {
            EXPECT_FALSE(record.fromTool && record.at > split.headAt && record.at < split.tailAt)
                << "the tool wrote at " << record.at << " between " << split.headAt << " and "
                << split.tailAt;
        }
    }
}

// The ready answers, numbered: 1 after the ID check, 2 when the erase is done, 3 the first read
// in the writing (it starts page 1), 3 + k after page k; the last one finishes the download.
// Series 1 writes 4 pages here, series 2 33.
std::vector<StatusFaultCase> StatusFaultCases() {
    struct Step {
        const char* name;
        int readyAnswer[2];  // series 1, series 2
    };
    const Step steps[] = {
        {"IdCheck", {1, 1}},        {"EraseDone", {2, 2}},       {"FirstPage", {3, 3}},
        {"AfterFirstPage", {4, 4}}, {"BeforeLastPage", {6, 35}}, {"AfterLastPage", {7, 36}},
    };
    const std::pair<const char*, kqsim::StatusAnswerFault> faults[] = {
        {"Twice", kqsim::StatusAnswerFault::Twice},
        {"Split", kqsim::StatusAnswerFault::Split},
        {"Late", kqsim::StatusAnswerFault::Late},
    };
    std::vector<StatusFaultCase> cases;
    for (const int series : {1, 2}) {
        for (const Step& step : steps) {
            for (const auto& [faultName, fault] : faults) {
                // The ID check's status repeated lands in front of the information page: a page
                // of 258 bytes stops the download before the erase.
                const bool stops =
                    std::string(step.name) == "IdCheck" && fault == kqsim::StatusAnswerFault::Twice;
                cases.push_back({"Series" + std::to_string(series) + step.name + faultName, series,
                                 step.readyAnswer[series - 1], fault, !stops});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachStep, StatusAnswerFaults, ::testing::ValuesIn(StatusFaultCases()),
                         [](const auto& info) { return info.param.name; });

// A status whose second byte never comes is not judged at all: the wait runs into its timeout.
TEST_F(Kq12Download, AStatusThatStaysHalfIsNeverJudged) {
    Prepare({.series = 1});
    plc->faults.statusReplyLengths = {2, 1};  // the erase's status: ready, its second byte lost
    ASSERT_TRUE(RunDownload());
    ExpectEnded(*this);
    EXPECT_EQ(EntriesStartingWith("ReWaiteClearsysProgramme"), 3);
    EXPECT_EQ(ClosingEntry(), "WaiteClearsysProgrammeTimeoutStop\r\n\r\n");
    EXPECT_TRUE(plc->programmed().empty());
}

// A line that keeps bringing bytes while the erase's status is awaited (noise without end) gives
// no whole status: each tick reads the status again, and the wait runs into its timeout as it does
// for a silent PLC, instead of starting afresh with every read.
TEST_F(Kq12Download, ALineThatNeverGoesQuietTimesOutWhileTheStatusIsReadAgain) {
    Prepare({.series = 1});
    frm().memDownLoad_Click();
    ASSERT_TRUE(time.RunUntil([this] { return !plc->eraseStarts().empty(); }, Ms(20'000)));
    kqtest::StartNoise(time.clock, line, Ms(30), 0x00);
    ASSERT_TRUE(time.RunUntil([this] { return !line.IsOpen(); }, Ms(60'000)));
    ExpectEnded(*this);
    EXPECT_EQ(EntriesStartingWith("ReWaiteClearsysProgramme"), 3);
    EXPECT_EQ(ClosingEntry(), "WaiteClearsysProgrammeTimeoutStop\r\n\r\n");
    EXPECT_EQ(LastEntry(), kErasedEntry);
    EXPECT_TRUE(plc->programmed().empty());
    EXPECT_GT(plc->CommandCount(0x70), 40);  // read again on every tick
}

// Noise just before a tick, ahead of a status answered late, makes the tool read the status
// again: the late answer to the first read then comes as the answer to the second, whose own
// answer is still owed. The next page waits for it; had it gone at once, the owed answer would
// have come after the next page's program frame, as if it were the status of that page.
TEST_F(Kq12Download, APageWaitsForTheStatusOwedToAReadSentAgain) {
    Prepare({.series = 1});
    plc->faults.readyStatusFaults = {{4, kqsim::StatusAnswerFault::Late}};  // after page 1
    frm().memDownLoad_Click();
    const auto programFrames = [this] {
        std::vector<Micros> at;
        for (const auto& record : line.transcript()) {
            if (record.fromTool && record.bytes.size() == 259) {
                at.push_back(record.at);
            }
        }
        return at;
    };
    ASSERT_TRUE(time.RunUntil([&] { return programFrames().size() == 1; }, Ms(20'000)));
    const Micros firstPageAt = time.Now();
    time.clock.After(Ms(99), [this] { line.SendToTool({0x01, 0x02, 0x03}); });
    ASSERT_TRUE(time.RunUntil([this] { return !line.IsOpen(); }, Ms(60'000)));
    ExpectEnded(*this);
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    ExpectFlash(ExpectedFlash());

    // The late answer, and the second page's program frame after it.
    Micros lateAnswerAt = 0;
    for (const auto& record : line.transcript()) {
        if (!record.fromTool && record.at > firstPageAt + Ms(250) && lateAnswerAt == 0) {
            lateAnswerAt = record.at;
        }
    }
    ASSERT_GT(lateAnswerAt, 0);
    const auto frames = programFrames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_GT(frames[1], lateAnswerAt);
}

// ---- Stops -----------------------------------------------------------------------------------

struct StopCase {
    const char* name;
    int series;
    std::int32_t downMode;
    std::function<void(SimKq12Plc&)> fault;
    std::string stopEntry;  // the last log entry
    bool erased;            // whether the PLC had been erased when the download stopped
    std::uint8_t plcLow = kPlcLow;
    std::uint8_t plcHigh = kPlcHigh;
};
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class Stops : public Kq12Download, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, EndTheDownloadWithTheirLine) {
    const StopCase& c = GetParam();
    Prepare({.series = c.series,
             .downMode = c.downMode,
             .extraSettings = c.downMode == 1 ? "" : kFactorySettings});
    plc->SetHardwareVersion(c.plcHigh, c.plcLow);
    c.fault(*plc);
    flashBefore = plc->flash();
    ASSERT_TRUE(RunDownload());
    ExpectEnded(*this);
    EXPECT_EQ(ClosingEntry(), c.stopEntry);
    // After the erase the operator is told the PLC must be downloaded again.
    EXPECT_EQ(LastEntry(), c.erased ? kErasedEntry : c.stopEntry);
    // The progress record says the same.
    EXPECT_EQ(progress().outcome, kqtest::OutcomeOfClosingLine(c.stopEntry));
    EXPECT_EQ(progress().eraseSent, c.erased);
    EXPECT_EQ(EntriesStartingWith("ReWaite"), 0);
    EXPECT_EQ(plc->eraseStarts().size(), c.erased ? 1u : 0u);
    if (!c.erased) {
        EXPECT_TRUE(plc->flash() == flashBefore);
    }
    // Nothing went out after the stop.
    const std::size_t sent = line.transcript().size();
    time.RunForMs(10000);
    EXPECT_EQ(line.transcript().size(), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Stops,
    ::testing::Values(
        StopCase{"Series1EchoedWithTheSeries2Command", 1, 1,
                 [](SimKq12Plc& p) { p.faults.wrongEcho = 0xB2; }, "RespondError\r\n\r\n", false},
        StopCase{"Series2EchoedWithTheSeries1Command", 2, 1,
                 [](SimKq12Plc& p) { p.faults.wrongEcho = 0xB3; }, "RespondError\r\n\r\n", false},
        StopCase{"IdCodeOfAnotherPlc", 1, 1, [](SimKq12Plc& p) { p.idCode[6] ^= 0x01; },
                 "IDWrong\r\n\r\n", false},
        StopCase{"FactoryIdOfAnotherPlc", 2, 0, [](SimKq12Plc& p) { p.idCode[0] ^= 0x80; },
                 "IDWrong\r\n\r\n", false},
        // The missing second status byte reads as 0.
        StopCase{"IdCheckAnsweredWithOneByte", 1, 1,
                 [](SimKq12Plc& p) { p.faults.statusReplyLengths = {1}; }, "IDWrong\r\n\r\n",
                 false},
        StopCase{"InformationPageOf255Bytes", 1, 1,
                 [](SimKq12Plc& p) { p.faults.pageReplyLengths = {255}; },
                 "ReadPLCInforFail\r\n\r\n", false},
        StopCase{"InformationPageOf257Bytes", 2, 1,
                 [](SimKq12Plc& p) { p.faults.pageReplyLengths = {257}; },
                 "ReadPLCInforFail\r\n\r\n", false},
        StopCase{"VersionRangesApart", 1, 1, [](SimKq12Plc&) {},
                 "HWVer3 ～ V4AndFileVersion5 ～ V9NotMatch\r\n\r\n", false, 3, 4},
        StopCase{"VersionRangeAboveTheImages", 2, 1, [](SimKq12Plc&) {},
                 "HWVer10 ～ V12AndFileVersion5 ～ V9NotMatch\r\n\r\n", false, 10, 12},
        // The tick polls: a page still arriving when the tick reads is a short page.
        StopCase{"InformationPageSplitOverTwoTicks", 2, 1,
                 [](SimKq12Plc& p) { p.timing.answerDelay = Ms(60); }, "ReadPLCInforFail\r\n\r\n",
                 false},
        StopCase{"IdPageOf255Bytes", 1, 1,
                 [](SimKq12Plc& p) {
                     p.faults.pageReplyLengths = {256, 255};
                 },
                 "ReadPLCIDFail\r\n\r\n", false},
        StopCase{"IdPageOf257Bytes", 2, 1,
                 [](SimKq12Plc& p) {
                     p.faults.pageReplyLengths = {256, 257};
                 },
                 "ReadPLCIDFail\r\n\r\n", false},
        // The status after a failed erase is A0h: ready and erase failed.
        StopCase{"EraseFailed", 1, 1, [](SimKq12Plc& p) { p.faults.eraseFailsAtPage = 0xFF00; },
                 "ClearFlashFail\r\n\r\n", true},
        StopCase{"EraseFailedAfterABusyWhile", 2, 1,
                 [](SimKq12Plc& p) {
                     p.faults.eraseFailsAtPage = 0xFE000;
                     p.timing.eraseTime = Ms(4000);
                 },
                 "ClearFlashFail\r\n\r\n", true},
        StopCase{"WriteFailedOnTheVectorPage", 1, 1,
                 [](SimKq12Plc& p) { p.faults.writeFailsAtPage = 0xFF00; },
                 "WriteAddressFF00 ～ FFFFError\r\n", true},
        StopCase{"WriteFailedOnTheLastPage", 1, 0,
                 [](SimKq12Plc& p) { p.faults.writeFailsAtPage = 0x10100; },
                 "WriteAddress10100 ～ 101FFError\r\n", true},
        StopCase{"WriteFailedOnTheSecondPage", 2, 1,
                 [](SimKq12Plc& p) { p.faults.writeFailsAtPage = 0xFE100; },
                 "WriteAddressFE100 ～ FE1FFError\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The PLC has echoed the baud-rate command and listens at the fast rate; a port that cannot
// follow must not send it the ID frame at 9600 baud.
TEST(Kq12Downloads, APortThatRefusesTheFastLineSettingsStopsBeforeTheIdFrame) {
    for (const int series : {1, 2}) {
        SCOPED_TRACE("series " + std::to_string(series));
        Kq12Rig t;
        t.Prepare({.series = series});
        t.line.refusedSettings.insert(FastSettings(series));
        ASSERT_TRUE(t.RunDownload());
        ExpectEnded(t);
        EXPECT_EQ(t.ClosingEntry(),
                  "PortSettingsRefused" + std::string(FastSettings(series)) + "\r\n\r\n");
        EXPECT_EQ(t.Sent().back(), Bytes{static_cast<std::uint8_t>(series == 1 ? 0xB3 : 0xB2)});
        EXPECT_EQ(t.plc->CommandCount(0xF5), 0);
        EXPECT_TRUE(t.plc->eraseStarts().empty());
        EXPECT_TRUE(t.plc->flash() == t.flashBefore);
        EXPECT_EQ(kq::LineSettingsText(t.line.toolSettings()), "9600,N,8,1");
    }
}

// A hand-edited DownMode other than 0 or 1 runs the download the caption names, the normal one:
// the default ID code is presented, the PLC's version is checked and its own ID written back.
TEST_F(Kq12Download, ADownModeOtherThanZeroOrOneRunsTheNormalDownload) {
    Prepare({.series = 2, .downMode = 2, .extraSettings = kFactorySettings});
    plc->idCode = kq::DefaultBootConfig().defaultIdCode;
    scenario.downMode = 1;  // what the flash must show
    EXPECT_EQ(view.menus[static_cast<int>(MenuId::DownLoad)].caption, "satrtDown");
    EXPECT_EQ(
        std::count(view.entries.begin(), view.entries.end(), "SettingInvalid[Down] DownMode\r\n"),
        1);
    ASSERT_TRUE(RunDownload());
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(state().plcIdBytes, kPlcId);
    ExpectFlash(ExpectedFlash());
}

// ---- The hardware-version check --------------------------------------------------------------

struct VersionCase {
    const char* name;
    std::int32_t downMode;
    std::uint8_t plcLow, plcHigh, imageLow, imageHigh;
    bool passes;
};
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionCheck : public Kq12Download, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, PassesWhenTheRangesOverlapOrInAFactoryDownload) {
    const VersionCase& c = GetParam();
    Prepare({.series = 1,
             .downMode = c.downMode,
             .imageLow = c.imageLow,
             .imageHigh = c.imageHigh,
             .extraSettings = c.downMode == 1 ? "" : kFactorySettings});
    plc->SetHardwareVersion(c.plcHigh, c.plcLow);
    ASSERT_TRUE(RunDownload());
    const std::string passLine = "HWVer" + kq::DecText(c.plcHigh) + "\r\n";
    if (c.passes) {
        EXPECT_EQ(std::count(view.entries.begin(), view.entries.end(), passLine), 1);
        EXPECT_EQ(ClosingEntry(),
                  "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    } else {
        EXPECT_EQ(ClosingEntry(), "HWVer" + kq::DecText(c.plcLow) + " ～ V" +
                                      kq::DecText(c.plcHigh) + "AndFileVersion" +
                                      kq::DecText(c.imageLow) + " ～ V" + kq::DecText(c.imageHigh) +
                                      "NotMatch\r\n\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, VersionCheck,
    ::testing::Values(VersionCase{"PlcTopMeetsImageBottom", 1, 3, 5, 5, 9, true},
                      VersionCase{"PlcBelowImage", 1, 3, 4, 5, 9, false},
                      VersionCase{"PlcBottomMeetsImageTop", 1, 9, 12, 5, 9, true},
                      VersionCase{"PlcAboveImage", 1, 10, 12, 5, 9, false},
                      VersionCase{"PlcInsideImage", 1, 6, 7, 5, 9, true},
                      // Bytes compare unsigned: 200 is above 140.
                      VersionCase{"HighVersionsCompareUnsigned", 1, 130, 200, 5, 140, true},
                      VersionCase{"HighVersionsApart", 1, 141, 200, 5, 140, false},
                      VersionCase{"FactoryTakesAnyPlc", 0, 3, 4, 5, 9, true},
                      VersionCase{"FactoryTakesAPlcFarAbove", 0, 200, 250, 5, 9, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The link phase ----------------------------------------------------------------------------

struct LinkCase {
    const char* name;
    int strayAnswers;                // link answers with a stray byte in front
    std::int16_t tickCountLeftOver;  // left over from an earlier download; the start clears it
    std::int16_t tickCountInLinkPhase = 0;  // set once the download has started
    // COMTime ticks in step 1 before each restart. A restart leaves the tick count as it is,
    // so after the first one every link phase gets a single tick.
    std::vector<int> ticksBeforeRestarts = {};
};
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkPhase : public Kq12Download, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkPhase, RestartsUntilASingleB0Answers) {
    const LinkCase& c = GetParam();
    Prepare({.series = 1});
    plc->faults.strayBytesBeforeLinkAnswer = c.strayAnswers;
    state().tickCount = c.tickCountLeftOver;
    firstEntry = view.entries.size();
    frm().memDownLoad_Click();
    if (c.tickCountInLinkPhase != 0) {
        state().tickCount = c.tickCountInLinkPhase;
    }
    ASSERT_TRUE(time.RunUntil([this] { return !line.IsOpen(); }, Ms(20 * 60 * 1000)));
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    EXPECT_EQ(EntriesStartingWith("ConnectPLCSucess"), 1);
    EXPECT_EQ(EntriesStartingWith("ReWaite"), 0);

    // Each link phase: sixteen 00h bytes, then B0h.
    std::vector<Micros> b0At;
    std::size_t bytesInPhase = 0;
    for (const auto& record : line.transcript()) {
        if (!record.fromTool || record.bytes.size() != 1 ||
            (record.bytes[0] != 0x00 && record.bytes[0] != 0xB0)) {
            continue;
        }
        ++bytesInPhase;
        if (record.bytes[0] == 0xB0) {
            EXPECT_EQ(bytesInPhase, 17u);
            bytesInPhase = 0;
            b0At.push_back(record.at);
        }
    }
    ASSERT_EQ(b0At.size(), c.ticksBeforeRestarts.size() + 1);
    // The restart comes on a tick 100 ms apart from the B0h; the link phase that follows takes
    // 17 ticks of 25 ms.
    for (std::size_t i = 0; i < c.ticksBeforeRestarts.size(); ++i) {
        EXPECT_EQ(b0At[i + 1] - b0At[i], Ms(100) * c.ticksBeforeRestarts[i] + Ms(17 * 25));
    }
    std::vector<int> ticksInStep1;
    int run = 0;
    for (std::size_t i = 0; i < ticks.size() && ticks[i].at < b0At.back(); ++i) {
        ++run;
        if (i + 1 == ticks.size() || ticks[i + 1].at - ticks[i].at != Ms(100)) {
            ticksInStep1.push_back(run);
            run = 0;
        }
    }
    EXPECT_EQ(ticksInStep1, c.ticksBeforeRestarts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPhase,
    ::testing::Values(LinkCase{"AnsweredAtOnce", 0, 0, 0, {}},
                      LinkCase{"AStrayByteBeforeB0", 1, 0, 0, {41}},
                      LinkCase{"ThreeStrayAnswers", 3, 0, 0, {41, 1, 1}},
                      // Counts left by an earlier download, a timeout stop's among them: the
                      // first link phase still gets its 41 ticks.
                      LinkCase{"AStrayByteWithTicksLeftOver", 1, 30, 0, {41}},
                      LinkCase{"AStrayByteAfterATimeoutStop", 1, 44, 0, {41}},
                      // The count stops at its largest value instead of wrapping round to a
                      // negative one, which would hold off the restart for an hour.
                      LinkCase{"ACountAtItsLargest", 2, 0, 32767, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A download after a timeout stop gives the link answer its whole 41 ticks, as the first
// download did: a PLC slow to answer is connected instead of sent a new link phase at once.
TEST_F(Kq12Download, ADownloadAfterATimeoutStopWaitsTheFullTimeForTheLinkAnswer) {
    Prepare({.series = 1});
    plc->faults.silentFrom = SimKq12Plc::Faults::Silence{0xB3, 1};
    ASSERT_TRUE(RunDownload());
    ASSERT_EQ(ClosingEntry(), "WaiteAdjustBTTimeoutStop\r\n\r\n");
    ASSERT_GT(state().tickCount, 40);

    plc->faults.silentFrom.reset();
    plc->PowerCycle();
    plc->faults.linkAnswerDelay = Ms(250);
    const std::size_t linesBefore = line.transcript().size();
    ASSERT_TRUE(RunDownload());
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    int linkPhases = 0;
    for (std::size_t i = linesBefore; i < line.transcript().size(); ++i) {
        const auto& record = line.transcript()[i];
        linkPhases += record.fromTool && record.bytes == Bytes{0xB0} ? 1 : 0;
    }
    EXPECT_EQ(linkPhases, 1);
    ExpectFlash(ExpectedFlash());
}

// ---- The system file and the settings ------------------------------------------------------

TEST_F(Kq12Download, AFileThatShrinksDuringTheDownloadStopsItWithoutMadeUpBytes) {
    Prepare({.series = 1});
    firstEntry = view.entries.size();
    frm().memDownLoad_Click();
    ASSERT_TRUE(time.RunUntil([this] { return !plc->programmed().empty(); }, Ms(60000)));
    std::filesystem::resize_file(imagePath, static_cast<std::uintmax_t>(range.plcAddress) + 300);
    ASSERT_TRUE(time.RunUntil([this] { return !line.IsOpen(); }, Ms(60000)));
    ExpectEnded(*this);

    const std::vector<std::string> entries = WithoutAddedEndLine(Entries());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], "Writing Address :0xFF00……0xFFFF\r\n");
    EXPECT_EQ(entries.back(), "SysFileReadShort\r\n\r\n");
    // Only the first page went out; the second, which the file could no longer fill, did not.
    const std::vector<Bytes> sent = Sent();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Bytes& f) { return f[0] == 0x41; }),
              1);
    EXPECT_EQ(plc->programmed().size(), 1u);
    EXPECT_EQ(plc->CommandCount(0x41), 1);
}

struct BadFactoryCase {
    const char* name;
    std::string settings;
    std::string message;
};
void PrintTo(const BadFactoryCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFactorySettings : public Kq12Download,
                           public ::testing::WithParamInterface<BadFactoryCase> {};

TEST_P(BadFactorySettings, RefuseTheStartBeforeAnythingIsSent) {
    const BadFactoryCase& c = GetParam();
    Prepare({.series = 2, .downMode = 0, .extraSettings = c.settings});
    frm().memDownLoad_Click();
    EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
    EXPECT_EQ(line.openCount(), 0);
    time.RunForMs(5000);
    EXPECT_TRUE(line.transcript().empty());
    EXPECT_TRUE(plc->commands().empty());
    EXPECT_TRUE(plc->flash() == flashBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadFactorySettings,
    ::testing::Values(
        BadFactoryCase{"IdNotHexadecimal", "[ID]\r\nID7=G1\r\n", "SettingRefused[ID] ID7"},
        BadFactoryCase{"IdAboveFF", "[ID]\r\nID1=100\r\n", "SettingRefused[ID] ID1"},
        BadFactoryCase{"IdWithPrefix", "[ID]\r\nID4=&H12\r\n", "SettingRefused[ID] ID4"},
        BadFactoryCase{"HardwareHighAboveFF", "[HardwareVerNo]\r\nHi=1FF\r\n",
                       "SettingRefused[HardwareVerNo] Hi"},
        BadFactoryCase{"HardwareLowNegative", "[HardwareVerNo]\r\nLo=-1\r\n",
                       "SettingRefused[HardwareVerNo] Lo"}),
    [](const auto& info) { return std::string(info.param.name); });

// A normal download presents the default ID code and never reads [ID] or [HardwareVerNo].
TEST_F(Kq12Download, ANormalDownloadIgnoresTheFactoryValues) {
    Prepare({.series = 1, .extraSettings = "[ID]\r\nID7=G1\r\n[HardwareVerNo]\r\nHi=1FF\r\n"});
    ASSERT_TRUE(RunDownload());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    ExpectFlash(ExpectedFlash());
}

// ---- A read that brings nothing ---------------------------------------------------------------

struct EmptyReadCase {
    const char* name;
    std::int16_t step;        // the step that is waiting when the port's count and read disagree
    std::size_t pagesBefore;  // in step 7: pages the PLC has written by then
    bool losesPort;           // the port failed at that read (or only its count was wrong)
};
void PrintTo(const EmptyReadCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyRead : public Kq12Download, public ::testing::WithParamInterface<EmptyReadCase> {};

// The count says a byte waits, the read brings none. The step's handler must not judge the
// empty reply (a missing echo, a short page, a busy status) nor send anything on its strength:
// a port that failed ends the download with its own line, and a count that was merely wrong
// leaves the download to go on.
TEST_P(EmptyRead, RunsNoStepHandlerAndSendsNothing) {
    const EmptyReadCase& c = GetParam();
    Prepare({.series = 1, .failingPort = true});
    if (!c.losesPort) {
        // A PLC slow to answer, so that the first tick after a command finds nothing real
        // waiting behind the wrong count.
        plc->timing.answerDelay = Ms(150);
    }
    frm().memDownLoad_Click();
    ASSERT_TRUE(time.RunUntil(
        [&] {
            return time.timers.Enabled(TickTimer::Com) && state().downloadStep == c.step &&
                   plc->programmed().size() == c.pagesBefore;
        },
        Ms(60'000)));
    const std::size_t sentBefore = Sent().size();
    const long ticksBefore = time.timers.Fired(TickTimer::Com);
    failingPort.losesPort = c.losesPort;
    failingPort.armed = true;
    ASSERT_TRUE(
        time.RunUntil([&] { return time.timers.Fired(TickTimer::Com) > ticksBefore; }, Ms(1000)));

    EXPECT_EQ(Sent().size(), sentBefore);
    if (c.losesPort) {
        EXPECT_EQ(ClosingEntry(), "PortLost\r\n\r\n");
        ExpectEnded(*this);
        return;
    }
    EXPECT_EQ(state().downloadStep, c.step);
    ASSERT_TRUE(time.RunUntil([this] { return !line.IsOpen(); }, Ms(60'000)));
    EXPECT_EQ(ClosingEntry(),
              "End Address:0x" + kq::HexText(range.fileEnd + 1) + "\r\nSendFinish\r\n\r\n");
    ExpectFlash(ExpectedFlash());
}

// A wrong count is shown where nothing real waits behind it: on the first tick after a command
// to a PLC that takes longer than a tick to answer.
INSTANTIATE_TEST_SUITE_P(EachStep, EmptyRead,
                         ::testing::Values(EmptyReadCase{"LinkAnswerPortLost", 1, 0, true},
                                           EmptyReadCase{"BaudRateEchoPortLost", 2, 0, true},
                                           EmptyReadCase{"IdCheckResultPortLost", 3, 0, true},
                                           EmptyReadCase{"InformationPagePortLost", 4, 0, true},
                                           EmptyReadCase{"IdPagePortLost", 5, 0, true},
                                           EmptyReadCase{"EraseStatusPortLost", 6, 0, true},
                                           EmptyReadCase{"PageStatusPortLost", 7, 2, true},
                                           EmptyReadCase{"InformationPageWrongCount", 4, 0, false},
                                           EmptyReadCase{"EraseStatusWrongCount", 6, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
