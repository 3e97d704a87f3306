#pragma once
// The main window's logic: its load step, its three menu commands, its log and the ticks of a
// download. It keeps the state that a view draws and a test reads, and tells its view of every
// change; it knows no toolkit.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppRecords.h"
#include "app/MainView.h"
#include "app/Platform.h"
#include "config/Settings.h"
#include "engine/DownloadContext.h"
#include "engine/DownloadControl.h"
#include "engine/DownloadHost.h"
#include "ui/ComFrm.h"

namespace kq {

inline constexpr int kLogWindowEntries = 17;

class FrmMain final : public DownloadHost {
  public:
    FrmMain(AppRecords& records, Settings& settings, Platform& platform, MainView& view);

    // Called once before the window is first shown: reads the settings file, chooses and loads
    // the language, fills the port and the download mode, and writes the title line.
    void Form_Load();

    // The open-file command memFileOpen: makes the chosen file the system file of the next
    // download and fills the parameters from its parameter block or the settings file.
    void memFileOpen_Click();
    // The settings command memDownSet: shows the download settings dialog modally.
    void memDownSet_Click();
    // The download settings dialog, created and filled from the record, without being shown,
    // when it does not exist yet.
    const ComFrm& LoadedComFrm();
    // The download settings dialog if it exists, else nullptr.
    const ComFrm* comFrm() const { return comFrm_.get(); }

    // The download command memDownLoad: starts a download, or stops the one that runs.
    void memDownLoad_Click() { download_.memDownLoad_Click(); }
    // The ticks of the three timers.
    void LinkTimer_Timer() { download_.LinkTimer_Timer(); }
    void COMTime_Timer() { download_.COMTime_Timer(); }
    void KQ35CommTime_Timer() { download_.KQ35CommTime_Timer(); }
    const DownloadControl& download() const { return download_; }
    // For a face that chooses the link options of the next download (LinkOverride).
    DownloadControl& download() { return download_; }

    // DownloadHost
    void AddLogLine(const std::string& entry) override;
    void SetMenuEnabled(MenuId menu, bool enabled) override;
    bool MenuEnabled(MenuId menu) const override { return Menu(menu).enabled; }
    void SetDownLoadCaption(const std::string& caption) override;
    void ShowMessage(const std::string& text) override;
    DialogAddressTexts SettingsDialogTexts() override;
    void ProgressChanged(const DownloadProgress& progress) override;

    // The state the view draws.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    const MenuCommand& Menu(MenuId menu) const { return menus_[static_cast<int>(menu)]; }
    // The text of the log view txtMain: the seventeen newest entries, oldest first.
    std::string LogText() const;
    const std::array<std::string, 18>& logLines() const { return logLines_; }
    std::int16_t logLineCount() const { return logLineCount_; }

    // The two rest captions of the download command.
    const std::string& factoryDownLoadString() const;
    const std::string& satrtDownString() const;
    // The initial location of the file-open dialog: [PATH] InitPath, the last file chosen, or
    // the settings' start folder when none is stored.
    const std::string& CDFileOpenInitDir() const { return fileDialogInitDir_; }
    // The exclusive-open probe has succeeded once since the program started.
    bool portFlag() const { return download_.portFlag(); }

  private:
    void FrmMainReadLanguageInitFile();
    void ChooseLanguageFile();
    bool ReadStoredPortAndMode();
    void ShowMenu(MenuId menu);
    ComFrm& EnsureComFrm();
    void RefuseFileChoice(const char* messageKey);
    void ReadParametersFromSettings();
    void ReportInvalidSetting(const char* section, const char* key);

    AppRecords& records_;
    Settings& settings_;
    Platform& platform_;
    MainView& view_;

    std::string caption_;
    std::array<MenuCommand, 3> menus_;
    std::array<std::string, 18> logLines_;  // 0..16 form the log window; 17 is never used
    std::int16_t logLineCount_ = 0;
    std::string fileDialogInitDir_;
    std::unique_ptr<ComFrm> comFrm_;  // created on first use; dropped once closed
    DownloadContext downloadContext_;
    DownloadControl download_;
};

}  // namespace kq
