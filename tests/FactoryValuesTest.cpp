// The settings a factory download of a series-1/2 PLC takes from the settings file.
#include <gtest/gtest.h>

#include "config/Settings.h"
#include "engine/FactoryValues.h"
#include "support/TestSupport.h"

namespace {

// Writes the text as KQDownSys.ini in a fresh temporary folder and reads the factory values from
// settings over that folder, so each call sees only its own file.
std::variant<kq::FactoryValues, kq::BadSetting> Read(const std::string& settings) {
    kqtest::TempFolder folder;
    folder.write("KQDownSys.ini", settings);
    return kq::ReadFactoryValues(kq::Settings(folder.path()));
}

TEST(FactoryValues, ReadsHexadecimalBytesAndMissingKeysAsOne) {
    const auto values = std::get<kq::FactoryValues>(
        Read("[ID]\r\nID1=a5\r\nID2=0\r\nID3=FF\r\nID7=07\r\n[HardwareVerNo]\r\nHi=3\r\n"));
    // Lower case a5 reads as 0xA5 and 07 as 7; ID4 to ID6 are absent and read as 1, as does the
    // absent Lo.
    const kq::IdCode expected = {0xA5, 0x00, 0xFF, 0x01, 0x01, 0x01, 0x07};
    EXPECT_EQ(values.id, expected);
    EXPECT_EQ(values.hardwareHi, 3);
    EXPECT_EQ(values.hardwareLo, 1);
}

TEST(FactoryValues, NamesTheFirstValueThatIsNotAHexadecimalByte) {
    struct Case {
        const char* settings;
        const char* key;
    };
    // A value over 0xFF, a non-hex digit, a 0x prefix, a sign and an inner space are each refused;
    // in the second case both ID1 and ID2 are bad, and only ID1 is named.
    const Case cases[] = {
        {"[ID]\r\nID4=100\r\n", "[ID] ID4"},
        {"[ID]\r\nID1=G1\r\nID2=zz\r\n", "[ID] ID1"},
        {"[ID]\r\nID7=0x12\r\n", "[ID] ID7"},
        {"[HardwareVerNo]\r\nHi=-1\r\n", "[HardwareVerNo] Hi"},
        {"[HardwareVerNo]\r\nLo=1 2\r\n", "[HardwareVerNo] Lo"},
    };
    for (const Case& c : cases) {
        const auto result = Read(c.settings);
        ASSERT_TRUE(std::holds_alternative<kq::BadSetting>(result)) << c.settings;
        EXPECT_EQ(std::get<kq::BadSetting>(result).key, c.key);
    }
}

}  // namespace
