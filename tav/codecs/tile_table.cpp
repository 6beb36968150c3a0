/*
 * Fills the record table from the parallel lists: with offsets, their count sets the number of
 * pieces; without them, the byte counts do and every offset starts at 0.
 */
#include "tav/codecs/tile_table.h"

namespace {

// A list that is too short yields zeros, not a read past its end: three offsets with byte counts
// {10, 20} give counts 10, 20 and 0.
std::uint32_t at_or_zero(const std::vector<std::uint32_t>& v, std::size_t i) { return i < v.size() ? v[i] : 0; }

}  // namespace

TavTileSpecArray::TavTileSpecArray(const std::vector<std::uint32_t>& offsets,
                                   const std::vector<std::uint32_t>& byte_counts, std::uint32_t width,
                                   const std::vector<std::uint32_t>& heights) {
  reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i)
    push_back({at_or_zero(byte_counts, i), width, at_or_zero(heights, i), offsets[i]});
}

TavTileSpecArray::TavTileSpecArray(const std::vector<std::uint32_t>& byte_counts, std::uint32_t width,
                                   std::uint32_t height) {
  reserve(byte_counts.size());
  for (std::uint32_t count : byte_counts) push_back({count, width, height, 0});
}

TavTileSpecArray::TavTileSpecArray(const std::vector<std::uint32_t>& byte_counts, std::uint32_t width,
                                   const std::vector<std::uint32_t>& heights) {
  reserve(byte_counts.size());
  for (std::size_t i = 0; i < byte_counts.size(); ++i) push_back({byte_counts[i], width, at_or_zero(heights, i), 0});
}
