// What the About box and --version say: the version and where this run's files are, in the
// tool's language, readable even when the language file is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/LanguageKeys.h"
#include "platform/AboutInfo.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kq::SettingsFileRule;

// Writes in binary so CR LF pairs reach the file unchanged; the temporary stream is closed at the
// end of the statement, so the file is complete before later lines read it.
void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// copy_file with default options throws when the target exists, so each folder can take a given
// language file only once.
void CopyLanguageFile(const fs::path& folder, const char* name) {
    fs::copy_file(kqtest::LanguageSourceFolder() / name, folder / name);
}

// Locations as an installed tool in a temporary prefix would have them.
struct InstalledTree {
    // Members are initialized in declaration order, so root exists before the paths below are
    // built from it.
    kqtest::TempFolder root;
    fs::path bin = root.path() / "usr" / "bin";
    fs::path data = root.path() / "usr" / "share" / "kqdownsys";
    fs::path config = root.path() / "home" / ".config" / "kqdownsys";

    // Only bin and data are created; config is left absent, so the settings file reads as not
    // created yet until a test writes it.
    InstalledTree() {
        fs::create_directories(bin);
        fs::create_directories(data);
    }
    // Language files are searched in bin, then data; the log folder is taken as given, and it is
    // empty where a case has no home folder.
    kq::FileLocations Locations(SettingsFileRule rule, fs::path logs) const {
        kq::FileLocations out;
        out.settingsFile = config / kq::kSettingsFileName;
        out.settingsRule = rule;
        out.languageFolders = {bin, data};
        out.sessionLogFolder = std::move(logs);
        out.startFolder = root.path() / "home";
        return out;
    }
};

// The second check fails if the build defines KQ_VERSION as an empty string.
TEST(AboutInfo, TheVersionIsTheOneTheBuildSets) {
    EXPECT_EQ(kq::ToolVersion(), KQ_VERSION);
    EXPECT_FALSE(kq::ToolVersion().empty());
}

// The built-in texts stand in for a missing language file: they must say what the English file
// says, key for key.
TEST(AboutInfo, TheBuiltInTextsAreTheEnglishFilesTexts) {
    // One Settings reads a copy of the English file; the other points at an empty folder, so its
    // texts can only come from the built-in set.
    kqtest::TempFolder english;
    CopyLanguageFile(english.path(), kq::kEnglishLanguageFile);
    kq::Settings withFile(english.path());
    withFile.setLanguageFile(kq::kEnglishLanguageFile);
    kqtest::TempFolder empty;
    const kq::Settings withoutFile(empty.path());
    const kq::AboutTexts fromFile = kq::AboutTextsFrom(withFile);
    const kq::AboutTexts builtIn = kq::AboutTextsFrom(withoutFile);
    // Counting the About keys makes the test fail, rather than pass with nothing compared, if no
    // key starts with About.
    int aboutKeys = 0;
    // kFrmMainExtraKeys holds more than the About texts; only keys starting with About are
    // compared.
    for (const std::string_view key : kq::kFrmMainExtraKeys) {
        if (!key.starts_with("About")) {
            continue;
        }
        ++aboutKeys;
        SCOPED_TRACE(std::string(key));
        EXPECT_NE(fromFile(key), "1");
        EXPECT_EQ(builtIn(key), fromFile(key));
    }
    EXPECT_GT(aboutKeys, 0);
}

TEST(AboutInfo, TheTextSaysWhereEachFileIsAndWhy) {
    InstalledTree tree;
    CopyLanguageFile(tree.data, kq::kEnglishLanguageFile);
    const fs::path logs = tree.root.path() / "home" / ".local" / "state" / "kqdownsys";
    // Each expected text is the name and version line, then the settings file, the language file,
    // the folders searched and the session logs, in that order.
    const std::string head = "KQDownSys " + std::string(KQ_VERSION) + "\n";
    const std::string settingsFile = (tree.config / kq::kSettingsFileName).string();
    // The folders are listed in the order Locations gives them: bin before data.
    const std::string lookedIn =
        "    Looked for in: " + tree.bin.string() + ", " + tree.data.string() + "\n";

    // Each case sets the settings rule, whether the settings file exists beforehand, the language
    // file named and the log folder; the third names a file that is in no folder and an empty log
    // folder, which the text reports as not found and as none.
    const struct {
        const char* name;
        SettingsFileRule rule;
        bool settingsFileExists;
        const char* languageFile;
        fs::path logs;
        std::string text;
    } cases[] = {
        {"installed, first start", SettingsFileRule::ConfigFolder, false, kq::kEnglishLanguageFile,
         logs,
         head + "Settings file: " + settingsFile + " (not created yet)\n" +
             "    Kept in the user's configuration folder, as the program is installed.\n" +
             "Language file: " + (tree.data / kq::kEnglishLanguageFile).string() + "\n" + lookedIn +
             "Session logs: " + logs.string() + "\n"},
        {"named by --settings, existing", SettingsFileRule::SettingsOption, true,
         kq::kEnglishLanguageFile, logs,
         head + "Settings file: " + settingsFile + "\n" + "    Named by the --settings option.\n" +
             "Language file: " + (tree.data / kq::kEnglishLanguageFile).string() + "\n" + lookedIn +
             "Session logs: " + logs.string() + "\n"},
        {"no home folder, language file missing", SettingsFileRule::ProgramFolderWithoutHome, false,
         "KQDownSysCof(X).ini", "",
         head + "Settings file: " + settingsFile + " (not created yet)\n" +
             "    Kept beside the program, as the user has no home folder.\n" +
             "Language file: KQDownSysCof(X).ini (not found)\n" + lookedIn +
             "Session logs: none, as the user has no home folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing config before each case keeps a settings file written for an earlier case from
        // making a later one read as existing.
        fs::remove_all(tree.config);
        if (c.settingsFileExists) {
            fs::create_directories(tree.config);
            // The content only needs to make the file exist, so the expected text lacks "(not
            // created yet)".
            WriteFile(tree.config / kq::kSettingsFileName, "[COM]\r\nPort=1\r\n");
        }
        const kq::FileLocations locations = tree.Locations(c.rule, c.logs);
        // The Settings reads the files the locations name and is then pointed at the case's
        // language file, which may be missing.
        kq::Settings settings(kq::SettingsFilesAt(locations));
        settings.setLanguageFile(c.languageFile);
        const kq::AboutInfo info = kq::GatherAboutInfo(locations, settings);
        // The same Settings supplies the labels, so they come from the English file when it is
        // found and from the built-in texts when it is not.
        EXPECT_EQ(kq::AboutText("KQDownSys", info, kq::AboutTextsFrom(settings)), c.text);
    }
}

// The window's load step chooses the language from the settings file; --version follows it, and
// reads the settings file from where the locations put it.
TEST(AboutInfo, VersionTextIsInTheLanguageTheSettingsFileChooses) {
    // Both language files are installed, so the language shown depends only on what the settings
    // file says.
    InstalledTree tree;
    CopyLanguageFile(tree.data, kq::kChineseLanguageFile);
    CopyLanguageFile(tree.data, kq::kEnglishLanguageFile);
    const kq::FileLocations locations = tree.Locations(SettingsFileRule::ConfigFolder, "");

    // There is no settings file yet, and the text comes out in Chinese with full-width
    // punctuation, reporting the settings file as not created yet.
    const std::string chinese = kq::VersionText("kqdownsys", locations);
    EXPECT_NE(chinese.find("设置文件：" + (tree.config / kq::kSettingsFileName).string() +
                           "（尚未创建）\n"),
              std::string::npos)
        << chinese;
    EXPECT_NE(chinese.find("语言文件：" + (tree.data / kq::kChineseLanguageFile).string()),
              std::string::npos)
        << chinese;

    fs::create_directories(tree.config);
    // Naming english in the [Language] section switches the next VersionText call to English.
    WriteFile(tree.config / kq::kSettingsFileName, "[Language]\r\nLanguage=english\r\n");
    const std::string english = kq::VersionText("kqdownsys", locations);
    // rfind at position 0 is a starts-with check on the name and version line.
    EXPECT_EQ(english.rfind("kqdownsys " + std::string(KQ_VERSION) + "\n", 0), 0u) << english;
    EXPECT_NE(english.find("Language file: " + (tree.data / kq::kEnglishLanguageFile).string()),
              std::string::npos)
        << english;
    // Reading is all it does: the settings file is as it was.
    EXPECT_EQ(kqtest::ReadFileBytes(tree.config / kq::kSettingsFileName),
              "[Language]\r\nLanguage=english\r\n");
}

}  // namespace
