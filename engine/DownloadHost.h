#pragma once
// What the download engine asks of the main window: its log, its three menu commands, its
// message box and the address fields of the settings dialog.

#include <string>

#include "engine/DownloadProgress.h"

namespace kq {

enum class MenuId { FileOpen, DownSet, DownLoad };

// What a message box tells the operator, and so which icon it carries.
enum class MessageKind {
    Information,  // a report: nothing went wrong
    Warning,      // a refusal: the operator can put it right (a parameter, a choice)
    Critical,     // a failure: something could not be read, written or opened
};

// The five address fields of the settings dialog, as they stand.
struct DialogAddressTexts {
    std::string PlcAddressText;
    std::string LowVerText;
    std::string HighVerText;
    std::string FileStartText;
    std::string FileEndText;
};

class DownloadHost {
  public:
    virtual ~DownloadHost() = default;
    // Appends one entry to the log; the entry carries its own CR LF.
    virtual void AddLogLine(const std::string& entry) = 0;
    virtual void SetMenuEnabled(MenuId menu, bool enabled) = 0;
    virtual bool MenuEnabled(MenuId menu) const = 0;
    virtual void SetDownLoadCaption(const std::string& caption) = 0;
    // A modal message box with an OK button.
    virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;
    // The dialog's address fields; the dialog is loaded, without being shown, when it has not
    // been loaded since the program started.
    virtual DialogAddressTexts SettingsDialogTexts() = 0;
    // The progress record changed: at most once per tick or command, and when a blocking pause
    // begins. The record stays valid only for the call; keep a copy to keep it.
    virtual void ProgressChanged(const DownloadProgress& progress) { (void)progress; }
};

}  // namespace kq
