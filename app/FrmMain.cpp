#include "app/FrmMain.h"

#include <algorithm>
#include <limits>

#include "config/NumberText.h"

namespace kq {

namespace {

constexpr const char* kLanguageFileMissing = "Can not find KQDownSysCof.ini";
constexpr std::size_t kLogWindow = kLogWindowEntries;

}  // namespace

FrmMain::FrmMain(AppRecords& records, Settings& settings, Platform& platform, MainView& view)
    : records_(records),
      settings_(settings),
      platform_(platform),
      view_(view),
      // Until the settings file names a last file, the file dialog opens in the program's folder
      // (in the user's home folder when the tool is installed).
      fileDialogInitDir_(settings.startFolder().string()),
      downloadContext_{records.params,   records.state,   records.texts,     settings,
                       platform.port,    platform.timers, platform.pause,    *this,
                       records.progress, platform.clock,  platform.portWatch},
      download_(downloadContext_, records.image) {
    download_.AttachTimers();
}

void FrmMain::Form_Load() {
    DownloadParameters& params = records_.params;
    std::fill(params.portSelected.begin() + 1, params.portSelected.begin() + 9, false);

    ChooseLanguageFile();
    if (!RegularFileExists(settings_.languageFilePath())) {
        platform_.messageBox.Show(MessageKind::Critical, kLanguageFileMissing);
    }
    FrmMainReadLanguageInitFile();

    params.downMode = 1;
    bool modeValid = true;
    if (RegularFileExists(settings_.settingsFilePath())) {
        modeValid = ReadStoredPortAndMode();
    }

    SetDownLoadCaption(params.downMode != 0 ? satrtDownString() : factoryDownLoadString());
    AddLogLine(records_.texts.Main("KQSeriesPLCDownLoadProgramme") + kCrLf);
    if (!modeValid) {
        ReportInvalidSetting("Down", "DownMode");
    }
    SetMenuEnabled(MenuId::FileOpen, true);
    SetMenuEnabled(MenuId::DownSet, false);
    SetMenuEnabled(MenuId::DownLoad, false);
}

void FrmMain::ChooseLanguageFile() {
    settings_.setLanguageFile(LanguageFileFor(settings_));
}

void FrmMain::FrmMainReadLanguageInitFile() {
    const FrmMainCaptions captions = ReadFrmMainTexts(settings_, records_.texts);
    programName_ = captions.frmMainCaption;
    SetCaption(captions.frmMainCaption);
    menus_[static_cast<int>(MenuId::DownLoad)].caption = captions.memDownloadCaption;
    menus_[static_cast<int>(MenuId::DownSet)].caption = captions.memDownSetCaption;
    menus_[static_cast<int>(MenuId::FileOpen)].caption = captions.memFileOpenCaption;
    ShowMenu(MenuId::FileOpen);
    ShowMenu(MenuId::DownSet);
    ShowMenu(MenuId::DownLoad);
    const MessageTexts& texts = records_.texts;
    view_.ShowWindowTexts({texts.Main("LogCopy"), texts.Main("LogSelectAll"),
                           texts.Main("SaveLogAs"), texts.Main("OpenLogFolder"),
                           texts.Main("ShowAboutBox")});
    UpdateStatus();
}

// A Port that is missing or not a decimal number from 1 to 9 selects no port: a hand-edited file
// must never give garbage values. A missing InitPath leaves the file dialog in the program's
// folder. Only 0 (factory) and 1 (normal) are download modes; any other DownMode keeps the
// normal download. The series-1/2 boot loader would run a factory download for it, writing the
// [ID] and [HardwareVerNo] values into a PLC under the normal caption. False when DownMode was
// refused.
bool FrmMain::ReadStoredPortAndMode() {
    DownloadParameters& params = records_.params;
    const auto port = ParseDecimalSetting(settings_.FindSetting("COM", "Port").value_or(""), 9);
    params.comPort = (port && *port >= 1) ? static_cast<std::uint8_t>(*port) : 0;
    fileDialogInitDir_ = settings_.FindSetting("PATH", "InitPath").value_or(fileDialogInitDir_);
    const auto mode = ParseHexSetting(settings_.GetSetting("Down", "DownMode"));
    const bool modeValid = mode && (*mode == 0 || *mode == 1);
    if (modeValid) {
        params.downMode = *mode;
    }
    if (params.comPort != 0) {
        params.portSelected[params.comPort] = true;
    }
    return modeValid;
}

void FrmMain::AddLogLine(const std::string& entry) {
    if (logLineCount_ < static_cast<std::int16_t>(kLogWindow)) {
        logLines_[static_cast<std::size_t>(logLineCount_)] = entry;
    } else {
        std::move(logLines_.begin() + 1, logLines_.begin() + kLogWindow, logLines_.begin());
        logLines_[kLogWindow - 1] = entry;
    }
    if (logLineCount_ < std::numeric_limits<std::int16_t>::max()) {
        ++logLineCount_;
    }
    view_.LogEntryAdded(entry);
    view_.ShowLog(LogText());
    KeepInSession(entry);
}

std::string FrmMain::LogText() const {
    std::string text;
    for (std::size_t i = 0; i < kLogWindow; ++i) {
        text += logLines_[i];
    }
    return text;
}

void FrmMain::SetCaption(const std::string& caption) {
    caption_ = caption;
    ShowTitle();
}

void FrmMain::SetMenuEnabled(MenuId menu, bool enabled) {
    menus_[static_cast<int>(menu)].enabled = enabled;
    ShowMenu(menu);
}

void FrmMain::SetDownLoadCaption(const std::string& caption) {
    menus_[static_cast<int>(MenuId::DownLoad)].caption = caption;
    ShowMenu(MenuId::DownLoad);
}

void FrmMain::ShowMenu(MenuId menu) {
    view_.ShowMenu(menu, Menu(menu));
}

const std::string& FrmMain::factoryDownLoadString() const {
    return records_.texts.Main("factoryDownLoad");
}

const std::string& FrmMain::satrtDownString() const {
    return records_.texts.Main("satrtDown");
}

void FrmMain::ShowMessage(MessageKind kind, const std::string& text) {
    platform_.messageBox.Show(kind, text);
}

// Read from the dialog as it stands, loading it (without showing it) on first use.
DialogAddressTexts FrmMain::SettingsDialogTexts() {
    const ComFrm& dialog = LoadedComFrm();
    return {dialog.Text(ComFrmField::PlcAddressText), dialog.Text(ComFrmField::LowVerText),
            dialog.Text(ComFrmField::HighVerText), dialog.Text(ComFrmField::FileStartText),
            dialog.Text(ComFrmField::FileEndText)};
}

}  // namespace kq
