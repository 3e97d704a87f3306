// The real main window, started offscreen from a temporary program folder.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/qt/DesktopApp.h"
#include "qt/QtDownloadSupport.h"
#include "support/TestSupport.h"

namespace {

// Converts to std::string so that the checks below compare against the language file's texts and
// print both sides readably when they differ.
std::string Text(const QString& s) {
    return s.toStdString();
}

TEST(MainWindowQt, StartsInChineseWithOnlyOpenFileEnabledAndTheTitleLineInTheLog) {
    kqtest::TempFolder folder;
    // Only the Chinese language file is copied and no settings file is written, so every caption
    // checked here must come from that one file.
    std::filesystem::copy_file(kqtest::LanguageSourceFolder() / "KQDownSysCof(C).ini",
                               folder.path() / "KQDownSysCof(C).ini");
    kq::Settings language(folder.path());
    // Reads the expected captions from the same file, under its FRMMAIN section, so the test
    // follows whatever the file holds instead of fixing the texts here.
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
    // Makes sure the expected title line is a real text and not "1", so the comparison above
    // cannot pass on that value alone.
    EXPECT_NE(text("KQSeriesPLCDownLoadProgramme"), "1");
}

TEST(MainWindowQt, TheStatusAreaSitsBelowTheLogWithItsAboutButton) {
    kqtest::TempFolder folder;
    kqtest::CopyLanguageFiles(folder);
    kq::DesktopApp app(folder.path());
    app.Start();
    kq::MainWindow& window = app.window();
    auto* log = window.findChild<QPlainTextEdit*>("txtMain");
    auto* area = window.findChild<QWidget*>("statusArea");
    ASSERT_TRUE(log && area);
    // Lets the pending layout run before positions are compared; the geometry read below depends
    // on it.
    QApplication::processEvents();
    // Both edges are mapped into window coordinates: the status area's top must lie at or below
    // the log's bottom edge.
    EXPECT_GE(area->mapTo(&window, QPoint(0, 0)).y(),
              log->mapTo(&window, QPoint(0, log->height())).y());
    auto* bar = window.findChild<QProgressBar*>("statusProgress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 0);
    auto* about = window.findChild<QToolButton*>("aboutButton");
    ASSERT_NE(about, nullptr);
    // No settings file was written, so the tool runs in Chinese and the button shows its Chinese
    // caption.
    EXPECT_EQ(Text(about->text()), "关于(&B)");
    // Nothing has run yet: no phase, no warning.
    EXPECT_FALSE(window.findChild<QLabel*>("statusPhase")->isVisible());
    EXPECT_FALSE(window.findChild<QLabel*>("statusWarning")->isVisible());
}

TEST(MainWindowQt, TheLogsContextMenuOffersItsCommandsInTheToolsLanguage) {
    kqtest::TempFolder folder;
    kqtest::CopyLanguageFiles(folder);
    kq::DesktopApp app(folder.path());
    app.Start();
    auto* log = app.window().findChild<QPlainTextEdit*>("txtMain");
    // Emitting the signal reaches the same handler a right-click would, without synthesizing mouse
    // events.
    emit log->customContextMenuRequested(QPoint(10, 10));
    auto* menu = app.window().findChild<QMenu*>("logMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());  // opened without a loop of its own
    QStringList items;
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator()) {
            items << item->text();
        }
    }
    // Separators were skipped above, so exactly these five commands are compared, in order.
    EXPECT_EQ(items, (QStringList{"复制(&C)", "全选(&A)", "日志另存为(&S)…", "打开日志文件夹(&F)",
                                  "关于(&B)"}));
    EXPECT_FALSE(menu->actions().first()->isEnabled());  // nothing selected to copy
    menu->close();
}

TEST(MainWindowQt, TheCommandsHaveTheirKeys) {
    // A bare window without a program folder or Start() is enough, because the shortcuts exist as
    // soon as the window is constructed.
    kq::MainWindow window;
    const auto keys = [&window](const char* name) {
        return window.findChild<QAction*>(name)->shortcuts();
    };
    EXPECT_EQ(keys("memFileOpen"), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_O)});
    EXPECT_EQ(keys("memDownSet"), (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Comma),
                                                       QKeySequence(Qt::Key_F2)}));
    EXPECT_TRUE(keys("memDownLoad").isEmpty());  // it toggles: F5 and Esc each do one half
    // Start and stop have separate actions of their own, found by name.
    EXPECT_EQ(keys("startKey"), QList<QKeySequence>{QKeySequence(Qt::Key_F5)});
    EXPECT_EQ(keys("stopKey"), QList<QKeySequence>{QKeySequence(Qt::Key_Escape)});
}

TEST(MainWindowQt, TheLogViewFillsTheWindowDownToNothing) {
    kqtest::TempFolder folder;
    std::filesystem::copy_file(kqtest::LanguageSourceFolder() / "KQDownSysCof(C).ini",
                               folder.path() / "KQDownSysCof(C).ini");
    kq::DesktopApp app(folder.path());
    app.Start();
    kq::MainWindow& window = app.window();
    auto* log = window.findChild<QPlainTextEdit*>("txtMain");
    // Sizes run from ordinary down to zero: at each, the log must still start at the left edge and
    // never be wider than the window.
    for (const QSize size : {QSize(640, 400), QSize(120, 60), QSize(0, 0)}) {
        window.resize(size);
        EXPECT_EQ(log->geometry().left(), 0);
        EXPECT_LE(log->width(), std::max(window.width(), 0));
    }
    // Back at a normal size, the log takes the central widget's whole width.
    window.resize(500, 300);
    EXPECT_EQ(log->width(), window.centralWidget()->width());
}

// What the file dialog shows, seen while it is open; the dialog is then cancelled.
struct FileDialogSeen {
    std::string title;
    QStringList filters;
    std::string open;
    std::string cancel;
    std::string directory;
    std::string name;
};

// Triggering the open command blocks in the dialog's own event loop, so the dialog is inspected
// from a timer polling every 10 ms, which fires inside that loop; rejecting the dialog lets
// trigger() return with what was seen.
FileDialogSeen LookAtTheFileDialog(kq::DesktopApp& app) {
    FileDialogSeen seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Stopped first so that the handler cannot run again while the dialog is closing.
        look.stop();
        seen.title = Text(dialog->windowTitle());
        seen.filters = dialog->nameFilters();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        seen.open = Text(buttons->button(QDialogButtonBox::Open)->text());
        seen.cancel = Text(buttons->button(QDialogButtonBox::Cancel)->text());
        seen.directory = Text(dialog->directory().absolutePath());
        // The name box is looked up by its object name; its text shows the preselected file name.
        seen.name = Text(dialog->findChild<QLineEdit*>("fileNameEdit")->text());
        dialog->reject();
    });
    look.start(10);
    app.window().findChild<QAction*>("memFileOpen")->trigger();
    return seen;
}

TEST(MainWindowQt, QtsOwnTextsAndTheFileDialogFollowTheToolsLanguage) {
    struct Case {
        const char* settings;  // nullptr: none, the tool runs in Chinese
        const char* title;
        QStringList filters;
        const char* open;
        const char* cancel;
        const char* ok;
    };
    const Case cases[] = {
        {nullptr, "打开文件", {"系统文件(*.sys)", "所有文件(*)"}, "打开", "取消", "确定"},
        {"[Language]\r\nLanguage=english\r\n",
         "Open File",
         {"System files (*.sys)", "All files (*)"},
         "&Open",
         "Cancel",
         "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kqtest::TempFolder folder;
        kqtest::CopyLanguageFiles(folder);
        if (c.settings != nullptr) {
            folder.write(kq::kSettingsFileName, c.settings);
        }
        kq::DesktopApp app(folder.path());
        app.Start();

        // A message box made here, outside the window, shows Qt's own caption for Ok, which must
        // follow the tool's language as the window does.
        QMessageBox box(QMessageBox::NoIcon, "", "", QMessageBox::Ok);
        EXPECT_EQ(Text(box.button(QMessageBox::Ok)->text()), c.ok);

        // Nothing stored yet: the program's folder, and no name.
        const FileDialogSeen seen = LookAtTheFileDialog(app);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.filters, c.filters);
        EXPECT_EQ(seen.open, c.open);
        EXPECT_EQ(seen.cancel, c.cancel);
        EXPECT_EQ(seen.directory, folder.path().string());
        EXPECT_EQ(seen.name, "");
        // Cancelled: nothing changed.
        EXPECT_FALSE(app.window().findChild<QAction*>("memDownLoad")->isEnabled());
        // The log still holds only the title line.
        EXPECT_EQ(Text(app.window().findChild<QPlainTextEdit*>("txtMain")->toPlainText()),
                  app.application().records.texts.Main("KQSeriesPLCDownLoadProgramme"));
    }
}

TEST(MainWindowQt, TheLogWrapsLongLinesAtTheViewsWidth) {
    kq::MainWindow window;
    window.resize(300, 200);
    window.show();
    auto* log = window.findChild<QPlainTextEdit*>("txtMain");
    // The message is far wider than a 300-pixel window: wrapping must yield more than two layout
    // lines and leave the horizontal scroll bar no range.
    const std::string path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZQ-if00-port0";
    window.ShowLog("Failed to open the serial port: cannot find the device " + path + "\r\n");
    // Lays the text out before the line count and the scroll range are read.
    QApplication::processEvents();
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(log->document()->firstBlock().layout()->lineCount(), 2);
}

TEST(MainWindowQt, TheOperatorsSelectionInTheLogSurvivesNewEntries) {
    kq::MainWindow window;
    window.resize(400, 120);
    window.show();
    auto* log = window.findChild<QPlainTextEdit*>("txtMain");
    std::vector<std::string> entries;
    // Keeps only the newest 17 entries and shows their whole joined text each time, so an entry
    // past the 17th pushes the oldest out of the view.
    const auto add = [&](const std::string& entry) {
        entries.push_back(entry + "\r\n");
        if (entries.size() > 17) {
            entries.erase(entries.begin());
        }
        std::string text;
        for (const std::string& e : entries) {
            text += e;
        }
        window.ShowLog(text);
    };
    // Sixteen lines overflow a 120-pixel-high log, so the vertical scroll bar has a range and must
    // sit at its end.
    for (int i = 1; i <= 16; ++i) {
        add("entry " + std::to_string(i));
    }
    // Without a selection the newest entry stays in view.
    QScrollBar* bar = log->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The operator selects "entry 5" (from its end back to its start).
    const int start = static_cast<int>(log->toPlainText().indexOf("entry 5\n"));
    QTextCursor select = log->textCursor();
    // The anchor goes at the end of the 7-character "entry 5" and the cursor at its start, so
    // afterwards the position equals selectionStart.
    select.setPosition(start + 7);
    select.setPosition(start, QTextCursor::KeepAnchor);
    log->setTextCursor(select);
    ASSERT_EQ(Text(log->textCursor().selectedText()), "entry 5");

    add("entry 17");  // fills the window
    EXPECT_EQ(Text(log->textCursor().selectedText()), "entry 5");
    // "entry 1\n" (8 characters) drops off the top, so the selection must shift back by 8 and keep
    // both its text and its direction.
    add("entry 18");  // the oldest entry drops out; the selected text moves up
    EXPECT_EQ(Text(log->textCursor().selectedText()), "entry 5");
    EXPECT_EQ(log->textCursor().position(), log->textCursor().selectionStart());
    // After entries 19 to 22 the window holds entries 6 to 22 (for example, after 21 it held 5 to
    // 21), so entry 5 is gone.
    for (int i = 19; i <= 22; ++i) {
        add("entry " + std::to_string(i));
    }
    // "entry 5" has left the window with its entry: the view goes back to the newest.
    EXPECT_FALSE(log->textCursor().hasSelection());
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(MainWindowQt, ShowsLineEndsAsLinesAndBackspacesAsBlanks) {
    // Each CR LF becomes a line break and the final one is dropped: "a\r\n\r\nb\r\n" gives "a", an
    // empty line, then "b".
    EXPECT_EQ(Text(kq::LogDisplayText("a\r\n\r\nb\r\n")), "a\n\nb");
    // Each backspace becomes a blank rather than deleting the character before it, so
    // "File\b\b/x.sys" keeps all four letters and gains two spaces.
    EXPECT_EQ(Text(kq::LogDisplayText("File\b\b/x.sys\r\n")), "File  /x.sys");
}

}  // namespace
