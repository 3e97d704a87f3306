// The settings file and the language file as the rest of the tool sees them.

#include "config/Settings.h"

#include "config/MessageTexts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Bytes put in front of the text in the UTF-8 case below; that case expects them still at the
// front after the writer has changed the file.
const std::string kBom = "\xEF\xBB\xBF";

// Each test gets its own temporary folder and a Settings object rooted in it. folder is declared
// before settings, so the language builds it first and its path is ready when settings is made
// from it.
class SettingsTest : public ::testing::Test {
  protected:
    kqtest::TempFolder folder;
    kq::Settings settings{folder.path()};

    // Reads the file directly, not through Settings, so comparisons see the exact bytes on disk,
    // line ends included.
    std::string settingsBytes() const { return folder.read(kq::kSettingsFileName); }
    // Replaces the file as another program would. Settings is not told, so it has to notice the
    // change on its own.
    void writeSettings(std::string_view bytes) const { folder.write(kq::kSettingsFileName, bytes); }
};

// With only a folder given, the settings file and the default language file are looked up directly
// in that folder. The default is the Chinese file, as GetLanguageTextReadsTheChosenFileOnly also
// shows. Choosing the English file changes only the language path.
TEST_F(SettingsTest, FilesLieInTheProgramFolder) {
    EXPECT_EQ(settings.settingsFilePath(), folder.path() / "KQDownSys.ini");
    EXPECT_EQ(settings.languageFile(), "KQDownSysCof(C).ini");
    EXPECT_EQ(settings.languageFilePath(), folder.path() / "KQDownSysCof(C).ini");
    settings.setLanguageFile(kq::kEnglishLanguageFile);
    EXPECT_EQ(settings.languageFilePath(), folder.path() / "KQDownSysCof(E).ini");
}

// Whenever no usable value is found, GetSetting falls back to the string "1", not an empty string.
// Each case gets a fresh folder and Settings, so no cached file carries over from one case to the
// next.
TEST_F(SettingsTest, GetSettingReadsOneForAnythingMissingOrEmpty) {
    // 14 + 300 + 4 = 318 characters, so the last case shows a value of that length comes back
    // uncut.
    const std::string longPath = "/home/service/" + std::string(300, 'p') + ".sys";
    // The s suffix makes std::string literals, which keep their embedded NULs. The split literals
    // stop "\0" and the following "3" from being read as a single octal escape.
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
        // The first case writes nothing at all, so the file is absent rather than empty.
        if (c.file) {
            caseFolder.write(kq::kSettingsFileName, *c.file);
        }
        // GetSetting is called on a const Settings, so whatever it caches it must do from a const
        // method.
        const kq::Settings caseSettings(caseFolder.path());
        EXPECT_EQ(caseSettings.GetSetting(c.section, c.key), c.expected) << c.name;
    }
}

// Two files that cannot be read: the settings path is a folder, or the program folder does not
// exist. Both fall back to "1" instead of throwing.
TEST_F(SettingsTest, GetSettingReadsOneWhenTheFileCannotBeRead) {
    fs::create_directory(settings.settingsFilePath());
    EXPECT_EQ(settings.GetSetting("COM", "Port"), "1");
    const kq::Settings nowhere(folder.path() / "no" / "such" / "folder");
    EXPECT_EQ(nowhere.GetSetting("COM", "Port"), "1");
}

// Language keys match after outer blanks are trimmed and case is ignored. The key asked for,
// "Waite ", matches "Waite", "Waite " and " waite\t", and the value loses its outer blanks.
TEST_F(SettingsTest, GetLanguageTextFindsTheKeyWithATrailingBlank) {
    for (const char* line : {"Waite=Waiting on ", "Waite =Waiting on ", " waite\t= Waiting on "}) {
        folder.write(kq::kEnglishLanguageFile, "[FRMMAIN]\r\n"s + line + "\r\n");
        settings.setLanguageFile(kq::kEnglishLanguageFile);
        EXPECT_EQ(settings.GetLanguageText("FRMMAIN", "Waite "), "Waiting on") << line;
    }
}

// Before any setLanguageFile call the Chinese file answers. After the switch only the English file
// is read: a section it lacks gives "1", and so does a language file that is not on disk.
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

// A created file starts with a [Language] section naming the language in use, here the default
// chinese, and then the section asked for. The lower-case read shows that sections and keys match
// without regard to case.
TEST_F(SettingsTest, PutSettingCreatesAMissingFile) {
    EXPECT_TRUE(settings.PutSetting("PATH", "InitPath", "/home/service/KQ2.sys"));
    EXPECT_EQ(settingsBytes(),
              "[Language]\r\nLanguage=chinese\r\n[PATH]\r\nInitPath=/home/service/KQ2.sys\r\n");
    EXPECT_EQ(settings.GetSetting("path", "initpath"), "/home/service/KQ2.sys");
}

// Without a settings file the tool runs in Chinese, and with one that names no language in
// English: the file the first write creates must name the language the tool runs in, and a file
// that exists is never given the key.
TEST_F(SettingsTest, TheFileAWriteCreatesKeepsTheLanguageTheToolRunsIn) {
    // before, when present, is written as it stands; after is the whole file expected once the one
    // write is done.
    const struct {
        const char* name;
        const char* languageFile;
        std::optional<std::string> before;  // nothing: no settings file
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"created in Chinese", kq::kChineseLanguageFile, std::nullopt, "COM", "Port", "2",
         "[Language]\r\nLanguage=chinese\r\n[COM]\r\nPort=2\r\n"},
        {"created in English", kq::kEnglishLanguageFile, std::nullopt, "COM", "Port", "2",
         "[Language]\r\nLanguage=english\r\n[COM]\r\nPort=2\r\n"},
        {"the key itself written first", kq::kChineseLanguageFile, std::nullopt, "language",
         "language", "english", "[Language]\r\nLanguage=english\r\n"},
        {"an existing file without the key", kq::kEnglishLanguageFile, "[COM]\r\nPort=1\r\n", "COM",
         "Port", "2", "[COM]\r\nPort=2\r\n"},
        {"an empty existing file", kq::kChineseLanguageFile, "", "COM", "Port", "2",
         "[COM]\r\nPort=2\r\n"},
    };
    // A fresh folder per case, so whether the file existed beforehand is decided by that case
    // alone.
    for (const auto& c : cases) {
        kqtest::TempFolder caseFolder;
        if (c.before) {
            caseFolder.write(kq::kSettingsFileName, *c.before);
        }
        kq::Settings caseSettings(caseFolder.path());
        // Must come before the write: the language chosen here is what a newly created file names.
        // In the third case the write is itself the Language key. Its value english wins, and the
        // key appears once in its own spelling, although it was asked for in lower case.
        caseSettings.setLanguageFile(c.languageFile);
        EXPECT_TRUE(caseSettings.PutSetting(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(caseFolder.read(kq::kSettingsFileName), c.after) << c.name;
    }
}

// Each refused write must return its problem and leave both the file's bytes and the value read
// back untouched.
TEST_F(SettingsTest, PutSettingRefusesWhatItMustNotWrite) {
    using Problem = kq::SettingsWriteProblem;
    const std::string old = "[COM]\r\nPort=3\r\n";
    const struct {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
        Problem problem;
    } cases[] = {
        {"empty section", "", "Port", "5", Problem::BlankArgument},
        {"blank section", " \t", "Port", "5", Problem::BlankArgument},
        {"empty key", "COM", "", "5", Problem::BlankArgument},
        {"blank key", "COM", "  ", "5", Problem::BlankArgument},
        {"empty value", "COM", "Port", "", Problem::BlankArgument},
        {"value of blanks", "COM", "Port", "  \t ", Problem::BlankArgument},
        {"CR in the value", "COM", "Port", "5\r", Problem::NotStorable},
        {"LF in the value", "COM", "Port", "5\nPort=6", Problem::NotStorable},
        {"CR LF in the value", "COM", "Port", "5\r\n[PLC]", Problem::NotStorable},
        // The reader drops NULs: "5\0" "6" would read back as 56.
        {"NUL in the value", "COM", "Port",
         "5\0"
         "6"s,
         Problem::NotStorable},
        {"NUL alone", "COM", "Port", "\0"s, Problem::NotStorable},
        {"NUL in the key", "COM", "Po\0rt"s, "5", Problem::NotStorable},
        {"NUL in the section", "C\0OM"s, "Port", "5", Problem::NotStorable},
        {"'=' in the key", "COM", "Port=5", "6", Problem::NotStorable},
        {"key taken for a comment", "COM", ";Port", "6", Problem::NotStorable},
        {"line break in the section", "COM]\r\n[PLC", "Port", "5", Problem::NotStorable},
    };
    // Writing old again before each case restores Port=3, so every case starts from the same file.
    for (const auto& c : cases) {
        writeSettings(old);
        // The result carries a problem and, as the EXPECT_FALSE checks below show, also tests as a
        // bool.
        EXPECT_EQ(settings.PutSetting(c.section, c.key, c.value).problem, c.problem) << c.name;
        EXPECT_EQ(settingsBytes(), old) << c.name;
        EXPECT_EQ(settings.GetSetting("COM", "Port"), "3") << c.name;
    }
    // With no file on disk, a refused write must not create one. Blank and NUL values are rejected
    // before anything is made.
    fs::remove(settings.settingsFilePath());
    EXPECT_FALSE(settings.PutSetting("COM", "Port", " "));
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "\0"s));
    EXPECT_FALSE(fs::exists(settings.settingsFilePath()));
}

// Files the writer must leave alone, and hand-written files in the ordinary encodings that it
// writes as always.
TEST_F(SettingsTest, PutSettingLeavesAReadOnlyOrUtf16FileAlone) {
    using Problem = kq::SettingsWriteProblem;
    // UTF-16 text with a two-byte mark in front; substr(2) drops the mark to give the unmarked
    // case.
    const std::string utf16le =
        "\xFF\xFE[\0C\0O\0M\0]\0\r\0\n\0P\0o\0r\0t\0=\0"
        "3\0\r\0\n\0"s;
    const std::string utf16be =
        "\xFE\xFF\0[\0C\0O\0M\0]\0\r\0\n\0P\0o\0r\0t\0=\0"
        "3\0\r\0\n"s;
    // A comment line of non-ASCII bytes in the encoding the case names. The expected file keeps
    // those bytes unchanged while the value below them changes.
    const std::string gbk = "; \xC9\xE8\xD6\xC3\r\n[COM]\r\nPort=3\r\n";
    // Read for everyone; writable adds only the owner's write bit. The exact modes matter because
    // the mode is compared after each write.
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto writable = readOnly | fs::perms::owner_write;
    // A problem of nullopt means the write succeeded. The second case succeeds on a read-only file
    // because the value is already there and nothing has to be written. UTF-16 files read as "1"
    // because GetSetting finds no usable value in them.
    const struct {
        const char* name;
        std::string before;
        fs::perms perms;
        const char* value;
        std::optional<Problem> problem;
        std::string after;  // the file afterwards
        const char* reads;  // [COM] Port afterwards
    } cases[] = {
        {"read-only file", "[COM]\r\nPort=3\r\n", readOnly, "5", Problem::ReadOnly,
         "[COM]\r\nPort=3\r\n", "3"},
        {"read-only file holding the value already", "[COM]\r\nPort=5\r\n", readOnly, "5",
         std::nullopt, "[COM]\r\nPort=5\r\n", "5"},
        {"UTF-16 LE with its mark", utf16le, writable, "5", Problem::Utf16File, utf16le, "1"},
        {"UTF-16 BE with its mark", utf16be, writable, "5", Problem::Utf16File, utf16be, "1"},
        {"UTF-16 LE without a mark", utf16le.substr(2), writable, "5", Problem::Utf16File,
         utf16le.substr(2), "1"},
        {"UTF-8 with its mark", kBom + "[COM]\r\nPort=3\r\n", writable, "5", std::nullopt,
         kBom + "[COM]\r\nPort=5\r\n", "5"},
        {"GBK", gbk, writable, "5", std::nullopt, "; \xC9\xE8\xD6\xC3\r\n[COM]\r\nPort=5\r\n", "5"},
    };
    for (const auto& c : cases) {
        kqtest::TempFolder caseFolder;
        const fs::path file = caseFolder.write(kq::kSettingsFileName, c.before);
        // The mode is set before the stamp is taken, so only a write by PutSetting can change the
        // stamp afterwards.
        fs::permissions(file, c.perms);
        const auto stamp = kq::StampOfFile(file);
        kq::Settings caseSettings(caseFolder.path());
        EXPECT_EQ(caseSettings.PutSetting("COM", "Port", c.value).problem, c.problem) << c.name;
        EXPECT_EQ(caseFolder.read(kq::kSettingsFileName), c.after) << c.name;
        EXPECT_EQ(caseSettings.GetSetting("COM", "Port"), c.reads) << c.name;
        // Writing must keep the file's permission bits. This holds even where the write replaces
        // the file with a new one.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, c.perms) << c.name;
        // Where the bytes must be unchanged, the stamp also shows the file was not written again
        // with the same content.
        if (c.after == c.before) {
            EXPECT_EQ(kq::StampOfFile(file), stamp) << c.name << ": rewritten";
        }
    }
}

// The window says once per run that the settings are not saved: the first problem is handed
// out once, and a blank value, which the tool never meant to write, is none.
TEST_F(SettingsTest, TheFirstWriteProblemIsHandedOutOnce) {
    // Nothing to report before any write.
    EXPECT_EQ(settings.TakeWriteProblemToReport(), std::nullopt);
    // A blank value is refused but is not kept as a problem, so the take after it is still empty.
    EXPECT_FALSE(settings.PutSetting("COM", "Port", " "));
    EXPECT_TRUE(settings.PutSetting("COM", "Port", "3"));
    EXPECT_EQ(settings.TakeWriteProblemToReport(), std::nullopt);

    // Owner read only, so the next writes fail as read-only.
    fs::permissions(settings.settingsFilePath(), fs::perms::owner_read);
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "4"));
    // Also refused, but the problem handed out below is still the first one, ReadOnly.
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "5\0"s));
    EXPECT_EQ(settings.TakeWriteProblemToReport(), kq::SettingsWriteProblem::ReadOnly);
    EXPECT_EQ(settings.TakeWriteProblemToReport(), std::nullopt);
    // Once the problem has been taken, later failures report nothing: once per run, not once per
    // failure.
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "6"));
    EXPECT_EQ(settings.TakeWriteProblemToReport(), std::nullopt);
}

// Each value must read back byte for byte, outer blanks, quote marks and '=' included.
TEST_F(SettingsTest, WrittenValuesReadBackExactly) {
    // 14 + 320 + 10 = 344 characters.
    const std::string longPath = "/home/service/" + std::string(320, 'q') + "/image.sys";
    const std::pair<const char*, std::string> values[] = {
        {"InitPath", longPath},
        {"Quoted", "\"C:\\images\\KQ3.sys\""},
        {"Blanks", "  two ends  "},
        {"Equals", "a=b"},
        {"Utf8", "/home/\xE6\x9C\x8D\xE5\x8A\xA1/KQ.sys"},
    };
    // All values are written before any is read, so a later write that disturbed an earlier value
    // would show.
    for (const auto& [key, value] : values) {
        ASSERT_TRUE(settings.PutSetting("PATH", key, value)) << key;
    }
    for (const auto& [key, value] : values) {
        EXPECT_EQ(settings.GetSetting("PATH", key), value) << key;
    }
}

// The lock beside the settings file cannot be taken when a folder has its name: the write fails
// before anything of the old file is touched.
TEST_F(SettingsTest, FailedWriteLeavesTheOldFileAndReturnsFalse) {
    // The hand-written comment line must survive as well, since the whole file is compared
    // afterwards.
    const std::string old = "; hand-edited\r\n[COM]\r\nPort=3\r\n";
    writeSettings(old);
    // A folder at the lock's path, which is the settings file name with .lock appended.
    fs::create_directory(folder.path() / "KQDownSys.ini.lock");
    EXPECT_EQ(settings.PutSetting("COM", "Port", "5").problem,
              kq::SettingsWriteProblem::WriteFailed);
    EXPECT_EQ(settingsBytes(), old);
    EXPECT_EQ(settings.GetSetting("COM", "Port"), "3");
}

// A folder at the settings path makes the write fail, and the folder must still be there
// afterwards.
TEST_F(SettingsTest, SettingsPathThatIsAFolderIsLeftAlone) {
    fs::create_directory(settings.settingsFilePath());
    EXPECT_FALSE(settings.PutSetting("COM", "Port", "5"));
    EXPECT_TRUE(fs::is_directory(settings.settingsFilePath()));
}

// WriteFailed rather than an exception. No folder is created for the missing program folder.
TEST_F(SettingsTest, MissingProgramFolderIsAFailureNotAnException) {
    kq::Settings nowhere(folder.path() / "missing");
    EXPECT_EQ(nowhere.PutSetting("COM", "Port", "5").problem,
              kq::SettingsWriteProblem::WriteFailed);
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

// Round trips: a fixture file, the writes the tool makes, and the expected file byte for byte.
TEST_F(SettingsTest, WritesLeaveTheRestOfTheFileAsItWas) {
    // One PutSetting call; each fixture's writes run in order on the same file.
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
    // Each fixture has a .ini input and a .ref file holding the expected bytes after its writes.
    const fs::path data = fs::path(KQ_TEST_DATA_DIR) / "ini";
    for (const auto& c : cases) {
        const std::string source = kqtest::ReadFileBytes(data / (c.fixture + ".ini"s));
        const std::string expected = kqtest::ReadFileBytes(data / (c.fixture + ".ref"s));
        // Empty fixtures are refused, so the comparison cannot pass on two empty strings.
        ASSERT_FALSE(source.empty()) << c.fixture;
        ASSERT_FALSE(expected.empty()) << c.fixture;
        // The same settings object serves every fixture. Each new file on disk has to be noticed
        // and read again.
        writeSettings(source);
        for (const Write& w : c.writes) {
            EXPECT_TRUE(settings.PutSetting(w.section, w.key, w.value))
                << c.fixture << " " << w.key;
        }
        EXPECT_EQ(settingsBytes(), expected) << c.fixture;
        // Reads come after all writes, so each value must survive the writes that followed it.
        for (const Write& w : c.writes) {
            EXPECT_EQ(settings.GetSetting(w.section, w.key), w.value) << c.fixture << " " << w.key;
        }
    }
}

// A large settings file made every start slow when each value read the whole file again: a
// file is read and parsed once, and again only when it has changed on disk.
TEST_F(SettingsTest, AFileIsReadAgainOnlyWhenItHasChangedOnDisk) {
    // 100 keys under one section, each one's value its own number.
    std::string text = "[Language]\r\nLanguage=english\r\n[Keys]\r\n";
    for (int i = 0; i < 100; ++i) {
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    }
    writeSettings(text);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(settings.GetSetting("Keys", "Key" + std::to_string(i)), std::to_string(i));
    }
    EXPECT_EQ(settings.GetSetting("Keys", "Missing"), "1");
    // 101 lookups, a missing key among them, cost a single read and parse.
    EXPECT_EQ(settings.fileReadCount(), 1u);

    // Another copy of the tool writes: the file is a new one.
    ASSERT_TRUE(kq::Settings(folder.path()).PutSetting("Keys", "Key7", "seven"));
    EXPECT_EQ(settings.GetSetting("Keys", "Key7"), "seven");
    // The file written by the other object is seen as changed, which costs one more read.
    EXPECT_EQ(settings.fileReadCount(), 2u);

    // This copy's own write is known without reading the file back.
    ASSERT_TRUE(settings.PutSetting("Keys", "Key8", "eight"));
    // This object's own write updates its cached copy, so neither the new key nor the other copy's
    // Key7 needs a read.
    EXPECT_EQ(settings.GetSetting("Keys", "Key8"), "eight");
    EXPECT_EQ(settings.GetSetting("Keys", "Key7"), "seven");
    EXPECT_EQ(settings.fileReadCount(), 2u);

    // Edited in place to the same size: the modification time tells.
    std::string edited = settingsBytes();
    // "Key9=9" and "Key9=X" are both 6 characters, so the file's size stays the same.
    edited.replace(edited.find("Key9=9"), 6, "Key9=X");
    writeSettings(edited);
    // A fixed modification time of 2000 seconds and 1 nanosecond after the epoch. It differs from
    // the time of the last write, so the same-size edit can be told apart only by its time.
    const timespec times[2] = {{2000, 1}, {2000, 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, settings.settingsFilePath().c_str(), times, 0), 0);
    EXPECT_EQ(settings.GetSetting("Keys", "Key9"), "X");
    EXPECT_EQ(settings.fileReadCount(), 3u);

    // With the file gone, GetSetting falls back to "1". FindSetting returns nullopt instead, which
    // tells a missing value from the default.
    fs::remove(settings.settingsFilePath());
    EXPECT_EQ(settings.GetSetting("Keys", "Key9"), "1");
    EXPECT_EQ(settings.FindSetting("Keys", "Key9"), std::nullopt);
}

// Reading the main-window texts and the COM texts together costs one read of the language file.
TEST_F(SettingsTest, TheLanguageFileIsReadOnceForAllItsTexts) {
    kq::MessageTexts texts;
    fs::copy_file(kqtest::LanguageSourceFolder() / kq::kEnglishLanguageFile,
                  folder.path() / kq::kEnglishLanguageFile);
    settings.setLanguageFile(kq::kEnglishLanguageFile);
    // Copies the real English language file in, so the texts are checked against the files shipped
    // with the tool.
    EXPECT_EQ(kq::ReadFrmMainTexts(settings, texts).memFileOpenCaption, "&Open File");
    kq::ReadComFrmTexts(settings, texts);
    EXPECT_EQ(settings.fileReadCount(), 1u);
    EXPECT_EQ(texts.Main("SettingsNotSaved"), "The settings are not saved to KQDownSys.ini: ");

    // Another language file is another file.
    fs::copy_file(kqtest::LanguageSourceFolder() / kq::kChineseLanguageFile,
                  folder.path() / kq::kChineseLanguageFile);
    // A different language file counts as a different file, so the COM texts cost exactly one more
    // read.
    settings.setLanguageFile(kq::kChineseLanguageFile);
    kq::ReadComFrmTexts(settings, texts);
    EXPECT_EQ(settings.fileReadCount(), 2u);
    EXPECT_EQ(texts.Dialog("FileLenthSmall"), "PLC下载地址加下载长度必须不小于10100h。");
}

// An installed tool has no language files beside its executable; they are in the installed
// data folder. Beside the executable still comes first, so a copy under test can carry its own.
TEST(SettingsFiles, EachLanguageFileComesFromTheFirstFolderThatHoldsIt) {
    // Two folders holding language files, listed in different orders by the cases below.
    kqtest::TempFolder beside;
    kqtest::TempFolder data;
    beside.write(kq::kEnglishLanguageFile, "[FRMMAIN]\r\nsatrtDown=beside\r\n");
    data.write(kq::kEnglishLanguageFile, "[FRMMAIN]\r\nsatrtDown=data\r\n");
    data.write(kq::kChineseLanguageFile, "[FRMMAIN]\r\nsatrtDown=data, Chinese\r\n");
    // folders is the search order; path and text are the file expected to be found and the value
    // read from it.
    const struct {
        const char* name;
        std::vector<fs::path> folders;
        const char* languageFile;
        fs::path path;
        std::string text;
    } cases[] = {
        {"in both: beside the executable",
         {beside.path(), data.path()},
         kq::kEnglishLanguageFile,
         beside.path() / kq::kEnglishLanguageFile,
         "beside"},
        {"only in the data folder",
         {beside.path(), data.path()},
         kq::kChineseLanguageFile,
         data.path() / kq::kChineseLanguageFile,
         "data, Chinese"},
        {"the order is the folders'",
         {data.path(), beside.path()},
         kq::kEnglishLanguageFile,
         data.path() / kq::kEnglishLanguageFile,
         "data"},
        {"in none: where the first folder would hold it",
         {beside.path()},
         kq::kChineseLanguageFile,
         beside.path() / kq::kChineseLanguageFile,
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last field is false here, as in every test where a missing folder makes a write
        // fail. It is true where the first write creates the folders.
        kq::Settings settings(kq::SettingsFiles{beside.path() / kq::kSettingsFileName, c.folders,
                                                beside.path(), false});
        settings.setLanguageFile(c.languageFile);
        EXPECT_EQ(settings.languageFilePath(), c.path);
        EXPECT_EQ(settings.GetLanguageText("FRMMAIN", "satrtDown"), c.text);
    }
}

// The user's configuration folder need not exist when the tool is installed: the first write
// makes it, private to the user, and the file it creates keeps the language the tool runs in.
TEST(SettingsFiles, TheFirstWriteMakesTheUsersConfigurationFolder) {
    // A home folder with no .config in it yet.
    kqtest::TempFolder home;
    const fs::path config = home.path() / ".config";
    const fs::path file = config / "kqdownsys" / kq::kSettingsFileName;
    kq::Settings settings(kq::SettingsFiles{file, {home.path()}, home.path(), true});
    settings.setLanguageFile(kq::kEnglishLanguageFile);

    // A write refused for its arguments makes nothing.
    EXPECT_FALSE(settings.PutSetting("PATH", "InitPath", "  "));
    EXPECT_FALSE(fs::exists(config));

    EXPECT_TRUE(settings.PutSetting("PATH", "InitPath", "/home/service/KQ3.sys"));
    EXPECT_EQ(kqtest::ReadFileBytes(file),
              "[Language]\r\nLanguage=english\r\n[PATH]\r\nInitPath=/home/service/KQ3.sys\r\n");
    // Both created folders get owner-only permissions, 0700.
    for (const fs::path& folder : {config, config / "kqdownsys"}) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
    }
    // The language named in the created file is the one chosen before the write.
    EXPECT_EQ(kq::LanguageFileFor(settings), kq::kEnglishLanguageFile);
}

TEST(SettingsFiles, AConfigurationFolderThatExistsKeepsItsMode) {
    kqtest::TempFolder home;
    const fs::path folder = home.path() / "kqdownsys";
    fs::create_directory(folder);
    // 0755 here, which the write must leave as it is.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    kq::Settings settings(
        kq::SettingsFiles{folder / kq::kSettingsFileName, {home.path()}, home.path(), true});
    EXPECT_TRUE(settings.PutSetting("COM", "Port", "2"));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
}

// A settings file named on the command line in a folder that does not exist is a mistake the
// operator must hear of (the window says once that the settings are not saved): the tool makes
// no folders there.
TEST(SettingsFiles, AMissingFolderOfANamedSettingsFileIsAFailedWrite) {
    kqtest::TempFolder home;
    const fs::path file = home.path() / "line3" / kq::kSettingsFileName;
    // The last field is false, so the missing line3 folder is not created and the write fails.
    kq::Settings settings(kq::SettingsFiles{file, {home.path()}, home.path(), false});
    const kq::PutSettingResult result = settings.PutSetting("COM", "Port", "2");
    EXPECT_EQ(result.problem, kq::SettingsWriteProblem::WriteFailed);
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// A folder in the way of the configuration folder (a file of that name) fails the write.
TEST(SettingsFiles, AFileWhereTheConfigurationFolderBelongsFailsTheWrite) {
    kqtest::TempFolder home;
    // A plain file where the .config folder would go; the write must fail and leave this file's
    // content alone.
    home.write(".config", "not a folder");
    const fs::path file = home.path() / ".config" / "kqdownsys" / kq::kSettingsFileName;
    kq::Settings settings(kq::SettingsFiles{file, {home.path()}, home.path(), true});
    EXPECT_EQ(settings.PutSetting("COM", "Port", "2").problem,
              kq::SettingsWriteProblem::WriteFailed);
    EXPECT_EQ(home.read(".config"), "not a folder");
}

// Symbolic links are followed: a link to a regular file counts, while a folder, a missing path or
// a link whose target is gone does not.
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
