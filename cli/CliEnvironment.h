#pragma once
// Where kqdownsys-cli finds its files and in which language it speaks. The settings file and
// the language files are found as the window finds them (beside the executable when the tool
// runs from a folder it may write, else in the user's configuration folder and the installed
// data folder), unless --settings names the settings file. The command line only ever reads
// the settings file.
//
// The language: --lang when given; otherwise the settings file's rule ([Language]
// Language=chinese selects Chinese, any other value English) when there is a settings file;
// without one, English (a window started without one starts in Chinese, but a script on a line
// PC is better served by the language of its tools).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "platform/FileLocations.h"

namespace kq::cli {

struct CliEnvironment {
    std::filesystem::path programFolder;
    FileLocations locations;
    std::unique_ptr<Settings> settings;
    MessageTexts texts;
    // The chosen language file was found; without it every text reads "1".
    bool languageFileFound = false;
};

// Another reader of the same settings and language files, for a thread of its own: a Settings
// object serves one thread at a time.
std::unique_ptr<Settings> SettingsLike(const Settings& settings);

// The language file for --lang ("en", "zh" or none) and the settings file.
std::string CliLanguageFile(const std::optional<std::string>& language, const Settings& settings);

// The environment for a program in programFolder with these file locations: the settings, the
// language chosen and all texts of the three sections loaded.
CliEnvironment MakeCliEnvironment(const std::filesystem::path& programFolder,
                                  const FileLocations& locations,
                                  const std::optional<std::string>& language);

}  // namespace kq::cli
