// Numbers as the operator sees them and as the settings file holds them.
#include <gtest/gtest.h>

#include "config/NumberText.h"

namespace {

// Negative values print as their low 32 bits in two's complement, so -256 gives FFFFFF00. Values
// above 32 bits print in full, so 0x100000000 gives nine digits.
TEST(NumberText, HexTextIsUpperCaseWithoutLeadingZerosAndNegativesAsEightDigits) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {0xA, "A"},
        {0x1F400, "1F400"},
        {0x7FFFFFFF, "7FFFFFFF"},
        {-1, "FFFFFFFF"},
        {-256, "FFFFFF00"},
        {0x100000000LL, "100000000"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(kq::HexText(value), text) << value;
    }
}

// Leading zeros beyond eight digits are accepted, as "000000001" gives 1. Digit strings from
// 80000000 to FFFFFFFF wrap to negative int32 values. A ninth significant digit, a prefix, a sign,
// a space or an empty text gives nullopt.
TEST(NumberText, HexSettingsReadAsThirtyTwoBitNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"1F400", 0x1F400},
        {"1f400", 0x1F400},
        {"0", 0},
        {"7FFFFFFF", 0x7FFFFFFF},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},
        {"000000001", 1},
        {"100000000", {}},
        {"", {}},
        {"0x10", {}},
        {"&H10", {}},
        {"1 0", {}},
        {"G", {}},
        {"-1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq::ParseHexSetting(c.text), c.value) << c.text;
    }
    // FFFFFFFF would be -1 as a 32-bit setting, yet the byte reader still refuses it.
    EXPECT_EQ(kq::ParseHexByteSetting("ff"), 0xFF);
    EXPECT_EQ(kq::ParseHexByteSetting("100"), std::nullopt);
    EXPECT_EQ(kq::ParseHexByteSetting("FFFFFFFF"), std::nullopt);
}

TEST(NumberText, DecimalSettingsAreDigitsOnlyUpToTheirLargest) {
    EXPECT_EQ(kq::ParseDecimalSetting("3", 9), 3);
    EXPECT_EQ(kq::ParseDecimalSetting("09", 9), 9);
    // The second argument is the largest accepted value.
    EXPECT_EQ(kq::ParseDecimalSetting("10", 9), std::nullopt);
    EXPECT_EQ(kq::ParseDecimalSetting("+3", 9), std::nullopt);
    EXPECT_EQ(kq::ParseDecimalSetting("", 9), std::nullopt);
    // Digits too many for any integer are refused rather than wrapped.
    EXPECT_EQ(kq::ParseDecimalSetting("99999999999999999999", 9), std::nullopt);
}

}  // namespace
