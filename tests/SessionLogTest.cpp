// The session log file: how entries read in it, the file of each day, the removal of old logs,
// and a log that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <string>

#include "platform/LogEntryText.h"
#include "platform/SessionLog.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kq::LocalTime;
using kq::SessionLogWrite;

// Fields in order: year, month, day, hour, minute, second, millisecond, as the 10:31:07.412 stamps
// and the 2024-05-01.log name below show.
constexpr LocalTime kMorning{2024, 5, 1, 10, 31, 7, 412};

// By these cases the stamp and a space lead the first line and 13 spaces indent each later one;
// empty lines at either end are dropped and inner ones kept; control characters other than tab
// become spaces; each byte of malformed UTF-8 becomes U+FFFD, so the three-byte surrogate gives
// three.
TEST(SessionLogEntry, EachEntryIsOneStampedLineWithItsFurtherLinesIndented) {
    const struct {
        const char* name;
        std::string entry;
        std::string text;
    } cases[] = {
        {"a line as the window gets it", "Connecting...\r\n", "10:31:07.412 Connecting...\n"},
        {"no line end", "Connecting...", "10:31:07.412 Connecting...\n"},
        {"the empty line after a closing message is the window's", "Download finished\r\n\r\n",
         "10:31:07.412 Download finished\n"},
        {"so is one before an entry", "\r\nWriting Address :0x10000\r\n",
         "10:31:07.412 Writing Address :0x10000\n"},
        {"two lines", "Download stopped\r\nPress Start\r\n",
         "10:31:07.412 Download stopped\n             Press Start\n"},
        {"an empty line between two stays empty", "Error\r\n\r\nCheck the cable\r\n",
         "10:31:07.412 Error\n\n             Check the cable\n"},
        {"LF and a lone CR break lines too", "a\nb\rc\r\n",
         "10:31:07.412 a\n             b\n             c\n"},
        {"the file-name line's backspaces read as blanks", "File\b\b/home/op/KQ3.sys\r\n",
         "10:31:07.412 File  /home/op/KQ3.sys\n"},
        {"other control characters too, but not a tab",
         "a\x07"
         "b\tc\x1B[0m\x7F\r\n",
         "10:31:07.412 a b\tc [0m \n"},
        {"Chinese text as it is", "开始下载系统程序\r\n", "10:31:07.412 开始下载系统程序\n"},
        {"a Latin-1 path", "File\b\b/home/op/caf\xE9.sys\r\n",
         "10:31:07.412 File  /home/op/caf\uFFFD.sys\n"},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "10:31:07.412 a\uFFFD\uFFFDb\n"},
        {"a surrogate", "\xED\xA0\x80", "10:31:07.412 \uFFFD\uFFFD\uFFFD\n"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "10:31:07.412 \uFFFD\uFFFD\uFFFD\uFFFD\n"},
        {"a character cut short at the end", "下\xE8\xBD", "10:31:07.412 下\uFFFD\uFFFD\n"},
        {"the largest code point and a four-byte character", "\xF4\x8F\xBF\xBF\xF0\x9F\x94\x8C",
         "10:31:07.412 \xF4\x8F\xBF\xBF\xF0\x9F\x94\x8C\n"},
        {"an entry without text", "\r\n", "10:31:07.412\n"},
        {"an empty entry", "", "10:31:07.412\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kq::LogEntryText(kMorning, c.entry), c.text);
    }
    // Each field is zero-padded to its width: hour 9 gives 09 and millisecond 7 gives 007.
    EXPECT_EQ(kq::LogEntryText({2024, 1, 2, 0, 0, 0, 0}, "x"), "00:00:00.000 x\n");
    EXPECT_EQ(kq::LogEntryText({2024, 1, 2, 9, 5, 3, 7}, "x"), "09:05:03.007 x\n");
}

// Each test gets a fresh temp folder; folder and now are declared before log, so both are built
// before log's constructor calls Folder() and takes the clock.
class SessionLogFile : public ::testing::Test {
  protected:
    fs::path Folder() const { return folder.path() / "state" / "kqdownsys"; }
    std::string Read(const std::string& name) const {
        return kqtest::ReadFileBytes(Folder() / name);
    }
    bool Exists(const std::string& name) const { return fs::exists(Folder() / name); }

    kqtest::TempFolder folder;
    LocalTime now = kMorning;
    // The clock lambda reads now at each call, so a test moves time by assigning now between
    // Appends.
    kq::SessionLog log{Folder(), [this] { return now; }};
};

TEST_F(SessionLogFile, EntriesGoToTheFileOfTheDayInAPrivateFolderMadeByTheFirstEntry) {
    EXPECT_EQ(log.Folder(), Folder());
    EXPECT_EQ(log.TodaysFile(), Folder() / "2024-05-01.log");
    // The log object itself must not create the folder; the first Append makes it.
    EXPECT_FALSE(fs::exists(Folder())) << "nothing is created before there is something to log";

    EXPECT_EQ(log.Append("KQ Series PLC System Programme Download\r\n"), SessionLogWrite::Written);
    now.second = 9;
    EXPECT_EQ(log.Append("File\b\b/home/op/KQ3.sys\r\n"), SessionLogWrite::Written);
    EXPECT_EQ(Read("2024-05-01.log"),
              "10:31:07.412 KQ Series PLC System Programme Download\n"
              "10:31:09.412 File  /home/op/KQ3.sys\n");

    // Masking st_mode with 0777 keeps only the permission bits, so both kqdownsys and the state
    // folder above it must be owner-only.
    struct stat info {};
    ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(Folder().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A second SessionLog on the same folder adds to the day's file rather than truncating it.
TEST_F(SessionLogFile, ALaterRunOfTheSameDayAddsToTheDaysFile) {
    ASSERT_EQ(log.Append("first run\r\n"), SessionLogWrite::Written);
    kq::SessionLog next(Folder(), [this] { return now; });
    now.hour = 14;
    ASSERT_EQ(next.Append("second run\r\n"), SessionLogWrite::Written);
    EXPECT_EQ(Read("2024-05-01.log"), "10:31:07.412 first run\n14:31:07.412 second run\n");
}

// The day's file is chosen from the clock at each Append, so an entry at 00:00:00.000 opens the
// new year's file.
TEST_F(SessionLogFile, PastMidnightTheEntriesGoToTheNextDaysFile) {
    now = {2024, 12, 31, 23, 59, 59, 999};
    ASSERT_EQ(log.Append("Writing Address :0xFF00\r\n"), SessionLogWrite::Written);
    now = {2025, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(log.TodaysFile(), Folder() / "2025-01-01.log");
    ASSERT_EQ(log.Append("Writing Address :0x10000\r\n"), SessionLogWrite::Written);
    ASSERT_EQ(log.Append("Download finished\r\n"), SessionLogWrite::Written);
    EXPECT_EQ(Read("2024-12-31.log"), "23:59:59.999 Writing Address :0xFF00\n");
    EXPECT_EQ(Read("2025-01-01.log"),
              "00:00:00.000 Writing Address :0x10000\n00:00:00.000 Download finished\n");
}

// The fixture built log before these files existed, so anything removed here goes during the first
// Append; only files named exactly YYYY-MM-DD.log with a real date before the cutoff go, and the
// cutoff date itself stays.
TEST_F(SessionLogFile, OpeningRemovesTheLogsOfMoreThanThirtyDaysAgoAndNothingElse) {
    // 1 March 2024: thirty days back, across February's 29 days, is 31 January.
    now = {2024, 3, 1, 8, 0, 0, 0};
    fs::create_directories(Folder());
    const struct {
        const char* name;
        bool kept;
    } files[] = {
        {"2024-01-31.log", true},  // thirty days ago
        {"2024-01-30.log", false}, {"2023-03-01.log", false},    {"1999-12-31.log", false},
        {"2024-02-15.log", true},  {"2024-03-02.log", true},  // a day ahead: the clock was set
                                                              // back, say
        {"2024-02-30.log", true},                             // no such day: not one of ours
        {"2023-1-01.log", true},   {"2023-01-01.log.bak", true}, {"x2023-01-01.log", true},
        {"notes.txt", true},
    };
    for (const auto& f : files) {
        folder.write("state/kqdownsys/" + std::string(f.name), "old\n");
    }
    fs::create_directory(Folder() / "2020-01-01.log");  // a folder so named is not a log
    // A link and a folder bearing an old log's name stay, and the link's target outside the log
    // folder is left too.
    fs::create_symlink(folder.path() / "elsewhere.log", Folder() / "2020-01-02.log");
    const fs::path elsewhere = folder.write("elsewhere.log", "not in the log folder\n");

    ASSERT_EQ(log.Append("start\r\n"), SessionLogWrite::Written);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Exists(f.name), f.kept);
    }
    EXPECT_TRUE(fs::is_directory(Folder() / "2020-01-01.log"));
    EXPECT_TRUE(fs::is_symlink(Folder() / "2020-01-02.log"));
    EXPECT_TRUE(fs::exists(elsewhere));

    // Once per run: an old log that turns up later stays until the next run.
    folder.write("state/kqdownsys/2023-06-01.log", "old\n");
    // The second Append does not clean again.
    ASSERT_EQ(log.Append("next\r\n"), SessionLogWrite::Written);
    EXPECT_TRUE(Exists("2023-06-01.log"));
}

// Each of these fails for root too, who passes over permission bits.
TEST(SessionLogFailure, ALogThatCannotBeWrittenIsReportedOnceAndThenStaysQuiet) {
    const struct {
        const char* name;
        // Sets up the folder the log is given; returns it.
        fs::path (*prepare)(const kqtest::TempFolder&);
    } cases[] = {
        {"the folder would lie under a regular file",
         [](const kqtest::TempFolder& t) {
             // state is a regular file, so state/kqdownsys can never be made.
             t.write("state", "a file, not a folder");
             return t.path() / "state" / "kqdownsys";
         }},
        {"the day's file is a folder",
         [](const kqtest::TempFolder& t) {
             // The day's file name is taken by a folder, so it cannot be opened for writing.
             fs::create_directories(t.path() / "kqdownsys" / "2024-05-01.log");
             return t.path() / "kqdownsys";
         }},
        {"the day's file is on a full disk",
         [](const kqtest::TempFolder& t) {
             fs::create_directories(t.path() / "kqdownsys");
             // Opening /dev/full works but every write to it fails for lack of space, so this
             // failure shows only when the entry is written.
             fs::create_symlink("/dev/full", t.path() / "kqdownsys" / "2024-05-01.log");
             return t.path() / "kqdownsys";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqtest::TempFolder temp;
        // The clock stays at kMorning, so the day's file is 2024-05-01.log, the name the cases
        // prepared.
        kq::SessionLog log(c.prepare(temp), [] { return kMorning; });
        EXPECT_EQ(log.Append("KQ Series PLC System Programme Download\r\n"),
                  SessionLogWrite::Failed);
        // The reason must name the failing path, which lies under the temp folder.
        EXPECT_NE(log.FailureReason().find(temp.path().string()), std::string::npos)
            << log.FailureReason();
        // After one Failed, later Appends return Off at once.
        EXPECT_EQ(log.Append("File\b\b/home/op/KQ3.sys\r\n"), SessionLogWrite::Off);
        EXPECT_EQ(log.Append("Connecting...\r\n"), SessionLogWrite::Off);
    }
}

// A folder takes the name of the next day's file, so the first entry after midnight fails.
TEST_F(SessionLogFile, ANextDaysFileThatCannotBeWrittenTurnsTheLogOffThen) {
    ASSERT_EQ(log.Append("before midnight\r\n"), SessionLogWrite::Written);
    fs::create_directory(Folder() / "2024-05-02.log");
    now = {2024, 5, 2, 0, 0, 1, 0};
    EXPECT_EQ(log.Append("after midnight\r\n"), SessionLogWrite::Failed);
    now = {2024, 5, 1, 23, 0, 0, 0};  // even the day that worked: the log is off for this run
    EXPECT_EQ(log.Append("clock set back\r\n"), SessionLogWrite::Off);
    // Only the entry from before the failure reached the first day's file.
    EXPECT_EQ(Read("2024-05-01.log"), "10:31:07.412 before midnight\n");
}

}  // namespace
