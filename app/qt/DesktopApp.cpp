#include "app/qt/DesktopApp.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <optional>

#include "platform/DeviceMap.h"
#include "platform/FileLocations.h"

namespace kq {

namespace {

std::unique_ptr<SessionLog> SessionLogIn(const std::filesystem::path& folder) {
    return folder.empty() ? nullptr : std::make_unique<SessionLog>(folder);
}

}  // namespace

DesktopApp::DesktopApp(const std::filesystem::path& programFolder)
    : DesktopApp(FileLocationsOfThisProcess(programFolder, std::nullopt)) {}

DesktopApp::DesktopApp(const FileLocations& locations)
    : timers_(clock_),
      pause_(timers_, clock_),
      messageBox_(&window_),
      fileDialog_(&window_),
      // The [Devices] section is read at each use, so a hand edit applies to the next start.
      port_([this](int port) { return DevicePathForPort(application_.settings, port); }),
      sessionLog_(SessionLogIn(locations.sessionLogFolder)),
      locations_(locations),
      platform_{timers_, pause_,      messageBox_,     fileDialog_,       port_,
                clock_,  &portWatch_, &serialDevices_, sessionLog_.get(), &locations_},
      application_(SettingsFilesAt(locations_), platform_, window_) {
    FrmMain& frmMain = application_.frmMain;
    window_.OnMenu(MenuId::FileOpen, [&frmMain] { frmMain.memFileOpen_Click(); });
    window_.OnMenu(MenuId::DownSet, [&frmMain] { frmMain.memDownSet_Click(); });
    window_.OnMenu(MenuId::DownLoad, [&frmMain] { frmMain.memDownLoad_Click(); });
    window_.OnCommand(WindowCommand::StartKey, [&frmMain] { frmMain.StartKey(); });
    window_.OnCommand(WindowCommand::StopKey, [&frmMain] { frmMain.StopKey(); });
    window_.OnCommand(WindowCommand::SaveLogAs, [&frmMain] { frmMain.SaveLogAs_Click(); });
    window_.OnCommand(WindowCommand::OpenLogFolder, [&frmMain] { frmMain.OpenLogFolder_Click(); });
    window_.OnCommand(WindowCommand::About, [&frmMain] { frmMain.About_Click(); });
    window_.OnCommand(WindowCommand::RedrawStatus, [&frmMain] { frmMain.RedrawStatus(); });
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
