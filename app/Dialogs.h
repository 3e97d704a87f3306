#pragma once
// The two standard dialogs the windows use.

#include <string>
#include <vector>

namespace kq {

// A modal message box with the text and an OK button, under the application's default title.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void Show(const std::string& text) = 0;
};

// The file-open dialog: a title, its file-type entries (each a name with its pattern in
// parentheses, "System files (*.sys)"; the first is chosen at first) and an initial location, a
// folder or a file in it. Returns the chosen full path, or "" when the operator cancelled.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    virtual std::string ShowOpen(const std::string& title,
                                 const std::vector<std::string>& fileTypes,
                                 const std::string& initialLocation) = 0;
};

}  // namespace kq
