// The main window's open-file command.
#include "app/FrmMain.h"
#include "image/FileParameters.h"
#include "image/SystemFile.h"

namespace kq {

namespace {

constexpr const char* kStarLine = "*************************************";
// The file-name line separates its caption from the path with two backspace characters.
constexpr const char* kFileNameSeparator = "\b\b";

}  // namespace

void FrmMain::memFileOpen_Click() {
    DownloadParameters& params = records_.params;
    const MessageTexts& texts = records_.texts;
    // System files first; any other file can still be chosen.
    const std::string path = platform_.fileDialog.ShowOpen(
        texts.Main("FileDialogTitle"),
        {texts.Main("FileDialogFilter"), texts.Main("FileDialogAllFiles")}, fileDialogInitDir_);
    // Cancelled: the file that was open stays the system file, with its menus and parameters.
    // The dialog returns a path or nothing, so there is no empty choice to refuse.
    if (path.empty()) {
        return;
    }
    records_.image.sysFileName = path;
    // Opened before anything records the choice: a path that names no readable file (missing,
    // a folder, no permission) is refused and leaves no trace.
    SystemFile file;
    if (!file.Open(path)) {
        records_.image.sysFileName.clear();
        RefuseFileChoice("FileNotReadable");
        return;
    }

    // Whether the operator has saved parameters is decided before this command's own first
    // write brings the settings file into being: a file without a parameter block then keeps
    // the record's values instead of reading 1 for every missing key.
    const bool settingsFileExisted = RegularFileExists(settings_.settingsFilePath());
    // The full path, not only its folder: the next start opens the dialog on this file.
    settings_.PutSetting("PATH", "InitPath", path);
    if (const auto problem = settings_.TakeWriteProblemToReport()) {
        AddLogLine(SettingsNotSavedLine(records_.texts, *problem));
    }
    fileDialogInitDir_ = path;
    AddLogLine(std::string(kStarLine) + kCrLf);
    AddLogLine(records_.texts.Main("FileName") + kFileNameSeparator + path + kCrLf);
    SetCaption(records_.texts.Main("KQSeriesPLCTOOL") + path);
    AddLogLine(std::string(kStarLine) + kCrLf);

    if (TakeParametersFromBlock(file, params) == BlockParameters::UnknownSeries) {
        file.Close();
        SetMenuEnabled(MenuId::DownSet, false);
        SetMenuEnabled(MenuId::DownLoad, false);
        platform_.messageBox.Show(MessageKind::Warning, records_.texts.Main("SysFileWrong"));
        return;
    }
    file.Close();

    // Without a settings file the record keeps the values it has.
    if (!params.paramsFromFile && settingsFileExisted) {
        ReadParametersFromSettings();
    }
    // Parameters that came with the file are locked: only the port is the operator's choice.
    ComFrm& dialog = EnsureComFrm();
    dialog.SetParameterControlsEnabled(!params.paramsFromFile);
    dialog.ShowRecord();
    SetMenuEnabled(MenuId::DownSet, true);
    SetMenuEnabled(MenuId::DownLoad, true);
}

// A choice the file cannot back: it is missing or cannot be read.
void FrmMain::RefuseFileChoice(const char* messageKey) {
    platform_.messageBox.Show(MessageKind::Critical, records_.texts.Main(messageKey));
    SetMenuEnabled(MenuId::DownLoad, false);
    SetMenuEnabled(MenuId::DownSet, false);
}

// A settings value that does not have its form is told in the log and leaves its field as it
// was.
void FrmMain::ReadParametersFromSettings() {
    TakeParametersFromSettings(
        settings_, records_.params,
        [this](const char* section, const char* key) { ReportInvalidSetting(section, key); });
}

void FrmMain::ReportInvalidSetting(const char* section, const char* key) {
    AddLogLine(records_.texts.Main("SettingInvalid") + "[" + section + "] " + key + kCrLf);
}

}  // namespace kq
