// The settings file and the language file as the rest of the tool sees them.

#include "config/Settings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SettingsTest : public ::testing::Test {
  protected:
    kqtest::TempFolder folder;
    kq::Settings settings{folder.path()};

    std::string settingsBytes() const { return folder.read(kq::kSettingsFileName); }
    void writeSettings(std::string_view bytes) const { folder.write(kq::kSettingsFileName, bytes); }
};

TEST_F(SettingsTest, FilesLieInTheProgramFolder) {
    EXPECT_EQ(settings.settingsFilePath(), folder.path() / "KQDownSys.ini");
    EXPECT_EQ(settings.languageFile(), "KQDownSysCof(C).ini");
    EXPECT_EQ(settings.languageFilePath(), folder.path() / "KQDownSysCof(C).ini");
    settings.setLanguageFile(kq::kEnglishLanguageFile);
    EXPECT_EQ(settings.languageFilePath(), folder.path() / "KQDownSysCof(E).ini");
}

TEST_F(SettingsTest, GetSettingReadsOneForAnythingMissingOrEmpty) {
    const std::string longPath = "/home/service/" + std::string(300, 'p') + ".sys";
    const struct {
        const char* name;
        std::optional<std::string> file;  // nothing: no settings file at all
        std::string section;
        std::string key;
        std::string expected;
    } cases[] = {
        {"no settings file", std::nullopt, "COM", "Port", "1"},
        {"missing section", "[PATH]\r\nInitPath=/a.sys\r\n", "COM", "Port", "1"},
        {"missing key", "[COM]\r\nBaud=9600\r\n", "COM", "Port", "1"},
        {"empty value", "[COM]\r\nPort=\r\n", "COM", "Port", "1"},
        {"value of blanks", "[COM]\r\nPort=  \t\r\n", "COM", "Port", "1"},
        {"empty quoted value", "[COM]\r\nPort=''\r\n", "COM", "Port", "1"},
        {"blank key is never looked up", "[COM]\r\n=3\r\n", "COM", "  ", "1"},
        {"empty key is never looked up", "[COM]\r\n=3\r\n", "COM", "", "1"},
        {"NUL characters are removed",
         "[COM]\r\nPort=\0"
         "3\0\r\n"s,
         "COM", "Port", "3"},
        {"a value of NULs reads as missing", "[COM]\r\nPort=\0\0\r\n"s, "COM", "Port", "1"},
        {"the value as written", "[COM]\r\nPort=7\r\n", "COM", "Port", "7"},
        {"a zero is a value", "[Down]\r\nDownMode=0\r\n", "Down", "DownMode", "0"},
        {"long value comes whole", "[PATH]\r\nInitPath=" + longPath + "\r\n", "PATH", "InitPath",
         longPath},
    };
    for (const auto& c : cases) {
        kqtest::TempFolder caseFolder;
        if (c.file) {
            caseFolder.write(kq::kSettingsFileName, *c.file);
        }
        const kq::Settings caseSettings(caseFolder.path());
        EXPECT_EQ(caseSettings.GetSetting(c.section, c.key), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, GetSettingReadsOneWhenTheFileCannotBeRead) {
    fs::create_directory(settings.settingsFilePath());
    EXPECT_EQ(settings.GetSetting("COM", "Port"), "1");
    const kq::Settings nowhere(folder.path() / "no" / "such" / "folder");
    EXPECT_EQ(nowhere.GetSetting("COM", "Port"), "1");
}

TEST_F(SettingsTest, GetLanguageTextFindsTheKeyWithATrailingBlank) {
    for (const char* line : {"Waite=Waiting on ", "Waite =Waiting on ", " waite\t= Waiting on "}) {
        folder.write(kq::kEnglishLanguageFile, "[FRMMAIN]\r\n"s + line + "\r\n");
        settings.setLanguageFile(kq::kEnglishLanguageFile);
        EXPECT_EQ(settings.GetLanguageText("FRMMAIN", "Waite "), "Waiting on") << line;
    }
}

TEST_F(SettingsTest, GetLanguageTextReadsTheChosenFileOnly) {
    folder.write(kq::kChineseLanguageFile, "[FRMMAIN]\r\nsatrtDown=\xE4\xB8\x8B\xE8\xBD\xBD\r\n");
    folder.write(kq::kEnglishLanguageFile, "[FRMMAIN]\r\nsatrtDown=Download\r\n");
    EXPECT_EQ(settings.GetLanguageText("FRMMAIN", "satrtDown"), "\xE4\xB8\x8B\xE8\xBD\xBD");
    settings.setLanguageFile(kq::kEnglishLanguageFile);
    EXPECT_EQ(settings.GetLanguageText("FRMMAIN", "satrtDown"), "Download");
    EXPECT_EQ(settings.GetLanguageText("COMFRM", "satrtDown"), "1");
    settings.setLanguageFile("KQDownSysCof(X).ini");
    EXPECT_EQ(settings.GetLanguageText("FRMMAIN", "satrtDown"), "1");
}

TEST_F(SettingsTest, PutSettingCreatesAMissingFile) {
    EXPECT_TRUE(settings.PutSetting("PATH", "InitPath", "/home/service/KQ2.sys"));
    EXPECT_EQ(settingsBytes(), "[PATH]\r\nInitPath=/home/service/KQ2.sys\r\n");
    EXPECT_EQ(settings.GetSetting("path", "initpath"), "/home/service/KQ2.sys");
}

TEST_F(SettingsTest, PutSettingRefusesWhatItMustNotWrite) {
    const std::string old = "[COM]\r\nPort=3\r\n";
    const struct {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
    } cases[] = {
        {"empty section", "", "Port", "5"},
        {"blank section", " \t", "Port", "5"},
        {"empty key", "COM", "", "5"},
        {"blank key", "COM", "  ", "5"},
        {"empty value", "COM", "Port", ""},
        {"value of blanks", "COM", "Port", "  \t "},
        {"CR in the value", "COM", "Port", "5\r"},
        {"LF in the value", "COM", "Port", "5\nPort=6"},
        {"CR LF in the value", "COM", "Port", "5\r\n[PLC]"},
        {"'=' in the key", "COM", "Port=5", "6"},
        {"line break in the section", "COM]\r\n[PLC", "Port", "5"},
    };
    for (const auto& c : cases) {
        writeSettings(old);
        EXPECT_FALSE(settings.PutSetting(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(settingsBytes(), old) << c.name;
        EXPECT_EQ(settings.GetSetting("COM", "Port"), "3") << c.name;
    }
    fs::remove(settings.settingsFilePath());
    EXPECT_FALSE(settings.PutSetting("COM", "Port", " "));
    EXPECT_FALSE(fs::exists(settings.settingsFilePath()));
}

TEST_F(SettingsTest, WrittenValuesReadBackExactly) {
    const std::string longPath = "/home/service/" + std::string(320, 'q') + "/image.sys";
    const std::pair<const char*, std::string> values[] = {
        {"InitPath", longPath},
        {"Quoted", "\"C:\\images\\KQ3.sys\""},
        {"Blanks", "  two ends  "},
        {"Equals", "a=b"},
        {"Utf8", "/home/\xE6\x9C\x8D\xE5\x8A\xA1/KQ.sys"},
    };
    for (const auto& [key, value] : values) {
        ASSERT_TRUE(settings.PutSetting("PATH", key, value)) << key;
    }
    for (const auto& [key, value] : values) {
        EXPECT_EQ(settings.GetSetting("PATH", key), value) << key;
    }
}

// The temporary file is the settings file's name with ".tmp"; a folder of that name makes the
// write fail before anything of the old file is touched.
TEST_F(SettingsTest, FailedWriteLeavesTheOldFileAndReturnsFalse) {
    const std::string old = "; hand-edited\r\n[COM]\r\nPort=3\r\n";
    writeSettings(old);
    fs::create_directory(folder.path() / "KQDownSys.ini.tmp");
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "5"));
    EXPECT_EQ(settingsBytes(), old);
    EXPECT_EQ(settings.GetSetting("COM", "Port"), "3");
}

TEST_F(SettingsTest, SettingsPathThatIsAFolderIsLeftAlone) {
    fs::create_directory(settings.settingsFilePath());
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "5"));
    EXPECT_TRUE(fs::is_directory(settings.settingsFilePath()));
}

TEST_F(SettingsTest, MissingProgramFolderIsAFailureNotAnException) {
    kq::Settings nowhere(folder.path() / "missing");
    EXPECT_FALSE(nowhere.PutSetting("COM", "Port", "5"));
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

// Round trips: a fixture file, the writes the tool makes, and the expected file byte for byte.
TEST_F(SettingsTest, WritesLeaveTheRestOfTheFileAsItWas) {
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    const struct {
        const char* fixture;
        std::vector<Write> writes;
    } cases[] = {
        {"hand_edited",
         {{"Language", "Language", "english"},
          {"COM", "Port", "5"},
          {"PATH", "InitPath", "/home/service/new.sys"},
          {"Down", "DownMode", "1"},
          {"PLC", "PlcSerial", "3"},
          {"PLC", "LowVerAddress", "100"},
          {"HardwareVerNo", "Hi", "02"}}},
        {"lf_no_final_eol",
         {{"PLC", "PlcAddress", "0"}, {"COM", "Port", "2"}, {"Down", "DownMode", "1"}}},
        {"lone_cr", {{"PATH", "InitPath", "/b c.sys"}, {"ID", "ID1", "5A"}}},
        {"duplicates", {{"PLC", "PlcAddress", "300"}, {"PLC", "PlcSerial", "2"}}},
        {"mixed_eol", {{"COM", "Port", "4"}, {"PLC", "PlcAddress", "0"}}},
    };
    const fs::path data = fs::path(KQ_TEST_DATA_DIR) / "ini";
    for (const auto& c : cases) {
        const std::string source = kqtest::ReadFileBytes(data / (c.fixture + ".ini"s));
        const std::string expected = kqtest::ReadFileBytes(data / (c.fixture + ".ref"s));
        ASSERT_FALSE(source.empty()) << c.fixture;
        ASSERT_FALSE(expected.empty()) << c.fixture;
        writeSettings(source);
        for (const Write& w : c.writes) {
            EXPECT_TRUE(settings.PutSetting(w.section, w.key, w.value))
                << c.fixture << " " << w.key;
        }
        EXPECT_EQ(settingsBytes(), expected) << c.fixture;
        for (const Write& w : c.writes) {
            EXPECT_EQ(settings.GetSetting(w.section, w.key), w.value) << c.fixture << " " << w.key;
        }
    }
}

TEST(RegularFileExists, IsTrueForRegularFilesOnly) {
    kqtest::TempFolder folder;
    const fs::path file = folder.write("KQDownSys.ini", "");
    fs::create_directory(folder.path() / "dir");
    fs::create_symlink(file, folder.path() / "link.ini");
    fs::create_symlink(folder.path() / "gone.ini", folder.path() / "dangling.ini");
    const std::pair<const char*, bool> cases[] = {
        {"KQDownSys.ini", true}, {"link.ini", true},      {"dir", false},
        {"missing.ini", false},  {"dangling.ini", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(kq::RegularFileExists(folder.path() / name), expected) << name;
    }
}

}  // namespace
