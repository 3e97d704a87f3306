#include "app/qt/DesktopApp.h"

namespace kq {

DesktopApp::DesktopApp(const std::filesystem::path& programFolder)
    : pause_(&window_),
      messageBox_(&window_),
      fileDialog_(&window_),
      platform_{timers_, pause_, messageBox_, fileDialog_},
      application_(programFolder, platform_, window_) {}

void DesktopApp::Start() {
    application_.frmMain.Form_Load();
    window_.show();
}

}  // namespace kq
