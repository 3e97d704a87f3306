#pragma once
// The two standard dialogs the windows use.

#include <string>

namespace kq {

// A modal message box with the text and an OK button, under the application's default title.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void Show(const std::string& text) = 0;
};

// The file-open dialog: a fixed title, one file-type entry and an initial location. Returns the
// chosen full path, or "" when nothing was chosen.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    virtual std::string ShowOpen(const std::string& title, const std::string& fileType,
                                 const std::string& initialLocation) = 0;
};

}  // namespace kq
