// The fuzz targets' seed corpora and the inputs of the faults they found, replayed through the
// same oracles without libFuzzer, so that every build checks them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "fuzz/oracles/Oracles.h"
#include "support/TestSupport.h"

namespace kqfuzz {

void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.name;
}

}  // namespace kqfuzz

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzFolder = fs::path(KQ_SOURCE_DIR) / "fuzz";

// The files of a target's folder under corpus/ or regressions/; none when it has no such folder.
std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
    }
    return inputs;
}

class FuzzCorpusReplay : public ::testing::TestWithParam<kqfuzz::FuzzTarget> {};

TEST_P(FuzzCorpusReplay, EveryRegressionCaseAndSeedHoldsTheTargetsProperties) {
    const kqfuzz::FuzzTarget& target = GetParam();
    EXPECT_TRUE(fs::exists(kFuzzFolder / "targets" / (std::string(target.name) + ".cpp")));
    const std::vector<fs::path> seeds = InputsIn(kFuzzFolder / "corpus" / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << target.name;
    std::vector<fs::path> inputs = InputsIn(kFuzzFolder / "regressions" / target.name);
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    for (const fs::path& input : inputs) {
        EXPECT_EQ(target.check(kqtest::ReadFileBytes(input)), std::nullopt) << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzCorpusReplay, ::testing::ValuesIn(kqfuzz::FuzzTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder of inputs that no oracle replays would be a regression case that no test runs.
TEST(FuzzCorpusFolders, BelongToATargetWithAnOracle) {
    std::set<std::string> names;
    for (const kqfuzz::FuzzTarget& target : kqfuzz::FuzzTargets()) {
        names.insert(target.name);
    }
    for (const char* kind : {"corpus", "regressions", "targets"}) {
        for (const auto& entry : fs::directory_iterator(kFuzzFolder / kind)) {
            const std::string name = entry.is_directory() ? entry.path().filename().string()
                                                          : entry.path().stem().string();
            if (entry.is_directory() || entry.path().extension() == ".cpp") {
                EXPECT_TRUE(names.contains(name)) << entry.path();
            }
        }
    }
}

}  // namespace
