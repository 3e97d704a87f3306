// The main window's load step and its log.
#include <gtest/gtest.h>

#include "app/Application.h"
#include "sim/SimSerialLine.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace {

using kq::MenuId;

// A small language file whose texts name their keys, so a test sees which text went where.
const char* kFixtureLanguage =
    "[FRMMAIN]\r\n"
    "frmMainCaption=Title\r\n"
    "memDownloadCaption=DownloadItem\r\n"
    "memDownSetCaption=SetItem\r\n"
    "memFileOpenCaption=OpenItem\r\n"
    "factoryDownLoad=Factory download\r\n"
    "satrtDown=Start download\r\n"
    "KQSeriesPLCDownLoadProgramme=KQ download tool\r\n"
    "SettingInvalid=\"Invalid: \"\r\n";

// A program folder and the stand-ins of a program's outside world; the load step runs no tick.
struct StandIns {
    // The program folder into which each test writes its settings file and language files.
    kqtest::TempFolder folder;
    kqtest::RecordingMainView view;
    kqtest::StillTimers timers;
    kqtest::RecordingPause pause;
    kqtest::RecordingMessageBox messages;
    kqtest::ScriptedFileDialog files;
    kqsim::VirtualClock clock;
    // Members are built in declaration order, so the clock must come before the line, and every
    // member must come before platform.
    kqsim::SimSerialLine line{clock};
    kq::Platform platform{timers, pause, messages, files, line, clock};
};

// One program start in a folder of its own, for the tables of cases.
struct FreshStart : StandIns {
    // settings: the settings file's text, or nullptr for none; languageFile: the language file
    // written with the fixture texts, or nullptr for none.
    FreshStart(const char* settings, const char* languageFile) {
        // The files are written in the constructor body, after app has been built, so the test
        // relies on Form_Load, not on the Application constructor, to read them.
        if (settings != nullptr) {
            folder.write("KQDownSys.ini", settings);
        }
        if (languageFile != nullptr) {
            folder.write(languageFile, kFixtureLanguage);
        }
        app.frmMain.Form_Load();
    }

    // Declared after the base members it uses, so the folder path, platform and view already exist
    // when it is built.
    kq::Application app{folder.path(), platform, view};
};

// Building the application is deferred to Load, so each test writes its files first.
class FrmMainLoad : public ::testing::Test, public StandIns {
  protected:
    void WriteSettings(const std::string& text) { folder.write("KQDownSys.ini", text); }
    void WriteLanguage(const std::string& name, const std::string& text = kFixtureLanguage) {
        folder.write(name, text);
    }
    kq::Application& Load() {
        // Replaces any earlier application, so each call starts afresh from the files present at
        // that moment.
        app = std::make_unique<kq::Application>(folder.path(), platform, view);
        app->frmMain.Form_Load();
        return *app;
    }

    std::unique_ptr<kq::Application> app;
};

// With no files at all, exactly one message is shown, the (C) file is still chosen, and every text
// falls back to "1". Only FileOpen is enabled. The parameters keep downMode 1, no port and no
// selected entry.
TEST_F(FrmMainLoad, WithNothingBesideTheProgramItStartsWithTextsOfOneAndOnlyOpenFile) {
    auto& a = Load();
    ASSERT_EQ(messages.shown, std::vector<std::string>{"Can not find KQDownSysCof.ini"});
    EXPECT_EQ(a.settings.languageFile(), "KQDownSysCof(C).ini");
    EXPECT_EQ(view.caption, "1");
    for (const auto& menu : view.menus) {
        EXPECT_EQ(menu.caption, "1");
    }
    EXPECT_TRUE(view.menus[static_cast<int>(MenuId::FileOpen)].enabled);
    EXPECT_FALSE(view.menus[static_cast<int>(MenuId::DownSet)].enabled);
    EXPECT_FALSE(view.menus[static_cast<int>(MenuId::DownLoad)].enabled);
    EXPECT_EQ(view.log, "1\r\n");
    EXPECT_EQ(a.frmMain.logLineCount(), 1);
    EXPECT_EQ(a.records.params.downMode, 1);
    EXPECT_EQ(a.records.params.comPort, 0);
    for (bool selected : a.records.params.portSelected) {
        EXPECT_FALSE(selected);
    }
}

// The download command takes the satrtDown text because the normal download mode is in force.
TEST_F(FrmMainLoad, AppliesTheFourCaptionsAndWritesTheTitleLine) {
    WriteLanguage("KQDownSysCof(C).ini");
    auto& a = Load();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(view.caption, "Title");
    EXPECT_EQ(view.menus[static_cast<int>(MenuId::FileOpen)].caption, "OpenItem");
    EXPECT_EQ(view.menus[static_cast<int>(MenuId::DownSet)].caption, "SetItem");
    // The download command carries its rest caption, not memDownloadCaption.
    EXPECT_EQ(view.menus[static_cast<int>(MenuId::DownLoad)].caption, "Start download");
    EXPECT_EQ(view.log, "KQ download tool\r\n");
    EXPECT_EQ(a.frmMain.satrtDownString(), "Start download");
    EXPECT_EQ(a.frmMain.factoryDownLoadString(), "Factory download");
}

// Only the exact lowercase value "chinese", or no settings file at all, picks the (C) file; any
// other spelling, value or missing key picks (E).
TEST_F(FrmMainLoad, ChoosesTheLanguageFileFromTheSettingsFile) {
    struct Case {
        const char* settings;  // nullptr: no settings file
        const char* chosen;
    };
    const Case cases[] = {
        {nullptr, "KQDownSysCof(C).ini"},
        {"[Language]\r\nLanguage=chinese\r\n", "KQDownSysCof(C).ini"},
        {"[Language]\r\nLanguage=Chinese\r\n", "KQDownSysCof(E).ini"},
        {"[Language]\r\nLanguage=CHINESE\r\n", "KQDownSysCof(E).ini"},
        {"[Language]\r\nLanguage=english\r\n", "KQDownSysCof(E).ini"},
        {"[COM]\r\nPort=2\r\n", "KQDownSysCof(E).ini"},
    };
    for (const Case& c : cases) {
        // The chosen file is the only language file written, so a wrong choice would show a
        // message and fail the caption check.
        FreshStart start(c.settings, c.chosen);
        SCOPED_TRACE(c.settings == nullptr ? "no settings file" : c.settings);
        EXPECT_EQ(start.app.settings.languageFile(), c.chosen);
        EXPECT_TRUE(start.messages.shown.empty());
        EXPECT_EQ(start.view.caption, "Title");
    }
}

// The missing file is reported once, and loading still enables FileOpen and writes the fallback
// title line.
TEST_F(FrmMainLoad, AMissingChosenLanguageFileIsReportedOnceAndLoadingGoesOn) {
    WriteSettings("[Language]\r\nLanguage=english\r\n");
    WriteLanguage("KQDownSysCof(C).ini");  // the other language only
    auto& a = Load();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(view.caption, "1");
    EXPECT_EQ(a.frmMain.LogText(), "1\r\n");
    EXPECT_TRUE(view.menus[static_cast<int>(MenuId::FileOpen)].enabled);
}

// Only a decimal value from 1 to 9 is taken. Zero, out-of-range values, signs, trailing text and
// values too long for any integer all give 0.
TEST_F(FrmMainLoad, ReadsThePortAsADecimalNumberFromOneToNine) {
    struct Case {
        const char* value;  // nullptr: no Port key
        int comPort;
    };
    // A port nobody stored is no port: the operator chooses one, COM1 is not taken for granted.
    const Case cases[] = {{"3", 3},  {"8", 8},  {"9", 9},   {nullptr, 0},
                          {"", 0},   {"0", 0},  {"10", 0},  {"COM1", 0},
                          {"-1", 0}, {"3x", 0}, {"256", 0}, {"99999999999999999999", 0}};
    for (const Case& c : cases) {
        const std::string settings =
            c.value == nullptr ? "[COM]\r\n" : std::string("[COM]\r\nPort=") + c.value;
        FreshStart start(settings.c_str(), nullptr);
        SCOPED_TRACE(c.value == nullptr ? "(missing)" : c.value);
        const kq::DownloadParameters& params = start.app.records.params;
        EXPECT_EQ(params.comPort, c.comPort);
        // Entries 1 to 9 are checked; only the entry equal to comPort may be selected, so with
        // port 0 none is.
        for (int port = 1; port <= 9; ++port) {
            EXPECT_EQ(params.portSelected[port], port == c.comPort) << "entry " << port;
        }
    }
}

// Only 0 and 1 are download modes. Any other value, hexadecimal or not, keeps the normal
// download, whose caption the command then shows, and is named in the log after the title line:
// the series-1/2 protocol would run a factory download for it under the normal caption.
TEST_F(FrmMainLoad, ReadsTheDownloadModeAsHexadecimalAndPicksTheRestCaption) {
    // refused marks the rows whose value must be named in the log.
    struct Case {
        const char* value;  // nullptr: no DownMode key
        int downMode;
        const char* caption;
        bool refused;
    };
    // "A" and "10" read as hexadecimal are 10 and 16, neither of them a mode, so they are refused.
    // "0x1" is refused as not purely hexadecimal. Leading zeros are accepted, so "00000000000" is
    // mode 0 and "001" is mode 1.
    const Case cases[] = {
        {"0", 0, "Factory download", false},
        {"1", 1, "Start download", false},
        {nullptr, 1, "Start download", false},
        {"", 1, "Start download", false},  // an empty value reads as "1"
        {"00000000000", 0, "Factory download", false},
        {"001", 1, "Start download", false},
        {"2", 1, "Start download", true},
        {"A", 1, "Start download", true},
        {"10", 1, "Start download", true},
        {"FFFFFFFF", 1, "Start download", true},
        {"xyz", 1, "Start download", true},
        {"0x1", 1, "Start download", true},
        {"123456789", 1, "Start download", true},
    };
    for (const Case& c : cases) {
        std::string settings = "[Language]\r\nLanguage=chinese\r\n";
        if (c.value != nullptr) {
            settings += std::string("[Down]\r\nDownMode=") + c.value + "\r\n";
        }
        FreshStart start(settings.c_str(), "KQDownSysCof(C).ini");
        SCOPED_TRACE(c.value == nullptr ? "(missing)" : c.value);
        EXPECT_EQ(start.app.records.params.downMode, c.downMode);
        EXPECT_EQ(start.view.menus[static_cast<int>(MenuId::DownLoad)].caption, c.caption);
        // The refusal line is the SettingInvalid text followed by the section and key, written
        // after the title line.
        std::vector<std::string> log = {"KQ download tool\r\n"};
        if (c.refused) {
            log.push_back("Invalid: [Down] DownMode\r\n");
        }
        EXPECT_EQ(start.view.entries, log);
    }
}

TEST_F(FrmMainLoad, TakesTheFileDialogsInitialLocationFromTheLastPathChosen) {
    // A value longer than 200 characters must come back whole, not cut.
    const std::string longPath = "/srv/plc/" + std::string(200, 'x') + "/image.sys";
    WriteSettings("[PATH]\r\nInitPath=" + longPath + "\r\n");
    auto& a = Load();
    EXPECT_EQ(a.frmMain.CDFileOpenInitDir(), longPath);
}

// Each entry lacks a usable InitPath in a different way: no file, no [PATH] section, or an empty
// value.
TEST_F(FrmMainLoad, WithoutAStoredPathTheFileDialogOpensInTheProgramsFolder) {
    const char* cases[] = {
        nullptr,                    // no settings file
        "[COM]\r\nPort=2\r\n",      // no [PATH] section
        "[PATH]\r\nInitPath=\r\n",  // an empty value
    };
    for (const char* settings : cases) {
        FreshStart start(settings, nullptr);
        SCOPED_TRACE(settings == nullptr ? "no settings file" : settings);
        EXPECT_EQ(start.app.frmMain.CDFileOpenInitDir(), start.folder.path().string());
        // Opening a file must pass the same folder to the dialog, in a single call.
        start.app.frmMain.memFileOpen_Click();
        ASSERT_EQ(start.files.calls.size(), 1u);
        EXPECT_EQ(start.files.calls[0].initialLocation, start.folder.path().string());
    }
}

TEST_F(FrmMainLoad, NoSettingsFileLeavesNoPortAndTheNormalDownload) {
    WriteLanguage("KQDownSysCof(C).ini");
    auto& a = Load();
    EXPECT_EQ(a.records.params.comPort, 0);
    EXPECT_EQ(a.records.params.downMode, 1);
    // portFlag stays false when no port was read.
    EXPECT_FALSE(a.frmMain.portFlag());
}

class LogWindow : public FrmMainLoad {
  protected:
    // Loading first leaves the fallback title "1\r\n" as entry one, so the loops below start at 2.
    void SetUp() override { Load(); }
    kq::FrmMain& frm() { return app->frmMain; }
};

// Seventeen places: entries 1 to 17 fill indices 0 to 16, and nothing is dropped yet.
TEST_F(LogWindow, TheSeventeenthEntryFillsTheLastPlaceWithoutScrolling) {
    for (int i = 2; i <= 17; ++i) {
        frm().AddLogLine("e" + std::to_string(i) + "\r\n");
    }
    EXPECT_EQ(frm().logLines()[0], "1\r\n");
    EXPECT_EQ(frm().logLines()[16], "e17\r\n");
    EXPECT_EQ(frm().logLineCount(), 17);
}

// The eighteenth entry drops "1", so the text runs e2 to e18 and index 17, one past the visible
// places, stays empty.
TEST_F(LogWindow, TheEighteenthEntryDropsTheOldest) {
    for (int i = 2; i <= 18; ++i) {
        frm().AddLogLine("e" + std::to_string(i) + "\r\n");
    }
    std::string expected;
    for (int i = 2; i <= 18; ++i) {
        expected += "e" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(frm().LogText(), expected);
    EXPECT_EQ(view.log, expected);
    EXPECT_EQ(frm().logLines()[17], "");
}

// 40000 entries in all: the count stops at 32767, and the visible places hold the last 17, from
// 40000 − 16 = 39984 up to 40000.
TEST_F(LogWindow, ManyThousandEntriesKeepTheNewestSeventeenAndTheCountStopsAtItsLargest) {
    for (int i = 2; i <= 40000; ++i) {
        frm().AddLogLine(std::to_string(i) + "\r\n");
    }
    EXPECT_EQ(frm().logLineCount(), 32767);
    EXPECT_EQ(frm().logLines()[0], "39984\r\n");
    EXPECT_EQ(frm().logLines()[16], "40000\r\n");
}

TEST_F(LogWindow, AnEntryWithTwoLineEndsIsOneEntryAndIsShownAsGiven) {
    // Line ends inside the text do not split it, so the count goes from 1 to 2, and the view is
    // updated once for the load and once for this entry.
    frm().AddLogLine("\r\nlinking\r\n");
    EXPECT_EQ(frm().logLineCount(), 2);
    EXPECT_EQ(view.log, "1\r\n\r\nlinking\r\n");
    EXPECT_EQ(view.logUpdates, 2);
}

}  // namespace
