// The parameters of a command-line download, settled as the window settles them: from the
// file's parameter block, or from the settings file with the options typed over its values,
// through the fifteen checks of the settings dialog with their messages.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cli/JobPreparation.h"
#include "support/CliSupport.h"

namespace {

using kq::cli::ParameterOptions;
using kq::cli::Preparation;
using kq::cli::PrepareDownload;

// Settings reads the temporary folder, and texts holds the shipped messages, so each refusal can
// be compared with the exact text the window would show.
class CliPreparation : public ::testing::Test {
  protected:
    CliPreparation() : settings(folder.path()) {}

    // Rewrites image.sys on every call and keeps its path in the member path, so the opening log
    // lines can be compared against it.
    Preparation Prepare(const std::string& bytes, const ParameterOptions& options = {},
                        bool factory = false) {
        path = folder.write("image.sys", bytes).string();
        return PrepareDownload(path, options, factory, settings, texts);
    }
    // Writes the settings file into the same folder that settings reads.
    void WriteSettings(const std::string& text) { folder.write("KQDownSys.ini", text); }

    // Options for all five addresses and the series.
    static ParameterOptions AllOptions() {
        // Together these pass every check: the "AllGiven" case expects no refusal. Each check case
        // changes one of them to cause a single fault.
        ParameterOptions o;
        o.series = 3;
        o.plcAddress = "10000";
        o.lowVer = "10";
        o.highVer = "11";
        o.fileStart = "0";
        o.fileEnd = "2FF";
        return o;
    }

    kqtest::TempFolder folder;
    kq::Settings settings;
    kq::MessageTexts texts = kqtest::ShippedTexts();
    std::string path;
};

TEST_F(CliPreparation, AParameterBlockGivesTheParametersAndTheWindowsOpeningLines) {
    // The file carries its own parameter block, which supplies series 3, PLC address 0x20000 and
    // an end of 0x2FF for a 0x300-byte image. Factory is passed as true, yet downMode is 0.
    const Preparation prep = Prepare(kqtest::Kq35BlockFile(0x300, 0x20000), {}, true);
    EXPECT_EQ(prep.refusal, "");
    EXPECT_TRUE(prep.checked);
    EXPECT_EQ(prep.block, kq::BlockParameters::Taken);
    EXPECT_TRUE(prep.params.paramsFromFile);
    EXPECT_EQ(prep.params.plcSeries, 3);
    EXPECT_EQ(prep.params.plcAddress, 0x20000);
    EXPECT_EQ(prep.params.fileEndAddress, 0x2FF);
    EXPECT_EQ(prep.params.downMode, 0);
    const std::string stars = "*************************************\r\n";
    // Three opening lines, each ending in CRLF: a row of stars, "System file:" with two backspace
    // characters and the path, and the stars again.
    EXPECT_EQ(prep.openLog,
              (std::vector<std::string>{stars, "System file:\b\b" + path + "\r\n", stars}));
}

// When a parameter block is present, giving any parameter option is itself the refusal, and no
// checks run.
TEST_F(CliPreparation, WithAParameterBlockOnlyThePortIsTheOperatorsChoice) {
    ParameterOptions options;
    options.fileEnd = "FF";
    const Preparation prep = Prepare(kqtest::Kq35BlockFile(0x300), options);
    EXPECT_EQ(prep.refusal, texts.Cli("OnlyPortWithBlock"));
    EXPECT_FALSE(prep.checked);
}

TEST_F(CliPreparation, AFileThatCannotBeUsedIsRefusedWithTheWindowsMessage) {
    // A missing file and a block with an unrecognised series marker are refused with the main
    // window's messages; block records which of the two happened.
    EXPECT_EQ(
        PrepareDownload((folder.path() / "none.sys").string(), {}, false, settings, texts).refusal,
        texts.Main("FileNotReadable"));
    const Preparation unknown = Prepare(kqtest::Kq35Image(0x300) +
                                        kqtest::ParameterBlockBytes("     KQ4", {0, 0, 0, 0, 0}));
    EXPECT_EQ(unknown.refusal, texts.Main("SysFileWrong"));
    EXPECT_EQ(unknown.block, kq::BlockParameters::UnknownSeries);
}

TEST_F(CliPreparation, WithoutABlockTheOptionsReplaceTheSettingsFilesValues) {
    // No parameter block in the file, so values come from the settings file. The two options given
    // replace its PLC address 0x30000 and its start; the end 0x1FF and the other values stay as
    // the file has them.
    WriteSettings(kqtest::Kq35Settings(0x30000, 0x100, 0x1FF));
    ParameterOptions options;
    options.plcAddress = "10000";
    options.fileStart = "0";
    const Preparation prep = Prepare(kqtest::Kq35Image(0x300), options);
    ASSERT_EQ(prep.refusal, "");
    EXPECT_FALSE(prep.params.paramsFromFile);
    EXPECT_EQ(prep.params.plcSeries, 3);
    EXPECT_EQ(prep.params.plcAddress, 0x10000);
    EXPECT_EQ(prep.params.lowVerAddress, 0x10);
    EXPECT_EQ(prep.params.fileStartAddress, 0);
    EXPECT_EQ(prep.params.fileEndAddress, 0x1FF);
    // All false: every one of the five addresses ended up with a value.
    EXPECT_EQ(prep.params.addressUnset, (std::array<bool, 5>{}));
}

// The fifteen checks answer the options as the dialog answers its fields.
struct CheckCase {
    const char* name;
    // Applied to a copy of AllOptions to produce that case's single fault.
    std::function<void(ParameterOptions&)> change;
    const char* messageKey;  // COMFRM; "" when accepted
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CliPreparationChecks : public CliPreparation,
                             public ::testing::WithParamInterface<CheckCase> {};

// The first three faults leave a required field empty. The rest give a field in the wrong form: a
// "0x" prefix is not plain hex, 10010 is not on a page boundary, the start lies past the end, an
// end of 2FE makes the length miss whole pages, and PLC address F000 ends too low.
const CheckCase kCheckCases[] = {
    {"AllGiven", [](ParameterOptions&) {}, ""},
    {"NoSeries", [](ParameterOptions& o) { o.series.reset(); }, "PleaseSertSeries"},
    {"NoPlcAddress", [](ParameterOptions& o) { o.plcAddress.reset(); }, "AddressCannotNull"},
    {"NoFileEnd", [](ParameterOptions& o) { o.fileEnd.reset(); }, "EndAddressCannotNull"},
    {"PlcAddressNotHex", [](ParameterOptions& o) { o.plcAddress = "0x10000"; },
     "PLCDownLoadAddressErr"},
    {"PlcAddressNotAPage", [](ParameterOptions& o) { o.plcAddress = "10010"; }, "DownLoadFormate"},
    {"EndBeforeStart", [](ParameterOptions& o) { o.fileStart = "2FF"; }, "EndMustBigStart"},
    {"LengthNotPages", [](ParameterOptions& o) { o.fileEnd = "2FE"; }, "FileLenthMust"},
    {"EndBelow10100", [](ParameterOptions& o) { o.plcAddress = "F000"; }, "FileLenthSmall"},
};

TEST_P(CliPreparationChecks, RefuseWithTheDialogsMessages) {
    ParameterOptions options = AllOptions();
    // The refusal must be exactly the dialog's text for that key, and checked is true only when
    // nothing was refused.
    GetParam().change(options);
    const Preparation prep = Prepare(kqtest::Kq35Image(0x300), options);
    const std::string key = GetParam().messageKey;
    EXPECT_EQ(prep.refusal, key.empty() ? std::string() : texts.Dialog(key));
    EXPECT_EQ(prep.checked, key.empty());
}

// Uses each case's name as the test name, so failures name the fault.
INSTANTIATE_TEST_SUITE_P(Options, CliPreparationChecks, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CliPreparation, ASettingsValueNobodyGaveOrOfTheWrongFormIsAnEmptyFieldNeverAZero) {
    // No settings file: every field is empty.
    EXPECT_EQ(Prepare(kqtest::Kq35Image(0x300)).refusal, texts.Dialog("PleaseSertSeries"));
    // Given the series alone, the next empty field reported is the PLC address, so the checks
    // report one fault at a time in their order.
    ParameterOptions seriesOnly;
    seriesOnly.series = 3;
    EXPECT_EQ(Prepare(kqtest::Kq35Image(0x300), seriesOnly).refusal,
              texts.Dialog("AddressCannotNull"));

    // A start offset that is not a number must not become offset 0; the log says which key.
    WriteSettings(
        "[PLC]\r\nPlcAddress=10000\r\nPlcSerial=3\r\nLowVerAddress=10\r\n"
        "HighVerAddress=11\r\n[FILE]\r\nFileStartAddress=zero\r\nFileEndAddress=2FF\r\n");
    // One more log line follows the three opening lines; it names the section and key whose value
    // could not be read.
    const Preparation prep = Prepare(kqtest::Kq35Image(0x300));
    EXPECT_EQ(prep.refusal, texts.Dialog("StartAddressCannotNull"));
    ASSERT_EQ(prep.openLog.size(), 4u);
    EXPECT_EQ(prep.openLog[3], texts.Main("SettingInvalid") + "[FILE] FileStartAddress\r\n");

    // The option fills the field the settings file left empty.
    ParameterOptions start;
    // The start given as an option fills the field the unreadable value left empty, and nothing
    // else is missing, so no refusal.
    start.fileStart = "0";
    EXPECT_EQ(Prepare(kqtest::Kq35Image(0x300), start).refusal, "");
}

}  // namespace
