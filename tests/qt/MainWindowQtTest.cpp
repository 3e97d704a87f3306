// The real main window, started offscreen from a temporary program folder.
#include <gtest/gtest.h>
#include <QAction>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "app/qt/DesktopApp.h"
#include "support/TestSupport.h"

namespace {

std::string Text(const QString& s) {
    return s.toStdString();
}

TEST(MainWindowQt, StartsInChineseWithOnlyOpenFileEnabledAndTheTitleLineInTheLog) {
    kqtest::TempFolder folder;
    std::filesystem::copy_file(kqtest::LanguageSourceFolder() / "KQDownSysCof(C).ini",
                               folder.path() / "KQDownSysCof(C).ini");
    kq::Settings language(folder.path());
    const auto text = [&](const char* key) { return language.GetLanguageText("FRMMAIN", key); };

    kq::DesktopApp app(folder.path());
    app.Start();
    kq::MainWindow& window = app.window();

    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Text(window.windowTitle()), text("frmMainCaption"));
    auto* open = window.findChild<QAction*>("memFileOpen");
    auto* set = window.findChild<QAction*>("memDownSet");
    auto* download = window.findChild<QAction*>("memDownLoad");
    ASSERT_TRUE(open && set && download);
    EXPECT_EQ(Text(open->text()), text("memFileOpenCaption"));
    EXPECT_EQ(Text(set->text()), text("memDownSetCaption"));
    EXPECT_EQ(Text(download->text()), text("satrtDown"));
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(set->isEnabled());
    EXPECT_FALSE(download->isEnabled());

    // The three commands stand side by side in the menu bar, without submenus.
    const QList<QAction*> bar = window.menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0], open);
    EXPECT_EQ(bar[1], set);
    EXPECT_EQ(bar[2], download);
    for (QAction* item : bar) {
        EXPECT_EQ(item->menu(), nullptr);
    }

    auto* log = window.findChild<QPlainTextEdit*>("txtMain");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(Text(log->toPlainText()), text("KQSeriesPLCDownLoadProgramme"));
    EXPECT_NE(text("KQSeriesPLCDownLoadProgramme"), "1");
}

TEST(MainWindowQt, TheLogViewFillsTheWindowDownToNothing) {
    kqtest::TempFolder folder;
    std::filesystem::copy_file(kqtest::LanguageSourceFolder() / "KQDownSysCof(C).ini",
                               folder.path() / "KQDownSysCof(C).ini");
    kq::DesktopApp app(folder.path());
    app.Start();
    kq::MainWindow& window = app.window();
    auto* log = window.findChild<QPlainTextEdit*>("txtMain");
    for (const QSize size : {QSize(640, 400), QSize(120, 60), QSize(0, 0)}) {
        window.resize(size);
        EXPECT_EQ(log->geometry().left(), 0);
        EXPECT_LE(log->width(), std::max(window.width(), 0));
    }
    window.resize(500, 300);
    EXPECT_EQ(log->width(), window.centralWidget()->width());
}

TEST(MainWindowQt, ShowsLineEndsAsLinesAndBackspacesAsBlanks) {
    EXPECT_EQ(Text(kq::LogDisplayText("a\r\n\r\nb\r\n")), "a\n\nb");
    EXPECT_EQ(Text(kq::LogDisplayText("File\b\b/x.sys\r\n")), "File  /x.sys");
}

}  // namespace
