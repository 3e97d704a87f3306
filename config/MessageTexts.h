#pragma once
// Every caption and message of the tool, as loaded from the chosen language file, looked up by
// its language-file key. Texts are used exactly as read: nothing trims or changes them.

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "config/LanguageKeys.h"
#include "config/Settings.h"

namespace kq {

// CR LF, the end of every log entry.
inline constexpr const char* kCrLf = "\r\n";

class MessageTexts {
  public:
    // A kept text of section FRMMAIN. Asking for a key the main window does not keep is a
    // programming error and throws std::out_of_range.
    const std::string& Main(std::string_view key) const;
    // A kept text of section COMFRM; throws std::out_of_range for a key the dialog does not keep.
    const std::string& Dialog(std::string_view key) const;
    // A text of section CLI, the command line's own; throws std::out_of_range for a key it does
    // not keep.
    const std::string& Cli(std::string_view key) const;

    void SetMain(std::string_view key, std::string text);
    void SetDialog(std::string_view key, std::string text);
    void SetCli(std::string_view key, std::string text);

  private:
    std::map<std::string, std::string, std::less<>> main_;
    std::map<std::string, std::string, std::less<>> dialog_;
    std::map<std::string, std::string, std::less<>> cli_;
};

// The four captions that the FRMMAIN section applies to the main window.
struct FrmMainCaptions {
    std::string frmMainCaption;
    std::string memDownloadCaption;
    std::string memDownSetCaption;
    std::string memFileOpenCaption;
};

// The seventeen captions that the COMFRM section applies to the settings dialog, in the order
// they are read.
struct ComFrmCaptions {
    std::string DownLoadSet;             // the dialog's title
    std::string CommSet;                 // Frame2
    std::string PLCSeries;               // Label3
    std::string PLCDownLoadAddress;      // Frame1
    std::string PLCDownLoadAddressInfo;  // Label1
    std::string LowVerAddress;           // Label4
    std::string HighVerAddress;          // Label6
    std::string DownLoadFileAddress;     // Frame3
    std::string StartAddress;            // Label8
    std::string ENDAddress;              // Label9
    std::array<std::string, 5> Hex;      // Label7, Label2, Label5, Label10, Label11
    std::string CancelButton;            // Command1
    std::string OKButton;                // Command2
};

// Reads section FRMMAIN in table order: returns the four captions and keeps the other texts
// (the table's and this tool's extra ones) in texts.
FrmMainCaptions ReadFrmMainTexts(const Settings& settings, MessageTexts& texts);
// Reads section COMFRM in table order: returns the seventeen captions and keeps the fifteen
// messages (and this tool's extra ones) in texts.
ComFrmCaptions ReadComFrmTexts(const Settings& settings, MessageTexts& texts);
// Reads section CLI, the command line's texts, into texts.
void ReadCliTexts(const Settings& settings, MessageTexts& texts);

// The log line that says the settings are not saved, and why: the text of SettingsNotSaved, then
// the text of the reason's key, then CR LF.
std::string SettingsNotSavedLine(const MessageTexts& texts, SettingsWriteProblem problem);

}  // namespace kq
