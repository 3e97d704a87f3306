// Fuzz target: the number parsers and the settings dialog's fifteen checks.
#include "fuzz/targets/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kqfuzz::RunOracle(kqfuzz::CheckNumberInput, data, size);
}
