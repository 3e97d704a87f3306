// The settings dialog's hexadecimal conversion and the fifteen checks of its OK button.
#include <gtest/gtest.h>

#include <optional>

#include "image/ParameterChecks.h"

namespace {

using kq::ParseHexText;

TEST(ParseHexText, ReadsHexadecimalDigitsInEitherCaseAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"00000000", 0},
        {"FF", 0xFF},
        {"ff", 0xFF},
        {"1a00", 0x1A00},
        {"001A00", 0x1A00},
        {"aBcDeF", 0xABCDEF},
        {"10100", 0x10100},
        {"7FFFFFFF", 0x7FFFFFFF},
        {"0000000007fffffff", 0x7FFFFFFF},  // leading zeros do not count
        // Not hexadecimal numbers.
        {"", -1},
        {" ", -1},
        {"1 00", -1},
        {" 100", -1},
        {"100 ", -1},
        {"0x100", -1},
        {"&H100", -1},
        {"-1", -1},
        {"+1", -1},
        {"G", -1},
        {"1.0", -1},
        {"１", -1},  // a full-width digit
        // Above 7FFFFFFFh a value does not fit a signed 32-bit address.
        {"80000000", -1},
        {"FFFFFFFF", -1},
        {"100000000", -1},
        {"123456789ABCDEF0123", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHexText(c.text), c.value) << '"' << c.text << '"';
    }
}

// A valid set of inputs that each case changes in one or two places.
kq::ParameterInputs Valid() {
    kq::ParameterInputs in;
    in.plcSeries = 1;
    in.plcAddressText = "10000";
    in.lowVerText = "20";
    in.highVerText = "21";
    in.fileStartText = "0";
    in.fileEndText = "FF";
    return in;
}

// The record before the OK button, so that a test sees which values a check stored.
kq::DownloadParameters OldRecord() {
    kq::DownloadParameters p;
    p.plcAddress = 0x11;
    p.lowVerAddress = 0x22;
    p.highVerAddress = 0x33;
    p.fileStartAddress = 0x44;
    p.fileEndAddress = 0x55;
    return p;
}

struct CheckCase {
    const char* name;
    void (*change)(kq::ParameterInputs&);
    const char* refusal;  // "" for acceptance
    // The record afterwards: plcAddress, lowVer, highVer, fileStart, fileEnd.
    std::array<std::int32_t, 5> record;
};

TEST(ParameterChecks, StopAtTheFirstFailedCheckAndStoreTheValuesConvertedBeforeIt) {
    using In = kq::ParameterInputs;
    const std::array<std::int32_t, 5> old = {0x11, 0x22, 0x33, 0x44, 0x55};
    const CheckCase cases[] = {
        {"accepted", [](In&) {}, "", {0x10000, 0x20, 0x21, 0, 0xFF}},
        // 1: the series, before anything else, even with every field empty.
        {"no series", [](In& in) { in.plcSeries = 0; }, "PleaseSertSeries", old},
        {"series 4", [](In& in) { in.plcSeries = 4; }, "PleaseSertSeries", old},
        {"no series, all empty", [](In& in) { in = In{}; }, "PleaseSertSeries", old},
        {"series 3", [](In& in) { in.plcSeries = 3; }, "", {0x10000, 0x20, 0x21, 0, 0xFF}},
        // 2-6: empty fields, in field order.
        {"PLC address empty",
         [](In& in) {
             in.plcAddressText = "";
             in.fileEndText = "";
         },
         "AddressCannotNull", old},
        {"lowest version empty", [](In& in) { in.lowVerText = ""; }, "LowVerCannotNull", old},
        {"highest version empty", [](In& in) { in.highVerText = ""; }, "HighVerCannotNull", old},
        {"file start empty", [](In& in) { in.fileStartText = ""; }, "StartAddressCannotNull", old},
        {"file end empty", [](In& in) { in.fileEndText = ""; }, "EndAddressCannotNull", old},
        // Empty comes before not-a-number, whatever the field order.
        {"bad PLC address and empty file end",
         [](In& in) {
             in.plcAddressText = "x";
             in.fileEndText = "";
         },
         "EndAddressCannotNull", old},
        // 7-8: the PLC address; a text that is no number leaves its field as it was.
        {"blank PLC address", [](In& in) { in.plcAddressText = " "; }, "PLCDownLoadAddressErr",
         old},
        {"PLC address 0x100", [](In& in) { in.plcAddressText = "0x10000"; },
         "PLCDownLoadAddressErr", old},
        {"PLC address above 7FFFFFFF", [](In& in) { in.plcAddressText = "80000000"; },
         "PLCDownLoadAddressErr", old},
        {"PLC address 1234 is stored before it is refused",
         [](In& in) { in.plcAddressText = "1234"; },
         "DownLoadFormate",
         {0x1234, 0x22, 0x33, 0x44, 0x55}},
        // 9-12: the other four, each stored once converted.
        {"lowest version &H100",
         [](In& in) { in.lowVerText = "&H100"; },
         "LowerVerAddressErr",
         {0x10000, 0x22, 0x33, 0x44, 0x55}},
        {"highest version 1 00",
         [](In& in) { in.highVerText = "1 00"; },
         "HighVerAddressErr",
         {0x10000, 0x20, 0x33, 0x44, 0x55}},
        {"file start above 7FFFFFFF",
         [](In& in) { in.fileStartText = "FFFFFFFF"; },
         "FileStartAddressErr",
         {0x10000, 0x20, 0x21, 0x44, 0x55}},
        {"file end nine digits",
         [](In& in) { in.fileEndText = "100000000"; },
         "FileEndAddressErr",
         {0x10000, 0x20, 0x21, 0, 0x55}},
        // 13: all five converted and kept, then refused.
        {"end equal to start",
         [](In& in) {
             in.fileStartText = "100";
             in.fileEndText = "100";
         },
         "EndMustBigStart",
         {0x10000, 0x20, 0x21, 0x100, 0x100}},
        {"end below start",
         [](In& in) {
             in.fileStartText = "200";
             in.fileEndText = "1FF";
         },
         "EndMustBigStart",
         {0x10000, 0x20, 0x21, 0x200, 0x1FF}},
        // 14: the length.
        {"length 80h",
         [](In& in) {
             in.fileStartText = "100";
             in.fileEndText = "17F";
         },
         "FileLenthMust",
         {0x10000, 0x20, 0x21, 0x100, 0x17F}},
        {"length 80000000h overflows",
         [](In& in) {
             in.plcAddressText = "0";
             in.fileEndText = "7FFFFFFF";
         },
         "DownLoadLengthTooLarge",
         {0, 0x20, 0x21, 0, 0x7FFFFFFF}},
        {"length 7FFFFF00h",
         [](In& in) {
             in.plcAddressText = "0";
             in.fileStartText = "100";
             in.fileEndText = "7FFFFFFF";
         },
         "",
         {0, 0x20, 0x21, 0x100, 0x7FFFFFFF}},
        // 15: the end of the download in the PLC.
        {"sum 10000h",
         [](In& in) { in.plcAddressText = "FF00"; },
         "FileLenthSmall",
         {0xFF00, 0x20, 0x21, 0, 0xFF}},
        {"sum 10100h with lower-case and leading zeros",
         [](In& in) {
             in.plcAddressText = "0000ff00";
             in.fileEndText = "1ff";
         },
         "",
         {0xFF00, 0x20, 0x21, 0, 0x1FF}},
        {"sum 80000000h overflows",
         [](In& in) {
             in.plcAddressText = "7FFFFF00";
             in.fileStartText = "0";
             in.fileEndText = "FF";
         },
         "DownLoadEndTooLarge",
         {0x7FFFFF00, 0x20, 0x21, 0, 0xFF}},
        {"sum 7FFFFFFFh+1 from a long range",
         [](In& in) {
             in.plcAddressText = "100";
             in.fileStartText = "0";
             in.fileEndText = "7FFFFEFF";
         },
         "DownLoadEndTooLarge",
         {0x100, 0x20, 0x21, 0, 0x7FFFFEFF}},
        {"largest sum 7FFFFF00h",
         [](In& in) {
             in.plcAddressText = "7FFFFE00";
             in.fileEndText = "FF";
         },
         "",
         {0x7FFFFE00, 0x20, 0x21, 0, 0xFF}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        kq::ParameterInputs in = Valid();
        c.change(in);
        const kq::ParameterCheckResult result = kq::CheckDownloadParameters(in);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(result.accepted(), std::string_view(c.refusal).empty());
        kq::DownloadParameters record = OldRecord();
        kq::StoreConvertedAddresses(result, record);
        EXPECT_EQ(record.plcAddress, c.record[0]);
        EXPECT_EQ(record.lowVerAddress, c.record[1]);
        EXPECT_EQ(record.highVerAddress, c.record[2]);
        EXPECT_EQ(record.fileStartAddress, c.record[3]);
        EXPECT_EQ(record.fileEndAddress, c.record[4]);
        // The series, the port and the mode are not the checks' business.
        EXPECT_EQ(record.plcSeries, 0);
        EXPECT_EQ(record.comPort, 0);
    }
}

}  // namespace
