// Logical reduction of raw bi-level images: each output bit is the AND or the OR of the source
// bits it covers. Enlargements are handed to nearest-neighbour scaling.
#pragma once

#include <cstdint>

#include "tav/geometry/detail/scale_pass.h"

namespace tav {
// The two operations and the texts their classes report with.
struct LogicalAnd {
  static constexpr bool kAnd = true;
  static constexpr const char* width_create = "TavScaleWidthAND::create()";
  static constexpr const char* width_constructor = "TavScaleWidthAND::TavScaleWidthAND()";
  static constexpr const char* height_create = "TavScaleHeightAND::create()";
  static constexpr const char* height_constructor = "TavScaleHeightAND::TavScaleHeightAND()";
};
struct LogicalOr {
  static constexpr bool kAnd = false;
  static constexpr const char* width_create = "TavScaleWidthOR::create()";
  static constexpr const char* width_constructor = "TavScaleWidthOR::TavScaleWidthOR()";
  static constexpr const char* height_create = "TavScaleHeightOR::create()";
  static constexpr const char* height_constructor = "TavScaleHeightOR::TavScaleHeightOR()";
};
}  // namespace tav

// Width reduction; a negative width mirrors, output pixel 0 then taking the rightmost columns.
template <class Op>
class TavScaleWidthLogical final : public TavScaleWidth {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* out) override;

 private:
  TavScaleWidthLogical(TavRead* input, int width);

  TavBuffer<std::int32_t> table_;  // |w| + 1 source column boundaries
  TavBuffer<std::uint8_t> line_;
  std::int32_t width_;  // signed target width
};

// Height reduction: output line k combines source lines (k x step + 2048) >> 12 up to
// ((k + 1) x step + 2048) >> 12, whole bytes at a time.
template <class Op>
class TavScaleHeightLogical final : public TavScaleHeight {
 public:
  static TavRoot* create(TavRoot* link, int height);
  int read(std::uint8_t* out) override;

 private:
  TavScaleHeightLogical(TavRead* input, unsigned height);
  void init_position() override;

  TavBuffer<std::uint8_t> line_;
};

using TavScaleWidthAND = TavScaleWidthLogical<tav::LogicalAnd>;
using TavScaleWidthOR = TavScaleWidthLogical<tav::LogicalOr>;
using TavScaleHeightAND = TavScaleHeightLogical<tav::LogicalAnd>;
using TavScaleHeightOR = TavScaleHeightLogical<tav::LogicalOr>;

extern template class TavScaleWidthLogical<tav::LogicalAnd>;
extern template class TavScaleWidthLogical<tav::LogicalOr>;
extern template class TavScaleHeightLogical<tav::LogicalAnd>;
extern template class TavScaleHeightLogical<tav::LogicalOr>;
