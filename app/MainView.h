#pragma once
// What the main window's logic tells whatever draws it.

#include <memory>
#include <string>

#include "engine/DownloadHost.h"
#include "engine/ProgressText.h"
#include "ui/ComFrmView.h"

namespace kq {

struct MenuCommand {
    std::string caption;
    bool enabled = false;
};

// The status area below the log: how the running or the last download is getting on.
struct StatusView {
    // The texts and the bar, as the progress record gives them now; an empty text is not shown.
    ProgressTexts texts;
    // A download runs: the times change by themselves, so the view asks for the status again
    // every so often (RedrawStatus) until a status arrives with live false.
    bool live = false;
    // The last download left the PLC erased: the outcome and the warning are shown in the
    // warning colour, until the next download starts.
    bool warning = false;
    // A blocking pause of the download runs: commands that open a window of their own (save the
    // log, open its folder, about) wait until it is over, as a window opened now would hold the
    // pause open.
    bool pausing = false;
};

// The texts of the window's own commands beyond the three menu commands, in the tool's
// language, with their mnemonics.
struct WindowTexts {
    std::string copy;           // the log's context menu
    std::string selectAll;      // the log's context menu
    std::string saveLogAs;      // the log's context menu
    std::string openLogFolder;  // the log's context menu
    std::string about;          // the log's context menu and the status area's button
};

class MainView {
  public:
    virtual ~MainView() = default;
    // The window's title.
    virtual void ShowCaption(const std::string& caption) = 0;
    virtual void ShowMenu(MenuId menu, const MenuCommand& command) = 0;
    // The log view's whole text; the view keeps its last line in view.
    virtual void ShowLog(const std::string& text) = 0;
    // One entry was appended to the log (before ShowLog shows the new text). For views that keep
    // a record of every entry; the log window itself shows only the newest seventeen.
    virtual void LogEntryAdded(const std::string& entry) { (void)entry; }
    // The download's progress record changed (the status area below the log draws it).
    virtual void ShowProgress(const DownloadProgress& progress) { (void)progress; }
    // What the status area shows now.
    virtual void ShowStatus(const StatusView& status) { (void)status; }
    // The texts of the window's other commands, once the language is loaded.
    virtual void ShowWindowTexts(const WindowTexts& texts) { (void)texts; }
    // Opens a folder in the desktop's file manager; false when that could not be done.
    virtual bool OpenFolder(const std::string& path) {
        (void)path;
        return false;
    }
    // Creates the view of the download settings dialog, hidden, forwarding the operator's
    // actions to events. The dialog's logic owns it.
    virtual std::unique_ptr<ComFrmView> CreateComFrmView(ComFrmEvents& events) = 0;
};

}  // namespace kq
