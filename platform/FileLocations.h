#pragma once
// Where the tool keeps its files.
//
// Run from a folder it may write (a build folder, a folder an operator unpacked), the tool is
// portable: the settings file lives beside the executable, as it always has. Installed (the
// executable in <prefix>/bin, the language files in <prefix>/share/kqdownsys), the settings file
// moves to the user's configuration folder. The language files are looked for beside the
// executable first, then in the installed data folder. Session logs always go to the user's
// state folder, never beside the executable. `--settings FILE` names the settings file outright.
//
// ChooseFileLocations holds the rules on plain values; FileLocationsOfThisProcess feeds it what
// this process and this machine say.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/Settings.h"

namespace kq {

// The variables the rules read; empty when unset.
struct LocationEnvironment {
    std::string home;           // HOME
    std::string xdgConfigHome;  // XDG_CONFIG_HOME
    std::string xdgStateHome;   // XDG_STATE_HOME
};

struct FileLocationInputs {
    std::filesystem::path programFolder;        // the executable's folder
    std::filesystem::path installedDataFolder;  // <prefix>/share/kqdownsys
    LocationEnvironment environment;
    bool programFolderWritable = true;
    std::optional<std::filesystem::path> settingsOption;  // --settings FILE
};

// Which rule chose the settings file.
enum class SettingsFileRule {
    SettingsOption,  // named by --settings
    ProgramFolder,   // beside the executable, a folder the tool may write
    ConfigFolder,    // $XDG_CONFIG_HOME/kqdownsys or ~/.config/kqdownsys
    // Installed, but without a home folder to put it in: the one beside the executable is read
    // if there is one, and writing it fails as writing into any read-only folder does.
    ProgramFolderWithoutHome,
};

struct FileLocations {
    std::filesystem::path settingsFile;
    SettingsFileRule settingsRule = SettingsFileRule::ProgramFolder;
    // Where to look for the language files, in this order.
    std::vector<std::filesystem::path> languageFolders;
    // The session logs' folder; empty when there is no home folder, and then nothing is logged
    // to a file.
    std::filesystem::path sessionLogFolder;
    // Where the file-open dialog starts before a system file has been chosen: the program folder
    // of a portable tool, as it always was; the home folder of an installed one (not /usr/bin).
    std::filesystem::path startFolder;
};

// The rules. Relative XDG paths are ignored, as the XDG base directory rules say; a relative
// HOME counts as none. A relative --settings path is kept as given.
FileLocations ChooseFileLocations(const FileLocationInputs& inputs);

// The installed data folder of an executable in <prefix>/bin: <prefix>/share/kqdownsys.
std::filesystem::path InstalledDataFolder(const std::filesystem::path& programFolder);

// Whether the tool may keep its settings in its program folder. Not when it is installed: the
// folder is named bin and its installed data folder exists. That holds for root as well, who may
// write /usr/bin but must not keep settings there. Otherwise when the folder accepts writing
// (access W_OK, which also says no on a read-only file system).
bool ProgramFolderWritable(const std::filesystem::path& programFolder);

// HOME, XDG_CONFIG_HOME and XDG_STATE_HOME of this process; HOME from the password database when
// it is unset.
LocationEnvironment LocationEnvironmentOfThisProcess();

// The folder of this process's executable, symbolic links resolved (so a tool started through
// bin/kqdownsys, a link to KQDownSys, finds its files beside KQDownSys); empty when the
// system does not say.
std::filesystem::path ProgramFolderOfThisProcess();

// The settings as the locations place them. The user's configuration folder is made by the first
// write; a folder named by --settings must exist.
SettingsFiles SettingsFilesAt(const FileLocations& locations);

// The locations for this process, run from `programFolder`; a relative --settings path is taken
// from the current folder.
FileLocations FileLocationsOfThisProcess(
    const std::filesystem::path& programFolder,
    const std::optional<std::filesystem::path>& settingsOption);

}  // namespace kq
