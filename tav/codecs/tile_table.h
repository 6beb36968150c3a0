// The table of the coded pieces (strips or tiles) of a TIFF page, one record per piece in file
// order. It sits with the codecs because their tile readers walk it as well as the TIFF model.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct TavTileSpec {
  std::uint32_t byte_count = 0;  // coded bytes of the piece; 0: unknown, read to the end of the storage
  std::uint32_t width = 0;       // pixels per line of the piece
  std::uint32_t height = 0;      // lines of the piece
  std::uint32_t offset = 0;      // file position of the piece's first byte
};

class TavTileSpecArray : public std::vector<TavTileSpec> {
 public:
  TavTileSpecArray() = default;
  explicit TavTileSpecArray(std::vector<TavTileSpec> specs) : std::vector<TavTileSpec>(std::move(specs)) {}
  // Reading side: one piece per offset. A list shorter than the offsets gives 0 for the pieces
  // it lacks (a byte count of 0 reads to the end, a height of 0 reads nothing).
  TavTileSpecArray(const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& byte_counts,
                   std::uint32_t width, const std::vector<std::uint32_t>& heights);
  // Writing side: one piece per byte count, offsets filled in as the writer goes.
  TavTileSpecArray(const std::vector<std::uint32_t>& byte_counts, std::uint32_t width, std::uint32_t height);
  TavTileSpecArray(const std::vector<std::uint32_t>& byte_counts, std::uint32_t width,
                   const std::vector<std::uint32_t>& heights);
};
