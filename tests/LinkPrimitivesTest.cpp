// Sending a frame and ending a download, on the simulated line with the real main window logic.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Application.h"
#include "engine/LinkPrimitives.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/Recorders.h"
#include "support/RecordingFarEnd.h"
#include "support/TestSupport.h"

namespace {

using kq::Bytes;
using kq::MenuId;
using kq::TickTimer;
using kqsim::Micros;
using kqsim::Ms;

using kqtest::RecordingFarEnd;

// A run of count bytes all equal to value, used both for noise and for the chunk a read is
// expected to return.
Bytes Filled(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

// A download in its running state on an open simulated line: the file and settings commands
// disabled, the download command showing its stop caption, a system file open.
class LinkPrimitives : public ::testing::Test {
  protected:
    LinkPrimitives() {
        kq::MessageTexts& texts = app.records.texts;
        texts.SetMain("satrtDown", "Start download");
        texts.SetMain("factoryDownLoad", "Factory download");
        texts.SetMain("PortLost", "Port lost");

        // Series 3 and mode 1 put the fixture on the normal download path with the Kq35 tick,
        // which the tick and caption tests then vary.
        app.records.params.plcSeries = 3;
        app.records.params.downMode = 1;
        app.frmMain.SetMenuEnabled(MenuId::FileOpen, false);
        app.frmMain.SetMenuEnabled(MenuId::DownSet, false);
        app.frmMain.SetMenuEnabled(MenuId::DownLoad, true);
        app.frmMain.SetDownLoadCaption("Stop download");

        line.Attach(&far);
        line.SetCommPort(2);
        line.SetSettings("57600,E,8,1");
        line.SetFarSettings("57600,E,8,1");
        // An input length of 256 caps one read, so the 300 noise bytes of the first test cannot
        // all be taken in a single read.
        line.SetInputLen(256);
        line.SetRTSEnable(true);
        // This Open is the only one in the fixture, so line.openCount() is 1 from here on, which
        // the already-closed test relies on.
        EXPECT_EQ(line.Open(), kq::PortError::None);

        // The open system file lets the tests see EndDownLoad close it.
        const auto image = folder.write("image.sys", "system image");
        EXPECT_TRUE(app.records.state.systemFile.Open(image));
    }

    // The log entries written since the fixture was set up, oldest first.
    std::vector<std::string> LogEntries() const {
        const auto& lines = app.frmMain.logLines();
        // The count is capped at kLogWindowEntries so the slice never runs past the entries the
        // window holds.
        const int count = std::min<int>(app.frmMain.logLineCount(), kq::kLogWindowEntries);
        return {lines.begin(), lines.begin() + count};
    }
    bool Enabled(MenuId menu) const { return app.frmMain.Menu(menu).enabled; }
    const std::string& DownLoadCaption() const {
        return app.frmMain.Menu(MenuId::DownLoad).caption;
    }

    // Members are built in declaration order: time before line and platform, which take its clock
    // and timers, and app before state and ctx, which refer into its records.
    kqtest::TempFolder folder;
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    RecordingFarEnd far;
    kqtest::RecordingMainView view;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    kq::Platform platform{time.timers, time.pause, messages, files, line, time.clock};
    kq::Application app{folder.path(), platform, view};
    kq::DownloadState& state = app.records.state;
    // ctx hands the primitives the same params, state, line, timers and main window that the
    // fixture and tests change, so their effects show up in these members.
    kq::DownloadContext ctx{
        app.records.params, app.records.state, app.records.texts, app.settings,         line,
        time.timers,        time.pause,        app.frmMain,       app.records.progress, time.clock};
};

TEST_F(LinkPrimitives, BytesThatArrivedBeforeAFrameNeverReachTheReceiveBuffer) {
    // Noise longer than one read: part of it is read and thrown away, the rest discarded.
    line.SendToTool(Filled(300, 0xEE));
    // 300 bytes at 11 bits each (start, 8 data, even parity, stop) take about 57 ms at 57600 baud,
    // so 100 ms lets all of them arrive.
    time.RunFor(Ms(100));
    ASSERT_EQ(line.InBufferCount(), 300);
    state.rxBuffer = {0x01, 0x02};
    state.txFrame = {0x10, 0x20, 0x30};
    state.tickCount = 7;

    // SendFrame reads one chunk of at most 256 bytes into rxChunk, drops the other 44, then clears
    // rxBuffer and tickCount before the frame goes out.
    kq::SendFrame(ctx);

    EXPECT_TRUE(state.rxBuffer.empty());
    EXPECT_EQ(state.rxChunk, Filled(256, 0xEE));
    EXPECT_EQ(line.InBufferCount(), 0);
    EXPECT_EQ(state.tickCount, 0);

    // The frame goes out whole, in order, at the line rate; the answer is all that is read.
    time.RunFor(Ms(5));
    EXPECT_EQ(far.bytes, (Bytes{0x10, 0x20, 0x30}));
    line.SendToTool({0x55});
    time.RunFor(Ms(5));
    const Bytes reply = line.Input();
    // The test appends the reply itself, as a protocol tick would; SendFrame only emptied the
    // buffer beforehand.
    state.rxBuffer.insert(state.rxBuffer.end(), reply.begin(), reply.end());
    EXPECT_EQ(state.rxBuffer, Bytes{0x55});
}

// SendFrame keeps resendCount, SendNewFrame sets it back to zero; both zero tickCount and send the
// current txFrame, which is why 0x70 arrives twice.
TEST_F(LinkPrimitives, OnlyANewFrameStartsTheResendCountAgain) {
    state.txFrame = {0x70};
    state.tickCount = 4;
    state.resendCount = 2;
    kq::SendFrame(ctx);
    EXPECT_EQ(state.resendCount, 2);
    EXPECT_EQ(state.tickCount, 0);

    state.tickCount = 4;
    kq::SendNewFrame(ctx);
    EXPECT_EQ(state.resendCount, 0);
    EXPECT_EQ(state.tickCount, 0);

    time.RunFor(Ms(5));
    EXPECT_EQ(far.bytes, (Bytes{0x70, 0x70}));
}

TEST_F(LinkPrimitives, EndDownLoadLogsTheMessageWithItsOwnLineEnd) {
    // EndDownLoad always appends \r\n to its message, so a message already ending in \r\n is
    // logged with two.
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Download finished\r\n");
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Stopped");
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{"Download finished\r\n\r\n", "Stopped\r\n"}));
}

TEST_F(LinkPrimitives, EndDownLoadDropsRtsClosesThePortAndTheFileAndRestoresTheMenus) {
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Stopped\r\n");

    EXPECT_FALSE(line.rtsEnable());
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(state.systemFile.IsOpen());
    EXPECT_TRUE(Enabled(MenuId::FileOpen));
    EXPECT_TRUE(Enabled(MenuId::DownSet));
    EXPECT_TRUE(Enabled(MenuId::DownLoad));
    // The view was told, not only the logic's own state.
    EXPECT_TRUE(view.menus[static_cast<int>(MenuId::FileOpen)].enabled);
    // The caption comes from the text set in the fixture, chosen by downMode 1.
    EXPECT_EQ(view.menus[static_cast<int>(MenuId::DownLoad)].caption, "Start download");

    // A closed port writes nothing any more.
    state.txFrame = {0x01};
    // Output on the closed port must reach the far end with nothing, showing the close took effect
    // on the line itself.
    line.Output(state.txFrame);
    time.RunFor(Ms(10));
    EXPECT_TRUE(far.bytes.empty());
}

TEST_F(LinkPrimitives, EndDownLoadLeavesADisabledDownloadCommandDisabled) {
    // EndDownLoad enables the file and settings commands but does not turn a disabled download
    // command back on.
    app.frmMain.SetMenuEnabled(MenuId::DownLoad, false);
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Stopped\r\n");
    EXPECT_FALSE(Enabled(MenuId::DownLoad));
    EXPECT_TRUE(Enabled(MenuId::FileOpen));
    EXPECT_TRUE(Enabled(MenuId::DownSet));
}

TEST_F(LinkPrimitives, EndDownLoadTurnsEveryModeButTheFactoryOneIntoTheNormalDownload) {
    struct Case {
        std::int32_t downMode;
        std::int32_t after;
        const char* caption;
    };
    // Mode 0 keeps the factory caption; every other value, negative and the largest int32
    // included, is rewritten to 1 with the normal caption.
    const Case cases[] = {
        {0, 0, "Factory download"}, {1, 1, "Start download"},          {2, 1, "Start download"},
        {-1, 1, "Start download"},  {0x7FFFFFFF, 1, "Start download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downMode);
        app.records.params.downMode = c.downMode;
        // The stop caption is set again in each case so the assertion sees the caption EndDownLoad
        // chose, not the one left by the previous case.
        app.frmMain.SetDownLoadCaption("Stop download");
        kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Stopped\r\n");
        EXPECT_EQ(app.records.params.downMode, c.after);
        EXPECT_EQ(DownLoadCaption(), c.caption);
    }
}

TEST_F(LinkPrimitives, EndDownLoadStopsTheProtocolTickOfTheSeriesAndLeavesTheLinkTickAlone) {
    struct Case {
        std::uint8_t series;
        bool comAfter;
        bool kq35After;
    };
    // Series 1 and 2 stop only the Com tick, series 3 only the Kq35 tick; Link stays on in every
    // case.
    const Case cases[] = {
        {1, false, true},
        {2, false, true},
        {3, true, false},
        // A series no download can start with: neither protocol tick may go on.
        {0, false, false},
        {4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.series));
        app.records.params.plcSeries = c.series;
        for (const TickTimer t : {TickTimer::Link, TickTimer::Com, TickTimer::Kq35}) {
            // All three ticks are re-enabled in each case because the case before turned some of
            // them off.
            time.timers.SetEnabled(t, true);
        }
        kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Stopped\r\n");
        EXPECT_TRUE(time.timers.Enabled(TickTimer::Link));
        EXPECT_EQ(time.timers.Enabled(TickTimer::Com), c.comAfter);
        EXPECT_EQ(time.timers.Enabled(TickTimer::Kq35), c.kq35After);
    }
}

TEST_F(LinkPrimitives, EndDownLoadIsSafeWithThePortAndTheFileAlreadyClosed) {
    // Both are closed before the first call, so neither call has anything to close; openCount
    // stays at the fixture's single Open, so EndDownLoad never reopens the port.
    line.Close();
    state.systemFile.Close();
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "First\r\n");
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Second\r\n");
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(state.systemFile.IsOpen());
    // Each call still logs its message even though nothing else was left to end.
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{"First\r\n\r\n", "Second\r\n\r\n"}));
    EXPECT_EQ(line.openCount(), 1);
}

// After EndDownLoad the download state keeps its step, counters and buffers; only the port, file,
// ticks and menus change.
TEST_F(LinkPrimitives, EndDownLoadResetsNoFieldOfTheDownloadState) {
    state.downloadStep = 6;
    state.tickCount = 3;
    state.resendCount = 2;
    state.rxBuffer = {0x80};
    state.txFrame = {0x70};
    state.bytesSent = 512;
    kq::EndDownLoad(ctx, kq::DownloadOutcome::Stopped, "Stopped\r\n");
    EXPECT_EQ(state.downloadStep, 6);
    EXPECT_EQ(state.tickCount, 3);
    EXPECT_EQ(state.resendCount, 2);
    EXPECT_EQ(state.rxBuffer, Bytes{0x80});
    EXPECT_EQ(state.txFrame, Bytes{0x70});
    EXPECT_EQ(state.bytesSent, 512);
}

// A tick as the protocols will write it: first the lost-port check, then its work.
class LostPort : public LinkPrimitives {
  protected:
    // Each Link tick, every 25 ms, first asks EndDownLoadIfPortLost and returns at once if it
    // ended the download; otherwise it writes one byte, so far.bytes counts the ticks that did
    // work.
    void StartLinkTicks() {
        app.records.params.plcSeries = 1;
        time.timers.SetInterval(TickTimer::Link, 25);
        time.timers.OnTick(TickTimer::Link, [this] {
            ++ticks;
            if (kq::EndDownLoadIfPortLost(ctx)) {
                return;
            }
            line.Output({0x00});
        });
        time.timers.SetEnabled(TickTimer::Link, true);
    }
    int ticks = 0;
};

TEST_F(LostPort, AWorkingPortLetsTheTickGoOn) {
    // With the port open, the check ends nothing, logs nothing and returns false.
    EXPECT_FALSE(kq::EndDownLoadIfPortLost(ctx));
    EXPECT_TRUE(LogEntries().empty());
    EXPECT_TRUE(line.IsOpen());
}

TEST_F(LostPort, APortPulledOutEndsTheDownloadOnceWithThePortLostLine) {
    StartLinkTicks();
    // Ticks at 25, 50, 75 and 100 ms give 4 ticks and 4 bytes within 101 ms.
    time.RunFor(Ms(101));
    ASSERT_EQ(ticks, 4);
    EXPECT_EQ(far.bytes.size(), 4u);

    line.Unplug();
    // Only the tick at 125 ms runs: it finds the port lost, ends the download with the PortLost
    // text and stops the Link tick, so 1000 ms more add one tick and no byte.
    time.RunFor(Ms(1000));

    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"Port lost\r\n\r\n"});
    // Unlike a plain EndDownLoad, which leaves the Link tick on, the lost-port end stops it as
    // well.
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Link));
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Com));
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(state.systemFile.IsOpen());
    EXPECT_TRUE(Enabled(MenuId::FileOpen));
    EXPECT_EQ(DownLoadCaption(), "Start download");
    EXPECT_EQ(far.bytes.size(), 4u);
}

TEST_F(LostPort, APulledOutPortCannotBeOpenedUntilItIsBack) {
    line.Unplug();
    kq::EndDownLoadIfPortLost(ctx);
    // Probe and Open on port 2 both report Missing while unplugged; after Replug a fresh Open
    // succeeds, the port is no longer lost and the check returns false.
    EXPECT_EQ(line.Probe(2), kq::PortError::Missing);
    EXPECT_EQ(line.Open(), kq::PortError::Missing);
    line.Replug();
    EXPECT_EQ(line.Open(), kq::PortError::None);
    EXPECT_FALSE(line.Lost());
    EXPECT_FALSE(kq::EndDownLoadIfPortLost(ctx));
}

// The port-open failure line, with the shipped English texts.
TEST(CommOpenFailLine, NamesTheReasonAndTheDevice) {
    // Texts are read from the English language file in the source folder, so the expected lines
    // follow that file's wording.
    kq::Settings language(kqtest::LanguageSourceFolder());
    language.setLanguageFile(kq::kEnglishLanguageFile);
    kq::MessageTexts texts;
    kq::ReadFrmMainTexts(language, texts);

    struct Case {
        kq::PortError error;
        const char* line;
    };
    const Case cases[] = {
        {kq::PortError::Missing,
         "Failed to open the serial port: cannot find the device /dev/ttyUSB0\r\n"},
        {kq::PortError::Busy,
         "Failed to open the serial port: another program is using the device /dev/ttyUSB0\r\n"},
        {kq::PortError::NoPermission,
         "Failed to open the serial port: permission denied; the user must be a member of the "
         "dialout group to open the device /dev/ttyUSB0\r\n"},
        {kq::PortError::Other,
         "Failed to open the serial port: an error occurred while opening the device "
         "/dev/ttyUSB0\r\n"},
    };
    for (const Case& c : cases) {
        // Each error picks its own reason wording after the common prefix, with the device name at
        // the end and \r\n closing the line.
        EXPECT_EQ(kq::CommOpenFailLine(texts, c.error, "/dev/ttyUSB0"), c.line);
    }
}

}  // namespace
