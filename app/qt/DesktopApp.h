#pragma once
// The program as it runs on the desktop: the Qt window and adapters around one application
// object, for a given program folder.

#include <QTranslator>
#include <filesystem>

#include "app/Application.h"
#include "app/qt/MainWindow.h"
#include "app/qt/QtPlatform.h"
#include "app/qt/QtPortWatch.h"
#include "platform/PosixSerialPort.h"
#include "platform/SteadyClock.h"

namespace kq {

class DesktopApp {
  public:
    explicit DesktopApp(const std::filesystem::path& programFolder);

    // Loads Qt's own texts in the tool's language, runs the window's load step and shows it.
    void Start();

    MainWindow& window() { return window_; }
    Application& application() { return application_; }
    SerialPort& port() { return port_; }

  private:
    QTranslator qtTexts_;  // Qt's own texts in Chinese; removes itself when the app goes
    MainWindow window_;
    QtTickTimers timers_;
    QtPause pause_;
    QtMessageBox messageBox_;
    QtFileDialog fileDialog_;
    PosixSerialPort port_;
    QtPortWatch portWatch_{port_};  // wakes a download on the fast link
    SteadyClock clock_;
    Platform platform_;
    Application application_;
};

}  // namespace kq
