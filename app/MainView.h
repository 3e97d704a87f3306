#pragma once
// What the main window's logic tells whatever draws it.

#include <memory>
#include <string>

#include "engine/DownloadHost.h"
#include "ui/ComFrmView.h"

namespace kq {

struct MenuCommand {
    std::string caption;
    bool enabled = false;
};

class MainView {
  public:
    virtual ~MainView() = default;
    virtual void ShowCaption(const std::string& caption) = 0;
    virtual void ShowMenu(MenuId menu, const MenuCommand& command) = 0;
    // The log view's whole text; the view keeps its last line in view.
    virtual void ShowLog(const std::string& text) = 0;
    // One entry was appended to the log (before ShowLog shows the new text). For views that keep
    // a record of every entry; the log window itself shows only the newest seventeen.
    virtual void LogEntryAdded(const std::string& entry) { (void)entry; }
    // The download's progress record changed (the status area below the log draws it).
    virtual void ShowProgress(const DownloadProgress& progress) { (void)progress; }
    // Creates the view of the download settings dialog, hidden, forwarding the operator's
    // actions to events. The dialog's logic owns it.
    virtual std::unique_ptr<ComFrmView> CreateComFrmView(ComFrmEvents& events) = 0;
};

}  // namespace kq
