// Where the settings file, the language files and the session logs are, for a portable and an
// installed tool, with and without the XDG variables and --settings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileLocations.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kq::SettingsFileRule;

// The home folder of most environments below, and the folder the file dialog is expected to start
// in for an installed tool that has a home.
constexpr const char* kHome = "/home/op";

TEST(FileLocations, TheRulesForEachWayTheToolRuns) {
    // The three strings are, in order, the home folder, the configuration base and the state base;
    // an empty string counts as unset, and the cases show that a relative value is ignored like an
    // unset one.
    const kq::LocationEnvironment plain{kHome, "", ""};
    const kq::LocationEnvironment xdg{kHome, "/cfg", "/st"};
    const kq::LocationEnvironment relativeXdg{kHome, "cfg", "st"};
    const kq::LocationEnvironment noHome{"", "", ""};
    const kq::LocationEnvironment relativeHome{"op", "", ""};
    const kq::LocationEnvironment xdgWithoutHome{"", "/cfg", "/st"};
    // This folder is not named bin, so its derived data folder is /home/op/share/kqdownsys, the
    // second entry of unpackedLanguages.
    const fs::path unpacked = "/home/op/kqdownsys";
    const fs::path bin = "/usr/bin";
    const std::vector<fs::path> unpackedLanguages{unpacked, "/home/op/share/kqdownsys"};
    const std::vector<fs::path> installedLanguages{bin, "/usr/share/kqdownsys"};

    // Each row gives the inputs and then the expected outputs. A writable program folder keeps the
    // settings beside the executable, while an unwritable one moves them to the configuration
    // folder. The session logs always follow the state base or HOME, and without any absolute home
    // there is neither a log folder nor a home start folder. An explicit option wins for the
    // settings file and changes nothing else.
    const struct {
        const char* name;
        fs::path programFolder;
        kq::LocationEnvironment env;
        bool writable;
        std::optional<fs::path> option;
        fs::path settings;
        SettingsFileRule rule;
        fs::path logs;
        fs::path start;  // where the file dialog starts
    } cases[] = {
        {"portable", unpacked, plain, true, std::nullopt, "/home/op/kqdownsys/KQDownSys.ini",
         SettingsFileRule::ProgramFolder, "/home/op/.local/state/kqdownsys", unpacked},
        {"portable, XDG set: only the logs follow it", unpacked, xdg, true, std::nullopt,
         "/home/op/kqdownsys/KQDownSys.ini", SettingsFileRule::ProgramFolder, "/st/kqdownsys",
         unpacked},
        {"installed", bin, plain, false, std::nullopt, "/home/op/.config/kqdownsys/KQDownSys.ini",
         SettingsFileRule::ConfigFolder, "/home/op/.local/state/kqdownsys", kHome},
        {"installed, XDG set", bin, xdg, false, std::nullopt, "/cfg/kqdownsys/KQDownSys.ini",
         SettingsFileRule::ConfigFolder, "/st/kqdownsys", kHome},
        {"installed, XDG relative: ignored", bin, relativeXdg, false, std::nullopt,
         "/home/op/.config/kqdownsys/KQDownSys.ini", SettingsFileRule::ConfigFolder,
         "/home/op/.local/state/kqdownsys", kHome},
        {"installed, XDG set and no HOME", bin, xdgWithoutHome, false, std::nullopt,
         "/cfg/kqdownsys/KQDownSys.ini", SettingsFileRule::ConfigFolder, "/st/kqdownsys", bin},
        {"installed, no home at all: no session log", bin, noHome, false, std::nullopt,
         "/usr/bin/KQDownSys.ini", SettingsFileRule::ProgramFolderWithoutHome, "", bin},
        {"installed, a relative HOME counts as none", bin, relativeHome, false, std::nullopt,
         "/usr/bin/KQDownSys.ini", SettingsFileRule::ProgramFolderWithoutHome, "", bin},
        {"--settings, portable", unpacked, plain, true, "/srv/plc/line3.ini", "/srv/plc/line3.ini",
         SettingsFileRule::SettingsOption, "/home/op/.local/state/kqdownsys", unpacked},
        {"--settings, installed", bin, xdg, false, "/srv/plc/line3.ini", "/srv/plc/line3.ini",
         SettingsFileRule::SettingsOption, "/st/kqdownsys", kHome},
        {"--settings relative, kept as given", bin, plain, false, "line3.ini", "line3.ini",
         SettingsFileRule::SettingsOption, "/home/op/.local/state/kqdownsys", kHome},
    };
    // The inputs are filled in by hand, so neither the real environment nor the real file system
    // can change the outcome of a row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kq::FileLocationInputs in;
        in.programFolder = c.programFolder;
        // Derived the same way for every row, which is why the language list depends only on the
        // program folder.
        in.installedDataFolder = kq::InstalledDataFolder(c.programFolder);
        in.environment = c.env;
        in.programFolderWritable = c.writable;
        in.settingsOption = c.option;
        const kq::FileLocations out = kq::ChooseFileLocations(in);
        EXPECT_EQ(out.settingsFile, c.settings);
        EXPECT_EQ(out.settingsRule, c.rule);
        // An empty expected path means that no session log is kept, as in the two rows without a
        // usable home.
        EXPECT_EQ(out.sessionLogFolder, c.logs);
        EXPECT_EQ(out.startFolder, c.start);
        // Only the user's configuration folder is made by the tool; the folder of a --settings
        // file must be there already.
        const kq::SettingsFiles files = kq::SettingsFilesAt(out);
        EXPECT_EQ(files.settingsFile, c.settings);
        EXPECT_EQ(files.languageFolders, out.languageFolders);
        EXPECT_EQ(files.startFolder, c.start);
        // Only the ConfigFolder rule may create the folder it names.
        EXPECT_EQ(files.createSettingsFolder, c.rule == SettingsFileRule::ConfigFolder);
        // The language files: beside the executable first, whatever else holds.
        EXPECT_EQ(out.languageFolders,
                  c.programFolder == bin ? installedLanguages : unpackedLanguages);
    }
}

// The data folder is the parent of the bin folder joined with share/kqdownsys, taken after
// normalising, so a trailing slash or "bin/../bin" gives the same answer as the plain path.
TEST(FileLocations, TheInstalledDataFolderIsBesideTheExecutablesBinFolder) {
    EXPECT_EQ(kq::InstalledDataFolder("/usr/bin"), fs::path("/usr/share/kqdownsys"));
    EXPECT_EQ(kq::InstalledDataFolder("/usr/local/bin/"), fs::path("/usr/local/share/kqdownsys"));
    EXPECT_EQ(kq::InstalledDataFolder("/opt/kq/bin/../bin"), fs::path("/opt/kq/share/kqdownsys"));
}

// Laid out as an install in a temporary prefix, the folder counts as installed for root too,
// who may write any folder.
TEST(FileLocations, AnInstallTreeIsNotAPlaceForSettingsEvenWhereItCanBeWritten) {
    // The temporary prefix holds a bin folder but, at first, no share/kqdownsys beside it.
    kqtest::TempFolder prefix;
    fs::create_directories(prefix.path() / "bin");
    const struct {
        const char* name;
        fs::path folder;
        bool writable;
    } before[] = {
        {"a folder the tool may write", prefix.path(), true},
        {"a bin folder without installed data: unpacked, not installed", prefix.path() / "bin",
         true},
        {"a folder that does not exist", prefix.path() / "gone", false},
    };
    // Before the data folder exists, only the ability to write decides, and a folder that does not
    // exist counts as not writable.
    for (const auto& c : before) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kq::ProgramFolderWritable(c.folder), c.writable);
    }
    // Once share/kqdownsys sits beside bin, bin counts as an install tree and is reported not
    // writable although it can be written.
    fs::create_directories(prefix.path() / "share" / "kqdownsys");
    EXPECT_FALSE(kq::ProgramFolderWritable(prefix.path() / "bin"));
    EXPECT_FALSE(kq::ProgramFolderWritable(prefix.path() / "bin/"));

    // The whole chain for that install: settings in the user's folder, the language files
    // beside the executable and then in the data folder.
    const kq::FileLocations out = kq::FileLocationsOfThisProcess(prefix.path() / "bin", {});
    EXPECT_EQ(out.settingsRule, SettingsFileRule::ConfigFolder);
    EXPECT_EQ(out.languageFolders, (std::vector<fs::path>{prefix.path() / "bin",
                                                          prefix.path() / "share" / "kqdownsys"}));
}

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedVariable {
  public:
    // The old value is copied into old_ before setenv or unsetenv can replace it; a null value
    // unsets the variable.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Restores the saved value, or removes the variable if it was unset when the object was made.
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is refused so that each saved value is put back exactly once.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // The pointer is kept, not the text, so the name must outlive the object; the tests pass
    // string literals.
    const char* name_;
    // Empty when the variable was not set before the object was made.
    std::optional<std::string> old_;
};

TEST(FileLocations, ThisProcessReadsItsVariablesAndTakesARelativeSettingsPathFromHere) {
    {
        // The braces end the scope, so all three variables are restored before the next block
        // runs.
        const ScopedVariable home("HOME", "/home/kq-test");
        const ScopedVariable config("XDG_CONFIG_HOME", "/kq-config");
        // An unset state variable is expected to read back as an empty string.
        const ScopedVariable state("XDG_STATE_HOME", nullptr);
        const kq::LocationEnvironment env = kq::LocationEnvironmentOfThisProcess();
        EXPECT_EQ(env.home, "/home/kq-test");
        EXPECT_EQ(env.xdgConfigHome, "/kq-config");
        EXPECT_EQ(env.xdgStateHome, "");
    }
    {
        // Without HOME the password database still knows the user's home folder.
        const ScopedVariable home("HOME", nullptr);
        EXPECT_FALSE(kq::LocationEnvironmentOfThisProcess().home.empty());
    }
    // Unlike ChooseFileLocations, which keeps a relative option as given, this path is expected to
    // anchor it at the current working directory.
    kqtest::TempFolder folder;
    const kq::FileLocations out =
        kq::FileLocationsOfThisProcess(folder.path(), fs::path("plc/line3.ini"));
    EXPECT_EQ(out.settingsFile, fs::current_path() / "plc/line3.ini");
    EXPECT_EQ(out.settingsRule, SettingsFileRule::SettingsOption);
}

}  // namespace
