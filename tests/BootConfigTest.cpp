// The boot loaders' configurable byte sequences and their [Boot] overrides.
#include <gtest/gtest.h>

#include "config/Settings.h"
#include "engine/BootConfig.h"
#include "support/TestSupport.h"

namespace {

TEST(BootConfig, TheBuiltInValuesHaveTheirForms) {
    const kq::BootConfig config = kq::DefaultBootConfig();
    // The loop checks positions 0–4 for capital letters and 5–9 for digits.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(config.wakeUp[i] >= 'A' && config.wakeUp[i] <= 'Z');
        EXPECT_TRUE(config.wakeUp[i + 5] >= '0' && config.wakeUp[i + 5] <= '9');
    }
    EXPECT_TRUE(kq::VectorPatchCarries(config.vectorPatch, config.defaultIdCode));
    // The patch carries the code at DF, E3, EB, EF, F3, F7, FB of the block (patch starts at DC).
    const int offsets[] = {0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F};
    // The seven offsets pair index by index with the seven bytes of defaultIdCode.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(config.vectorPatch[static_cast<std::size_t>(offsets[i])],
                  config.defaultIdCode[i]);
    }
}

// One [Boot] section's text, and the key the error must name, written with its section as "[Boot]
// WakeUp".
struct OverrideCase {
    const char* name;
    std::string boot;    // the [Boot] section's lines
    const char* badKey;  // nullptr: accepted
};

class BootOverrides : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(BootOverrides, AreUsedOnlyInTheirForm) {
    kqtest::TempFolder folder;
    // The lines are appended after the header, so the "none" case gives a [Boot] section with no
    // keys.
    folder.write("KQDownSys.ini", std::string("[Boot]\r\n") + GetParam().boot);
    // ReadBootConfig yields either a BootConfig or a BadSetting that names the rejected key.
    const auto result = kq::ReadBootConfig(kq::Settings(folder.path()));
    if (GetParam().badKey == nullptr) {
        EXPECT_TRUE(std::holds_alternative<kq::BootConfig>(result));
    } else {
        // ASSERT stops the case before std::get, which would throw if the result held a
        // BootConfig.
        ASSERT_TRUE(std::holds_alternative<kq::BadSetting>(result));
        EXPECT_EQ(std::get<kq::BadSetting>(result).key, GetParam().badKey);
    }
}

// Read as 32 bytes, offsets 03, 07, 0F, 13, 17, 1B and 1F hold 11 through 77, the bytes of IdCode
// 11223344556677; the FF at 0B lies outside them, which is why patch_agreeing passes and the same
// patch is refused against the built-in code.
const std::string kGoodPatch =
    "00F00011"
    "04F00022"
    "08F000FF"
    "0CF00033"
    "10F00044"
    "14F00055"
    "18F00066"
    "1CF00077";

// The last argument names each test after its name field, which gtest needs to be letters, digits
// and underscores; empty values are accepted like absent keys, and IdCode takes lower-case hex
// where WakeUp takes only capitals.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootOverrides,
    ::testing::Values<OverrideCase>(
        OverrideCase{"none", "", nullptr},
        OverrideCase{"empty_values", "WakeUp=\r\nIdCode=\r\nVectorPatch=\r\n", nullptr},
        OverrideCase{"wake_up", "WakeUp=ABCDE12345\r\n", nullptr},
        OverrideCase{"wake_up_lower_case", "WakeUp=abcde12345\r\n", "[Boot] WakeUp"},
        OverrideCase{"wake_up_short", "WakeUp=ABCD12345\r\n", "[Boot] WakeUp"},
        OverrideCase{"wake_up_digits_first", "WakeUp=12345ABCDE\r\n", "[Boot] WakeUp"},
        OverrideCase{"wake_up_one", "WakeUp=1\r\n", "[Boot] WakeUp"},
        // Echoed by a half-duplex line, it would pass for the boot loader's answer.
        OverrideCase{"wake_up_equal_to_the_answer", "WakeUp=QMHTR40317\r\n", "[Boot] WakeUp"},
        OverrideCase{"id_code", "IdCode=11223344556677\r\n", nullptr},
        OverrideCase{"id_code_lower_case", "IdCode=aabbccddeeff00\r\n", nullptr},
        OverrideCase{"id_code_13_digits", "IdCode=1122334455667\r\n", "[Boot] IdCode"},
        OverrideCase{"id_code_not_hex", "IdCode=1122334455667G\r\n", "[Boot] IdCode"},
        OverrideCase{"patch_agreeing",
                     "IdCode=11223344556677\r\nVectorPatch=" + kGoodPatch + "\r\n", nullptr},
        OverrideCase{"patch_disagreeing_with_default_code", "VectorPatch=" + kGoodPatch + "\r\n",
                     "[Boot] VectorPatch"},
        OverrideCase{"patch_short", "IdCode=11223344556677\r\nVectorPatch=00F000\r\n",
                     "[Boot] VectorPatch"}),
    [](const auto& info) { return std::string(info.param.name); });

// No VectorPatch key is given here, so the patch must be rebuilt from the overridden code rather
// than keep the default code.
TEST(BootConfig, AnIdCodeOverrideCarriesIntoTheBuiltInVectorPatch) {
    kqtest::TempFolder folder;
    folder.write("KQDownSys.ini", "[Boot]\r\nIdCode=A1A2A3A4A5A6A7\r\nWakeUp=QWERT00042\r\n");
    const auto config = std::get<kq::BootConfig>(kq::ReadBootConfig(kq::Settings(folder.path())));
    // The hex pairs of A1A2A3A4A5A6A7, read in order.
    const kq::IdCode code = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    EXPECT_EQ(config.defaultIdCode, code);
    EXPECT_TRUE(kq::VectorPatchCarries(config.vectorPatch, code));
    EXPECT_EQ(config.vectorPatch, kq::VectorPatchFor(code));
    // WakeUp holds bytes without a terminator, so it is compared through a string built from its
    // range.
    EXPECT_EQ(std::string(config.wakeUp.begin(), config.wakeUp.end()), "QWERT00042");
}

}  // namespace
