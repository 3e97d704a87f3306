#pragma once
// The program as it runs on the desktop: the Qt window and adapters around one application
// object, for a given program folder or a given set of settings and language files.

#include <QTranslator>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/Application.h"
#include "app/qt/MainWindow.h"
#include "app/qt/QtPlatform.h"
#include "app/qt/QtPortWatch.h"
#include "platform/FileLocations.h"
#include "platform/PosixSerialPort.h"
#include "platform/SessionLog.h"
#include "platform/SteadyClock.h"
#include "platform/UdevSerialDevices.h"

namespace kq {

class DesktopApp {
  public:
    // Run from the program's folder, as from a build folder: the settings file and the language
    // files there, the session logs in the user's state folder.
    explicit DesktopApp(const std::filesystem::path& programFolder);
    // Where the rules for this run put the files (platform/FileLocations).
    explicit DesktopApp(const FileLocations& locations);

    // Loads Qt's own texts in the tool's language, runs the window's load step and shows it.
    void Start();

    MainWindow& window() { return window_; }
    Application& application() { return application_; }
    SerialPort& port() { return port_; }

    // For the installed-program test only: the next open-file command takes path as the file
    // dialog's answer instead of showing the dialog.
    void AnswerNextFileDialogWith(std::string path) { fileDialog_.AnswerNextWith(std::move(path)); }

  private:
    QTranslator qtTexts_;  // Qt's own texts in Chinese; removes itself when the app goes
    MainWindow window_;
    SteadyClock clock_;
    QtTickTimers timers_;
    QtPause pause_;
    QtMessageBox messageBox_;
    QtFileDialog fileDialog_;
    PosixSerialPort port_;
    QtPortWatch portWatch_{port_};  // wakes a download on the fast link
    UdevSerialDevices serialDevices_;
    // In the user's state folder; none without a home folder to put it in.
    std::unique_ptr<SessionLog> sessionLog_;
    FileLocations locations_;
    Platform platform_;
    Application application_;
};

}  // namespace kq
