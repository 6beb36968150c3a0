#include "tav/geometry/rotate_block.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/port.h"
#include "tav/core/status.h"

namespace {

bool has_layout(const TavHeader& h, std::int32_t bits, std::int32_t samples) {
  return h.bits_per_sample == bits && h.samples_per_pixel == samples;
}

// The block test for one member: its layout, its angle and, for 1-bit pixels, whole bytes of block.
bool member_test(TavRoot* link, std::int32_t bits, std::int32_t samples, int angle, unsigned b) {
  if (!tav_as_read(link)) return false;
  const TavHeader h(link);
  if (!has_layout(h, bits, samples) || !tav_rotate90_block_test(h, angle, b)) return false;
  return bits != 1 || b == 8 || b == 16 || b == 32;
}

template <class M>
TavRoot* member_create(TavRoot* link, unsigned b, std::int32_t bits, std::int32_t samples, int angle,
                       const char* null_text, const char* text, M* (*make)(TavRead*, unsigned)) {
  if (!link) {
    tav_report(-2, null_text);
    return nullptr;
  }
  TavCreateGuard guard(link);
  if (!member_test(link, bits, samples, angle, b)) {
    tav_report(-2, text);
    return nullptr;
  }
  return tav_create_end(static_cast<TavRoot*>(make(tav_as_read(link), b)), guard);
}

// Block factory of one layout: the member for 90 or 270 degrees through this factory's guard.
template <class M90, class M270>
TavRoot* layout_create(TavRoot* link, int angle, unsigned b, std::int32_t bits, std::int32_t samples,
                       const char* text) {
  angle = tav_normalize_angle(angle);
  TavCreateGuard guard(link);
  if (!link || !tav_as_read(link) || !has_layout(TavHeader(link), bits, samples) ||
      !tav_rotate90_block_test(TavHeader(link), angle, b)) {
    tav_report(-2, text);
    return nullptr;
  }
  return tav_create_end(angle == 90 ? M90::create(link, b) : M270::create(link, b), guard);
}

}  // namespace

bool tav_rotate90_block_test(const TavHeader& h, int angle, unsigned b) {
  const std::int32_t a = tav_normalize_angle(angle);
  if (h.encode_type != kTavRaw || (a != 90 && a != 270)) return false;
  if (has_layout(h, 1, 1)) return b >= 8 && b <= 32;
  if (has_layout(h, 8, 1) || has_layout(h, 8, 3)) return b >= 8 && b <= 4096;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Factories

TavRoot* TavRotate90Block::create(TavRoot* link, int angle) {
  if (!link) {
    tav_report(-2, "TavRotate90Block::create()");
    return nullptr;
  }
  return create(link, angle, TavHeader(link).bits_per_sample == 1 ? 32u : 200u);
}

TavRoot* TavRotate90Block::create(TavRoot* link, int angle, unsigned block_height) {
  angle = tav_normalize_angle(angle);
  if (!link) {
    tav_report(-2, "TavRotate90Block::create()");
    return nullptr;
  }
  TavCreateGuard guard(link);
  const TavHeader h(link);
  if (!tav_rotate90_block_test(h, angle, block_height))
    return tav_create_end(TavRotate90::create(link, angle, false), guard);
  if (h.bits_per_sample == 1) return tav_create_end(TavRotate90Block_1::create(link, angle, block_height), guard);
  if (h.samples_per_pixel == 1) return tav_create_end(TavRotate90Block_8::create(link, angle, block_height), guard);
  return tav_create_end(TavRotate90Block_24::create(link, angle, block_height), guard);
}

TavRoot* TavRotate90Block_1::create(TavRoot* link, int angle, unsigned block_height) {
  angle = tav_normalize_angle(angle);
  if (!link || block_height < 8 || block_height > 32) {
    tav_report(-2, "TavRotate90Block_1::create()");
    return nullptr;
  }
  const unsigned b = block_height < 12 ? 8 : block_height < 24 ? 16 : 32;
  return layout_create<TavRotate90Block_1_90, TavRotate90Block_1_270>(link, angle, b, 1, 1,
                                                                      "TavRotate90Block_1::create()");
}

TavRoot* TavRotate90Block_8::create(TavRoot* link, int angle, unsigned block_height) {
  return layout_create<TavRotate90Block_8_90, TavRotate90Block_8_270>(link, angle, block_height, 8, 1,
                                                                      "TavRotate90Block_8::create()");
}

TavRoot* TavRotate90Block_24::create(TavRoot* link, int angle, unsigned block_height) {
  return layout_create<TavRotate90Block_24_90, TavRotate90Block_24_270>(link, angle, block_height, 8, 3,
                                                                        "TavRotate90Block_24::create()");
}

#define TAV_BLOCK_MEMBER_CREATE(Name, Bits, Samples, Angle)                                         \
  TavRoot* Name::create(TavRoot* link, unsigned block_height) {                                     \
    return member_create<Name>(link, block_height, Bits, Samples, Angle, #Name "::create", #Name "::create()", \
                               [](TavRead* in, unsigned b) { return new (std::nothrow) Name(in, b); }); \
  }

TAV_BLOCK_MEMBER_CREATE(TavRotate90Block_1_90, 1, 1, 90)
TAV_BLOCK_MEMBER_CREATE(TavRotate90Block_1_270, 1, 1, 270)
TAV_BLOCK_MEMBER_CREATE(TavRotate90Block_8_90, 8, 1, 90)
TAV_BLOCK_MEMBER_CREATE(TavRotate90Block_8_270, 8, 1, 270)
TAV_BLOCK_MEMBER_CREATE(TavRotate90Block_24_90, 8, 3, 90)
TAV_BLOCK_MEMBER_CREATE(TavRotate90Block_24_270, 8, 3, 270)
#undef TAV_BLOCK_MEMBER_CREATE

// ---------------------------------------------------------------------------------------------
// The link

bool TavRotate90Block::initiate() {
  TavRead* in = source();
  std::optional<tav::i64> strip_bytes, rotated_bytes;
  if (size_fields()) {
    const tav::i64 b = block_;
    rounded_width_ = (tav::i64{width_} + b - 1) / b * b;
    rounded_height_ = (tav::i64{lines_} + b - 1) / b * b;
    const auto c = tav::packed_line_bytes(rounded_width_, out_header_.samples_per_pixel, out_header_.bits_per_sample);
    if (c) {
      rounded_line_ = *c;
      // Room past the last strip row for a source that writes more than its raw line.
      const tav::i64 extra = std::max<tav::i64>(0, tav::i64{in->line_size()} - rounded_line_);
      if (const auto strip = tav::checked_mul(b, rounded_line_)) strip_bytes = tav::checked_add(*strip, extra);
      rotated_bytes = tav::checked_mul(rounded_height_, rounded_line_);
    }
  }
  // Both sizes are checked before either buffer is allocated.
  if (strip_bytes && rotated_bytes && tav::allocatable(*strip_bytes) && tav::allocatable(*rotated_bytes) &&
      turn_header()) {
    image_.try_allocate(*strip_bytes);
    rotated_.try_allocate(*rotated_bytes);
  }
  if (!image_ || !rotated_) {
    out_line_size_ = 0;
    tav_report(-1, "TavRotate90Block::initiate()");
    return false;
  }
  std::memset(image_.data(), 0, static_cast<std::size_t>(*strip_bytes));
  stride_ = tav::i64{out_header_.bits_per_sample} * out_header_.samples_per_pixel * rounded_height_ / 8;
  row_offset_ = out_header_.bits_per_sample == 1 && angle_ == 90 ? rounded_height_ - lines_ : 0;
  return true;
}

bool TavRotate90Block::read_strip(std::int64_t s) {
  TavRead* in = source();
  const std::int64_t b = block_;
  const std::int64_t top = s * b;  // rounded row of strip row 0
  const std::int64_t begin = std::max<std::int64_t>(0, row_offset_ - top);
  const std::int64_t end = std::min<std::int64_t>(b, lines_ + row_offset_ - top);
  const std::size_t c = static_cast<std::size_t>(rounded_line_);
  for (std::int64_t r = begin; r < end; ++r) {
    if (in->read(image_.data() + static_cast<std::size_t>(r) * c) != line_bytes_) {
      out_line_size_ = 0;
      tav_report(-3, "TavRotate90Block::initiate()");
      return false;
    }
  }
  // Rows above begin exist only in strip 0, which starts zeroed; rows below end hold the last strip's data.
  if (end < b) std::memset(image_.data() + static_cast<std::size_t>(end) * c, 0, static_cast<std::size_t>(b - end) * c);
  return true;
}

int TavRotate90Block::read(std::uint8_t* dst) {
  if (exhausted()) return 0;
  std::memcpy(dst, first_ + static_cast<std::size_t>(position_) * static_cast<std::size_t>(stride_),
              static_cast<std::size_t>(out_line_size_));
  ++position_;
  return out_line_size_;
}

// ---------------------------------------------------------------------------------------------
// Turning

namespace {

// Whole-byte pixels: the block moves in tiles of kTile x kTile pixels, so that both the strip
// rows read and the rotated rows written stay within a few cache lines.
constexpr std::int64_t kTile = 8;

template <int PixelBytes, int Angle>
void turn_pixels(const std::uint8_t* strip, std::int64_t c, std::uint8_t* rotated, std::int64_t stride,
                 std::int64_t rounded_width, std::int64_t rounded_height, std::int64_t b, std::int64_t s,
                 std::int64_t k, std::int64_t width, std::int64_t rows) {
  // Pixels outside the image never reach an output line: only the image part of the block moves.
  const std::int64_t x_end = std::min((k + 1) * b, width);
  for (std::int64_t x0 = k * b; x0 < x_end; x0 += kTile) {
    const std::int64_t x_stop = std::min(x_end, x0 + kTile);
    for (std::int64_t r0 = 0; r0 < rows; r0 += kTile) {
      const std::int64_t r_end = std::min(rows, r0 + kTile);
      for (std::int64_t x = x0; x < x_stop; ++x) {
        const std::uint8_t* src = strip + r0 * c + x * PixelBytes;
        std::uint8_t* dst;
        std::int64_t step;
        if constexpr (Angle == 90) {
          // Row x, columns Hr - 1 - y going left.
          dst = rotated + x * stride + (rounded_height - 1 - (s * b + r0)) * PixelBytes;
          step = -PixelBytes;
        } else {
          // Row Wr - 1 - x, columns y going right.
          dst = rotated + (rounded_width - 1 - x) * stride + (s * b + r0) * PixelBytes;
          step = PixelBytes;
        }
        for (std::int64_t r = r0; r < r_end; ++r, src += c, dst += step) std::memcpy(dst, src, PixelBytes);
      }
    }
  }
}

// 1-bit pixels: the block is turned 8 x 8 bits at a time.
template <int Angle>
void turn_bits(const std::uint8_t* strip, std::int64_t c, std::uint8_t* rotated, std::int64_t stride,
               std::int64_t rounded_width, std::int64_t rounded_height, std::int64_t b, std::int64_t s,
               std::int64_t k) {
  const std::int64_t bytes = b / 8;
  for (std::int64_t g = 0; g < bytes; ++g) {
    const std::int64_t y = s * b + 8 * g;  // rounded row of the group's first row
    const std::uint8_t* rows = strip + 8 * g * c;
    for (std::int64_t bx = k * bytes; bx < (k + 1) * bytes; ++bx) {
      std::uint64_t m = 0;
      for (int q = 0; q < 8; ++q) {
        const std::uint64_t v = rows[q * c + bx];
        // 90 degrees turns the rows upside down first: the lowest row becomes the leftmost column.
        m |= Angle == 90 ? v << (8 * q) : v << (56 - 8 * q);
      }
      m = tav::transpose_8x8(m);
      for (std::int64_t col = 0; col < 8; ++col) {
        const std::int64_t x = 8 * bx + col;
        const std::uint8_t out = static_cast<std::uint8_t>(m >> (56 - 8 * col));
        if constexpr (Angle == 90)
          rotated[x * stride + (rounded_height - 8 - y) / 8] = out;
        else
          rotated[(rounded_width - 1 - x) * stride + y / 8] = out;
      }
    }
  }
}

}  // namespace

template <int PixelBytes, int Angle, class Depth>
bool TavRotate90BlockTurn<PixelBytes, Angle, Depth>::initiate() {
  if (!TavRotate90Block::initiate()) return false;
  const std::int64_t b = this->block_;
  for (std::int64_t s = 0; s * b < this->lines_; ++s) {
    if (!this->read_strip(s)) return false;
    for (std::int64_t k = 0; k * b < this->width_; ++k) {
      if constexpr (PixelBytes == 0)
        turn_bits<Angle>(this->image_.data(), this->rounded_line_, this->rotated_.data(), this->stride_,
                         this->rounded_width_, this->rounded_height_, b, s, k);
      else
        turn_pixels<PixelBytes, Angle>(this->image_.data(), this->rounded_line_, this->rotated_.data(), this->stride_,
                                       this->rounded_width_, this->rounded_height_, b, s, k, this->width_,
                                       std::min<std::int64_t>(b, this->lines_ - s * b));
    }
  }
  if constexpr (Angle == 90) {
    // 1-bit lines start at column 0 (the strips were shifted down); the others at column Hr - H.
    const std::int64_t column = PixelBytes == 0 ? 0 : (this->rounded_height_ - this->lines_) * PixelBytes;
    this->first_ = this->rotated_.data() + column;
  } else {
    this->first_ = this->rotated_.data() + (this->rounded_width_ - this->width_) * this->stride_;
  }
  return true;
}

template class TavRotate90BlockTurn<0, 90, TavRotate90Block_1>;
template class TavRotate90BlockTurn<0, 270, TavRotate90Block_1>;
template class TavRotate90BlockTurn<1, 90, TavRotate90Block_8>;
template class TavRotate90BlockTurn<1, 270, TavRotate90Block_8>;
template class TavRotate90BlockTurn<3, 90, TavRotate90Block_24>;
template class TavRotate90BlockTurn<3, 270, TavRotate90Block_24>;
