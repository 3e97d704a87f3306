// A series-1 download as an operator runs it, in real time: the Qt window with its timers and
// its blocking pauses, the real port on a pseudo-terminal and the simulated PLC answering on
// the other side. The tick after the ID check's pause must leave the PLC a whole interval to
// send its information page. Nothing waits for a set time: the event loop runs until the
// download has ended, and a generous limit only keeps a broken build from hanging.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>

#include "app/qt/DesktopApp.h"
#include "engine/BootConfig.h"
#include "qt/QtDownloadSupport.h"
#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq12Plc.h"
#include "support/SystemFiles.h"
#include "support/TestSupport.h"

namespace {

constexpr std::int32_t kFirst = 0xF100;  // the image's first page; the file is a memory image
constexpr std::int32_t kLast = 0x100FF;  // takes in the vector block (FF00h) and page 10000h

// Pages F100h..100FFh of a series-1 program, stored with each word's bytes exchanged, with the
// tool's default ID code in the vector block and the versions 3..7 at offsets 10h and 11h.
std::string Series1Image() {
    std::string image(static_cast<std::size_t>(kLast) + 1, '\xFF');
    for (std::int32_t a = kFirst; a <= kLast; ++a) {
        image[static_cast<std::size_t>(a)] = static_cast<char>((a * 37 + (a >> 8)) & 0xFF);
    }
    kqtest::PutIdCode(image, 0xFF00, kq::DefaultBootConfig().defaultIdCode);
    image[kFirst + 0x10] = 3;
    image[kFirst + 0x11] = 7;
    return image;
}

TEST(Kq12DownloadQt, TheWindowDownloadsASeries1SystemFileToTheSimulatedPlc) {
    kqsim::VirtualClock clock;
    kqsim::PtyLink link(clock);
    ASSERT_TRUE(link.ok());
    kqsim::SimKq12Plc plc(1, clock, link.line());
    plc.idCode = kq::DefaultBootConfig().defaultIdCode;
    plc.SetHardwareVersion(6, 4);
    plc.SetIdBytes({1, 2, 3, 4, 5, 6, 7, 8});
    kqsim::RealTimeRunner runner(link, clock);
    QTimer pump;
    pump.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pump, &QTimer::timeout, [&runner] { runner.Step(0); });
    pump.start(1);

    kqtest::TempFolder folder;
    kqtest::CopyLanguageFiles(folder);
    folder.write(kq::kSettingsFileName,
                 "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n"
                 "[Devices]\r\nCOM1=" +
                     link.slavePath() + "\r\n");
    const auto file = folder.write(
        "kq1.sys",
        Series1Image() + kqtest::ParameterBlockBytes(
                             "     KQ1", {kFirst, kFirst + 0x10, kFirst + 0x11, kFirst, kLast}));

    kq::DesktopApp app(folder.path());
    app.Start();
    auto* fileOpen = app.window().findChild<QAction*>("memFileOpen");
    auto* download = app.window().findChild<QAction*>("memDownLoad");
    auto* log = app.window().findChild<QPlainTextEdit*>("txtMain");
    ASSERT_TRUE(fileOpen && download && log);

    kqtest::AnswerFileDialogWith(QString::fromStdString(file.string()));
    fileOpen->trigger();
    ASSERT_TRUE(download->isEnabled());
    download->trigger();

    kqtest::RunUntilDownloadEnds(app, 120'000);

    EXPECT_FALSE(app.application().frmMain.download().Running());
    EXPECT_TRUE(log->toPlainText().contains("End Address:0x10100\nDownload completed successfully"))
        << log->toPlainText().toStdString();
    EXPECT_EQ(plc.programmed().size(), 16u);
}

}  // namespace
