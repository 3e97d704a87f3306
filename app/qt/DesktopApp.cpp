#include "app/qt/DesktopApp.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "platform/DeviceMap.h"

namespace kq {

DesktopApp::DesktopApp(const std::filesystem::path& programFolder)
    : DesktopApp(SettingsFilesInFolder(programFolder)) {}

DesktopApp::DesktopApp(SettingsFiles files)
    : pause_(&window_),
      messageBox_(&window_),
      fileDialog_(&window_),
      // The [Devices] section is read at each use, so a hand edit applies to the next start.
      port_([this](int port) { return DevicePathForPort(application_.settings, port); }),
      platform_{timers_, pause_, messageBox_, fileDialog_, port_, clock_, &portWatch_},
      application_(std::move(files), platform_, window_) {
    FrmMain& frmMain = application_.frmMain;
    window_.OnMenu(MenuId::FileOpen, [&frmMain] { frmMain.memFileOpen_Click(); });
    window_.OnMenu(MenuId::DownSet, [&frmMain] { frmMain.memDownSet_Click(); });
    window_.OnMenu(MenuId::DownLoad, [&frmMain] { frmMain.memDownLoad_Click(); });
}

void DesktopApp::Start() {
    // The file dialog's buttons and a message box's OK are Qt's own texts: in the tool's
    // language, loaded before the first of them is shown (the load step may show a message).
    if (LanguageFileFor(application_.settings) == kChineseLanguageFile &&
        qtTexts_.load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts_);
    }
    application_.frmMain.Form_Load();
    window_.show();
}

}  // namespace kq
