// Fuzz target: whole downloads of both series against a PLC the fuzzer plays.
#include "fuzz/targets/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kqfuzz::RunOracle(kqfuzz::CheckProtocolInput, data, size);
}
