/*
 * Checks that ParseLineSettings reads "baud,parity,data,stop" text into kq::LineSettings, that
 * BitsPerByte counts the wire bits of each byte, that LineSettingsText prints the same form back,
 * and that text not exactly in that form is refused.
 */
#include <gtest/gtest.h>

#include "engine/LineSettings.h"

namespace {

TEST(LineSettings, ReadsBaudParityDataAndStopBits) {
    struct Case {
        const char* text;
        kq::LineSettings settings;
        // Start bit, plus data bits, plus one parity bit unless parity is N, plus stop bits:
        // "1200,o,7,2" gives 1 + 7 + 1 + 2 = 11, and "115200,e,5,1" gives 1 + 5 + 1 + 1 = 8.
        int bitsPerByte;
    };
    // Lowercase parity letters are accepted and stored upper case, as the 'o' and 'e' cases show.
    const Case cases[] = {
        {"9600,N,8,1", {9600, 'N', 8, 1}, 10},   {"57600,E,8,1", {57600, 'E', 8, 1}, 11},
        {"57600,N,8,1", {57600, 'N', 8, 1}, 10}, {"38400,N,8,1", {38400, 'N', 8, 1}, 10},
        {"1200,o,7,2", {1200, 'O', 7, 2}, 11},   {"115200,e,5,1", {115200, 'E', 5, 1}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = kq::ParseLineSettings(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.settings);
        EXPECT_EQ(parsed->BitsPerByte(), c.bitsPerByte);
    }
    EXPECT_EQ(kq::LineSettingsText({57600, 'E', 8, 1}), "57600,E,8,1");
}

TEST(LineSettings, RefusesWhatItWouldHaveToGuessAt) {
    // Refused are missing or extra fields, data bits outside 5 to 8, stop bits other than 1 or 2,
    // a zero, signed, fractional or overflowing baud, and any surrounding space.
    const char* const refused[] = {
        "",
        "9600",
        "9600,N,8",
        "9600,N,8,1,",
        "9600,N,8,1,1",
        "9600,X,8,1",  // parity must be N, E or O
        "9600,M,8,1",
        "9600,NN,8,1",
        "9600,,8,1",
        "9600,N,9,1",
        "9600,N,4,1",
        "9600,N,8,0",
        "9600,N,8,3",
        "9600,N,8,1.5",
        "0,N,8,1",
        "-9600,N,8,1",
        "+9600,N,8,1",
        "9600.0,N,8,1",
        "abc,N,8,1",
        " 9600,N,8,1",
        "9600,N,8,1 ",
        "9600;N;8;1",
        "99999999999,N,8,1",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(kq::ParseLineSettings(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
