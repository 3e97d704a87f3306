// The whole program as an operator uses it, with a simulated PLC instead of hardware: the Qt
// window with its precise timers, the real port on a pseudo-terminal, the file dialog, the
// download command, and the simulated series-3 PLC answering in real time on the other side.
// Nothing waits for a set time: the event loop runs until the download has ended, and a
// generous limit only keeps a broken build from hanging.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/qt/DesktopApp.h"
#include "qt/QtDownloadSupport.h"
#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq35Plc.h"
#include "support/Kq35Images.h"
#include "support/SystemFiles.h"
#include "support/TestSupport.h"

namespace {

TEST(Kq35DownloadQt, TheWindowDownloadsASystemFileToTheSimulatedPlc) {
    kqsim::VirtualClock clock;
    kqsim::PtyLink link(clock);
    ASSERT_TRUE(link.ok());
    kqsim::SimKq35Plc plc(clock, link.line());
    kqsim::RealTimeRunner runner(link, clock);
    QTimer pump;
    pump.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pump, &QTimer::timeout, [&runner] { runner.Step(0); });
    pump.start(1);

    kqtest::TempFolder folder;
    kqtest::CopyLanguageFiles(folder);
    folder.write(kq::kSettingsFileName,
                 "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=2\r\n"
                 "[Devices]\r\nCOM2=" +
                     link.slavePath() + "\r\n");
    const std::string image = kqtest::Kq35Image(0x300);
    const auto file = folder.write(
        "demo.sys",
        image + kqtest::ParameterBlockBytes("     KQ3", {0x20000, 0x10, 0x11, 0, 0x2FF}));

    kq::DesktopApp app(folder.path());
    app.Start();
    auto* fileOpen = app.window().findChild<QAction*>("memFileOpen");
    auto* download = app.window().findChild<QAction*>("memDownLoad");
    auto* log = app.window().findChild<QPlainTextEdit*>("txtMain");
    ASSERT_NE(fileOpen, nullptr);
    ASSERT_NE(download, nullptr);
    ASSERT_NE(log, nullptr);

    kqtest::AnswerFileDialogWith(QString::fromStdString(file.string()));
    fileOpen->trigger();
    ASSERT_TRUE(download->isEnabled());
    download->trigger();
    ASSERT_EQ(download->text(), "Stop &Download");

    kqtest::RunUntilDownloadEnds(app, 60'000);

    EXPECT_FALSE(app.application().frmMain.download().Running());
    EXPECT_TRUE(plc.transferEnded());
    EXPECT_EQ(plc.Flash(0x20000, 0x300), kqtest::Kq35Flash(image, 0, 0x2FF));
    EXPECT_TRUE(
        log->toPlainText().contains("End Address:0x20300\nDownload completed successfully\n"))
        << log->toPlainText().toStdString();
    EXPECT_EQ(download->text(), "Start &Download");
    EXPECT_TRUE(fileOpen->isEnabled());
}

}  // namespace
