// The reader link over the LZW decoder: the lines of one LZW-coded strip or tile of a storage.
#pragma once

#include <cstdint>

#include "tav/core/tessaly_read.h"

class TavReadLZW23 : public TavReadRasterTessaly {
 public:
  // header.height lines of row_bytes bytes decoded from the storage's position on. TIFF strips:
  // the header's row bytes, size 8, lsb_first 0, tiff_variant 1 (any other value than 0 means the
  // TIFF form). -2: null or closed storage, row bytes 0 or below the header's packed line, a size
  // outside 1..8, lsb_first other than 0 or 1; then -3: a width, height, depth or sample count of
  // 0, no colour type, or an encode type other than LZW (11 or 12).
  static TavReadLZW23* create(InputStorage* storage, const TavHeader& header, std::int32_t row_bytes,
                              std::int32_t min_code_size, std::int32_t lsb_first, std::int32_t tiff_variant);

  // The caller's header, raw.
  void header(TavHeader& out) const override { out = header_; }
  int line_size() const override { return line_bytes_; }

  std::int32_t row_bytes() const { return row_bytes_; }
  std::int32_t min_code_size() const { return min_code_size_; }
  std::int32_t lsb_first() const { return lsb_first_; }
  std::int32_t tiff_variant() const { return tiff_variant_; }

 protected:
  TavReadLZW23(InputStorage* storage, const TavHeader& header, std::int32_t line_bytes, std::int32_t row_bytes,
               std::int32_t min_code_size, std::int32_t lsb_first, std::int32_t tiff_variant);
  TessalyNode* create_instance() override;

 private:
  std::int32_t row_bytes_;
  std::int32_t min_code_size_;
  std::int32_t lsb_first_;
  std::int32_t tiff_variant_;
  TavHeader header_;
  std::int32_t line_bytes_;
};
