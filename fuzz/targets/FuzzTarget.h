#pragma once
// What every fuzz target does with an input: runs its oracle and stops the run on a finding, so
// that libFuzzer keeps the input as a crash case.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/oracles/Oracles.h"

namespace kqfuzz {

inline int RunOracle(Oracle check, const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const Finding finding = check(input)) {
        std::fprintf(stderr, "finding: %s\n", finding->c_str());
        std::abort();
    }
    return 0;
}

}  // namespace kqfuzz
