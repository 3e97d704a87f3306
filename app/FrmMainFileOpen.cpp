// The main window's open-file command.
#include <optional>

#include "app/FrmMain.h"
#include "config/NumberText.h"
#include "image/ParameterBlock.h"
#include "image/SystemFile.h"

namespace kq {

namespace {

// The file dialog's title and file-type entry are fixed texts, the same in both languages.
constexpr const char* kFileDialogTitle = "打开文件";
constexpr const char* kFileDialogType = "系统文件(*.sys)";
constexpr const char* kStarLine = "*************************************";
// The file-name line separates its caption from the path with two backspace characters.
constexpr const char* kFileNameSeparator = "\b\b";

}  // namespace

void FrmMain::memFileOpen_Click() {
    DownloadParameters& params = records_.params;
    const std::string path =
        platform_.fileDialog.ShowOpen(kFileDialogTitle, kFileDialogType, fileDialogInitDir_);
    records_.image.sysFileName = path;
    if (path.empty()) {
        RefuseFileChoice("FileNameCannotEmpty");
        return;
    }
    // Opened before anything records the choice: a path that names no readable file (missing,
    // a folder, no permission) is refused like an empty choice and leaves no trace.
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

    // A file shorter than a parameter block has none.
    const std::optional<ParameterBlock> block = ReadParameterBlock(file);
    if (block) {
        params.plcSeries = block->plcSeries;
        if (params.plcSeries == 0) {
            params.paramsFromFile = false;
            file.Close();
            SetMenuEnabled(MenuId::DownSet, false);
            SetMenuEnabled(MenuId::DownLoad, false);
            platform_.messageBox.Show(records_.texts.Main("SysFileWrong"));
            return;
        }
        params.plcAddress = block->plcAddress;
        params.lowVerAddress = block->lowVerAddress;
        params.highVerAddress = block->highVerAddress;
        params.fileStartAddress = block->fileStartAddress;
        params.fileEndAddress = block->fileEndAddress;
        params.paramsFromFile = true;
    } else {
        params.paramsFromFile = false;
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

void FrmMain::RefuseFileChoice(const char* messageKey) {
    platform_.messageBox.Show(records_.texts.Main(messageKey));
    SetMenuEnabled(MenuId::DownLoad, false);
    SetMenuEnabled(MenuId::DownSet, false);
}

// The operator's own parameters, as the settings dialog saved them. A missing key reads as "1"
// and gives 1; a value that is not a number of its form (hexadecimal of at most eight
// significant digits, a series from 0 to 3) is reported in the log and leaves its field as it
// was, so a hand-edited file never puts a garbage value into the record.
void FrmMain::ReadParametersFromSettings() {
    DownloadParameters& params = records_.params;
    const auto readAddress = [this](const char* section, const char* key, std::int32_t& field) {
        if (const auto value = ParseHexSetting(settings_.GetSetting(section, key))) {
            field = *value;
        } else {
            ReportInvalidSetting(section, key);
        }
    };
    readAddress("PLC", "PlcAddress", params.plcAddress);
    if (const auto series = ParseDecimalSetting(settings_.GetSetting("PLC", "PlcSerial"), 3)) {
        params.plcSeries = static_cast<std::uint8_t>(*series);
    } else {
        ReportInvalidSetting("PLC", "PlcSerial");
    }
    readAddress("PLC", "LowVerAddress", params.lowVerAddress);
    readAddress("PLC", "HighVerAddress", params.highVerAddress);
    readAddress("FILE", "FileStartAddress", params.fileStartAddress);
    readAddress("FILE", "FileEndAddress", params.fileEndAddress);
}

void FrmMain::ReportInvalidSetting(const char* section, const char* key) {
    AddLogLine(records_.texts.Main("SettingInvalid") + "[" + section + "] " + key + kCrLf);
}

}  // namespace kq
