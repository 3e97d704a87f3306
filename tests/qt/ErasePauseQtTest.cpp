// The series-1 erase pause as the operator lives through it, in real time: the Qt window with its
// timers and pauses, the real port on a pseudo-terminal and the simulated PLC on the other side.
// The 3000 ms after the erase command hold back the download, not the window: events are handled
// during the pause, the status area counts it down, and a stop clicked meanwhile ends the download
// as the pause ends, with nothing more sent. The bytes on the line are those of the stored
// transcript of the same download (tests/data/transcripts/kq1_normal.line). Nothing waits for a
// set time: the event loop runs until the download has ended, and a generous limit only keeps a
// broken build from hanging.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <sstream>

#include "app/qt/DesktopApp.h"
#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "qt/QtDownloadSupport.h"
#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq12Plc.h"
#include "support/SystemFiles.h"
#include "support/TestSupport.h"

namespace {

// The download of kq1_normal: pages FE00h..1012Ch of a series-1 memory image to a PLC of
// hardware versions 6 to 7 that holds an older program.
constexpr std::int32_t kFirst = 0xFE00;
constexpr std::int32_t kLast = 0x1012C;

std::string Image() {
    std::string image(static_cast<std::size_t>(kLast) + 1, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 13 + (i >> 8) * 5 + 0x27) & 0xFF);
    }
    image[0x10] = 5;
    image[0x11] = 9;
    kqtest::PutIdCode(image, 0xFF00, kq::DefaultBootConfig().defaultIdCode);
    return image;
}

// The bytes of one direction of a line transcript, in order: ">>" the tool's, "<<" the PLC's.
kq::Bytes StoredBytes(const std::string& direction) {
    std::istringstream in(kqtest::ReadFileBytes(std::filesystem::path(KQ_TEST_DATA_DIR) /
                                                "transcripts" / "kq1_normal.line"));
    kq::Bytes bytes;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(" " + direction + " ");
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream hex(line.substr(at + 4));
        for (std::string byte; hex >> byte;) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
        }
    }
    return bytes;
}

kq::Bytes LineBytes(const std::vector<kqsim::SimSerialLine::Record>& transcript, bool fromTool) {
    kq::Bytes bytes;
    for (const auto& record : transcript) {
        if (record.fromTool == fromTool) {
            bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
        }
    }
    return bytes;
}

class ErasePauseQt : public ::testing::Test {
  protected:
    ErasePauseQt() : plc(1, clock, link.line()), runner(link, clock) {
        plc.idCode = kq::DefaultBootConfig().defaultIdCode;
        for (std::int32_t page = kFirst; page <= kLast; page += 256) {
            plc.PutFlash(static_cast<std::uint32_t>(page), kq::Bytes(256, 0x3C));
        }
        plc.SetHardwareVersion(7, 6);
        plc.SetIdBytes({0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93});
        pump.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pump, &QTimer::timeout, [this] { runner.Step(0); });
        pump.start(1);

        kqtest::CopyLanguageFiles(folder);
        folder.write(kq::kSettingsFileName,
                     "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=" +
                         kq::HexText(kFirst) +
                         "\r\nPlcSerial=1\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\n"
                         "FileStartAddress=" +
                         kq::HexText(kFirst) + "\r\nFileEndAddress=" + kq::HexText(kLast) +
                         "\r\n[Down]\r\nDownMode=1\r\n[Devices]\r\nCOM1=" + link.slavePath() +
                         "\r\n");
        file = folder.write("kq1.sys", Image()).string();
    }

    // Opens the file, starts the download and runs it to its end; during the erase pause,
    // duringErase runs from an event of the window's loop, posted by a timer.
    void Download(const std::function<void()>& duringErase) {
        kqtest::AnswerFileDialogWith(QString::fromStdString(file));
        action("memFileOpen")->trigger();
        ASSERT_TRUE(action("memDownLoad")->isEnabled());
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const kq::DownloadProgress& p = app.application().records.progress;
            if (p.pauseEndsAt && p.eraseSent) {
                duringErase();
            }
        });
        probe.start(20);
        action("memDownLoad")->trigger();
        kqtest::RunUntilDownloadEnds(app, 60'000);
        ASSERT_FALSE(app.application().frmMain.download().Running());
    }

    QAction* action(const char* name) { return app.window().findChild<QAction*>(name); }
    QLabel* label(const char* name) { return app.window().findChild<QLabel*>(name); }
    std::string LogText() {
        return app.window().findChild<QPlainTextEdit*>("txtMain")->toPlainText().toStdString();
    }

    kqsim::VirtualClock clock;
    kqsim::PtyLink link{clock};
    kqsim::SimKq12Plc plc;
    kqsim::RealTimeRunner runner;
    QTimer pump;
    kqtest::TempFolder folder;
    std::string file;
    kq::DesktopApp app{folder.path()};
};

TEST_F(ErasePauseQt, TheWindowHandlesItsEventsAndCountsDownWhileTheLineKeepsTheStoredFrames) {
    ASSERT_TRUE(link.ok());
    app.Start();
    int handled = 0;
    std::string countDown;
    Download([&] {
        ++handled;
        if (label("statusWait")->isVisible()) {
            countDown = label("statusWait")->text().toStdString();
        }
    });

    EXPECT_GT(handled, 0) << "no event was handled during the erase pause";
    EXPECT_TRUE(countDown.ends_with(" s left")) << countDown;
    EXPECT_TRUE(LogText().find("End Address:0x1012D\nDownload completed successfully") !=
                std::string::npos)
        << LogText();
    EXPECT_EQ(LineBytes(link.line().transcript(), true), StoredBytes(">>"));
    EXPECT_EQ(LineBytes(link.line().transcript(), false), StoredBytes("<<"));
    EXPECT_EQ(label("statusPhase")->text().toStdString(), "Download completed");
}

TEST_F(ErasePauseQt, AStopClickedDuringItEndsTheDownloadAsItEndsWithNothingMoreSent) {
    ASSERT_TRUE(link.ok());
    app.Start();
    bool clicked = false;
    bool runningAfterClick = false;
    Download([&] {
        if (!clicked) {
            clicked = true;
            action("memDownLoad")->trigger();
            // Held: the download ends when the pause does, not under the protocol's feet.
            runningAfterClick = app.application().frmMain.download().Running();
        }
    });

    ASSERT_TRUE(clicked);
    EXPECT_TRUE(runningAfterClick);
    EXPECT_TRUE(LogText().ends_with(
        "Download stopped by the user\n\nThe PLC's system program has been erased. Repeat the "
        "download before the PLC can run.\n"))
        << LogText();
    // Everything up to the erase command, as stored, and not one byte after it.
    const kq::Bytes stored = StoredBytes(">>");
    const kq::Bytes sent = LineBytes(link.line().transcript(), true);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(kq::Bytes(sent.end() - 2, sent.end()), (kq::Bytes{0xA7, 0xD0}));
    EXPECT_EQ(sent, kq::Bytes(stored.begin(), stored.begin() + static_cast<long>(sent.size())));
    EXPECT_TRUE(plc.eraseStarts().size() == 1u);
    // The status area says so in its warning colour, and the title is the file's again.
    EXPECT_EQ(label("statusPhase")->text().toStdString(), "Stopped by the operator");
    EXPECT_TRUE(label("statusWarning")->isVisible());
    EXPECT_EQ(label("statusWarning")->text().toStdString(),
              "The PLC's system program has been erased. Repeat the download before the PLC can "
              "run.");
    EXPECT_TRUE(label("statusWarning")->styleSheet().contains("color"));
    EXPECT_EQ(app.window().windowTitle().toStdString(),
              "KQ Series PLC System Program Download Tool - " + file);
}

}  // namespace
