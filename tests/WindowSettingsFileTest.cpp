// The settings file as the window writes it: the language it records when it creates the file,
// and the one log line when the settings cannot be saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/AppHarness.h"
#include "support/SystemFiles.h"

namespace {

namespace fs = std::filesystem;
using kqtest::ImageBytes;
using kqtest::ParameterBlockBytes;
using namespace std::string_literals;

class WindowSettingsFile : public ::testing::Test, public kqtest::AppHarness {
  protected:
    // The log entries that say the settings are not saved.
    std::vector<std::string> NotSavedLines() const {
        std::vector<std::string> lines;
        std::copy_if(view.entries.begin(), view.entries.end(), std::back_inserter(lines),
                     [](const std::string& e) { return e.starts_with("SettingsNotSaved"); });
        return lines;
    }
    // Confirms the settings dialog with COM2 chosen.
    void ConfirmDialog() {
        UseSettingsDialog([](kq::ComFrmEvents& d) {
            d.optCOM_Click(1);
            d.Command2_Click();
        });
    }
    const std::string blockFile =
        ImageBytes(0x200) + ParameterBlockBytes("     KQ3", {0x10000, 0x120, 0x121, 0, 0x1FF});
};

// Without a settings file the tool starts in Chinese. The first open-file command creates the
// file, and the next start must not fall back to English for want of [Language].
TEST_F(WindowSettingsFile, TheFirstOpenFileKeepsTheLanguageForTheNextStart) {
    Start();
    ASSERT_EQ(app->settings.languageFile(), kq::kChineseLanguageFile);
    const auto path = OpenNewFile("a.sys", blockFile);
    EXPECT_EQ(SettingsText(),
              "[Language]\r\nLanguage=chinese\r\n[PATH]\r\nInitPath=" + path.string() + "\r\n");

    Start();
    EXPECT_EQ(app->settings.languageFile(), kq::kChineseLanguageFile);
}

TEST_F(WindowSettingsFile, AFileWithoutTheLanguageKeyKeepsMeaningEnglish) {
    WriteSettings("[COM]\r\nPort=2\r\n");
    Start();
    ASSERT_EQ(app->settings.languageFile(), kq::kEnglishLanguageFile);
    OpenNewFile("a.sys", blockFile);
    ConfirmDialog();
    EXPECT_EQ(SettingsText().find("Language"), std::string::npos);
    Start();
    EXPECT_EQ(app->settings.languageFile(), kq::kEnglishLanguageFile);
}

TEST_F(WindowSettingsFile, AReadOnlySettingsFileIsLeftAloneAndSaidOnceInTheLog) {
    const std::string settings = "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=1\r\n";
    WriteSettings(settings);
    fs::permissions(folder.path() / kq::kSettingsFileName, fs::perms::owner_read);
    Start();
    OpenNewFile("a.sys", blockFile);
    EXPECT_EQ(NotSavedLines(), std::vector<std::string>{"SettingsNotSavedSettingsReadOnly\r\n"});
    // Right after the write it concerns, before the lines about the file.
    EXPECT_EQ(view.entries[1], "SettingsNotSavedSettingsReadOnly\r\n");
    OpenNewFile("b.sys", blockFile);
    ConfirmDialog();
    EXPECT_EQ(NotSavedLines().size(), 1u);
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_EQ(params().comPort, 2);  // the run goes on with the operator's choice
}

TEST_F(WindowSettingsFile, TheDialogSaysItWhenItsWriteIsTheFirstToFail) {
    WriteSettings("[Language]\r\nLanguage=english\r\n");
    Start();
    OpenNewFile("a.sys", blockFile);
    EXPECT_TRUE(NotSavedLines().empty());
    const std::string settings = SettingsText();
    fs::permissions(folder.path() / kq::kSettingsFileName, fs::perms::owner_read);
    ConfirmDialog();
    EXPECT_EQ(NotSavedLines(), std::vector<std::string>{"SettingsNotSavedSettingsReadOnly\r\n"});
    ConfirmDialog();
    OpenNewFile("b.sys", blockFile);
    EXPECT_EQ(NotSavedLines().size(), 1u);
    EXPECT_EQ(SettingsText(), settings);
}

TEST_F(WindowSettingsFile, AUtf16SettingsFileIsNotWrittenInto) {
    const std::string utf16 =
        "\xFF\xFE[\0L\0a\0n\0g\0u\0a\0g\0e\0]\0\r\0\n\0L\0a\0n\0g\0u\0a\0g\0e\0=\0c\0h\0i\0n\0e\0s\0e\0\r\0\n\0"s;
    WriteSettings(utf16);
    Start();
    // The reader cannot read it: a file without the key, English.
    EXPECT_EQ(app->settings.languageFile(), kq::kEnglishLanguageFile);
    OpenNewFile("a.sys", blockFile);
    ConfirmDialog();
    EXPECT_EQ(NotSavedLines(), std::vector<std::string>{"SettingsNotSavedSettingsUtf16\r\n"});
    EXPECT_EQ(SettingsText(), utf16);
}

}  // namespace
