#pragma once
// The main window's logic: its load step, its three menu commands, its log and the ticks of a
// download. It keeps the state that a view draws and a test reads, and tells its view of every
// change; it knows no toolkit.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppRecords.h"
#include "app/MainView.h"
#include "app/Platform.h"
#include "config/Settings.h"
#include "engine/DownloadContext.h"
#include "engine/DownloadControl.h"
#include "engine/DownloadHost.h"
#include "platform/LocalTime.h"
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

    // The start key (F5): starts a download when the download command could; does nothing while
    // one runs, where the command would stop it.
    void StartKey();
    // The stop key (Esc): stops the running download; does nothing at rest.
    void StopKey();

    // Called every so often by the view while the status says live: the times of a running
    // download move on by themselves.
    void RedrawStatus();
    // What the status area shows.
    const StatusView& Status() const { return status_; }
    // The window's title as shown: the caption at rest; during a download the percentage
    // confirmed, the system file's name and the program's name.
    const std::string& ShownCaption() const { return shownCaption_; }

    // The log's context menu and the status area. "Save log as": every entry of the session,
    // with its time of day, into a file the operator chooses. "Open log folder": the folder of
    // the session log files, in the desktop's file manager. "About": the version and the files
    // the tool uses. None of the three opens a window while a pause of the download runs.
    void SaveLogAs_Click();
    void OpenLogFolder_Click();
    void About_Click();
    // Every entry since the program started, each stamped with its time of day as the session
    // log file has it.
    std::string SessionText() const;
    std::string AboutText() const;
    // The folder of the session log files; empty when none are kept.
    std::filesystem::path SessionLogFolder() const;

    // DownloadHost
    void AddLogLine(const std::string& entry) override;
    void SetMenuEnabled(MenuId menu, bool enabled) override;
    bool MenuEnabled(MenuId menu) const override { return Menu(menu).enabled; }
    void SetDownLoadCaption(const std::string& caption) override;
    void ShowMessage(MessageKind kind, const std::string& text) override;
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
    void KeepInSession(const std::string& entry);
    void UpdateStatus();
    void ShowTitle();
    std::string SaveLogLocation() const;
    bool CommandsWait() const { return records_.progress.pauseEndsAt.has_value(); }

    AppRecords& records_;
    Settings& settings_;
    Platform& platform_;
    MainView& view_;

    std::string caption_;       // the title at rest
    std::string shownCaption_;  // the title as shown
    std::string programName_;   // frmMainCaption, the program's name in the title of a download
    std::array<MenuCommand, 3> menus_;
    std::array<std::string, 18> logLines_;  // 0..16 form the log window; 17 is never used
    std::int16_t logLineCount_ = 0;
    std::string fileDialogInitDir_;
    std::unique_ptr<ComFrm> comFrm_;  // created on first use; dropped once closed
    struct SessionEntry {
        LocalTime at;
        std::string text;
    };
    std::vector<SessionEntry> session_;  // every entry since the program started
    StatusView status_;
    // The last download that ran ended after the erase without finishing; kept over refused
    // starts, cleared once a download runs again.
    bool plcLeftErased_ = false;
    DownloadContext downloadContext_;
    DownloadControl download_;
};

}  // namespace kq
