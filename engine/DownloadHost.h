#pragma once
// What the download engine asks of the main window: its log and its three menu commands.

#include <string>

namespace kq {

enum class MenuId { FileOpen, DownSet, DownLoad };

class DownloadHost {
  public:
    virtual ~DownloadHost() = default;
    // Appends one entry to the log; the entry carries its own CR LF.
    virtual void AddLogLine(const std::string& entry) = 0;
    virtual void SetMenuEnabled(MenuId menu, bool enabled) = 0;
    virtual bool MenuEnabled(MenuId menu) const = 0;
    virtual void SetDownLoadCaption(const std::string& caption) = 0;
};

}  // namespace kq
