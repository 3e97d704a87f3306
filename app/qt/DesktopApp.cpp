#include "app/qt/DesktopApp.h"

namespace kq {

DesktopApp::DesktopApp(const std::filesystem::path& programFolder)
    : pause_(&window_),
      messageBox_(&window_),
      fileDialog_(&window_),
      platform_{timers_, pause_, messageBox_, fileDialog_},
      application_(programFolder, platform_, window_) {
    FrmMain& frmMain = application_.frmMain;
    window_.OnMenu(MenuId::FileOpen, [&frmMain] { frmMain.memFileOpen_Click(); });
    window_.OnMenu(MenuId::DownSet, [&frmMain] { frmMain.memDownSet_Click(); });
}

void DesktopApp::Start() {
    application_.frmMain.Form_Load();
    window_.show();
}

}  // namespace kq
