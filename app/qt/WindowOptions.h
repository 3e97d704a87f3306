#pragma once
// The window program's command line: --settings FILE, --version and --help. Qt's own options
// (-platform, -style, ...) are left for QApplication, which takes them out of the arguments
// itself; they are not errors here.

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

namespace kq {

struct WindowOptions {
    std::optional<std::filesystem::path> settingsFile;  // --settings FILE
    bool version = false;
    bool help = false;
    std::string error;     // a usage error, to be printed with the help text; empty when none
    std::string helpText;  // what --help prints
};

// Parses the arguments as given to main (the program's name first). Needs no QApplication, so
// that --version and --help work without a display.
WindowOptions ParseWindowOptions(const QStringList& arguments);

// The arguments of main as Qt text.
QStringList ArgumentsOf(int argc, char** argv);

}  // namespace kq
