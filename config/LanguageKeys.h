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
inline constexpr std::array<std::string_view, 16> kFrmMainExtraKeys = {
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
    "SettingsNotSaved",       // log line, once a run: the settings file is not written; a reason
                              // of the four below follows
    "SettingsReadOnly",       // reason: the settings file is read-only
    "SettingsUtf16",          // reason: the settings file is in UTF-16
    "SettingsNotStorable",    // reason: a value holds a character a line of the file cannot keep
    "SettingsWriteFailed",    // reason: the folder, the lock or the disk failed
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

}  // namespace kq
