#pragma once
// The one application object: the program-wide records, the INI procedures bound to the
// settings file and the language folders, and the main window's logic. A test builds a fresh one
// per case.

#include <filesystem>
#include <utility>

#include "app/AppRecords.h"
#include "app/FrmMain.h"
#include "app/MainView.h"
#include "app/Platform.h"
#include "config/Settings.h"

namespace kq {

class Application {
  public:
    // The settings file and the language files in the program's folder.
    Application(const std::filesystem::path& programFolder, Platform& platform, MainView& view)
        : Application(SettingsFilesInFolder(programFolder), platform, view) {}
    Application(SettingsFiles files, Platform& platform, MainView& view)
        : settings(std::move(files)), frmMain(records, settings, platform, view) {}

    AppRecords records;
    Settings settings;
    FrmMain frmMain;
};

}  // namespace kq
