#pragma once
// Bytes as they go over the line.

#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

}  // namespace sim
