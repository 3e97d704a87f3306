// Whole series-1/2 downloads with nothing simulated inside the tool: the real window logic and
// the real termios port on the slave of a pseudo-terminal pair, found through the settings
// file's [Devices] line, and the simulated PLC on the master side. The simulated line between
// them runs with the settings the real port was given and the PLC with its own, 9600 baud until
// its echo and 57600 or 38400 after it, so a rate changed at the wrong moment garbles bytes.
//
// The ticks and the pauses run on the virtual clock and the pseudo-terminal is pumped between
// them, so the download must take the very course of the same download on the simulated line
// alone: the same log at the same ticks, the same bytes both ways at the same times. The wall
// clock only guards against a hang.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/Application.h"
#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "platform/DeviceMap.h"
#include "platform/PosixSerialPort.h"
#include "sim/PtyLink.h"
#include "sim/SimKq12Plc.h"
#include "sim/VirtualTime.h"
#include "support/PtyDelivery.h"
#include "support/Recorders.h"
#include "support/SystemFiles.h"
#include "support/TestSupport.h"
#include "support/Transcript.h"

namespace {

using kqsim::Micros;
using kqsim::Ms;
using kqsim::SimKq12Plc;
using std::chrono::steady_clock;

constexpr auto kHangGuard = kqtest::kPtyHangGuard;
constexpr Micros kLongEnough = Ms(120'000);

// A memory image of the series (file offsets are PLC addresses) that sends whole pages from
// below the vector block, whose ID code the tool checks, through the page of the PLC's ID area.
struct Layout {
    int series;
    std::int32_t first;
    std::int32_t last;
    std::int32_t vectorBlock;
};
constexpr Layout kLayouts[] = {{1, 0xF100, 0x100FF, 0xFF00}, {2, 0xFE000, 0xFFFFF, 0xFFF00}};
void PrintTo(const Layout& layout, std::ostream* os) {
    *os << "series " << layout.series;
}

std::string SystemFile(const Layout& layout) {
    std::string image(static_cast<std::size_t>(layout.last) + 1, '\xFF');
    for (std::int32_t i = layout.first; i <= layout.last; ++i) {
        image[static_cast<std::size_t>(i)] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
    }
    image[static_cast<std::size_t>(layout.first) + 0x10] = 2;  // the image fits versions 2 to 4
    image[static_cast<std::size_t>(layout.first) + 0x11] = 4;
    kqtest::PutIdCode(image, static_cast<std::size_t>(layout.vectorBlock),
                      kq::DefaultBootConfig().defaultIdCode);
    return image + kqtest::ParameterBlockBytes(layout.series == 1 ? "     KQ1" : "     KQ2",
                                               {layout.first, layout.first + 0x10,
                                                layout.first + 0x11, layout.first, layout.last});
}

// The PLC as it comes: versions 3 to 5, its own ID, and an older program in the pages sent.
void PrepareThePlc(SimKq12Plc& plc, const Layout& layout) {
    plc.idCode = kq::DefaultBootConfig().defaultIdCode;
    for (std::int32_t page = layout.first; page <= layout.last; page += 256) {
        plc.PutFlash(static_cast<std::uint32_t>(page), kq::Bytes(256, 0x5A));
    }
    // Series 1 keeps them in a page sent (10000h): they go in after the old program.
    plc.SetHardwareVersion(5, 3);
    plc.SetIdBytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80});
}

// The program folder: English texts, COM1 on the given device.
void WriteProgramFolder(const kqtest::TempFolder& folder, const std::string& device) {
    folder.write(kq::kEnglishLanguageFile,
                 kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile));
    folder.write(kq::kSettingsFileName,
                 "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n[Devices]\r\nCOM1=" +
                     device + "\r\n");
}

// ">>" or "<<" lines of a transcript with the bytes of equal times joined: the same bytes at the
// same times, however the reads of the pseudo-terminal happened to cut them.
std::map<std::string, std::string> BytesByTime(const std::string& transcript,
                                               const std::string& kind) {
    std::map<std::string, std::string> joined;
    for (const std::string& line : kqtest::TranscriptLinesOf(transcript, kind)) {
        joined[line.substr(0, 13)] += line.substr(18);
    }
    return joined;
}

// The same download on the simulated line alone, as the transcript of the course to follow.
struct SimulatedRun {
    explicit SimulatedRun(const Layout& layout) : plc(layout.series, time.clock, line) {
        WriteProgramFolder(folder, "/dev/ttyS0");
        files.answers.push_back(folder.write("image.sys", SystemFile(layout)).string());
        PrepareThePlc(plc, layout);
        app = std::make_unique<kq::Application>(folder.path(), platform, view);
        app->frmMain.Form_Load();
        app->frmMain.memFileOpen_Click();
    }
    std::string Course() {
        kqtest::TranscriptRecorder recorder(view.entries, line.transcript(), time.Now());
        app->frmMain.memDownLoad_Click();
        const bool ended = time.RunUntil(
            [&] {
                recorder.Observe(time.Now());
                return !app->frmMain.download().Running();
            },
            kLongEnough);
        EXPECT_TRUE(ended);
        return recorder.text();
    }

    kqtest::TempFolder folder;
    kqtest::RecordingMainView view;
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    SimKq12Plc plc;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    kq::Platform platform{time.timers, time.pause, messages, files, line, time.clock};
    std::unique_ptr<kq::Application> app;
};

// The real port, counting what the tool writes into it, so that the pump knows when the link
// has read all of it from the master.
class CountingPort final : public kq::SerialPort {
  public:
    explicit CountingPort(kq::PosixSerialPort& port) : port_(port) {}
    long written = 0;

    void SetCommPort(int port) override { port_.SetCommPort(port); }
    int CommPort() const override { return port_.CommPort(); }
    std::string DeviceName(int port) const override { return port_.DeviceName(port); }
    bool SetSettings(std::string_view settings) override { return port_.SetSettings(settings); }
    void SetInBufferSize(int bytes) override { port_.SetInBufferSize(bytes); }
    void SetInputLen(int bytes) override { port_.SetInputLen(bytes); }
    void SetInputMode(int mode) override { port_.SetInputMode(mode); }
    void SetRThreshold(int bytes) override { port_.SetRThreshold(bytes); }
    void SetSThreshold(int bytes) override { port_.SetSThreshold(bytes); }
    void SetRTSEnable(bool on) override { port_.SetRTSEnable(on); }
    kq::PortError Open() override { return port_.Open(); }
    void Close() override { port_.Close(); }
    bool IsOpen() const override { return port_.IsOpen(); }
    int InBufferCount() override { return port_.InBufferCount(); }
    void DiscardInput() override { port_.DiscardInput(); }
    kq::Bytes Input() override { return port_.Input(); }
    void Output(const kq::Bytes& bytes) override {
        port_.Output(bytes);
        written += static_cast<long>(bytes.size());
    }
    bool Lost() const override { return port_.Lost(); }
    kq::PortError Probe(int port) override { return port_.Probe(port); }

  private:
    kq::PosixSerialPort& port_;
};

class Kq12PtyDownload : public ::testing::TestWithParam<Layout> {
  protected:
    // The blocking pause of the tool: what the tool wrote before it goes on the line at once,
    // virtual time moves on while the PLC works, and what the PLC sent meanwhile is in the port
    // when the pause ends.
    class PtyPause final : public kq::Pause {
      public:
        explicit PtyPause(Kq12PtyDownload& test) : test_(test) {}
        void Sleep(int milliseconds) override {
            test_.pumped = test_.pumped && test_.PumpToolWrites();
            test_.time.clock.RunEventsUntil(test_.time.Now() + Ms(milliseconds));
            test_.pumped = test_.pumped && kqtest::DeliverToPort(test_.link, test_.port);
        }

      private:
        Kq12PtyDownload& test_;
    };

    Kq12PtyDownload() : plc(GetParam().series, time.clock, link.line()) {
        // The simulated line carries the tool's bytes with the settings the real port was given.
        link.toolSettings = [this]() -> std::optional<kq::LineSettings> {
            return port.lineSettings();
        };
    }

    bool Running() const { return app->frmMain.download().Running(); }

    // Reads everything the tool has written from the master: it starts on the simulated line at
    // the clock's time, as the tool's writes do on the simulated line alone.
    ::testing::AssertionResult PumpToolWrites() {
        const auto guard = steady_clock::now() + kHangGuard;
        while (readFromTool < counting.written) {
            readFromTool += static_cast<long>(link.ReadFromTool());
            if (readFromTool >= counting.written) {
                break;
            }
            if (steady_clock::now() > guard) {
                return ::testing::AssertionFailure() << "the tool's write never reached the PLC";
            }
            pollfd ready{link.masterFd(), POLLIN, 0};
            ::poll(&ready, 1, 100);
        }
        return ::testing::AssertionSuccess();
    }

    // Runs one download from the command to its end, ticking and pumping in turn, and returns
    // its transcript.
    ::testing::AssertionResult RunDownload(std::string& transcript) {
        kqtest::TranscriptRecorder recorder(view.entries, link.line().transcript(), time.Now());
        app->frmMain.memDownLoad_Click();
        recorder.Observe(time.Now());
        if (!port.IsOpen()) {
            return ::testing::AssertionFailure()
                   << "the port did not open: "
                   << (view.entries.empty() ? "" : view.entries.back());
        }
        EXPECT_TRUE(port.IsPseudoTerminal());
        EXPECT_EQ(kq::LineSettingsText(port.lineSettings()), "9600,N,8,1");
        const Micros startedAt = time.Now();
        while (Running() && pumped) {
            if (time.Now() - startedAt > kLongEnough) {
                return ::testing::AssertionFailure() << "the download does not end";
            }
            // The line's events due by the tick run first, as on the simulated line alone.
            time.clock.RunEventsUntil(std::max(time.timers.NextDue()->first, time.Now()));
            if (auto delivered = kqtest::DeliverToPort(link, port); !delivered) {
                return delivered;
            }
            recorder.Observe(time.Now());
            time.timers.FireNextDue();
            recorder.Observe(time.Now());
            if (auto written = PumpToolWrites(); !written) {
                return written;
            }
            recorder.Observe(time.Now());
        }
        transcript = recorder.text();
        if (!pumped) {
            return ::testing::AssertionFailure() << "the pump failed during a pause";
        }
        return ::testing::AssertionSuccess();
    }

    kqtest::TempFolder folder;
    kqtest::RecordingMainView view;
    kqsim::VirtualTime time;
    kqsim::PtyLink link{time.clock};
    SimKq12Plc plc;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    std::unique_ptr<kq::Application> app;
    kq::PosixSerialPort port{[this](int n) { return kq::DevicePathForPort(app->settings, n); }};
    CountingPort counting{port};
    PtyPause pause{*this};
    kq::Platform platform{time.timers, pause, messages, files, counting, time.clock};
    long readFromTool = 0;
    bool pumped = true;
};

TEST_P(Kq12PtyDownload, ACleanDownloadThroughARealPortTakesTheSimulatedCourse) {
    const Layout& layout = GetParam();
    ASSERT_TRUE(link.ok());
    WriteProgramFolder(folder, link.slavePath());
    files.answers.push_back(folder.write("image.sys", SystemFile(layout)).string());
    PrepareThePlc(plc, layout);
    app = std::make_unique<kq::Application>(folder.path(), platform, view);
    app->frmMain.Form_Load();
    app->frmMain.memFileOpen_Click();

    std::string got;
    ASSERT_TRUE(RunDownload(got));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(port.IsOpen());
    // The finish, and after it the bytes written with the time and rate it took.
    const auto expectFinished = [&] {
        ASSERT_GE(view.entries.size(), 2u);
        EXPECT_EQ(view.entries[view.entries.size() - 2],
                  "End Address:0x" + kq::HexText(layout.last + 1) +
                      "\r\nDownload completed successfully\r\n\r\n");
        EXPECT_TRUE(view.entries.back().starts_with(std::to_string(layout.last - layout.first + 1) +
                                                    " bytes written in "))
            << view.entries.back();
    };
    expectFinished();
    EXPECT_EQ(link.line().framingErrorsAtFarEnd(), 0);
    EXPECT_EQ(link.line().framingErrorsAtTool(), 0);
    EXPECT_EQ(kq::LineSettingsText(link.line().farSettings()),
              layout.series == 1 ? "57600,N,8,1" : "38400,N,8,1");
    EXPECT_EQ(plc.refusedCommands(), 0);

    // The course of the same download on the simulated line alone, and where it left the PLC.
    SimulatedRun alone(layout);
    const std::string course = alone.Course();
    EXPECT_EQ(kqtest::TranscriptLinesOf(got, "log"), kqtest::TranscriptLinesOf(course, "log"));
    EXPECT_EQ(BytesByTime(got, ">>"), BytesByTime(course, ">>"));
    EXPECT_EQ(BytesByTime(got, "<<"), BytesByTime(course, "<<"));
    EXPECT_TRUE(plc.flash() == alone.plc.flash());
    EXPECT_EQ(plc.programmed().size(),
              static_cast<std::size_t>(layout.last - layout.first + 1) / 256);

    // Switched off and on once the last command has reached it, the PLC is back at 9600 baud;
    // the port opens at that rate again.
    time.clock.RunEventsUntil(time.Now() + Ms(100));
    plc.PowerCycle();
    const auto flashBefore = plc.flash();
    std::string again;
    ASSERT_TRUE(RunDownload(again));
    expectFinished();
    EXPECT_TRUE(plc.flash() == flashBefore);
    EXPECT_EQ(link.line().framingErrorsAtFarEnd(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachSeries, Kq12PtyDownload, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) {
                             return "Series" + std::to_string(info.param.series);
                         });

}  // namespace
