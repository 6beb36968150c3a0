// The PackBits coder's view of a line: which bytes equal the byte after them.
#pragma once

#include <cstdint>

namespace tav::detail {

// Bit k of bits (bit k % 64 of word k / 64) is set when in[k] == in[k + 1], for k < n - 1; the
// rest of the (n + 63) / 64 words is cleared.
void packbits_equal_pairs(const std::uint8_t* in, std::int32_t n, std::uint64_t* bits);

}  // namespace tav::detail
