#pragma once

#include <array>
#include <cstdint>

// A quantiser matrix: 64 values in zig-zag scan order, the order of the
// stream. Element i is the value at scan position i (0 is the DC value).
using TQuantMatrix = std::array<uint8_t, 64>;
