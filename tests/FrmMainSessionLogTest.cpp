// The whole log of a session: every entry kept with its time of day, written to the session log
// file and saved on request; a log file that cannot be written; the log folder and the about
// box; and those commands while a pause of the download holds the window's thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/AboutInfo.h"
#include "platform/LogEntryText.h"
#include "platform/SessionLog.h"
#include "support/WindowRig.h"

namespace {

using kq::MessageKind;
using kqtest::WindowRig;

constexpr kq::LocalTime kMorning{2024, 5, 1, 10, 31, 7, 412};

// A rig whose window keeps a session log in a folder of the test's, on a clock of the test's.
class SessionLogRig : public WindowRig {
  public:
    explicit SessionLogRig(const kqtest::WindowRigOptions& options = {},
                           const std::string& logFolder = "state/kqdownsys")
        : WindowRig(options), log(folder.path() / logFolder, [this] { return now; }) {
        platform.sessionLog = &log;
        platform.localTime = [this] { return now; };
    }

    // What the session's entries are in the file, each stamped with the time it was made.
    std::string Stamped(const std::vector<std::string>& entries) const {
        std::string text;
        for (const std::string& entry : entries) {
            text += kq::LogEntryText(now, entry);
        }
        return text;
    }
    std::filesystem::path DayFile() const { return log.Folder() / "2024-05-01.log"; }

    kq::LocalTime now = kMorning;
    kq::SessionLog log;
};

TEST(WindowSessionLog, EveryEntryOfTheWindowGoesToTheDaysFileWithItsTimeOfDay) {
    SessionLogRig t;
    t.StartAndOpen();
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.RunToEnd());
    ASSERT_GT(t.view.entries.size(), 17u);  // more than the log window holds

    const std::string expected = t.Stamped(t.view.entries);
    EXPECT_EQ(kqtest::ReadFileBytes(t.DayFile()), expected);
    EXPECT_EQ(t.frm().SessionText(), expected);
    EXPECT_TRUE(t.frm().SessionText().starts_with("10:31:07.412 KQSeriesPLCDownLoadProgramme\n"));
    // Never beside the program.
    for (const auto& entry : std::filesystem::directory_iterator(t.folder.path())) {
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
    }
}

TEST(WindowSessionLog, AFolderThatCannotBeWrittenCostsOneLineAndNeverTheDownload) {
    kqtest::TempFolder outside;
    outside.write("not-a-folder", "");
    SessionLogRig t({.series = 3, .english = true}, "");
    // A folder whose parent is a file cannot be made, by anybody.
    kq::SessionLog blocked(outside.path() / "not-a-folder" / "kqdownsys", [&t] { return t.now; });
    t.platform.sessionLog = &blocked;
    t.StartAndOpen();
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.RunToEnd());

    const std::string failure =
        "The session log cannot be written, so this run is not kept in a "
        "file: " +
        (outside.path() / "not-a-folder" / "kqdownsys").string() + ": Not a directory\r\n";
    ASSERT_GE(t.view.entries.size(), 2u);
    EXPECT_EQ(t.view.entries[0], "KQ Series PLC System Program Download Tool\r\n");
    EXPECT_EQ(t.view.entries[1], failure);
    EXPECT_EQ(std::count(t.view.entries.begin(), t.view.entries.end(), failure), 1);
    EXPECT_EQ(t.progress().outcome, kq::DownloadOutcome::Finished);
    // The window keeps them all the same.
    EXPECT_EQ(t.frm().SessionText(), t.Stamped(t.view.entries));
}

TEST(SaveLogAs, WritesEveryEntryOfTheSessionWhereTheOperatorChooses) {
    SessionLogRig t;
    t.StartAndOpen();
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.RunToEnd());

    // Cancelled: nothing is written.
    t.frm().SaveLogAs_Click();
    ASSERT_EQ(t.files.saveCalls.size(), 1u);
    EXPECT_EQ(t.files.saveCalls[0].title, "SaveLogTitle");
    EXPECT_EQ(t.files.saveCalls[0].fileTypes,
              (std::vector<std::string>{"SaveLogFilter", "FileDialogAllFiles"}));
    // Offered beside the system file, named after the day.
    EXPECT_EQ(t.files.saveCalls[0].initialLocation,
              (t.folder.path() / "KQDownSys-2024-05-01.log").string());

    const std::string path = (t.folder.path() / "saved.log").string();
    t.files.saveAnswers.push_back(path);
    t.frm().SaveLogAs_Click();
    EXPECT_EQ(kqtest::ReadFileBytes(path), t.Stamped(t.view.entries));
    EXPECT_TRUE(t.messages.shown.empty());

    // A place that cannot take the file says so, with the system's reason.
    const std::string nowhere = (t.folder.path() / "missing" / "saved.log").string();
    t.files.saveAnswers.push_back(nowhere);
    t.frm().SaveLogAs_Click();
    ASSERT_EQ(t.messages.shown, std::vector<std::string>{"SaveLogFailed"});
    EXPECT_EQ(t.messages.kinds, std::vector<MessageKind>{MessageKind::Critical});
}

TEST(OpenLogFolder, MakesTheFolderForTheOwnerOnlyAndShowsIt) {
    SessionLogRig t;
    t.StartAndOpen();
    const std::filesystem::path folder = t.log.Folder();
    std::filesystem::remove_all(folder);
    t.frm().OpenLogFolder_Click();
    EXPECT_EQ(t.view.foldersOpened, std::vector<std::string>{folder.string()});
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(t.messages.shown.empty());

    // No file manager to show it.
    t.view.folderOpens = false;
    t.frm().OpenLogFolder_Click();
    EXPECT_EQ(t.messages.shown, std::vector<std::string>{"LogFolderNotOpened"});
    EXPECT_EQ(t.messages.kinds, std::vector<MessageKind>{MessageKind::Critical});
}

TEST(OpenLogFolder, SaysWhyWhenThereIsNoFolderToShow) {
    {
        SessionLogRig t;
        t.folder.write("state", "");  // the folder's parent is a file
        t.StartAndOpen();
        t.messages.shown.clear();
        t.messages.kinds.clear();
        t.frm().OpenLogFolder_Click();
        EXPECT_EQ(t.messages.shown, std::vector<std::string>{"LogFolderNotCreated"});
        EXPECT_EQ(t.messages.kinds, std::vector<MessageKind>{MessageKind::Critical});
        EXPECT_TRUE(t.view.foldersOpened.empty());
    }
    {
        WindowRig t;  // no home folder: no session log
        t.StartAndOpen();
        t.frm().OpenLogFolder_Click();
        EXPECT_EQ(t.messages.shown,
                  std::vector<std::string>{"AboutSessionLogs AboutNoSessionLogs"});
        EXPECT_EQ(t.messages.kinds, std::vector<MessageKind>{MessageKind::Warning});
    }
}

// The About box says what --version says, under the window's name.
TEST(AboutBox, NamesTheVersionAndTheFilesTheToolUses) {
    SessionLogRig t({.series = 3, .english = true});
    t.StartAndOpen();
    const std::string about = t.frm().AboutText();
    SCOPED_TRACE(about);
    EXPECT_TRUE(about.starts_with("KQ Series PLC System Program Download Tool " +
                                  std::string(kq::ToolVersion()) + "\n"));
    EXPECT_NE(std::string(kq::ToolVersion()), "unknown");
    EXPECT_NE(about.find("Settings file: " + (t.folder.path() / "KQDownSys.ini").string()),
              std::string::npos);
    EXPECT_NE(about.find("Language file: " + (t.folder.path() / "KQDownSysCof(E).ini").string()),
              std::string::npos);
    EXPECT_NE(about.find("Session logs: " + t.log.Folder().string()), std::string::npos);

    WindowRig without({.series = 3, .english = true});
    without.StartAndOpen();
    EXPECT_TRUE(without.frm().AboutText().ends_with(
        "Session logs: none, as the user has no home folder\n"));
}

TEST(WindowCommands, OpenNoWindowWhileAPauseHoldsTheDownload) {
    SessionLogRig t({.series = 1});
    t.StartAndOpen();
    std::vector<bool> pausingShown;
    t.time.pause.onSleep = [&](int) {
        pausingShown.push_back(t.LastStatus().pausing);
        t.files.saveAnswers.push_back((t.folder.path() / "during.log").string());
        t.frm().SaveLogAs_Click();
        t.frm().OpenLogFolder_Click();
        t.frm().About_Click();
        t.files.saveAnswers.clear();
    };
    t.frm().memDownLoad_Click();
    ASSERT_TRUE(t.RunToEnd());
    EXPECT_EQ(pausingShown, (std::vector<bool>{true, true}));  // the ID check's, the erase's
    EXPECT_TRUE(t.files.saveCalls.empty());
    EXPECT_TRUE(t.view.foldersOpened.empty());
    EXPECT_TRUE(t.messages.shown.empty());
    EXPECT_FALSE(t.LastStatus().pausing);

    t.frm().About_Click();
    EXPECT_EQ(t.messages.kinds, std::vector<MessageKind>{MessageKind::Information});
}

}  // namespace
