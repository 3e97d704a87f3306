// KQDownSys: writes a PLC's system program into a KQ-family PLC over a serial line.
#include <QApplication>

#include "app/qt/DesktopApp.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("KQDownSys");
    // The settings and language files live beside the executable.
    const std::filesystem::path programFolder = QApplication::applicationDirPath().toStdString();
    kq::DesktopApp app(programFolder);
    app.Start();
    return QApplication::exec();
}
