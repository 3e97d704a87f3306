// The download command: its start checks, the port, the link phase or wake-up, and the stop.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "engine/BootConfig.h"
#include "support/AppHarness.h"
#include "support/SystemFiles.h"

namespace {

using kq::MenuId;
using kq::TickTimer;
using kqsim::Ms;

// The fields of the download state a refused start must leave alone (the version bytes aside).
auto Snapshot(const kq::DownloadState& s) {
    // Packing the fields into one tuple lets a single == compare every one of them, so a test can
    // prove a refused start left each field untouched; tickCount and resendCount are included so
    // that seeded non-zero counts would reveal a reset.
    return std::make_tuple(s.downloadStep, s.tickCount, s.resendCount, s.linkTickCount, s.rxBuffer,
                           s.rxChunk, s.txFrame, s.nextPlcAddress, s.writeAddress, s.bytesToSend,
                           s.bytesSent, s.lastBlockFlag, s.plcHwVerLow, s.plcHwVerHigh,
                           s.plcIdBytes);
}

// A series-3 setting: image of 1000h bytes at PLC address 1000h, versions at 10h and 11h.
const char* kSeries3Settings =
    "[COM]\r\nPort=1\r\n"
    "[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n"
    "[FILE]\r\nFileStartAddress=0\r\nFileEndAddress=FFF\r\n";

// A series-1 setting: a memory image whose file offsets are its PLC addresses, sent from C000h
// to 100FFh; the vector block (FF00h) lies at file offset FF00h.
const char* kSeries1Settings =
    "[COM]\r\nPort=1\r\n"
    "[PLC]\r\nPlcAddress=C000\r\nPlcSerial=1\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n"
    "[FILE]\r\nFileStartAddress=C000\r\nFileEndAddress=100FF\r\n";

std::string Series3Image() {
    std::string image = kqtest::ImageBytes(0x1000);
    // The low version (2) must not exceed the high version (5); LowVersionAboveHigh raises the low
    // byte to 6 to break this.
    image[0x10] = 2;
    image[0x11] = 5;
    return image;
}

std::string Series1Image() {
    // 10100h bytes, so file offset 100FFh, the FileEndAddress of kSeries1Settings, is the last
    // byte that exists.
    std::string image = kqtest::ImageBytes(0x10100);
    image[0x10] = 1;
    image[0x11] = 4;
    // Without this ID code at the vector block the start refuses with DownLoadParameterError, as
    // the NoIdCodeInImage case shows.
    kqtest::PutIdCode(image, 0xFF00, kq::DefaultBootConfig().defaultIdCode);
    return image;
}

// The fixture is both a gtest test and the harness, so a test body reaches the harness's app,
// view, line, time and messages members directly.
class DownloadStart : public ::testing::Test, public kqtest::AppHarness {
  protected:
    // Starts the program with a settings file and opens a system file.
    void Prepare(const std::string& settings, const std::string& image) {
        // The settings are written before Start, so they are in place when the program starts; the
        // file is opened only afterwards.
        WriteSettings(settings);
        Start();
        OpenNewFile("image.sys", image);
        ASSERT_TRUE(MenuEnabled(MenuId::DownLoad));
    }
    // A reference into the live record, so a test can seed counts before the click and read what
    // the click left.
    kq::DownloadState& state() { return app->records.state; }
    std::string Log() const { return view.log; }
    // Joins the bytes of every transcript record marked fromTool, in order, leaving out anything
    // recorded from the other side; it is empty when the program wrote nothing.
    kq::Bytes Sent() const {
        kq::Bytes all;
        for (const auto& record : line.transcript()) {
            if (record.fromTool) {
                all.insert(all.end(), record.bytes.begin(), record.bytes.end());
            }
        }
        return all;
    }
    const std::string& DownLoadCaption() const {
        // Menus are indexed by the MenuId value cast to int.
        return view.menus[static_cast<int>(MenuId::DownLoad)].caption;
    }
};

// One refused start: its name, the settings text, a builder for the file's bytes, the message the
// start must show last, and whether DownSet stays enabled afterwards.
struct Refusal {
    const char* name;
    std::string settings;
    // A function rather than a string, so each case builds its image only when its test runs.
    std::function<std::string()> image;
    const char* message;
    bool downSetStaysEnabled = true;
    // Runs after Prepare and before the click, to change the dialog, the parameters or the file on
    // disk.
    std::function<void(kqtest::AppHarness&)> before = nullptr;  // after opening the file
};

// Gives gtest the case's name to print instead of a dump of its members.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class StartRefusals : public DownloadStart, public ::testing::WithParamInterface<Refusal> {};

// Every refused start must show its message, disable DownLoad, keep FileOpen usable, keep the
// caption, and neither probe nor open the port, send, log, start any timer or change the snapshot
// fields.
TEST_P(StartRefusals, ShowTheirMessageDisableTheCommandAndTouchNeitherPortNorState) {
    const Refusal& c = GetParam();
    Prepare(c.settings, c.image());
    if (c.before) {
        c.before(*this);
    }
    // Non-zero counts, so a start that reset them before refusing would fail the snapshot
    // comparison.
    state().tickCount = 77;
    state().resendCount = 2;
    const auto before = Snapshot(state());
    const std::string logBefore = Log();
    const std::string captionBefore = DownLoadCaption();

    frm().memDownLoad_Click();

    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back(), c.message);
    EXPECT_FALSE(MenuEnabled(MenuId::DownLoad));
    EXPECT_EQ(MenuEnabled(MenuId::DownSet), c.downSetStaysEnabled);
    EXPECT_TRUE(MenuEnabled(MenuId::FileOpen));
    EXPECT_EQ(DownLoadCaption(), captionBefore);
    EXPECT_FALSE(state().systemFile.IsOpen());
    EXPECT_TRUE(Snapshot(state()) == before);
    // No open and no probe: each check runs before the port is touched.
    EXPECT_EQ(line.openCount(), 0);
    EXPECT_TRUE(line.probes().empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Log(), logBefore);
    for (const auto timer : {TickTimer::Link, TickTimer::Com, TickTimer::Kq35}) {
        EXPECT_FALSE(time.timers.Enabled(timer));
    }
}

std::string WithBlock(std::string image, std::int32_t end, std::int32_t start = 0) {
    // Appends a parameter block after the image; its fields follow the settings order seen in both
    // builders: PLC address, low and high version addresses, file start and file end. The image
    // stays 1000h bytes long while the file grows, so an end of 1000h still lies past the image.
    return image + kqtest::ParameterBlockBytes("     KQ3", {0x1000, 0x10, 0x11, start, end});
}

// The final lambda names each instantiated test after its case, so a failure reads as, for
// example, StartRefusals/NoSeries.
INSTANTIATE_TEST_SUITE_P(
    EachCheck, StartRefusals,
    ::testing::Values<Refusal>(
        // A parameter the settings file does not hold shows no text in its dialog field.
        Refusal{"EmptyDialogField",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\n[FILE]\r\nFileStartAddress=0\r\nFileEndAddress=FFF\r\n",
                Series3Image, "SetDownLoadParameter"},
        // Typed into the empty field and cancelled: the field shows the text, the record still
        // has no value for it.
        Refusal{"UnsetAddressTypedAndCancelled",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\n[FILE]\r\nFileStartAddress=0\r\nFileEndAddress=FFF\r\n",
                Series3Image, "SetDownLoadParameter", true,
                [](kqtest::AppHarness& h) {
                    // The dialog is driven while the file is open, after Prepare.
                    h.UseSettingsDialog([](kq::ComFrmEvents& d) {
                        d.TextChanged(kq::ComFrmField::HighVerText, "11");
                        // The field now shows 11, yet the expected message is still
                        // SetDownLoadParameter, so leaving through Command1 must not put the typed
                        // text into the record.
                        d.Command1_Click();
                    });
                }},
        Refusal{"NoPortChosen",
                "[COM]\r\nPort=9\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=FFF\r\n",
                Series3Image, "SetDownLoadParameter"},
        Refusal{"NoSeries",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=0\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=FFF\r\n",
                Series3Image, "SetPLCSeries"},
        Refusal{"StartBeyondFile",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=1001\r\n"
                "FileEndAddress=1001\r\n",
                Series3Image, "StartAddressOverFileLenth"},
        Refusal{"EndBeyondImageBeforeBlock", kSeries3Settings,
                [] { return WithBlock(Series3Image(), 0x1001); }, "DownLoadBytesOverFileLenth"},
        // A range reaching the file's length would send a byte the file does not have: the PLC
        // would be erased and left blank. With a block, the block's 45 bytes are not image.
        Refusal{"StartAtFileLength",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=1000\r\n"
                "FileEndAddress=1000\r\n",
                Series3Image, "StartAddressOverFileLenth"},
        Refusal{"EndAtFileLength",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=1000\r\n",
                Series3Image, "EndAddressOverFileLenth"},
        Refusal{"EndAtTheBlock", kSeries3Settings, [] { return WithBlock(Series3Image(), 0x1000); },
                "DownLoadBytesOverFileLenth"},
        Refusal{"StartAtTheBlock", kSeries3Settings,
                [] { return WithBlock(Series3Image(), 0x1000, 0x1000); },
                "StartAddressOverFileLenth"},
        Refusal{"EndBeyondFile",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=1001\r\n",
                Series3Image, "EndAddressOverFileLenth"},
        Refusal{"LowVersionBeyondFile",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=1001\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=FFF\r\n",
                Series3Image, "LowVerAddressOverFileLenth"},
        Refusal{"HighVersionBeyondFile",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=1001\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=FFF\r\n",
                Series3Image, "HighVerAddressOverFileLenth"},
        Refusal{"NoIdCodeInImage", kSeries1Settings, [] { return kqtest::ImageBytes(0x10100); },
                "DownLoadParameterError"},
        Refusal{"NoIdCodeInImageWithBlock", kSeries1Settings,
                [] {
                    // The image lacks the ID code and the block repeats kSeries1Settings' values;
                    // unlike most cases, DownSet is expected to end up disabled.
                    return kqtest::ImageBytes(0x10100) +
                           kqtest::ParameterBlockBytes("     KQ1",
                                                       {0xC000, 0x10, 0x11, 0xC000, 0x100FF});
                },
                "DownLoadParameterError", false},
        Refusal{"LowVersionAboveHigh", kSeries3Settings,
                [] {
                    std::string image = Series3Image();
                    // Low version 6 against high version 5 makes low greater than high.
                    image[0x10] = 6;
                    return image;
                },
                "LowVerMustLowerHighVer"},
        // The version byte at an address equal to the file's length does not exist.
        Refusal{"LowVersionAtFileLength",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=1000\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=FFF\r\n",
                Series3Image, "LowVerAddressOverFileLenth"},
        Refusal{"FileParametersInvalid", kSeries3Settings,
                [] { return WithBlock(Series3Image(), -1); }, "FileParametersInvalid"},
        Refusal{"SettingsParametersInvalid",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=800\r\n"
                "FileEndAddress=7FF\r\n",
                Series3Image, "ParametersInvalid"},
        Refusal{"Series1AddressBeyondItsFrames",
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=FFFF00\r\nPlcSerial=1\r\n"
                "LowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=0\r\n"
                "FileEndAddress=1FF\r\n",
                Series3Image, "ParametersInvalid"},
        Refusal{"BadWakeUpSetting", std::string(kSeries3Settings) + "[Boot]\r\nWakeUp=abc\r\n",
                Series3Image, "SettingRefused[Boot] WakeUp"},
        Refusal{"WakeUpEqualToTheBootLoadersAnswer",
                std::string(kSeries3Settings) + "[Boot]\r\nWakeUp=QMHTR40317\r\n", Series3Image,
                "SettingRefused[Boot] WakeUp"},
        Refusal{"BadFactoryIdSetting",
                std::string(kSeries1Settings) + "[Down]\r\nDownMode=0\r\n[ID]\r\nID3=123\r\n",
                Series1Image, "SettingRefused[ID] ID3"},
        // The load step never leaves such a mode; any other caller of the engine may. The
        // series-1/2 protocol would run a factory download under the normal caption.
        Refusal{"DownModeOtherThanZeroOrOne", kSeries1Settings, Series1Image,
                "SettingRefused[Down] DownMode", true,
                [](kqtest::AppHarness& h) { h.params().downMode = 2; }},
        Refusal{"NegativeDownMode", kSeries3Settings, Series3Image, "SettingRefused[Down] DownMode",
                true, [](kqtest::AppHarness& h) { h.params().downMode = -1; }},
        Refusal{
            "FileGoneSinceOpened", kSeries3Settings, Series3Image, "FileNotReadable", true,
            [](kqtest::AppHarness& h) { std::filesystem::remove(h.folder.path() / "image.sys"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The last byte of the image may be sent: the byte before the file's length, or before the
// parameter block.
TEST_F(DownloadStart, ARangeEndingAtTheImagesLastBytePasses) {
    // Each case runs in its own harness, so the second starts from a fresh program, port and log.
    struct Case {
        const char* name;
        std::string image;
        std::string settings;
    };
    const Case cases[] = {
        {"without a block", Series3Image(),
         "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=1000\r\nPlcSerial=3\r\nLowVerAddress=10\r\n"
         "HighVerAddress=11\r\n[FILE]\r\nFileStartAddress=FFF\r\nFileEndAddress=FFF\r\n"},
        {"with a block", WithBlock(Series3Image(), 0xFFF, 0xFFF), kSeries3Settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A local harness rather than the fixture, since the fixture can be started only once.
        kqtest::AppHarness h;
        h.WriteSettings(c.settings);
        h.Start();
        h.OpenNewFile("image.sys", c.image);
        h.frm().memDownLoad_Click();
        EXPECT_TRUE(h.messages.shown.empty());
        EXPECT_TRUE(h.line.IsOpen());
        // Start and end are both FFF, so FFF - FFF + 1 gives one byte to send.
        EXPECT_EQ(h.app->records.state.bytesToSend, 1);
    }
}

// The version check refuses only when low exceeds high: 5 and 5 pass and both are recorded.
TEST_F(DownloadStart, EqualVersionsPass) {
    std::string image = Series3Image();
    image[0x10] = 5;
    Prepare(kSeries3Settings, image);
    frm().memDownLoad_Click();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(state().imageLowVer, 5);
    EXPECT_EQ(state().imageHighVer, 5);
}

// A series-3 start opens the port at 57600 baud with even parity, writes the wake-up sequence
// without waiting, arms only the Kq35 timer, locks FileOpen and DownSet, and turns DownLoad into
// the stop command.
TEST_F(DownloadStart, ASeries3StartLogsItsStepsAndWritesTheWakeUpAtOnce) {
    Prepare(kSeries3Settings, Series3Image());
    state().tickCount = 55;
    state().resendCount = 3;
    // Taken before the click; the wake-up record carries the same time, so it was written before
    // any simulated time passed.
    const kqsim::Micros startedAt = time.Now();
    const std::string logBefore = Log();
    frm().memDownLoad_Click();

    // Only the text added by this click is compared, not the whole log.
    EXPECT_EQ(Log().substr(logBefore.size()),
              "OpenCOMM1……\r\nCOM1CommOpenSucess\r\nBTShowTwo\r\n\r\nLinkPLC\r\n");
    EXPECT_EQ(kq::LineSettingsText(line.toolSettings()), "57600,E,8,1");
    EXPECT_TRUE(line.rtsEnable());
    EXPECT_EQ(line.inputLen(), 256);
    EXPECT_EQ(line.inBufferSize(), 256);
    EXPECT_EQ(line.inputMode(), 1);
    EXPECT_EQ(line.rThreshold(), 0);
    EXPECT_EQ(line.sThreshold(), 0);

    const kq::WakeUpSequence wakeUp = kq::DefaultBootConfig().wakeUp;
    ASSERT_EQ(line.transcript().size(), 1u);
    EXPECT_EQ(line.transcript()[0].at, startedAt);
    EXPECT_EQ(line.transcript()[0].bytes, kq::Bytes(wakeUp.begin(), wakeUp.end()));

    EXPECT_TRUE(time.timers.Enabled(TickTimer::Kq35));
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Link));
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Com));
    EXPECT_FALSE(MenuEnabled(MenuId::FileOpen));
    EXPECT_FALSE(MenuEnabled(MenuId::DownSet));
    EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
    EXPECT_EQ(DownLoadCaption(), "StopDownLoad");

    EXPECT_EQ(state().downloadStep, 1);
    EXPECT_EQ(state().nextPlcAddress, 0x1000);
    // The whole range 0..FFF: FFF - 0 + 1 = 1000h bytes.
    EXPECT_EQ(state().bytesToSend, 0x1000);
    EXPECT_TRUE(state().rxBuffer.empty());
    // The wake-up is kept as the current frame, presumably so it can be written again on a resend.
    EXPECT_EQ(state().txFrame, kq::Bytes(wakeUp.begin(), wakeUp.end()));
    // Counts left by an earlier download are not carried into this one.
    EXPECT_EQ(state().tickCount, 0);
    EXPECT_EQ(state().resendCount, 0);
    EXPECT_TRUE(state().systemFile.IsOpen());
}

// A [Boot] WakeUp entry replaces the built-in sequence, and its ten characters are written byte
// for byte.
TEST_F(DownloadStart, ASeries3WakeUpComesFromTheSettingsFileWhenItNamesOne) {
    Prepare(std::string(kSeries3Settings) + "[Boot]\r\nWakeUp=ZYXWV98765\r\n", Series3Image());
    frm().memDownLoad_Click();
    EXPECT_EQ(Sent(), kq::Bytes({'Z', 'Y', 'X', 'W', 'V', '9', '8', '7', '6', '5'}));
}

// The image's ID code is checked against the code the download will present: a site's own code
// from [Boot] IdCode replaces the built-in one.
TEST_F(DownloadStart, TheImageIdCodeIsCheckedAgainstTheSettingsFilesOwnCode) {
    const std::string settings =
        std::string(kSeries1Settings) + "[Boot]\r\nIdCode=A1A2A3A4A5A6A7\r\n";
    std::string ownCode = Series1Image();
    kqtest::PutIdCode(ownCode, 0xFF00, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7});
    Prepare(settings, ownCode);
    frm().memDownLoad_Click();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(line.IsOpen());
    // A second click on the running command stops the download, so another file can be opened.
    frm().memDownLoad_Click();  // stop

    // This image carries only the built-in code, which no longer matches the [Boot] IdCode, so the
    // start refuses before opening the port.
    OpenNewFile("default.sys", Series1Image());  // the built-in code only
    frm().memDownLoad_Click();
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back(), "DownLoadParameterError");
    EXPECT_FALSE(line.IsOpen());
}

// A series-1/2 start opens at 9600 baud with no parity and writes nothing at once; the Link timer
// then writes one byte every 25 ms: sixteen 00h bytes, then B0h, after which the Link timer stops
// and the Com timer runs every 100 ms.
TEST_F(DownloadStart, ASeries12LinkPhaseWritesSixteenZerosThenB0Every25Ms) {
    Prepare(kSeries1Settings, Series1Image());
    const kqsim::Micros startedAt = time.Now();
    frm().memDownLoad_Click();
    EXPECT_EQ(kq::LineSettingsText(line.toolSettings()), "9600,N,8,1");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(line.transcript().empty());  // nothing at once
    EXPECT_EQ(state().linkTickCount, 0);
    EXPECT_TRUE(time.timers.Enabled(TickTimer::Link));

    // 17 ticks of 25 ms is 425 ms: the zeros go out at 25..400 ms and B0h at 425 ms.
    time.RunForMs(17 * 25);
    const auto& sent = line.transcript();
    ASSERT_EQ(sent.size(), 17u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Record i falls at (i + 1) * 25 ms, so record 0 is at 25 ms and record 16, the B0h, at
        // 425 ms.
        EXPECT_EQ(sent[i].at, startedAt + Ms(25 * static_cast<int>(i + 1))) << i;
        EXPECT_EQ(sent[i].bytes, kq::Bytes{static_cast<std::uint8_t>(i < 16 ? 0x00 : 0xB0)}) << i;
    }
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Link));
    EXPECT_TRUE(time.timers.Enabled(TickTimer::Com));
    EXPECT_EQ(time.timers.Interval(TickTimer::Com), 100);
}

// After 100 ms of the link phase (four zero bytes), a second click ends the download at once: the
// port closes with RTS off, the file closes, the menus come back with the start caption, and no
// timer writes again.
TEST_F(DownloadStart, AStopDuringTheLinkPhaseEndsItAtOnce) {
    Prepare(kSeries1Settings, Series1Image());
    frm().memDownLoad_Click();
    time.RunForMs(100);
    const std::size_t sentBefore = line.transcript().size();

    frm().memDownLoad_Click();
    // The stop text plus its two line breaks is 16 characters, so this checks that it is the last
    // thing logged.
    EXPECT_EQ(Log().substr(Log().size() - 16), "DownLoadStop\r\n\r\n");
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(line.rtsEnable());
    EXPECT_FALSE(state().systemFile.IsOpen());
    EXPECT_TRUE(MenuEnabled(MenuId::FileOpen));
    EXPECT_TRUE(MenuEnabled(MenuId::DownSet));
    EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
    EXPECT_EQ(DownLoadCaption(), "satrtDown");
    // A further second of simulated time must add no records.
    time.RunForMs(1000);
    EXPECT_EQ(line.transcript().size(), sentBefore);
    for (const auto timer : {TickTimer::Link, TickTimer::Com, TickTimer::Kq35}) {
        EXPECT_FALSE(time.timers.Enabled(timer));
    }
}

// A failed probe (port busy) logs the reason and leaves portFlag false, the port unopened and the
// menus and caption unchanged; once a probe succeeds, later starts skip it.
TEST_F(DownloadStart, TheProbeHappensOnlyUntilItFirstSucceeds) {
    Prepare(kSeries3Settings, Series3Image());
    line.SetProbeResult(1, kq::PortError::Busy);
    frm().memDownLoad_Click();
    EXPECT_NE(Log().find("OpenCOMM1……\r\nCommOpenFailPortBusy /dev/ttyS0\r\n"), std::string::npos);
    EXPECT_FALSE(frm().portFlag());
    EXPECT_EQ(line.openCount(), 0);
    // A failed probe leaves the rest state as it was.
    EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
    EXPECT_TRUE(MenuEnabled(MenuId::DownSet));
    EXPECT_EQ(DownLoadCaption(), "satrtDown");
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Kq35));

    line.SetProbeResult(1, kq::PortError::None);
    frm().memDownLoad_Click();  // start
    frm().memDownLoad_Click();  // stop
    frm().memDownLoad_Click();  // start again: no probe
    // The failed probe and the first successful one; the third start adds no probe.
    EXPECT_EQ(line.probes(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(frm().portFlag());
    std::size_t openLines = 0;
    // Each search resumes one character past the previous hit, so every occurrence is counted
    // once.
    for (std::size_t at = Log().find("OpenCOMM"); at != std::string::npos;
         at = Log().find("OpenCOMM", at + 1)) {
        ++openLines;
    }
    // Across the three starts the log holds two OpenCOMM lines, and the port was opened twice.
    EXPECT_EQ(openLines, 2u);
    EXPECT_EQ(line.openCount(), 2);
}

// Here the probe succeeds and the open itself fails; the log gives the reason and device path, and
// menus, caption, file, timers and line are left as they were.
TEST_F(DownloadStart, APortThatCannotBeOpenedAfterTheProbeSaysWhyAndChangesNothing) {
    Prepare(kSeries3Settings, Series3Image());
    line.SetOpenResult(1, kq::PortError::NoPermission);
    const std::string logBefore = Log();
    frm().memDownLoad_Click();
    EXPECT_EQ(Log().substr(logBefore.size()),
              "OpenCOMM1……\r\nCommOpenFailPortNoPermission /dev/ttyS0\r\n");
    EXPECT_TRUE(MenuEnabled(MenuId::FileOpen));
    EXPECT_TRUE(MenuEnabled(MenuId::DownSet));
    EXPECT_TRUE(MenuEnabled(MenuId::DownLoad));
    EXPECT_EQ(DownLoadCaption(), "satrtDown");
    EXPECT_TRUE(line.transcript().empty());
    EXPECT_FALSE(state().systemFile.IsOpen());
    for (const auto timer : {TickTimer::Link, TickTimer::Com, TickTimer::Kq35}) {
        EXPECT_FALSE(time.timers.Enabled(timer));
    }
}

// Unplugged after 60 ms, when two zero bytes have gone out; the lost port must end the download
// and be reported only once.
TEST_F(DownloadStart, APortLostDuringTheLinkPhaseEndsTheDownloadOnce) {
    Prepare(kSeries1Settings, Series1Image());
    frm().memDownLoad_Click();
    time.RunForMs(60);
    line.Unplug();
    time.RunForMs(500);
    const std::string log = Log();
    // PortLost plus two line breaks is 12 characters, so it is the last text logged.
    EXPECT_EQ(log.substr(log.size() - 12), "PortLost\r\n\r\n");
    // First and last occurrence coincide, so PortLost appears exactly once.
    EXPECT_EQ(log.find("PortLost"), log.rfind("PortLost"));
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(MenuEnabled(MenuId::FileOpen));
    EXPECT_FALSE(time.timers.Enabled(TickTimer::Link));
}

// With no language file every text is "1", the stop caption included; the command still knows
// whether a download runs.
TEST(DownloadStartWithoutTexts, StartsAndStopsAlthoughEveryCaptionReadsOne) {
    // A plain TEST with its own harness, since the language files must be removed before Start
    // reads them.
    kqtest::AppHarness h;
    std::filesystem::remove(h.folder.path() / kq::kChineseLanguageFile);
    std::filesystem::remove(h.folder.path() / kq::kEnglishLanguageFile);
    h.WriteSettings(kSeries3Settings);
    h.Start();
    h.OpenNewFile("image.sys", Series3Image());
    h.frm().memDownLoad_Click();
    EXPECT_TRUE(h.line.IsOpen());
    // The stop caption reads 1, just like the start caption, yet the next click still stops the
    // download and closes the port.
    EXPECT_EQ(h.view.menus[static_cast<int>(MenuId::DownLoad)].caption, "1");
    h.frm().memDownLoad_Click();
    EXPECT_FALSE(h.line.IsOpen());
    EXPECT_TRUE(h.MenuEnabled(MenuId::FileOpen));
}

}  // namespace
