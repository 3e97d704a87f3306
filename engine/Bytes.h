#pragma once

#include <cstdint>
#include <vector>

namespace kq {

using Bytes = std::vector<std::uint8_t>;

}  // namespace kq
