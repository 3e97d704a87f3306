// Fuzz target: a system file of any bytes and its parameter block.
#include "fuzz/targets/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kqfuzz::RunOracle(kqfuzz::CheckSystemFileInput, data, size);
}
