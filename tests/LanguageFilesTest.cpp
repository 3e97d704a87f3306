// The two language files shipped beside the program: their encoding and line ends, that every
// key the loaders ask for has a text, that the keys stand in the order the loaders read them,
// and that the pieces the log joins into one line do not run into each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/IniFile.h"
#include "config/LanguageKeys.h"
#include "support/TestSupport.h"

namespace {

// True when bytes is well-formed UTF-8: no stray continuation bytes, no truncated or overlong
// sequences, no surrogates and nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;  // overlong below U+0800
            } else if (lead == 0xED) {
                high = 0x9F;  // surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;  // overlong below U+10000
            } else if (lead == 0xF4) {
                high = 0x8F;  // above U+10FFFF
            }
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

struct Section {
    std::string name;
    std::vector<std::string> keys;  // in file order, duplicates kept
};

// The sections and key names of an INI text in the order they stand. Only names are taken
// here; values are read through the program's own reader so that quoting is judged the same way.
std::vector<Section> ListSectionsAndKeys(std::string_view text) {
    std::vector<Section> sections;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = TrimBlanks(text.substr(pos, end - pos));
        pos = end;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) {
            ++pos;
        }
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({std::string(TrimBlanks(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (sections.empty()) {
            sections.push_back({"", {}});  // a key before any section header
        }
        sections.back().keys.emplace_back(TrimBlanks(line.substr(0, equals)));
    }
    return sections;
}

// The keys of a loader's table as they should stand in the file: names trimmed (the reader
// ignores blanks around names, so "Waite " is written as "Waite") and a key read several
// times written once, where it is first read.
template <typename... Tables>
std::vector<std::string> ExpectedKeys(const Tables&... tables) {
    std::vector<std::string> keys;
    const auto add = [&keys](const auto& table) {
        for (const std::string_view key : table) {
            std::string name(TrimBlanks(key));
            if (std::find(keys.begin(), keys.end(), name) == keys.end()) {
                keys.push_back(std::move(name));
            }
        }
    };
    (add(tables), ...);
    return keys;
}

bool IsAsciiAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

struct LanguageFile {
    const char* fileName;
    const char* label;  // for the test name
    // Words that announce a resend: a line that gives up must not hold them.
    std::vector<std::string> resendWords;
    // Words that tell the operator to check the addresses.
    std::vector<std::string> checkWords;
};

void PrintTo(const LanguageFile& file, std::ostream* os) {
    *os << file.fileName;
}

class LanguageFiles : public ::testing::TestWithParam<LanguageFile> {
  protected:
    void SetUp() override {
        text_ = kqtest::ReadFileBytes(kqtest::LanguageSourceFolder() / GetParam().fileName);
        ASSERT_FALSE(text_.empty()) << GetParam().fileName << " is missing or empty";
    }

    // The text of a key as the program reads it; "" when the key is missing.
    std::string Text(std::string_view section, std::string_view key) const {
        return kq::IniReadValue(text_, section, key).value_or("");
    }
    std::string Main(std::string_view key) const { return Text(kq::kFrmMainSection, key); }

    std::string text_;
};

TEST(LanguageFileUtf8Check, RejectsTextThatIsNotUtf8) {
    EXPECT_TRUE(IsValidUtf8("plain ASCII"));
    EXPECT_TRUE(IsValidUtf8("\xE4\xB8\x8B\xE8\xBD\xBD"));  // 下载
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x94\x8C"));          // a four-byte sequence
    EXPECT_FALSE(IsValidUtf8("\xCF\xC2\xD4\xD8"));         // 下载 saved as GBK
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));                 // cut short
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));                 // overlong '/'
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));             // a surrogate
    EXPECT_FALSE(IsValidUtf8("\x80"));                     // a stray continuation byte
}

TEST_P(LanguageFiles, IsUtf8WithoutByteOrderMarkAndEndsEveryLineWithCrLf) {
    EXPECT_TRUE(IsValidUtf8(text_));
    EXPECT_FALSE(text_.starts_with("\xEF\xBB\xBF"));
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ASSERT_TRUE(i > 0 && text_[i - 1] == '\r') << "LF without CR at byte " << i;
        }
        if (text_[i] == '\r') {
            ASSERT_TRUE(i + 1 < text_.size() && text_[i + 1] == '\n')
                << "CR without LF at byte " << i;
        }
    }
    EXPECT_TRUE(text_.ends_with("\r\n"));
}

TEST_P(LanguageFiles, HoldsEverySectionWithEveryKeyOnceInTheOrderTheLoadersReadThem) {
    const std::vector<Section> sections = ListSectionsAndKeys(text_);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].name, kq::kFrmMainSection);
    EXPECT_EQ(sections[0].keys, ExpectedKeys(kq::kFrmMainKeys, kq::kFrmMainExtraKeys));
    EXPECT_EQ(sections[1].name, kq::kComFrmSection);
    EXPECT_EQ(sections[1].keys, ExpectedKeys(kq::kComFrmKeys, kq::kComFrmExtraKeys));
    EXPECT_EQ(sections[2].name, kq::kCliSection);
    EXPECT_EQ(sections[2].keys, ExpectedKeys(kq::kCliKeys));
}

TEST_P(LanguageFiles, GivesEveryKeyATextAsTheLoadersAskForIt) {
    // The reader answers "1" for a missing or empty value, so a text of "1" could not be told
    // from a missing one. Keys are asked for exactly as the loaders pass them ("Waite " too).
    const auto check = [this](std::string_view section, std::string_view key) {
        const auto value = kq::IniReadValue(text_, section, key);
        ASSERT_TRUE(value.has_value()) << "[" << section << "] " << key << " is missing";
        EXPECT_FALSE(value->empty()) << "[" << section << "] " << key << " is empty";
        EXPECT_NE(*value, "1") << "[" << section << "] " << key;
    };
    for (const std::string_view key : kq::kFrmMainKeys) {
        check(kq::kFrmMainSection, key);
    }
    for (const std::string_view key : kq::kFrmMainExtraKeys) {
        check(kq::kFrmMainSection, key);
    }
    for (const std::string_view key : kq::kComFrmKeys) {
        check(kq::kComFrmSection, key);
    }
    for (const std::string_view key : kq::kComFrmExtraKeys) {
        check(kq::kComFrmSection, key);
    }
    for (const std::string_view key : kq::kCliKeys) {
        check(kq::kCliSection, key);
    }
}

TEST_P(LanguageFiles, TextsWithValuesHoldEachOfTheirPlacesOnce) {
    // The values go where each language wants them; a place lost or misspelt in translation
    // would drop a number from the operator's view.
    struct Case {
        std::string_view section;
        std::string_view key;
        std::vector<std::string_view> places;
    };
    const std::string_view main = kq::kFrmMainSection;
    const std::string_view cli = kq::kCliSection;
    const std::string_view dialog = kq::kComFrmSection;
    const Case cases[] = {
        {main, "DownloadSummary", {"{bytes}", "{duration}", "{rate}"}},
        {main, "DurationMinutes", {"{min}", "{s}"}},
        {main, "DurationSeconds", {"{s}"}},
        {main, "BlockOfTotal", {"{n}", "{total}"}},
        {main, "PageOfTotal", {"{n}", "{total}"}},
        {main, "ElapsedTime", {"{time}"}},
        {main, "TimeLeft", {"{time}"}},
        {main, "ConnectingWait", {"{s}"}},
        {main, "PauseSecondsLeft", {"{s}"}},
        {main, "SessionLogFailed", {"{reason}"}},
        {main, "SaveLogFailed", {"{path}", "{reason}"}},
        {main, "LogFolderNotCreated", {"{path}", "{reason}"}},
        {main, "LogFolderNotOpened", {"{path}"}},
        {dialog, "DeviceForPort", {"{port}"}},
        {dialog, "DevicePresent", {"{path}"}},
        {dialog, "DeviceAbsent", {"{path}"}},
        {dialog, "DeviceAbsentEntry", {"{path}"}},
        {cli, "UsageError", {"{detail}"}},
        {cli, "PortNameInvalid", {"{port}"}},
        {cli, "PortRepeated", {"{port}"}},
        {cli, "ConnectTimeout", {"{s}"}},
        {cli, "JobFailed", {"{outcome}", "{reason}"}},
        {cli, "InfoBytes", {"{bytes}", "{hex}"}},
        {cli, "InfoBlockValues", {"{series}", "{plc}", "{low}", "{high}", "{start}", "{end}"}},
        {cli, "InfoRangeValues", {"{start}", "{end}", "{bytes}", "{plc}", "{plcEnd}"}},
        {cli, "InfoVersionAt", {"{version}", "{at}"}},
    };
    for (const auto& [section, key, places] : cases) {
        const std::string text = Text(section, key);
        std::size_t braces = 0;
        for (const std::string_view place : places) {
            const std::size_t at = text.find(place);
            EXPECT_NE(at, std::string::npos) << key << " = \"" << text << "\" lacks " << place;
            EXPECT_EQ(text.find(place, at + 1), std::string::npos) << key << " twice " << place;
        }
        for (const char c : text) {
            braces += c == '{' ? 1 : 0;
        }
        EXPECT_EQ(braces, places.size()) << key << " = \"" << text << "\"";
    }
}

TEST_P(LanguageFiles, TextsFollowedByANumberEndInItsPrefix) {
    // Versions are shown as V<n> on both sides of " ～ V", addresses as 0x<hex>, ports as COM<n>.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"HWVer", "V"},
        {"AndFileVersion", "V"},
        {"WriteAddress", "0x"},
        {"OpenCOMM", "COM"},
    };
    for (const auto& [key, prefix] : cases) {
        EXPECT_TRUE(Main(key).ends_with(prefix)) << key << " = \"" << Main(key) << "\"";
    }
}

// One piece of a line the log composes: a text of the language file, a fixed text of the code, or
// a number the code puts in.
struct Piece {
    std::string text;
    bool isNumber = false;
};

struct ComposedLine {
    std::vector<Piece> pieces;
    bool givesUp = false;  // the line that ends a download after the last resend or timeout
};

// Every line the log joins from more than one text, built from the texts of the language file,
// the fixed pieces the code puts between them and sample numbers.
std::vector<ComposedLine> ComposedLines(const std::function<std::string(std::string_view)>& main,
                                        const std::function<std::string(std::string_view)>& cli) {
    const auto number = [](std::string digits) { return Piece{std::move(digits), true}; };
    const auto text = [](std::string s) { return Piece{std::move(s), false}; };
    const auto key = [&](std::string_view k) { return Piece{main(k), false}; };
    const Piece writing = text("Writing Address :0x");
    std::vector<ComposedLine> lines;

    // Series 1 and 2: the timeout lines, with each step's text.
    for (const char* step :
         {"AdjustBT", "MatchID", "ReadPLCInfor", "ReadPLCID", "ClearsysProgramme"}) {
        lines.push_back({{key("ReWaite"), key(step), text(" ")}});
        lines.push_back({{key("Waite "), key(step), key("TimeoutStop")}, true});
    }
    lines.push_back({{key("ReWaite"), writing, number("1F00"), text(" ")}});
    lines.push_back({{key("Waite "), writing, number("1F00"), key("TimeoutStop")}, true});
    lines.push_back(
        {{key("WriteAddress"), number("1F00"), text(" ～ "), number("1FFF"), key("Error")}});

    // Both series: the hardware versions that do not match.
    lines.push_back({{key("HWVer"), number("3"), text(" ～ V"), number("4"), key("AndFileVersion"),
                      number("5"), text(" ～ V"), number("9"), key("NotMatch")}});

    // Series 3: the resend lines and the lines that give up, with each step's text.
    for (const char* step : {"ReadHWVersion", "FRequest", "ClearsysProgramme", "DownLoadFinish"}) {
        lines.push_back({{key("ReSend"), key(step), key("Requist")}});
        lines.push_back({{key("ReSend"), key(step), key("OverTimesStop")}, true});
    }
    lines.push_back({{key("ReSend"), writing, number("1F00"), key("Requist")}});
    lines.push_back({{key("ReSend"), writing, number("1F00"), key("OverTimesStop")}, true});
    lines.push_back({{writing, number("1F00"), key("AreaWrongStop")}});
    lines.push_back({{writing, number("1F00"), key("WrongStop")}});
    lines.push_back({{key("ClearPLCsysProgramme"), text("："), text("StartAddress:0x"),
                      number("1000"), text("--Length:0x"), number("12B")}});

    // The port, the file and the settings file.
    lines.push_back({{key("OpenCOMM"), number("3"), text("……")}});
    lines.push_back({{text("COM"), number("3"), key("CommOpenSucess")}});
    for (const char* reason : {"PortMissing", "PortBusy", "PortNoPermission", "PortOtherError"}) {
        lines.push_back({{key("CommOpenFail"), key(reason), text(" /dev/ttyS2")}});
    }
    lines.push_back({{key("FileName"), text("\b\b"), text("/srv/plc/kq3.sys")}});
    lines.push_back({{key("KQSeriesPLCTOOL"), text("/srv/plc/kq3.sys")}});
    lines.push_back({{key("SettingInvalid"), text("[PLC] PlcAddress")}});
    lines.push_back({{key("SettingRefused"), text("[ID] ID1")}});
    lines.push_back({{key("PortSettingsRefused"), text("57600,N,8,1")}});

    // The command line's messages followed by a path and what failed.
    for (const char* k : {"RecordNotWritten", "LogFileFailed", "SessionLogFailed"}) {
        lines.push_back({{Piece{cli(k), false}, text("/srv/records/job.json: No space left")}});
    }
    return lines;
}

bool IsPunctuation(std::string_view s) {
    for (const std::string_view mark :
         {",", ".", ";", ":", "!", "?", ")", "，", "。", "；", "：", "！", "？", "）", "、"}) {
        if (s.starts_with(mark)) {
            return true;
        }
    }
    return false;
}

TEST_P(LanguageFiles, EveryLineTheLogComposesReadsAsOneSentence) {
    // The reader drops blanks around a value unless it is quoted; a lost pair of quotes glues a
    // word to the number or word before it ("COM3opened"), a blank too many leaves a gap
    // ("the  request"). Numbers are exempt on their left, where the text before them ends in the
    // number's prefix (checked above).
    const auto lines =
        ComposedLines([this](std::string_view key) { return Main(key); },
                      [this](std::string_view key) { return Text(kq::kCliSection, key); });
    for (const ComposedLine& line : lines) {
        std::string joined;
        for (const Piece& piece : line.pieces) {
            joined += piece.text;
        }
        SCOPED_TRACE("\"" + joined + "\"");
        EXPECT_EQ(joined.find("  "), std::string::npos) << "a double blank";
        // Empty pieces drop out, so the pieces on either side of them meet.
        std::vector<Piece> pieces;
        std::copy_if(line.pieces.begin(), line.pieces.end(), std::back_inserter(pieces),
                     [](const Piece& p) { return !p.text.empty(); });
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const Piece& left = pieces[i - 1];
            const Piece& right = pieces[i];
            EXPECT_FALSE(left.text.back() == ' ' && IsPunctuation(right.text))
                << "a blank before \"" << right.text << "\"";
            if (right.isNumber) {
                continue;
            }
            EXPECT_FALSE(IsAsciiAlnum(left.text.back()) && IsAsciiAlnum(right.text.front()))
                << "\"" << left.text << "\" runs into \"" << right.text << "\"";
        }
        if (line.givesUp) {
            for (const std::string& word : GetParam().resendWords) {
                EXPECT_EQ(joined.find(word), std::string::npos)
                    << "a line that gives up announces a resend";
            }
        }
    }
}

// The key a caption's mnemonic gives (Alt plus the letter after the ampersand), upper case;
// 0 when the caption has none, or more than one.
char Mnemonic(std::string_view caption) {
    char key = 0;
    for (std::size_t at = caption.find('&'); at != std::string_view::npos;
         at = caption.find('&', at + 1)) {
        if (key != 0 || at + 1 >= caption.size() || !IsAsciiAlnum(caption[at + 1])) {
            return 0;
        }
        key = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[at + 1])));
    }
    return key;
}

TEST_P(LanguageFiles, CommandCaptionsCarryOneMnemonicEachAndNoOtherTextAnAmpersand) {
    // Captions sharing a menu need keys of their own; the download command's captions share
    // theirs, so that the same key starts and stops.
    const std::vector<std::vector<std::pair<std::string_view, std::string_view>>> menus = {
        {{kq::kFrmMainSection, "memFileOpenCaption"},
         {kq::kFrmMainSection, "memDownSetCaption"},
         {kq::kFrmMainSection, "satrtDown"}},
        {{kq::kFrmMainSection, "LogCopy"},
         {kq::kFrmMainSection, "LogSelectAll"},
         {kq::kFrmMainSection, "SaveLogAs"},
         {kq::kFrmMainSection, "OpenLogFolder"},
         {kq::kFrmMainSection, "ShowAboutBox"}},
        {{kq::kComFrmSection, "FastTransfer"}, {kq::kComFrmSection, "VerifyAfterWriting"}},
    };
    std::vector<std::string_view> captions = {"memDownloadCaption", "factoryDownLoad",
                                              "StopDownLoad"};
    for (const auto& menu : menus) {
        std::vector<char> keys;
        for (const auto& [section, key] : menu) {
            const char mnemonic = Mnemonic(Text(section, key));
            EXPECT_NE(mnemonic, 0) << key << " = \"" << Text(section, key) << "\"";
            EXPECT_EQ(std::count(keys.begin(), keys.end(), mnemonic), 0) << key;
            keys.push_back(mnemonic);
            captions.push_back(key);
        }
    }
    for (const char* key : {"memDownloadCaption", "factoryDownLoad", "StopDownLoad"}) {
        EXPECT_EQ(Mnemonic(Main(key)), Mnemonic(Main("satrtDown"))) << key;
    }
    // Every other text reaches the log, a message box, a label or the title as it stands.
    for (const Section& section : ListSectionsAndKeys(text_)) {
        for (const std::string& key : section.keys) {
            if (std::find(captions.begin(), captions.end(), key) == captions.end()) {
                EXPECT_EQ(Text(section.name, key).find('&'), std::string::npos)
                    << "[" << section.name << "] " << key;
            }
        }
    }
}

TEST_P(LanguageFiles, ARefusalThatLockedParametersCanCauseGivesNoAdviceToCheckThem) {
    // A system file's own parameter block locks the addresses in the settings dialog, and its
    // ID code may not fit them: the refusal must not send the operator to fields they cannot
    // change.
    for (const std::string& word : GetParam().checkWords) {
        EXPECT_EQ(Main("DownLoadParameterError").find(word), std::string::npos)
            << Main("DownLoadParameterError");
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageFiles,
                         ::testing::Values(LanguageFile{"KQDownSysCof(C).ini",
                                                        "Chinese",
                                                        {"重新发送", "正在重发"},
                                                        {"检查"}},
                                           LanguageFile{"KQDownSysCof(E).ini",
                                                        "English",
                                                        {"Resending", "resending", "again"},
                                                        {"Check", "check"}}),
                         [](const ::testing::TestParamInfo<LanguageFile>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
