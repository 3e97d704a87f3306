#pragma once
// The one application object: the program-wide records, the INI procedures bound to the
// program's folder, and the main window's logic. A test builds a fresh one per case.

#include <filesystem>

#include "app/AppRecords.h"
#include "app/FrmMain.h"
#include "app/MainView.h"
#include "app/Platform.h"
#include "config/Settings.h"

namespace kq {

class Application {
  public:
    Application(const std::filesystem::path& programFolder, Platform& platform, MainView& view)
        : settings(programFolder), frmMain(records, settings, platform, view) {}

    AppRecords records;
    Settings settings;
    FrmMain frmMain;
};

}  // namespace kq
