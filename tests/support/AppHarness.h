#pragma once
// A whole application in a fresh temporary program folder, with recording stand-ins for its
// views and dialogs, and a language file whose every text is its own key, so that a test sees
// which text went where.

#include <memory>
#include <string>

#include "app/Application.h"
#include "sim/SimSerialLine.h"
#include "sim/VirtualTime.h"
#include "support/KeyNamedLanguage.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace kqtest {

class AppHarness {
  public:
    // Both language files hold the same texts, whichever the settings file chooses.
    AppHarness() {
        folder.write(kq::kChineseLanguageFile, KeyNamedLanguage());
        folder.write(kq::kEnglishLanguageFile, KeyNamedLanguage());
    }

    void WriteSettings(const std::string& text) const { folder.write(kq::kSettingsFileName, text); }
    std::string SettingsText() const { return folder.read(kq::kSettingsFileName); }
    bool HasSettingsFile() const {
        return std::filesystem::exists(folder.path() / kq::kSettingsFileName);
    }

    // Builds the application and runs the main window's load step.
    kq::Application& Start() { return Start(platform); }
    // The same on another platform, for a test that puts its own port (or timers) in place.
    kq::Application& Start(kq::Platform& with) {
        app = std::make_unique<kq::Application>(folder.path(), with, view);
        app->frmMain.Form_Load();
        return *app;
    }
    kq::FrmMain& frm() { return app->frmMain; }
    kq::DownloadParameters& params() { return app->records.params; }

    // Chooses path in the file dialog of the open-file command.
    void OpenFile(const std::string& path) {
        files.answers.push_back(path);
        frm().memFileOpen_Click();
    }
    // Writes a system file into the program folder and opens it.
    std::filesystem::path OpenNewFile(const std::string& name, const std::string& bytes) {
        const auto path = folder.write(name, bytes);
        OpenFile(path.string());
        return path;
    }
    // Opens the settings dialog; the operator does what script says while it is shown.
    void UseSettingsDialog(DialogScript script) {
        view.dialogScripts.push_back(std::move(script));
        frm().memDownSet_Click();
    }

    bool MenuEnabled(kq::MenuId menu) const { return view.menus[static_cast<int>(menu)].enabled; }

    TempFolder folder;
    RecordingMainView view;
    kqsim::VirtualTime time;
    kqsim::SimSerialLine line{time.clock};
    RecordingMessageBox messages;
    ScriptedFileDialog files;
    kq::Platform platform{time.timers, time.pause, messages, files, line, time.clock};
    std::unique_ptr<kq::Application> app;
};

}  // namespace kqtest
