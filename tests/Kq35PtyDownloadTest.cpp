// A whole series-3 download with nothing simulated inside the tool: the real window logic, the
// real termios port on the slave of a pseudo-terminal pair, found through the settings file's
// [Devices] line, and the simulated PLC on the master side. The ticks run on the virtual clock,
// and the pseudo-terminal is pumped between them, so the download takes the same course as in
// the simulated world and can be held against the same stored transcript. The wall clock only
// guards against a hang.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/Application.h"
#include "platform/DeviceMap.h"
#include "platform/PosixSerialPort.h"
#include "sim/PtyLink.h"
#include "sim/SimKq35Plc.h"
#include "sim/VirtualTime.h"
#include "support/Kq35Images.h"
#include "support/PtyDelivery.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"
#include "support/Transcript.h"

namespace {

using kqsim::Micros;
using kqsim::Ms;
using std::chrono::steady_clock;

constexpr auto kHangGuard = kqtest::kPtyHangGuard;

class PtyDownload : public ::testing::Test {
  protected:
    PtyDownload() {
        folder.write(
            kq::kEnglishLanguageFile,
            kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile));
        // The simulated line runs with the settings the real port was given: a port opened with
        // the wrong ones would only garble bytes on their way to the PLC.
        link.toolSettings = [this]() -> std::optional<kq::LineSettings> {
            return port.lineSettings();
        };
    }

    bool Running() const { return app->frmMain.download().Running(); }
    int PlcUnits() const { return plc.wakeUps() + static_cast<int>(plc.requests().size()); }
    Micros NextTick() const { return time.timers.NextDue()->first; }

    // The tool has just written a wake-up or a request into its port: reads it from the master
    // and runs the simulated line until the PLC has it whole, never beyond the next tick.
    ::testing::AssertionResult PumpToolWrite() {
        const int before = PlcUnits();
        const Micros tick = NextTick();
        const auto guard = steady_clock::now() + kHangGuard;
        for (;;) {
            link.ReadFromTool();
            while (PlcUnits() == before) {
                const auto next = time.clock.NextEventTime();
                if (!next || *next >= tick) {
                    break;
                }
                time.clock.RunNextEvent();
            }
            if (PlcUnits() != before) {
                return ::testing::AssertionSuccess();
            }
            if (steady_clock::now() > guard) {
                return ::testing::AssertionFailure() << "the tool's write never reached the PLC";
            }
            pollfd ready{link.masterFd(), POLLIN, 0};
            ::poll(&ready, 1, 100);
        }
    }

    // Runs the simulated line and the PLC up to the next tick and hands the PLC's answers to the
    // tool's port; returns once the port holds them all.
    ::testing::AssertionResult DeliverBeforeTick(kqtest::TranscriptRecorder& recorder) {
        time.clock.RunEventsUntil(NextTick());
        recorder.Observe(time.Now());
        return kqtest::DeliverToPort(link, port);
    }

    // Runs one download from the command to its end, ticking and pumping in turn.
    ::testing::AssertionResult RunDownload(kqtest::TranscriptRecorder& recorder) {
        app->frmMain.memDownLoad_Click();
        recorder.Observe(time.Now());
        if (!port.IsOpen()) {
            return ::testing::AssertionFailure()
                   << "the port did not open: "
                   << (view.entries.empty() ? "" : view.entries.back());
        }
        EXPECT_TRUE(port.IsPseudoTerminal());
        EXPECT_EQ(kq::LineSettingsText(port.lineSettings()), "57600,E,8,1");
        if (auto pumped = PumpToolWrite(); !pumped) {
            return pumped;
        }
        recorder.Observe(time.Now());

        const Micros startedAt = time.Now();
        while (Running()) {
            if (time.Now() - startedAt > Ms(60'000)) {
                return ::testing::AssertionFailure() << "the download does not end";
            }
            if (auto delivered = DeliverBeforeTick(recorder); !delivered) {
                return delivered;
            }
            time.timers.FireNextDue();
            recorder.Observe(time.Now());
            if (Running()) {
                if (auto pumped = PumpToolWrite(); !pumped) {
                    return pumped;
                }
                recorder.Observe(time.Now());
            }
        }
        return ::testing::AssertionSuccess();
    }

    kqtest::TempFolder folder;
    kqtest::RecordingMainView view;
    kqsim::VirtualTime time;
    kqsim::PtyLink link{time.clock};
    kqsim::SimKq35Plc plc{time.clock, link.line()};
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    std::unique_ptr<kq::Application> app;
    kq::PosixSerialPort port{[this](int n) { return kq::DevicePathForPort(app->settings, n); }};
    kq::Platform platform{time.timers, time.pause, messages, files, port, time.clock};
};

// The part of transcript lines after their time and kind, joined: the bytes of one direction
// as one stream, however the reads of the pseudo-terminal happened to cut them.
std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line.substr(18);
    }
    return joined;
}

TEST_F(PtyDownload, ACleanDownloadThroughARealPortTakesTheSimulatedCourse) {
    ASSERT_TRUE(link.ok());
    const std::string file = kqtest::Kq35Image(299);
    folder.write(kq::kSettingsFileName,
                 kqtest::Kq35Settings(0x1000, 0, 298,
                                      "[Language]\r\nLanguage=english\r\n[Devices]\r\nCOM1=" +
                                          link.slavePath() + "\r\n"));
    files.answers.push_back(folder.write("image.sys", file).string());
    app = std::make_unique<kq::Application>(folder.path(), platform, view);
    app->frmMain.Form_Load();
    app->frmMain.memFileOpen_Click();

    kqtest::TranscriptRecorder recorder(view.entries, link.line().transcript(), time.Now());
    ASSERT_TRUE(RunDownload(recorder));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(view.entries.end()[-2],
              "End Address:0x112B\r\nDownload completed successfully\r\n\r\n");
    EXPECT_EQ(view.entries.back(), "299 bytes written in 1 s (249 bytes/s)\r\n\r\n");
    EXPECT_TRUE(plc.transferEnded());
    EXPECT_EQ(plc.Flash(0x1000, 384), kqtest::Kq35Flash(file, 0, 298));
    EXPECT_EQ(plc.badChecksums(), 0);
    EXPECT_EQ(link.line().framingErrorsAtFarEnd(), 0);

    // The same download in the simulated world: the same log at the same ticks, the same bytes
    // both ways.
    const std::string stored = kqtest::StoredTranscript("kq35_clean");
    ASSERT_FALSE(stored.empty());
    const std::string& got = recorder.text();
    EXPECT_EQ(kqtest::TranscriptLinesOf(got, "log"), kqtest::TranscriptLinesOf(stored, "log"));
    EXPECT_EQ(Joined(kqtest::TranscriptLinesOf(got, ">>")),
              Joined(kqtest::TranscriptLinesOf(stored, ">>")));
    EXPECT_EQ(Joined(kqtest::TranscriptLinesOf(got, "<<")),
              Joined(kqtest::TranscriptLinesOf(stored, "<<")));

    // The same port opens again for the next download, and the PLC is woken again.
    plc.LoadFlash(0x1000, kq::Bytes(384, 0x00));
    kqtest::TranscriptRecorder again(view.entries, link.line().transcript(), time.Now());
    ASSERT_TRUE(RunDownload(again));
    EXPECT_EQ(view.entries.end()[-2],
              "End Address:0x112B\r\nDownload completed successfully\r\n\r\n");
    EXPECT_EQ(view.entries.back(), "299 bytes written in 1 s (249 bytes/s)\r\n\r\n");
    EXPECT_EQ(plc.wakeUps(), 2);
    EXPECT_EQ(plc.Flash(0x1000, 384), kqtest::Kq35Flash(file, 0, 298));
}

}  // namespace
