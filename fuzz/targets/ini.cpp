// Fuzz target: the INI reader and writer on any bytes as a settings file.
#include "fuzz/targets/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kqfuzz::RunOracle(kqfuzz::CheckIniInput, data, size);
}
