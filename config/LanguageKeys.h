#pragma once
// The keys of the two language-file sections, in the order the loaders read them.

#include <array>
#include <string_view>

namespace kq {

inline constexpr std::string_view kFrmMainSection = "FRMMAIN";
inline constexpr std::string_view kComFrmSection = "COMFRM";

// Section FRMMAIN: the first four are captions applied to the main window, the rest are kept.
// "Waite " ends with a blank and is passed to the reader as it stands.
// clang-format off
inline constexpr std::array<std::string_view, 60> kFrmMainKeys = {
    "frmMainCaption", "memDownloadCaption", "memDownSetCaption", "memFileOpenCaption",
    "factoryDownLoad", "satrtDown", "KQSeriesPLCDownLoadProgramme", "ConnectPLCSucess",
    "RespondError", "IDCorrect", "IDWrong", "ReadPLCInforFail", "HWVer", "AndFileVersion",
    "NotMatch", "ReadPLCIDFail", "ClearALLFlash", "ClearFlashFail", "ClearPLCsysProgramme",
    "WriteAddress", "Error", "SendFinish", "AdjustBT", "MatchID", "ReadPLCInfor", "ReadPLCID",
    "ClearsysProgramme", "ReWaite", "Waite ", "TimeoutStop", "StopDownLoad", "DownLoadStop",
    "SetDownLoadParameter", "SetPLCSeries", "StartAddressOverFileLenth",
    "DownLoadBytesOverFileLenth", "EndAddressOverFileLenth", "LowVerAddressOverFileLenth",
    "HighVerAddressOverFileLenth", "DownLoadParameterError", "LowVerMustLowerHighVer", "OpenCOMM",
    "CommOpenFail", "CommOpenSucess", "BTShowOne", "BTShowTwo", "LinkPLC", "FileNameCannotEmpty",
    "FileName", "KQSeriesPLCTOOL", "SysFileWrong", "ClearSysAreaFail", "CannotFreshFlsh",
    "AreaWrongStop", "WrongStop", "ReadHWVersion", "DownLoadFinish", "ReSend", "Requist",
    "OverTimesStop"};
// clang-format on
inline constexpr std::size_t kFrmMainCaptionCount = 4;

// Texts of this tool beyond the original set, kept with the main window after the table above.
inline constexpr std::array<std::string_view, 74> kFrmMainExtraKeys = {
    "PortMissing",            // reason after CommOpenFail: the device does not exist
    "PortBusy",               // reason after CommOpenFail: another program holds the device
    "PortNoPermission",       // reason after CommOpenFail: the user may not open the device
    "PortOtherError",         // reason after CommOpenFail: any other failure
    "PortLost",               // stop line: the port failed during a download
    "FileNotReadable",        // message box: the chosen path names no readable file
    "SettingInvalid",         // a settings-file value does not have its form; the key follows
    "FileParametersInvalid",  // message box: the file's own parameter block is invalid
    "SysFileReadShort",       // stop line: the system file returned fewer bytes than asked
    "SettingRefused",         // message box: a download refused for a bad setting; the key follows
    "ParametersInvalid",      // message box: parameters the frames of the series cannot carry
    "PortSettingsRefused",    // stop line: the port refused the fast line settings; they follow
    "FileDialogTitle",        // title of the file-open dialog
    "FileDialogFilter",       // the file dialog's file type for system files, with its pattern
    "FileDialogAllFiles",     // the file dialog's second file type: every file
    "FRequest",               // series-3 step text: the F request before the erase
    "PortSettingsUnsupported",  // reason after CommOpenFail: the port refused its line settings
    "PlcErasedWarning",     // log line and status: a download ended after the erase, not finished
    "DownloadSummary",      // log line after the finish: {bytes}, {duration}, {rate}
    "DurationMinutes",      // a duration in the log: {min}, {s}
    "DurationSeconds",      // a duration under a minute in the log: {s}
    "PhaseConnecting",      // status: waking the PLC's boot loader
    "PhaseCheckingPlc",     // status: baud rate, ID code, hardware version
    "PhaseErasing",         // status: the PLC's system program is being erased
    "PhaseWriting",         // status: blocks are written
    "PhaseVerifying",       // status: the written program is read back
    "PhaseFinishing",       // status: the last block is out, the PLC's last answers awaited
    "BlockOfTotal",         // status, series 3: {n} blocks of {total} written
    "PageOfTotal",          // status, series 1/2: {n} pages of {total} written
    "ElapsedTime",          // status: {time} since the download command
    "TimeLeft",             // status: {time} the remaining blocks will take
    "TimeLeftUnknown",      // status: time left before the time per block is measured
    "ConnectingWait",       // status: {s} seconds waited for the PLC's first answer
    "ConnectingHint",       // status: from 10 s of waiting, what the operator should check
    "PauseSecondsLeft",     // status: {s} seconds until the PLC's pause (the erase) ends
    "OutcomeFinished",      // status after the end: finished
    "OutcomeStopped",       // status after the end: stopped by the operator
    "OutcomePortFailed",    // status after the end: the port failed
    "OutcomePlcSilent",     // status after the end: the PLC stopped answering
    "OutcomePlcRefused",    // status after the end: the PLC refused or replied wrongly
    "OutcomeFileFailed",    // status after the end: the system file could not be read
    "OutcomeStartRefused",  // status after the end: the download was refused before it began
    "SettingsNotSaved",     // log line, once a run: the settings file is not written; a reason
                            // of the four below follows
    "SettingsReadOnly",     // reason: the settings file is read-only
    "SettingsUtf16",        // reason: the settings file is in UTF-16
    "SettingsNotStorable",  // reason: a value holds a character a line of the file cannot keep
    "SettingsWriteFailed",  // reason: the folder, the lock or the disk failed
    "AboutSettingsFile",    // About: label of the settings file's path
    "AboutNotCreatedYet",   // About: after the settings file's path when it does not exist yet
    "AboutRuleProgramFolder",  // About: why there: beside the program, a folder it may write
    "AboutRuleConfigFolder",   // About: why there: the user's configuration folder, installed
    "AboutRuleOption",         // About: why there: named by --settings
    "AboutRuleNoHome",         // About: why there: installed, but the user has no home folder
    "AboutLanguageFile",       // About: label of the language file's path
    "AboutNotFound",           // About: after the language file's name when no folder holds it
    "AboutLookedIn",           // About: label of the folders the language files are looked for in
    "AboutSessionLogs",        // About: label of the session logs' folder
    "AboutNoSessionLogs",      // About: the session logs' folder when there is none
    "VerifyNotPossible",    // log line, series 3 with verify on: no read command, not verified
    "VerifyStep",           // series-1/2 step text while reading back: {address} of the page
    "VerifyReadFail",       // stop line: a page read back was not 256 bytes; {address}
    "VerifyMismatch",       // stop line: read back differs; {address} first, {pages} differing
    "DownloadSummaryVerified",  // after a verified finish: {bytes}, {duration}, {rate}, {verify}
    "SessionLogFailed",     // log line: the session log file cannot be written; {reason}
    "LogCopy",              // log context menu: copy the selection
    "LogSelectAll",         // log context menu: select the whole log window
    "SaveLogAs",            // log context menu: save every entry of the session
    "OpenLogFolder",        // log context menu: show the session log folder
    "ShowAboutBox",         // log context menu and status area: the about box
    "SaveLogTitle",         // title of the save dialog of the session's log
    "SaveLogFilter",        // the save dialog's file type, with its pattern
    "SaveLogFailed",        // message box: the log could not be saved; {path}, {reason}
    "LogFolderNotCreated",  // message box: the log folder cannot be created; {path}, {reason}
    "LogFolderNotOpened",   // message box: no file manager opened the log folder; {path}
};

// Section COMFRM: the first seventeen rows are captions (the key "Hex" five times), the rest
// are kept messages.
// clang-format off
inline constexpr std::array<std::string_view, 32> kComFrmKeys = {
    "DownLoadSet", "CommSet", "PLCSeries", "PLCDownLoadAddress", "PLCDownLoadAddressInfo",
    "LowVerAddress", "HighVerAddress", "DownLoadFileAddress", "StartAddress", "ENDAddress", "Hex",
    "Hex", "Hex", "Hex", "Hex", "CancelButton", "OKButton", "PleaseSertSeries", "AddressCannotNull",
    "LowVerCannotNull", "HighVerCannotNull", "StartAddressCannotNull", "EndAddressCannotNull",
    "PLCDownLoadAddressErr", "DownLoadFormate", "LowerVerAddressErr", "HighVerAddressErr",
    "FileStartAddressErr", "FileEndAddressErr", "EndMustBigStart", "FileLenthMust",
    "FileLenthSmall"};
// clang-format on
inline constexpr std::size_t kComFrmCaptionCount = 17;

// Texts of this tool beyond the original set, kept with the dialog after the table above.
inline constexpr std::array<std::string_view, 16> kComFrmExtraKeys = {
    "PleaseSelectPort",        // OK refused: no port button is chosen
    "DownLoadLengthTooLarge",  // OK refused: the download length does not fit 32 bits
    "DownLoadEndTooLarge",     // OK refused: PLC address plus length does not fit 32 bits
    "FileParametersKept",      // OK saved the port; the file's own values failed the check below
    "LinkOptions",             // group box of the transfer options
    "FastTransfer",            // check box: [Link] Fast
    "VerifyAfterWriting",      // check box: [Link] Verify
    "VerifyAfterWritingTip",   // tool tip of the verify check box: series 1/2 only
    "DeviceNoPort",            // device list caption while no port is chosen
    "DeviceForPort",           // device list caption: {port}
    "DevicePresent",           // the chosen port's device is there; {path}
    "DeviceAbsent",            // the chosen port's device is not there; {path}
    "DeviceAbsentEntry",       // device list entry of a mapped device that is not there; {path}
    "DeviceUsbAdapter",        // device list: a USB adapter that names neither maker nor model
    "DeviceUsbModem",          // device list: the same for a USB device of the ACM class
    "DeviceUart",              // device list: a UART of the machine itself
};

// Section CLI: the texts of the command line, kqdownsys-cli, read by ReadCliTexts.
inline constexpr std::string_view kCliSection = "CLI";
inline constexpr std::array<std::string_view, 40> kCliKeys = {
    "UsageError",         // command line wrong: {detail}
    "PortNameInvalid",    // a --port that is neither COM1..COM8 nor a device path: {port}
    "PortRepeated",       // two --port options name the same device: {port}
    "OnlyPortWithBlock",  // refusal: parameter options given for a file with a parameter block
    "ConnectTimeout",     // stop line: --connect-timeout ran out; {s} seconds
    "Interrupted",        // notice: the first Ctrl-C or SIGTERM
    "ExitingAtOnce",      // notice: the second Ctrl-C or SIGTERM
    "DialoutHint",        // after a port refused for missing permission
    "JobFailed",  // error line at the end of a download that did not finish: {outcome}, {reason}
    "RecordNotWritten",  // error: a job record could not be written; the path and reason follow
    "LogFileFailed",  // error: the --log file could not be written; the path and reason may follow
    "SessionLogFailed",   // error: the session log could not be written; the path and reason follow
    "PortsNone",          // ports: no serial device present
    "PortsStableName",    // ports: label of the /dev/serial/by-id/ name
    "PortsMaker",         // ports: label of the maker
    "PortsModel",         // ports: label of the model
    "PortsSerialNumber",  // ports: label of the serial number
    "PortsDriver",        // ports: label of the kernel driver
    "PortsComPort",       // ports: label of the COMn ports the settings file maps to the device
    "PortsNotMapped",     // ports: no COMn maps to the device
    "PortsUnknown",       // ports: a value the device does not tell
    "InfoFile",           // info: label of the file's path
    "InfoLength",         // info: label of the file's length
    "InfoBytes",          // info: the length, {bytes} in decimal, {hex} in hexadecimal
    "InfoBlock",          // info: label of the parameter block
    "InfoNoBlock",        // info: the file has no parameter block
    "InfoBlockValues",  // info: the block's values: {series}, {plc}, {low}, {high}, {start}, {end}
    "InfoParameters",   // info: label of the result of the parameter checks
    "InfoParametersAccepted",  // info: the parameters pass the checks
    "InfoSeries",              // info: label of the PLC series
    "InfoRange",               // info: label of the range a download sends
    "InfoRangeValues",         // info: the range: {start}, {end}, {bytes}, {plc}, {plcEnd}
    "InfoIdCode",              // info: label of the ID-code check
    "InfoIdCodeNotNeeded",     // info: series 3 has no ID-code check
    "InfoIdCodeCarried",       // info: the image's vector block holds the ID code
    "InfoIdCodeMissing",       // info: the image's vector block lacks the ID code
    "InfoLowVersion",          // info: label of the lowest hardware version byte
    "InfoHighVersion",         // info: label of the highest hardware version byte
    "InfoVersionAt",           // info: a version byte: {version}, {at} its file offset
    "InfoBeyondFile",          // info: a version address at or beyond the end of the file
};

}  // namespace kq
