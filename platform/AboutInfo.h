#pragma once
// What the About box and `--version` tell an operator: the version, and where this run keeps its
// files — the settings file and the rule that chose it, the language file and the folders it is
// looked for in, the session logs' folder. Every program of the tool (the window, the command
// line) gathers and words it here, so that they all say the same.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Settings.h"
#include "platform/FileLocations.h"

namespace kq {

// The tool's version, from the one place the build sets it.
std::string_view ToolVersion();

struct AboutInfo {
    std::string version;
    std::filesystem::path settingsFile;
    SettingsFileRule settingsRule = SettingsFileRule::ProgramFolder;
    bool settingsFileExists = false;
    std::string languageFile;  // the name of the language file the tool runs in
    // Where that file was found; nothing when no language folder holds it.
    std::optional<std::filesystem::path> languageFilePath;
    std::vector<std::filesystem::path> languageFolders;
    std::filesystem::path sessionLogFolder;  // empty: no session log
};

// The files as settings uses them (its language file already chosen), with the rule and the
// session logs' folder of the locations it was made from.
AboutInfo GatherAboutInfo(const FileLocations& locations, const Settings& settings);

// One line of the About text: a label and its value; a detail line (no label) explains the line
// above it.
struct AboutLine {
    std::string label;
    std::string value;
    bool detail = false;
};

// The text of a FRMMAIN key in the tool's language.
using AboutTexts = std::function<std::string(std::string_view key)>;

// The texts of the language file settings has chosen. A text the file does not give (the language
// file is missing, which is when an operator most needs to read where it was looked for) is the
// English one built in. settings must outlive the texts.
AboutTexts AboutTextsFrom(const Settings& settings);

// The lines that say where the files are, in the order they are shown.
std::vector<AboutLine> AboutLines(const AboutInfo& info, const AboutTexts& texts);

// What `--version` prints: "<program> <version>", then the lines above, one a line, a detail
// indented under its line.
std::string AboutText(std::string_view programName, const AboutInfo& info, const AboutTexts& texts);

// The whole `--version` output of a program run with these locations: the settings file is read
// to choose the language, as the window's load step does.
std::string VersionText(std::string_view programName, const FileLocations& locations);

}  // namespace kq
