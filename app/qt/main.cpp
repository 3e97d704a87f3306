// KQDownSys: writes a PLC's system program into a KQ-family PLC over a serial line.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "app/qt/DesktopApp.h"
#include "app/qt/WindowOptions.h"
#include "platform/AboutInfo.h"
#include "platform/FileLocations.h"

namespace {

// The installed-program test's hook: with KQDOWNSYS_TEST_OPEN_FILE set, the window opens that
// file through its open-file command, as if it had been chosen in the file dialog, and the
// program ends. It lets the test see an installed window write its settings without a person.
void OpenFileAndQuitIfTestAsks(kq::DesktopApp& app) {
    const char* path = std::getenv("KQDOWNSYS_TEST_OPEN_FILE");
    if (path == nullptr) {
        return;
    }
    QTimer::singleShot(0, [&app, file = std::string(path)] {
        app.AnswerNextFileDialogWith(file);
        app.application().frmMain.memFileOpen_Click();
        QApplication::quit();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Read before QApplication, which needs a display: --version and --help must work without.
    const kq::WindowOptions options = kq::ParseWindowOptions(kq::ArgumentsOf(argc, argv));
    if (!options.error.empty()) {
        std::cerr << options.error << "\n\n" << options.helpText;
        return 2;
    }
    if (options.help) {
        std::cout << options.helpText;
        return 0;
    }
    // The settings and language files live beside the executable, or where an installed tool
    // keeps them.
    const kq::FileLocations locations =
        kq::FileLocationsOfThisProcess(kq::ProgramFolderOfThisProcess(), options.settingsFile);
    if (options.version) {
        std::cout << kq::VersionText("KQDownSys", locations);
        return 0;
    }

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("KQDownSys");
    QApplication::setApplicationVersion(QString::fromUtf8(KQ_VERSION));
    // The desktop entry's name, so that a desktop shows the entry's icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kqdownsys.KQDownSys"));
    kq::DesktopApp app(locations);
    app.Start();
    OpenFileAndQuitIfTestAsks(app);
    return QApplication::exec();
}
