// The main window's open-file command.
#include <optional>

#include "app/FrmMain.h"
#include "config/NumberText.h"
#include "image/ParameterBlock.h"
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
            platform_.messageBox.Show(MessageKind::Warning, records_.texts.Main("SysFileWrong"));
            return;
        }
        params.plcAddress = block->plcAddress;
        params.lowVerAddress = block->lowVerAddress;
        params.highVerAddress = block->highVerAddress;
        params.fileStartAddress = block->fileStartAddress;
        params.fileEndAddress = block->fileEndAddress;
        params.addressUnset = {};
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

// A choice the file cannot back: it is missing or cannot be read.
void FrmMain::RefuseFileChoice(const char* messageKey) {
    platform_.messageBox.Show(MessageKind::Critical, records_.texts.Main(messageKey));
    SetMenuEnabled(MenuId::DownLoad, false);
    SetMenuEnabled(MenuId::DownSet, false);
}

// The operator's own parameters, as the settings dialog saved them. A missing or empty key is
// no value: its address field shows no text and the series list no entry, so the operator is
// asked for it instead of being given a 1 nobody stored. A value that is not a number of its
// form (hexadecimal of at most eight significant digits, a series from 0 to 3) is reported in
// the log and leaves its field as it was, so a hand-edited file never puts a garbage value into
// the record.
void FrmMain::ReadParametersFromSettings() {
    DownloadParameters& params = records_.params;
    const auto readAddress = [this, &params](const char* section, const char* key, int index,
                                             std::int32_t& field) {
        const std::optional<std::string> text = settings_.FindSetting(section, key);
        if (!text) {
            params.addressUnset[static_cast<std::size_t>(index)] = true;
        } else if (const auto value = ParseHexSetting(*text)) {
            field = *value;
            params.addressUnset[static_cast<std::size_t>(index)] = false;
        } else {
            ReportInvalidSetting(section, key);
        }
    };
    readAddress("PLC", "PlcAddress", 0, params.plcAddress);
    const std::optional<std::string> seriesText = settings_.FindSetting("PLC", "PlcSerial");
    if (!seriesText) {
        params.plcSeries = 0;
    } else if (const auto series = ParseDecimalSetting(*seriesText, 3)) {
        params.plcSeries = static_cast<std::uint8_t>(*series);
    } else {
        ReportInvalidSetting("PLC", "PlcSerial");
    }
    readAddress("PLC", "LowVerAddress", 1, params.lowVerAddress);
    readAddress("PLC", "HighVerAddress", 2, params.highVerAddress);
    readAddress("FILE", "FileStartAddress", 3, params.fileStartAddress);
    readAddress("FILE", "FileEndAddress", 4, params.fileEndAddress);
}

void FrmMain::ReportInvalidSetting(const char* section, const char* key) {
    AddLogLine(records_.texts.Main("SettingInvalid") + "[" + section + "] " + key + kCrLf);
}

}  // namespace kq
