// The INI reader and writer on text, and the whole-file read and replace.

#include "config/IniFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using kq::IniReadValue;
using kq::IniWriteValue;
using namespace std::string_literals;

// The UTF-8 byte-order mark, put in front of texts to check that the reader skips it before the
// first header and that the writer keeps it in front of everything it adds.
const std::string kBom = "\xEF\xBB\xBF";

// One read case: a file's text, the section and key asked for, and the result; nullopt means the
// key was not found, which differs from a key found with the empty value "".
struct ReadCase {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

// Each case is checked twice, through IniReadValue on the raw text and through an IniIndex built
// from the same text, so the two readers must agree on every rule. The rules are first-match ones:
// a later section of the same folded name adds nothing, not even keys the first one lacks; a
// header without ']' neither opens a section nor ends the current one.
TEST(IniReadValue, FollowsTheHandEditedFileRules) {
    // Checks that a value well past 255 characters comes back whole, not cut short.
    const std::string longValue(300, 'x');
    const ReadCase cases[] = {
        {"plain entry", "[A]\nk=v\n", "A", "k", "v"},
        {"section and key in any case", "[com]\nPORT=3\n", "COM", "port", "3"},
        {"blanks around names in the file", "[ A \t]\n \tk \t= v\n", "A", "k", "v"},
        {"blanks around names in the query", "[A]\nk=v\n", " A\t", "\tk ", "v"},
        {"key with trailing blank finds 'Waite='", "[FRMMAIN]\nWaite=w1\n", "FRMMAIN", "Waite ",
         "w1"},
        {"key with trailing blank finds 'Waite ='", "[FRMMAIN]\nWaite =w2\n", "FRMMAIN", "Waite ",
         "w2"},
        {"blanks around the value go", "[A]\nk= \t v w \t\n", "A", "k", "v w"},
        {"double quotes go, inner blanks stay", "[A]\nk= \" v \" \n", "A", "k", " v "},
        {"single quotes go", "[A]\nk='x'\n", "A", "k", "x"},
        {"only one pair of quotes goes", "[A]\nk=\"\"x\"\"\n", "A", "k", "\"x\""},
        {"mismatched quotes stay", "[A]\nk=\"x'\n", "A", "k", "\"x'"},
        {"a lone quote stays", "[A]\nk=\"\n", "A", "k", "\""},
        {"quotes only inside stay", "[A]\nk=a \"b\" c\n", "A", "k", "a \"b\" c"},
        {"split at the first '='", "[A]\nk=a=b\n", "A", "k", "a=b"},
        {"empty value is found, and empty", "[A]\nk=\n", "A", "k", ""},
        {"empty quoted value", "[A]\nk=\"\"\n", "A", "k", ""},
        {"first of duplicate sections wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
        {"keys of a later duplicate section are not seen", "[A]\nj=1\n[A]\nk=2\n", "A", "k",
         std::nullopt},
        {"first of duplicate keys wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
        {"line without '=' is no key", "[A]\nk\n", "A", "k", std::nullopt},
        {"comment lines are no keys", "[A]\n;k=1\n \t; k=2\n", "A", "k", std::nullopt},
        {"key after a comment is found", "[A]\n; note\nk=1\n", "A", "k", "1"},
        {"lines before the first section belong to none", "k=1\n[A]\nj=2\n", "A", "k",
         std::nullopt},
        {"a key of the next section is not in this one", "[A]\nj=1\n[B]\nk=2\n", "A", "k",
         std::nullopt},
        {"missing section", "[A]\nk=1\n", "B", "k", std::nullopt},
        {"empty text", "", "A", "k", std::nullopt},
        {"CR LF line ends", "[A]\r\nk=v\r\nj=w\r\n", "A", "k", "v"},
        {"lone CR line ends", "[A]\rk=v\rj=w", "A", "j", "w"},
        {"last line without a line end", "[A]\nk=v", "A", "k", "v"},
        {"byte-order mark before the first header", kBom + "[A]\nk=v\n", "A", "k", "v"},
        {"text after the header's ']'", "[A] ; serial port\nk=v\n", "A", "k", "v"},
        {"header without ']' opens no section", "[A\nk=v\n", "A", "k", std::nullopt},
        {"header without ']' does not end the section", "[A]\n[B\nk=v\n", "A", "k", "v"},
        {"name holding ']'", "[a]b]\nk=v\n", "A]B", "k", "v"},
        {"value with brackets is a value", "[A]\nk=[x]\n", "A", "k", "[x]"},
        {"value of 300 characters comes whole", "[A]\nk=" + longValue + "\n", "A", "k", longValue},
        {"UTF-8 text passes through", "[FRMMAIN]\nOpenCOMM=\xE6\x89\x93\xE5\xBC\x80\n", "FRMMAIN",
         "OpenCOMM", "\xE6\x89\x93\xE5\xBC\x80"},
    };
    // Every expected value must come out of both readers, whether it is a value, an empty value or
    // nullopt.
    for (const ReadCase& c : cases) {
        EXPECT_EQ(IniReadValue(c.text, c.section, c.key), c.expected) << c.name;
        // The " (index)" suffix tells which of the two readers failed.
        EXPECT_EQ(kq::IniIndex(c.text).Find(c.section, c.key), c.expected) << c.name << " (index)";
    }
}

// Builds the index once and compares all of it. Section and key names come out trimmed and in
// lower case, and "k=0" before any header is dropped. Port keeps "3", the first of the two
// spellings. The second [COM] adds no Baud, because only the first section of a folded name
// counts. "[ empty ]" is kept with no entries, and ' PlcAddress = 'F00' ' becomes plcaddress =
// F00, with the blanks and one pair of quotes gone.
TEST(IniIndex, HoldsTheEntriesAReadFindsUnderFoldedNames) {
    const kq::IniIndex index(
        "k=0\n[Com]\nPort=3\nport=4\n[ empty ]\n[COM]\nBaud=9600\n[PLC]\n PlcAddress = 'F00' \n");
    const kq::IniIndex::Entries expected = {
        {"com", {{"port", "3"}}},
        {"empty", {}},
        {"plc", {{"plcaddress", "F00"}}},
    };
    EXPECT_EQ(index.entries(), expected);
}

// Positive cases are a byte-order mark in either byte order, or a run of characters that alternate
// with NUL bytes. Negative cases are texts whose NULs are few, or come only after an 8-bit start,
// so that a file the tool wrote itself is not later refused as UTF-16.
TEST(LooksLikeUtf16, TellsUtf16FromTheOrdinaryEightBitEncodings) {
    // The s suffix makes std::string literals, so the embedded NUL bytes are kept; a plain char
    // pointer would end the text at the first NUL.
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-16 LE byte-order mark", "\xFF\xFE[\0C\0O\0M\0]\0"s},
        {"UTF-16 BE byte-order mark", "\xFE\xFF\0[\0C\0O\0M\0]"s},
        {"byte-order mark alone", "\xFF\xFE"},
        {"UTF-16 LE without a mark",
         "[\0C\0O\0M\0]\0\r\0\n\0P\0o\0r\0t\0=\0"
         "3\0"s},
        {"UTF-16 BE without a mark", "\0[\0C\0O\0M\0]\0\r\0\n"s},
        {"UTF-16 LE without a mark, two characters", "[\0]\0"s},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_TRUE(kq::LooksLikeUtf16(text)) << name;
    }
    // None of these may be taken for UTF-16, including the empty text and a single byte.
    const std::pair<const char*, std::string> eightBit[] = {
        {"empty", ""},
        {"one byte", "["},
        {"ASCII", "[COM]\r\nPort=3\r\n"},
        {"UTF-8 with its byte-order mark", kBom + "[PATH]\r\nInitPath=/\xE6\x9C\x8D.sys\r\n"},
        {"GBK", "[PATH]\r\nInitPath=C:\\\xB7\xFE\xCE\xF1.sys\r\n"},
        {"a few NULs in a value",
         "[COM]\r\nPort=\0"
         "3\0\r\n"s},
        // Many NULs after an 8-bit start: a write that shifts them by a byte must not make the
        // file the tool wrote one it refuses to write again.
        {"an 8-bit start with NULs after it", "[A]\rk=\r\0\xFF" + std::string(40, '\0')},
        {"an 8-bit start with NULs after it, shifted", "[A]\rk=5\r\0\xFF" + std::string(40, '\0')},
        // A line end a write appends after a file's only line would complete the pattern.
        {"three bytes and a line end", "\0A\0\r\n[S]\r\nk=v\r\n"s},
    };
    for (const auto& [name, text] : eightBit) {
        EXPECT_FALSE(kq::LooksLikeUtf16(text)) << name;
    }
}

// One write case: the text before the write, what is written, and the whole text expected after
// it.
struct WriteCase {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    std::string value;
    std::string expected;
};

// Every case is then read back, so a written value must come out exactly as given. Traced through
// the quoting cases: " v " is written as "\" v \"", and the reader strips one pair of quotes to
// give " v " again. "\"q\"" is written as "\"\"q\"\"" and reads back as "\"q\"". A lone quote or
// an '=' needs no quoting, since the reader keeps those.
TEST(IniWriteValue, ChangesOnlyWhatItMust) {
    const WriteCase cases[] = {
        {"empty text gets the section, CR LF by default", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"byte-order mark alone stays in front", kBom, "A", "k", "v", kBom + "[A]\r\nk=v\r\n"},
        {"new section at the end, in the file's line end", "[A]\nk=1\n", "B", "j", "2",
         "[A]\nk=1\n[B]\nj=2\n"},
        {"last line gets a line end before the new section", "[A]\nk=1", "B", "j", "2",
         "[A]\nk=1\n[B]\nj=2\n"},
        {"header alone without a line end", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"names on new lines are written trimmed", "", " A\t", "\tk ", "v", "[A]\r\nk=v\r\n"},
        {"changed line keeps its key spelling and layout", "[A]\n  K = old  \nj=2\n", "a", "k",
         "new", "[A]\n  K = new\nj=2\n"},
        {"changed line keeps its own line end", "[A]\nk=1\r\nj=2\n", "A", "k", "9",
         "[A]\nk=9\r\nj=2\n"},
        {"change of a key with an empty value", "[A]\nk=\nj=2\n", "A", "k", "5", "[A]\nk=5\nj=2\n"},
        {"change of the last line without a line end", "[A]\nk=1", "A", "k", "2", "[A]\nk=2"},
        {"change of a quoted value drops the quotes", "[A]\nk=\"a b\"\n", "A", "k", "c",
         "[A]\nk=c\n"},
        {"new key right after the header of an empty section", "[A]\n[B]\nx=1\n", "A", "k", "v",
         "[A]\nk=v\n[B]\nx=1\n"},
        {"new key before trailing blank lines and comments", "[A]\nx=1\n\n; about B\n[B]\n", "A",
         "k", "v", "[A]\nx=1\nk=v\n\n; about B\n[B]\n"},
        {"comments between keys stay where they are", "[A]\nx=1\n; note\ny=2\n\n", "A", "k", "v",
         "[A]\nx=1\n; note\ny=2\nk=v\n\n"},
        {"a line without '=' still belongs to the section", "[A]\nx=1\njunk\n\n", "A", "k", "v",
         "[A]\nx=1\njunk\nk=v\n\n"},
        {"new key in a section with only comments", "[A]\n; nothing yet\n", "A", "k", "v",
         "[A]\nk=v\n; nothing yet\n"},
        {"new key after a last line without a line end", "[A]\nx=1", "A", "k", "v",
         "[A]\nx=1\nk=v\n"},
        {"keys before the first section are not the section's", "k=1\n[A]\n", "A", "k", "2",
         "k=1\n[A]\nk=2\n"},
        {"a commented-out key is not changed", "[A]\n;k=1\n", "A", "k", "2", "[A]\nk=2\n;k=1\n"},
        {"first of duplicate keys is changed", "[A]\nk=1\nk=2\n", "A", "K", "3", "[A]\nk=3\nk=2\n"},
        {"lone CR file", "[A]\rk=1\r", "A", "j", "2", "[A]\rk=1\rj=2\r"},
        {"value with blanks at its ends is quoted", "", "A", "k", " v ", "[A]\r\nk=\" v \"\r\n"},
        {"value in double quotes is quoted again", "", "A", "k", "\"q\"", "[A]\r\nk=\"\"q\"\"\r\n"},
        {"value in single quotes is quoted", "", "A", "k", "'q'", "[A]\r\nk=\"'q'\"\r\n"},
        {"value with one quote is written as it is", "", "A", "k", "a\"", "[A]\r\nk=a\"\r\n"},
        {"value holding '=' is written as it is", "", "A", "k", "a=b", "[A]\r\nk=a=b\r\n"},
    };
    // IniWriteValue returns the new text; the file on disk is not touched here.
    for (const WriteCase& c : cases) {
        const std::string written = IniWriteValue(c.text, c.section, c.key, c.value);
        EXPECT_EQ(written, c.expected) << c.name;
        // The round trip also covers layout changes, e.g. "  K = old  " rewritten as "  K = new"
        // must still read as "new" under key "k".
        EXPECT_EQ(IniReadValue(written, c.section, c.key), c.value) << c.name << " (read back)";
    }
}

// For values, keys or sections that one line cannot carry, the writer returns the input text
// unchanged. A key holding '=' would be split at its first '=' when read, one starting with ';'
// would be read as a comment, and one starting with '[' as a header.
TEST(IniWriteValue, LeavesTheTextAloneForWhatALineCannotHold) {
    const std::string text = "[A]\nk=1\n";
    const struct {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
    } cases[] = {
        {"CR in the value", "A", "k", "1\r2"},
        {"LF in the value", "A", "k", "1\n2"},
        {"line break in the key", "A", "k\nj", "2"},
        {"line break in the section", "A\r\nB", "k", "2"},
        {"'=' in the key", "A", "k=j", "2"},
        {"key taken for a comment", "A", ";k", "2"},
        {"key taken for a header", "A", "[k", "2"},
        {"blank key", "A", " \t", "2"},
    };
    // Unchanged means byte for byte, so not even a line end or a section is added.
    for (const auto& c : cases) {
        EXPECT_EQ(IniWriteValue(text, c.section, c.key, c.value), text) << c.name;
    }
}

// The read keeps NUL bytes and a lone CR as they are. An empty file gives "", which differs from
// nullopt. A missing path and a folder both give nullopt.
TEST(ReadWholeFile, ReturnsTheBytesOrNothing) {
    kqtest::TempFolder folder;
    // The s suffix keeps the NUL inside the value.
    const std::string bytes = kBom + "[A]\r\nk=\0v\r"s;
    EXPECT_EQ(kq::ReadWholeFile(folder.write("x.ini", bytes)), bytes);
    EXPECT_EQ(kq::ReadWholeFile(folder.write("empty.ini", "")), "");
    EXPECT_EQ(kq::ReadWholeFile(folder.path() / "missing.ini"), std::nullopt);
    EXPECT_EQ(kq::ReadWholeFile(folder.path()), std::nullopt);
}

// Every test starts in a fresh folder with x.ini holding oldBytes.
class ReplaceFileContentsTest : public ::testing::Test {
  protected:
    // The temporary files of writes to x.ini that are still there.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("x.ini.tmp")) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Declared first, because members are built in declaration order and file's initialiser writes
    // into this folder.
    kqtest::TempFolder folder;
    const std::string oldBytes = "[A]\r\nk=old\r\n";
    std::filesystem::path file = folder.write("x.ini", oldBytes);
};

TEST_F(ReplaceFileContentsTest, ReplacesTheFileAndLeavesNoTemporaryFile) {
    // Success must also leave no temporary file behind.
    EXPECT_TRUE(kq::ReplaceFileContents(file, "new"));
    EXPECT_EQ(folder.read("x.ini"), "new");
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ReplaceFileContentsTest, CreatesAMissingFile) {
    EXPECT_TRUE(kq::ReplaceFileContents(folder.path() / "new.ini", "[A]\r\n"));
    EXPECT_EQ(folder.read("new.ini"), "[A]\r\n");
}

// Each write has a temporary file of its own: the fixed name of old, or another writer's
// temporary file, is neither used nor removed.
TEST_F(ReplaceFileContentsTest, UsesATemporaryFileOfItsOwn) {
    // A folder at the bare temporary name and another writer's file; the replace must succeed
    // around both and leave each as it was.
    std::filesystem::create_directory(folder.path() / "x.ini.tmp");
    folder.write("x.ini.tmp.other-writer", "half a file");
    EXPECT_TRUE(kq::ReplaceFileContents(file, "new"));
    EXPECT_EQ(folder.read("x.ini"), "new");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "x.ini.tmp"));
    EXPECT_EQ(folder.read("x.ini.tmp.other-writer"), "half a file");
}

// A folder at the target path makes the call return false and leaves the folder in place.
TEST_F(ReplaceFileContentsTest, FolderInPlaceOfTheFileIsNotReplaced) {
    const auto dir = folder.path() / "dir.ini";
    std::filesystem::create_directory(dir);
    EXPECT_FALSE(kq::ReplaceFileContents(dir, "new"));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // Exactly two entries remain, so no temporary file was left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2);  // x.ini and dir.ini
}

// A write that runs out of room half way (here the process's file-size limit, which binds root
// too, standing in for a full disk) must leave the old file whole.
TEST_F(ReplaceFileContentsTest, FailedWriteHalfWayLeavesTheOldFile) {
    // The old limit is saved so that it can be put back after the write.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that going over the limit makes the write fail with an error instead
    // of ending the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // 4096 bytes: the 10000-byte write below must stop part way.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const bool replaced = kq::ReplaceFileContents(file, std::string(10000, 'x'));

    // The limit and handler are restored before the checks, so later writes by the process are not
    // cut off.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(replaced);
    // The old bytes are still there and no partial temporary file remains.
    EXPECT_EQ(folder.read("x.ini"), oldBytes);
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ReplaceFileContentsTest, KeepsThePermissionBits) {
    namespace fs = std::filesystem;
    // 0640, a mode unlike the usual default, so that a replacement carrying its own mode would
    // show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(kq::ReplaceFileContents(file, "new"));
    // Masked to the permission bits alone before comparing.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ReplaceFileContentsTest, SymbolicLinkStaysALinkAndItsTargetChanges) {
    namespace fs = std::filesystem;
    // The link points at x.ini; writing through it must change x.ini and keep link.ini a symbolic
    // link.
    const auto link = folder.path() / "link.ini";
    fs::create_symlink(file, link);
    ASSERT_TRUE(kq::ReplaceFileContents(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(folder.read("x.ini"), "new");
}

// The read-modify-write under the lock beside the file.
class UpdateFileContentsTest : public ReplaceFileContentsTest {
  protected:
    // An update that records what it was given and appends a line.
    kq::FileUpdate Append(const std::filesystem::path& path, const std::string& line) {
        // The callback runs inside the call, so capturing line and the fixture by reference holds.
        // It stores what it was given and returns that text, or "" for a missing file, with line
        // appended.
        return kq::UpdateFileContents(path, [&](const std::optional<std::string>& current) {
            given = current;
            return std::optional<std::string>(current.value_or("") + line);
        });
    }
    // Stays nullopt when the callback is never called, which the lock failure test relies on.
    std::optional<std::string> given;
};

TEST_F(UpdateFileContentsTest, ChangesTheCurrentContentsOrCreatesTheFile) {
    // On success the callback got the old bytes, and the file holds them plus the new line.
    const kq::FileUpdate update = Append(file, "j=1\r\n");
    EXPECT_EQ(update.outcome, kq::FileUpdateOutcome::Replaced);
    EXPECT_EQ(given, oldBytes);
    EXPECT_EQ(folder.read("x.ini"), oldBytes + "j=1\r\n");
    // The stamp returned is the stamp of the file just written.
    EXPECT_EQ(update.stamp, kq::StampOfFile(file));
    // The lock file x.ini.lock stays beside the file as a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "x.ini.lock"));
    EXPECT_TRUE(TemporaryFiles().empty());

    // For a missing file the callback gets nullopt and the file is created.
    EXPECT_EQ(Append(folder.path() / "new.ini", "[A]\r\n").outcome,
              kq::FileUpdateOutcome::Replaced);
    EXPECT_EQ(given, std::nullopt);
    EXPECT_EQ(folder.read("new.ini"), "[A]\r\n");
}

TEST_F(UpdateFileContentsTest, WritesNothingForTheSameContentsOrARefusal) {
    const auto before = kq::StampOfFile(file);
    // A callback that returns what it got changes nothing, so the outcome is Unchanged and the
    // file keeps its stamp.
    const kq::FileUpdate same = kq::UpdateFileContents(
        file, [](const std::optional<std::string>& current) { return current; });
    EXPECT_EQ(same.outcome, kq::FileUpdateOutcome::Unchanged);
    EXPECT_EQ(same.stamp, before);
    // A callback that returns nullopt refuses the update: the outcome is Refused and nothing is
    // written.
    const kq::FileUpdate refused = kq::UpdateFileContents(
        file, [](const std::optional<std::string>&) { return std::optional<std::string>(); });
    EXPECT_EQ(refused.outcome, kq::FileUpdateOutcome::Refused);
    EXPECT_EQ(kq::StampOfFile(file), before);
    EXPECT_EQ(folder.read("x.ini"), oldBytes);
}

// The superuser may write any file, but a file without write permission was made read-only on
// purpose and is not replaced by a rename the folder would allow.
TEST_F(UpdateFileContentsTest, LeavesAReadOnlyFileAlone) {
    namespace fs = std::filesystem;
    // Mode 0444: no write bit for anyone. The outcome is ReadOnly, and the file, its stamp and the
    // folder are left as they were.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = kq::StampOfFile(file);
    EXPECT_EQ(Append(file, "j=1\r\n").outcome, kq::FileUpdateOutcome::ReadOnly);
    EXPECT_EQ(kq::StampOfFile(file), before);
    EXPECT_EQ(folder.read("x.ini"), oldBytes);
    EXPECT_TRUE(TemporaryFiles().empty());
}

// Only names of the form x.ini.tmp.<something> are removed as a killed writer's leftovers. The
// bare x.ini.tmp and y.ini's temporary file are kept.
TEST_F(UpdateFileContentsTest, RemovesTemporaryFilesThatAKilledWriterLeft) {
    folder.write("x.ini.tmp.4711-0-1f", "[A]\r\nk=ha");
    folder.write("x.ini.tmp", "not one of ours");
    folder.write("y.ini.tmp.4711-0-1f", "another file's");
    EXPECT_EQ(Append(file, "j=1\r\n").outcome, kq::FileUpdateOutcome::Replaced);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{"x.ini.tmp"});
    EXPECT_EQ(folder.read("y.ini.tmp.4711-0-1f"), "another file's");
}

TEST_F(UpdateFileContentsTest, FailsWithoutItsLockAndLeavesTheFile) {
    // A folder at the lock's path means the lock cannot be taken. The update fails before the
    // callback runs, so given stays nullopt.
    std::filesystem::create_directory(folder.path() / "x.ini.lock");
    EXPECT_EQ(Append(file, "j=1\r\n").outcome, kq::FileUpdateOutcome::Failed);
    EXPECT_EQ(given, std::nullopt);
    EXPECT_EQ(folder.read("x.ini"), oldBytes);
}

// Two links to one file take the same lock: the one beside the file they lead to.
TEST_F(UpdateFileContentsTest, LocksBesideTheTargetOfALink) {
    namespace fs = std::filesystem;
    // The link sits in another folder, so a lock beside the link and one beside its target would
    // be two different files.
    fs::create_directory(folder.path() / "links");
    const auto link = folder.path() / "links" / "link.ini";
    fs::create_symlink(file, link);
    EXPECT_EQ(Append(link, "j=1\r\n").outcome, kq::FileUpdateOutcome::Replaced);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(folder.read("x.ini"), oldBytes + "j=1\r\n");
    EXPECT_TRUE(fs::exists(folder.path() / "x.ini.lock"));
    EXPECT_FALSE(fs::exists(folder.path() / "links" / "link.ini.lock"));
}

// The times are set by hand so the stamps do not depend on the clock. An unchanged file gives
// equal stamps, and ReadStampedFile returns the bytes with that same stamp.
TEST(FileStamp, ChangesWithEveryNewVersionOfTheFile) {
    kqtest::TempFolder folder;
    const auto file = folder.write("x.ini", "[A]\r\nk=1\r\n");
    // utimensat takes the access time first and the modification time second, each as seconds and
    // nanoseconds; here 1000 s and 5 ns.
    const timespec times[2] = {{1000, 5}, {1000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto first = kq::StampOfFile(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(kq::StampOfFile(file), first);

    const auto read = kq::ReadStampedFile(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes, "[A]\r\nk=1\r\n");
    EXPECT_EQ(read->stamp, first);

    // The same size, changed in place: only the modification time tells.
    folder.write("x.ini", "[A]\r\nk=2\r\n");
    // Moving only the nanoseconds from 5 to 6 must be enough to change the stamp, since the size
    // stays the same.
    const timespec later[2] = {{1000, 6}, {1000, 6}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    const auto second = kq::StampOfFile(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size, first->size);
    EXPECT_EQ(second->modifiedNanoseconds, 6);

    // Replaced by a rename: another inode.
    ASSERT_TRUE(kq::ReplaceFileContents(file, "[A]\r\nk=3\r\n"));
    // The replace goes through a rename, so the path now leads to another inode.
    EXPECT_NE(kq::StampOfFile(file)->inode, second->inode);

    // A missing path and a folder both have no stamp.
    EXPECT_EQ(kq::StampOfFile(folder.path() / "missing.ini"), std::nullopt);
    EXPECT_EQ(kq::StampOfFile(folder.path()), std::nullopt);
}

// Opening a FIFO for reading waits for a writer under POSIX, so a reader that opened it that way
// would hang the test. Both readers must return nullopt instead.
TEST(ReadStampedFile, RefusesANamedPipeWithoutWaitingOnIt) {
    kqtest::TempFolder folder;
    const auto pipe = folder.path() / "KQDownSys.ini";
    // The FIFO is given the settings file's name, so that only its file type sets it apart.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(kq::ReadStampedFile(pipe), std::nullopt);
    EXPECT_EQ(kq::ReadWholeFile(pipe), std::nullopt);
}

}  // namespace
