// Conversion of one packed 1-bit row (bit 7 of byte 0 is column 0) to its run list and back.
#pragma once

#include <cstdint>

// Finds the runs of set pixels of rows of one width. Whole 32-bit words of 0 or 1 bits are
// taken at once, mixed words byte by byte, mixed bytes through a table of their runs.
class TavRLEScanner {
 public:
  // A width below 1, or one whose run list would pass tav_rle_line_bytes' cap, gives a
  // scanner that finds no runs; callers refuse such widths before they get here.
  explicit TavRLEScanner(std::int32_t width);

  std::int32_t width() const { return width_; }
  // Room for the longest run list of this width: ((w + 1) / 2) x 8 + 8.
  std::int64_t buffer_size() const;

  // Writes the runs of row's first width bits and the terminator into runs (buffer_size
  // bytes of room); answers the list's byte size, 8 x (runs + 1). Bits past the width are
  // ignored and the row is left as it was.
  std::int32_t scan(const std::uint8_t* row, std::int32_t* runs) const;

 private:
  std::int32_t width_;
  std::int32_t scan_width_;  // width_, or 0 when the width is not usable
  std::int64_t word_bits_;   // bits covered by whole 32-bit words
  std::int32_t rest_bits_;   // width mod 8
  std::int32_t tail_bytes_;  // row bytes after the whole words
  std::uint8_t last_mask_;   // bits of the last byte that lie inside the width
  std::int64_t last_byte_;   // index of the row's last byte
};

// The run list of one row; answers its byte size.
std::int32_t tav_rle_encode_line(const std::uint8_t* row, std::int32_t width, std::int32_t* runs);

// Writes the row of width pixels (row bytes (w + 7) / 8, cleared first) that the run list of
// run_bytes bytes describes, and answers the row bytes. The list ends at its terminator
// {-1, -1} or after run_bytes / 8 pairs; runs are clipped to the row and empty ones skipped,
// so a list from outside never writes past the row.
std::int32_t tav_rle_decode_line(const std::int32_t* runs, std::int64_t run_bytes, std::uint8_t* row,
                                 std::int32_t width);
