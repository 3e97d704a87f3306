/*
 * Pairs each fuzz target's name with its checking function in a table built on first use, and cuts
 * inputs into single bytes or FFh-ended fields, each read taking what it returns off the front.
 */
#include "fuzz/oracles/Oracles.h"

namespace kqfuzz {

const std::vector<FuzzTarget>& FuzzTargets() {
    static const std::vector<FuzzTarget> targets = {
        {"ini", CheckIniInput},
        {"numbers", CheckNumberInput},
        {"sysfile", CheckSystemFileInput},
        {"protocol", CheckProtocolInput},
    };
    return targets;
}

unsigned char InputFields::Byte() {
    if (rest_.empty()) {
        return 0;
    }
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
}

std::string_view InputFields::Field() {
    const std::size_t end = rest_.find('\xFF');
    const std::string_view field = rest_.substr(0, end);
    // With no FFh the whole rest is the field and nothing remains; with one, the FFh is dropped
    // too, so "a\xFFb" gives "a", then "b".
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return field;
}

}  // namespace kqfuzz
