/*
 * Decides where this run keeps its settings file, which folders are searched for language files,
 * where session logs go, and which start folder is used. FileLocationsOfThisProcess collects the
 * facts of this process: the program folder and whether it may be written, the installed data
 * folder, HOME and the XDG variables, and an absolute `--settings` path. ChooseFileLocations then
 * works on those inputs alone, with no system calls, so its rules can be checked with any inputs.
 * SettingsFilesAt passes the result on to Settings.
 */
#include "platform/FileLocations.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <system_error>

namespace kq {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOwnFolder = "kqdownsys";

// An XDG base folder: the variable when it holds an absolute path, else the default under the
// home folder; empty when neither is usable.
fs::path BaseFolder(const std::string& variable, const std::string& home,
                    const fs::path& underHome) {
    // A relative XDG value is ignored. For example, XDG_CONFIG_HOME=cfg with HOME=/home/u gives
    // /home/u/.config.
    if (!variable.empty() && fs::path(variable).is_absolute()) {
        return variable;
    }
    if (!home.empty() && fs::path(home).is_absolute()) {
        return fs::path(home) / underHome;
    }
    return {};
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

FileLocations ChooseFileLocations(const FileLocationInputs& in) {
    const LocationEnvironment& env = in.environment;
    FileLocations out;

    const fs::path configBase = BaseFolder(env.xdgConfigHome, env.home, ".config");
    // Precedence: the option, then a writable program folder, then the config folder, then the
    // program folder anyway when no base folder could be found.
    if (in.settingsOption) {
        out.settingsFile = *in.settingsOption;
        out.settingsRule = SettingsFileRule::SettingsOption;
    } else if (in.programFolderWritable) {
        out.settingsFile = in.programFolder / kSettingsFileName;
        out.settingsRule = SettingsFileRule::ProgramFolder;
    } else if (!configBase.empty()) {
        out.settingsFile = configBase / kOwnFolder / kSettingsFileName;
        out.settingsRule = SettingsFileRule::ConfigFolder;
    } else {
        out.settingsFile = in.programFolder / kSettingsFileName;
        out.settingsRule = SettingsFileRule::ProgramFolderWithoutHome;
    }

    out.languageFolders.push_back(in.programFolder);
    // The list holds one or two folders, with the program folder always searched first.
    if (!in.installedDataFolder.empty() && in.installedDataFolder != in.programFolder) {
        out.languageFolders.push_back(in.installedDataFolder);
    }

    // For example, /home/u/.local/state/kqdownsys; no state base means no session log folder.
    const fs::path stateBase = BaseFolder(env.xdgStateHome, env.home, fs::path(".local") / "state");
    if (!stateBase.empty()) {
        out.sessionLogFolder = stateBase / kOwnFolder;
    }

    const bool usableHome = !env.home.empty() && fs::path(env.home).is_absolute();
    // The home folder is used only when the program folder cannot be written and an absolute home
    // exists.
    out.startFolder =
        (in.programFolderWritable || !usableHome) ? in.programFolder : fs::path(env.home);
    return out;
}

SettingsFiles SettingsFilesAt(const FileLocations& locations) {
    return SettingsFiles{locations.settingsFile, locations.languageFolders, locations.startFolder,
                         locations.settingsRule == SettingsFileRule::ConfigFolder};
}

fs::path ProgramFolderOfThisProcess() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable.parent_path();
}

fs::path InstalledDataFolder(const fs::path& programFolder) {
    return (programFolder / ".." / "share" / kOwnFolder).lexically_normal();
}

bool ProgramFolderWritable(const fs::path& programFolder) {
    std::error_code error;
    // Appending "" and taking the parent removes any trailing separator, so both "/opt/kq/bin" and
    // "/opt/kq/bin/" give "/opt/kq/bin".
    const fs::path folder = (programFolder / "").lexically_normal().parent_path();
    // A bin folder with ../share/kqdownsys beside it counts as installed, and so as not writable,
    // whatever access() would say.
    if (folder.filename() == "bin" && fs::is_directory(InstalledDataFolder(folder), error)) {
        return false;
    }
    return ::access(programFolder.c_str(), W_OK) == 0;
}

LocationEnvironment LocationEnvironmentOfThisProcess() {
    LocationEnvironment env{Variable("HOME"), Variable("XDG_CONFIG_HOME"),
                            Variable("XDG_STATE_HOME")};
    // With HOME unset or empty, the password database supplies the home folder.
    if (env.home.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        // If the 4096-byte buffer is too small or there is no entry, the home folder stays empty.
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            env.home = found->pw_dir;
        }
    }
    return env;
}

FileLocations FileLocationsOfThisProcess(const fs::path& programFolder,
                                         const std::optional<fs::path>& settingsOption) {
    FileLocationInputs in;
    in.programFolder = programFolder;
    in.installedDataFolder = InstalledDataFolder(programFolder);
    in.environment = LocationEnvironmentOfThisProcess();
    in.programFolderWritable = ProgramFolderWritable(programFolder);
    if (settingsOption) {
        std::error_code error;
        // A relative option is made absolute against the current directory; if that fails, it is
        // kept as typed.
        const fs::path absolute = fs::absolute(*settingsOption, error);
        in.settingsOption = error ? *settingsOption : absolute;
    }
    return ChooseFileLocations(in);
}

}  // namespace kq
