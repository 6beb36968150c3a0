/*
 * Shrinks packed one-bit images by combining the source bits of each output bit's cell with AND or
 * OR, chosen by a template argument. Each create() settles the other cases first: an unchanged
 * size answers with the link itself, a larger one goes to another scaler. The width pass tests bit
 * ranges between column boundaries computed in its constructor; the height pass merges whole lines
 * into the output buffer, cell after cell down the source.
 */
#include "tav/geometry/scale_logical.h"

#include <new>

#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"
#include "tav/geometry/scale_nn.h"

namespace {

bool raw_1bit(const TavHeader& h) {
  return h.encode_type == kTavRaw && h.bits_per_sample == 1 && h.samples_per_pixel == 1;
}

// Whether any, or every, bit of columns [lo, hi) of a packed line is set, a byte at a time.
// An empty range has no set bit and no clear one.
bool any_set(const std::uint8_t* p, std::int32_t lo, std::int32_t hi) {
  if (lo >= hi) return false;
  // hi is exclusive, so the last byte is that of column hi - 1. For columns [3, 13) a is 0 and b
  // is 1, head is 0x1F (columns 3 to 7) and tail is 0xF8 (columns 8 to 12).
  const std::int32_t a = lo >> 3, b = (hi - 1) >> 3;
  const std::uint8_t head = static_cast<std::uint8_t>(0xFF >> (lo & 7));
  const std::uint8_t tail = static_cast<std::uint8_t>(0xFF << (7 - ((hi - 1) & 7)));
  // Within one byte both masks must apply at once; either alone would let in bits outside the
  // range.
  if (a == b) return (p[a] & head & tail) != 0;
  if (p[a] & head) return true;
  for (std::int32_t i = a + 1; i < b; ++i)
    if (p[i]) return true;
  return (p[b] & tail) != 0;
}

bool all_set(const std::uint8_t* p, std::int32_t lo, std::int32_t hi) {
  if (lo >= hi) return true;
  const std::int32_t a = lo >> 3, b = (hi - 1) >> 3;
  const std::uint8_t head = static_cast<std::uint8_t>(0xFF >> (lo & 7));
  const std::uint8_t tail = static_cast<std::uint8_t>(0xFF << (7 - ((hi - 1) & 7)));
  if (a == b) return (p[a] & head & tail) == (head & tail);
  if ((p[a] & head) != head) return false;
  for (std::int32_t i = a + 1; i < b; ++i)
    if (p[i] != 0xFF) return false;
  return (p[b] & tail) == tail;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Width

template <class Op>
TavRoot* TavScaleWidthLogical<Op>::create(TavRoot* link, int width) {
  constexpr const char* text = Op::width_create;
  return tav::detail::open_factory(
      link, width != 0, text, [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        // Comes before the layout check, so an image of any layout passes at its own width. A
        // mirrored width is negative and differs from the image's, so mirroring at the same size
        // still runs the pass.
        if (width == h.width) return tav_create_end(link, guard);
        if (!raw_1bit(h)) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        // Sizes are compared by magnitude, but the signed width is handed on, which keeps the
        // mirroring.
        if (static_cast<std::int64_t>(static_cast<std::uint32_t>(h.width)) < tav::detail::scale_magnitude(width))
          return tav_create_end(TavScaleWidthNN::create(link, width), guard);
        if (!tav_scale_width_fits(h, tav::detail::scale_magnitude(width), true, text)) return nullptr;
        return tav_create_end(new (std::nothrow) TavScaleWidthLogical<Op>(in, width), guard);
      });
}

template <class Op>
TavScaleWidthLogical<Op>::TavScaleWidthLogical(TavRead* input, int width) : TavScaleWidth(input, width), width_(width) {
  if (!table_.try_allocate(std::int64_t{target_width_} + 1) || !line_.try_allocate(tav_scale_source_bytes(input))) {
    fail(Op::width_constructor);
    return;
  }
  const std::int64_t span = std::int64_t{source_width_} * 4096;
  // Enlargements went elsewhere, so the step is at least 4096 in magnitude and no cell is empty.
  // Ten columns to four give a step of 10240 and boundaries 0, 3, 5, 8, 10; mirrored they run 10,
  // 8, 5, 3, 0.
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // Cells start at 0 (half a pixel rounds the boundaries); a mirrored pass starts at the right end.
  std::int64_t p = 2048 + (width < 0 ? span : 0);
  for (std::uint32_t i = 0; i <= target_width_; ++i, p += step) table_[i] = static_cast<std::int32_t>(p >> 12);
}

template <class Op>
int TavScaleWidthLogical<Op>::read(std::uint8_t* out) {
  if (source()->read(line_.data()) != static_cast<int>(source_line_size_)) return 0;
  const std::uint8_t* src = line_.data();
  const std::int32_t* t = table_.data();
  const bool mirrored = width_ < 0;
  const std::uint32_t n = target_width_;
  std::uint32_t i = 0;
  for (std::uint8_t* o = out; i < n; ++o) {
    // The last byte may be partial: a width of 10 fills one byte and then bits 0x80 and 0x40 of
    // the next.
    const std::uint32_t end = n - i >= 8 ? i + 8 : n;
    std::uint32_t v = 0;
    for (std::uint32_t bit = 0x80; i < end; ++i, bit >>= 1) {
      // Mirrored boundaries fall as i grows, so the two ends are swapped to keep lo below hi.
      const std::int32_t lo = mirrored ? t[i + 1] : t[i];
      const std::int32_t hi = mirrored ? t[i] : t[i + 1];
      if (Op::kAnd ? all_set(src, lo, hi) : any_set(src, lo, hi)) v |= bit;
    }
    *o = static_cast<std::uint8_t>(v);  // bits past the width stay 0
  }
  return static_cast<int>(target_line_size_);
}

template class TavScaleWidthLogical<tav::LogicalAnd>;
template class TavScaleWidthLogical<tav::LogicalOr>;

// ---------------------------------------------------------------------------------------------
// Height

template <class Op>
TavRoot* TavScaleHeightLogical<Op>::create(TavRoot* link, int height) {
  constexpr const char* text = Op::height_create;
  return tav::detail::open_factory(
      link, height > 0, text, [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        if (height == h.height) return tav_create_end(link, guard);
        if (!raw_1bit(h)) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        const unsigned target = static_cast<unsigned>(height);
        if (static_cast<std::uint32_t>(h.height) < target)
          return tav_create_end(TavScaleHeight0D::create(link, target, false), guard);
        if (!tav_scale_height_fits(h, target, true, text)) return nullptr;
        return tav_create_end(new (std::nothrow) TavScaleHeightLogical<Op>(in, target), guard);
      });
}

template <class Op>
TavScaleHeightLogical<Op>::TavScaleHeightLogical(TavRead* input, unsigned height) : TavScaleHeight(input, height) {
  if (!line_.try_allocate(line_size_)) {
    fail(Op::height_constructor);
    return;
  }
  init_position();
}

template <class Op>
void TavScaleHeightLogical<Op>::init_position() {
  step_ = static_cast<std::int32_t>(std::uint64_t{source_height_} * 4096 / target_height_);
  position_ = 0;
}

template <class Op>
int TavScaleHeightLogical<Op>::read(std::uint8_t* out) {
  if (finished()) return 0;
  // The cell's first line goes straight into out and the others are merged into it, so no starting
  // value is needed. The step is at least one source line, so a cell always has that first line.
  if (!read_source(out)) return 0;
  const std::int64_t e = (position_ + step_ + 2048) >> 12;
  std::uint8_t* line = line_.data();
  const std::uint32_t n = line_size_;
  while (read_ < e) {
    if (!read_source(line)) return 0;
    if constexpr (Op::kAnd) {
      for (std::uint32_t j = 0; j < n; ++j) out[j] &= line[j];
    } else {
      for (std::uint32_t j = 0; j < n; ++j) out[j] |= line[j];
    }
  }
  position_ += step_;
  return static_cast<int>(n);
}

template class TavScaleHeightLogical<tav::LogicalAnd>;
template class TavScaleHeightLogical<tav::LogicalOr>;
