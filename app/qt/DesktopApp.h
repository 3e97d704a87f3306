#pragma once
// The program as it runs on the desktop: the Qt window and adapters around one application
// object, for a given program folder.

#include <QTranslator>
#include <filesystem>
#include <memory>

#include "app/Application.h"
#include "app/qt/MainWindow.h"
#include "app/qt/QtPlatform.h"
#include "platform/PosixSerialPort.h"
#include "platform/SessionLog.h"
#include "platform/SteadyClock.h"
#include "platform/UdevSerialDevices.h"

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
    SteadyClock clock_;
    QtTickTimers timers_;
    QtPause pause_;
    QtMessageBox messageBox_;
    QtFileDialog fileDialog_;
    PosixSerialPort port_;
    UdevSerialDevices serialDevices_;
    // In the user's state folder; none without a home folder to put it in.
    std::unique_ptr<SessionLog> sessionLog_;
    Platform platform_;
    Application application_;
};

}  // namespace kq
