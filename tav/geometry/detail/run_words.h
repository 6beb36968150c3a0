// Reading and writing {first, last} pairs in byte buffers of any alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace tav::detail {

inline constexpr std::int32_t kRunBytes = 8;  // one {first, last} pair

inline void put_run(std::uint8_t* line, std::int32_t index, std::int32_t first, std::int32_t last) {
  const std::int32_t pair[2] = {first, last};
  std::memcpy(line + std::size_t(index) * kRunBytes, pair, sizeof pair);
}

inline void get_run(const std::uint8_t* line, std::int32_t index, std::int32_t& first, std::int32_t& last) {
  std::int32_t pair[2];
  std::memcpy(pair, line + std::size_t(index) * kRunBytes, sizeof pair);
  first = pair[0];
  last = pair[1];
}

}  // namespace tav::detail
