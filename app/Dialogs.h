#pragma once
// The two standard dialogs the windows use.

#include <string>
#include <vector>

#include "engine/DownloadHost.h"

namespace kq {

// A modal message box with the text and an OK button, under the application's default title,
// with the icon of its kind.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void Show(MessageKind kind, const std::string& text) = 0;
};

// The file dialogs: a title, its file-type entries (each a name with its pattern in
// parentheses, "System files (*.sys)"; the first is chosen at first) and an initial location, a
// folder or a file in it. Each returns the chosen full path, or "" when the operator cancelled.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    virtual std::string ShowOpen(const std::string& title,
                                 const std::vector<std::string>& fileTypes,
                                 const std::string& initialLocation) = 0;
    // The same for a file to write; an existing file is replaced only once the operator agreed.
    virtual std::string ShowSave(const std::string& title,
                                 const std::vector<std::string>& fileTypes,
                                 const std::string& initialLocation) = 0;
};

}  // namespace kq
