// plcsim --demo-file: each series' demo system file, read as the tool reads it, sends the range
// the README and --help promise, passes the checks and (series 1/2) carries the ID code, so that
// opening it in the tool sets everything for a download to the simulated PLC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/InfoCommand.h"
#include "support/CliSupport.h"

namespace {

struct DemoCase {
    const char* name;
    const char* options;
    int plcStart;
    int plcEnd;
    const char* idCode;
};

class PlcsimDemoFile : public ::testing::TestWithParam<DemoCase> {};

TEST_P(PlcsimDemoFile, SendsTheDocumentedRangeAndPassesTheChecks) {
    const DemoCase& c = GetParam();
    kqtest::TempFolder folder;
    const std::string path = (folder.path() / "demo.sys").string();
    const std::string command =
        std::string("'") + KQ_PLCSIM_PATH + "' " + c.options + " --demo-file '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const kq::Settings settings(folder.path());
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(kq::cli::RunInfoCommand(path, {}, settings, kqtest::ShippedTexts(), true, out, err),
              0)
        << err.str();
    const nlohmann::json info = nlohmann::json::parse(out.str());
    EXPECT_EQ(info["parameterBlock"], "parameters");
    EXPECT_EQ(info["parameters"]["accepted"], true);
    EXPECT_EQ(info["range"]["plcStart"], c.plcStart);
    EXPECT_EQ(info["range"]["plcEnd"], c.plcEnd);
    EXPECT_EQ(info["idCode"], c.idCode);
}

INSTANTIATE_TEST_SUITE_P(
    EverySeries, PlcsimDemoFile,
    ::testing::Values(
        DemoCase{"Series3", "--series 3", 0x10000, 0x10FFF, "not-needed"},
        DemoCase{"Series3Sized", "--series 3 --size 65536", 0x10000, 0x1FFFF, "not-needed"},
        DemoCase{"Series1", "--series 1", 0xF100, 0x100FF, "carried"},
        DemoCase{"Series1Smallest", "--series 1 --size 512", 0xFF00, 0x100FF, "carried"},
        DemoCase{"Series1FromZero", "--series 1 --size 131072", 0, 0x1FFFF, "carried"},
        DemoCase{"Series2", "--series 2", 0xFE000, 0xFFFFF, "carried"},
        DemoCase{"Series2Largest", "--series 2 --size 81664", 0xEC100, 0xFFFFF, "carried"}),
    [](const ::testing::TestParamInfo<DemoCase>& info) { return info.param.name; });

}  // namespace
