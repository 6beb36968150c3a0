#include "tav/geometry/rotate_block.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/detail/huge_pages.h"
#include "tav/geometry/detail/pixel_transpose.h"
#include "tav/geometry/detail/rotate_line.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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
    tav_report(tav::kBadArgument, null_text);
    return nullptr;
  }
  TavCreateGuard guard(link);
  if (!member_test(link, bits, samples, angle, b)) {
    tav_report(tav::kBadArgument, text);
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
    tav_report(tav::kBadArgument, text);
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
    tav_report(tav::kBadArgument, "TavRotate90Block::create()");
    return nullptr;
  }
  return create(link, angle, TavHeader(link).bits_per_sample == 1 ? 32u : 200u);
}

TavRoot* TavRotate90Block::create(TavRoot* link, int angle, unsigned block_height) {
  angle = tav_normalize_angle(angle);
  if (!link) {
    tav_report(tav::kBadArgument, "TavRotate90Block::create()");
    return nullptr;
  }
  TavCreateGuard guard(link);
  const TavHeader h(link);
  if (!tav_rotate90_block_test(h, angle, block_height))
    return tav_create_end(tav::detail::rotate90_lines(link, angle), guard);
  if (h.bits_per_sample == 1) return tav_create_end(TavRotate90Block_1::create(link, angle, block_height), guard);
  if (h.samples_per_pixel == 1) return tav_create_end(TavRotate90Block_8::create(link, angle, block_height), guard);
  return tav_create_end(TavRotate90Block_24::create(link, angle, block_height), guard);
}

TavRoot* TavRotate90Block_1::create(TavRoot* link, int angle, unsigned block_height) {
  angle = tav_normalize_angle(angle);
  if (!link || block_height < 8 || block_height > 32) {
    tav_report(tav::kBadArgument, "TavRotate90Block_1::create()");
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

#define TAV_BLOCK_MEMBER_CREATE(Name, Bits, Samples, Angle)                                                    \
  TavRoot* Name::create(TavRoot* link, unsigned block_height) {                                                \
    return member_create<Name>(link, block_height, Bits, Samples, Angle, #Name "::create", #Name "::create()", \
                               [](TavRead* in, unsigned b) { return new (std::nothrow) Name(in, b); });        \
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
  std::optional<tav::i64> strip_bytes, frame_bytes;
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
      frame_bytes = tav::checked_mul(rounded_height_, rounded_line_);
    }
  }
  // Where the strip and the frame lie in one allocation, from its start, on whole cache lines.
  // Byte pixels never touch the frame rows of the source columns past the image, rows W .. Wr - 1
  // at 90 degrees and rows 0 .. Wr - W - 1 at 270: the strip takes those rows, so that its
  // memory is memory the turn touches anyway, and reaches past them only as far as it must.
  // The bit turns write whole rounded rows, so their strip follows the frame.
  std::optional<tav::i64> total;
  tav::i64 strip_at = 0, frame_at = 0;
  if (strip_bytes && frame_bytes) {
    const auto up = [](tav::i64 n) { return (n + 63) / 64 * 64; };
    const tav::i64 row = rounded_width_ > 0 ? *frame_bytes / rounded_width_ : 0;  // Hr pixels
    const tav::i64 spare = out_header_.bits_per_sample == 1 ? 0 : (rounded_width_ - width_) * row;
    if (angle_ == 270 && spare > 0)
      frame_at = up(std::max<tav::i64>(0, *strip_bytes - spare));
    else
      strip_at = up(*frame_bytes - spare);
    if (const auto end = tav::checked_add(frame_at, *frame_bytes))
      if (const auto strip_end = tav::checked_add(strip_at, *strip_bytes)) total = std::max(*end, *strip_end);
  }
  // Every size is checked before anything is allocated. Only the image part of the frame is
  // written, and only that part is read; the strip starts zeroed.
  std::uint8_t* base = nullptr;
  if (total && tav::allocatable(*total) && turn_header() &&
      (base = tav::detail::allocate_huge_page_aligned(rotated_, total))) {
    frame_ = base + frame_at;
    strip_ = base + strip_at;
    std::memset(strip_, 0, static_cast<std::size_t>(*strip_bytes));
  }
  if (!base) {
    out_line_size_ = 0;
    tav_report(tav::kNoMemory, "TavRotate90Block::initiate()");
    return false;
  }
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
    if (in->read(strip_ + static_cast<std::size_t>(r) * c) != line_bytes_) {
      out_line_size_ = 0;
      tav_report(tav::kBadInput, "TavRotate90Block::initiate()");
      return false;
    }
  }
  // Rows above begin exist only in strip 0, which starts zeroed; rows below end hold the last strip's data.
  if (end < b) std::memset(strip_ + static_cast<std::size_t>(end) * c, 0, static_cast<std::size_t>(b - end) * c);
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
// Pixel transposes

namespace {

// Pixel (r, c) of a rows x cols area at src goes to (c, r) at dst.
template <int PixelBytes>
void transpose_scalar(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst, std::ptrdiff_t dst_step,
                      std::int64_t rows, std::int64_t cols) {
  for (std::int64_t c = 0; c < cols; ++c) {
    const std::uint8_t* s = src + c * PixelBytes;
    std::uint8_t* d = dst + c * dst_step;
    for (std::int64_t r = 0; r < rows; ++r, s += src_step, d += PixelBytes) std::memcpy(d, s, PixelBytes);
  }
}

#if defined(__x86_64__)

// A 16 x 16 byte transpose in registers: four rounds of interleaving row i with row i + 8.
inline void transpose16x16_bytes(__m128i (&x)[16]) {
  for (int round = 0; round < 4; ++round) {
    __m128i n[16];
    for (int i = 0; i < 8; ++i) {
      n[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
      n[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
    }
    for (int i = 0; i < 16; ++i) x[i] = n[i];
  }
}

// Rows x 16 bytes (Rows 16 or 8): a 16 x 16 byte transpose by four rounds of interleaving row i
// with row i + 8; the rows past Rows are zero and are not stored.
template <int Rows>
void transpose_bytes_sse2(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst,
                          std::ptrdiff_t dst_step) {
  __m128i x[16];
  for (int r = 0; r < 16; ++r)
    x[r] = r < Rows ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r * src_step)) : _mm_setzero_si128();
  transpose16x16_bytes(x);
  for (int c = 0; c < 16; ++c) {
    auto* d = reinterpret_cast<__m128i*>(dst + c * dst_step);
    if constexpr (Rows == 16)
      _mm_storeu_si128(d, x[c]);
    else
      _mm_storel_epi64(d, x[c]);
  }
}

// Rows x 16 three-byte pixels (Rows 16 or 8), four rows at a time: each group of four pixels is
// widened to four 32-bit lanes, turned 4 x 4 and narrowed again; the 12-byte pieces of an output
// row are joined into whole 16-byte stores.
template <int Rows>
__attribute__((target("ssse3"))) void transpose_rgb_ssse3(const std::uint8_t* src, std::ptrdiff_t src_step,
                                                          std::uint8_t* dst, std::ptrdiff_t dst_step) {
  constexpr int kGroups = Rows / 4;
  const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i widen_high = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (int j = 0; j < 4; ++j) {  // source pixels 4j .. 4j + 3, the output rows 4j .. 4j + 3
    __m128i piece[4][kGroups];   // [output row][group of four source rows], 12 bytes each
    for (int g = 0; g < kGroups; ++g) {
      __m128i p[4];
      for (int r = 0; r < 4; ++r) {
        // The last group is loaded from byte 32 so that no load passes the 48 bytes of the row.
        const std::uint8_t* row = src + (4 * g + r) * src_step;
        p[r] = j < 3 ? _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 12 * j)), widen)
                     : _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32)), widen_high);
      }
      const __m128i t0 = _mm_unpacklo_epi32(p[0], p[1]);
      const __m128i t1 = _mm_unpacklo_epi32(p[2], p[3]);
      const __m128i t2 = _mm_unpackhi_epi32(p[0], p[1]);
      const __m128i t3 = _mm_unpackhi_epi32(p[2], p[3]);
      piece[0][g] = _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t1), narrow);
      piece[1][g] = _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t1), narrow);
      piece[2][g] = _mm_shuffle_epi8(_mm_unpacklo_epi64(t2, t3), narrow);
      piece[3][g] = _mm_shuffle_epi8(_mm_unpackhi_epi64(t2, t3), narrow);
    }
    for (int i = 0; i < 4; ++i) {
      auto* d = reinterpret_cast<__m128i*>(dst + (4 * j + i) * dst_step);
      const __m128i* q = piece[i];
      _mm_storeu_si128(d, _mm_or_si128(q[0], _mm_slli_si128(q[1], 12)));
      if constexpr (Rows == 16) {
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_srli_si128(q[1], 4), _mm_slli_si128(q[2], 8)));
        _mm_storeu_si128(d + 2, _mm_or_si128(_mm_srli_si128(q[2], 8), _mm_slli_si128(q[3], 4)));
      } else {
        _mm_storel_epi64(d + 1, _mm_srli_si128(q[1], 4));
      }
    }
  }
}

// 16 strip rows by 16 bytes (128 source columns) at once: the bytes are transposed so that each
// register holds one byte column of the 16 rows, and each of its eight pixel columns is taken
// out as the 16 bits of one output pair by a movemask, most significant pixel first. Position k
// of the transpose holds the row that gives bit k of the little-endian pair: for 90 degrees the
// lower rows' byte comes first and bits rise with the row; for 270 bits fall with the row.
template <int Angle>
void turn_bits_sse2(const std::uint8_t* src, std::ptrdiff_t c, std::uint8_t* dst, std::ptrdiff_t dst_step) {
  __m128i x[16];
  for (int k = 0; k < 16; ++k) {
    const int row = Angle == 90 ? (k < 8 ? k + 8 : k - 8) : (k < 8 ? 7 - k : 23 - k);
    x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + row * c));
  }
  transpose16x16_bytes(x);
  for (int j = 0; j < 16; ++j) {
    __m128i v = x[j];
    for (int p = 0; p < 8; ++p, v = _mm_add_epi8(v, v)) {
      const auto pair = static_cast<std::uint16_t>(_mm_movemask_epi8(v));
      std::memcpy(dst + (8 * j + p) * dst_step, &pair, 2);
    }
  }
}

bool has_ssse3() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return yes;
}

#endif

// Bytes t_begin .. t_end - 1 of the lines of byte columns c_begin .. c_end - 1, as transpose_bits
// lays them out, 8 x 8 bits at a time.
template <int Angle>
void transpose_bits_scalar(const std::uint8_t* src, std::ptrdiff_t src_step, std::int64_t rows, std::uint8_t* dst,
                           std::ptrdiff_t dst_step, std::int64_t c_begin, std::int64_t c_end, std::int64_t t_begin,
                           std::int64_t t_end) {
  static constexpr std::uint8_t kZeros[1] = {};
  for (std::int64_t t = t_begin; t < t_end; ++t) {
    const std::uint8_t* row[8];
    std::ptrdiff_t column_step[8];  // 0 for a row past the image
    for (int r = 0; r < 8; ++r) {
      const std::int64_t k = 8 * t + r;
      const bool inside = k < rows;
      row[r] = inside ? src + (Angle == 90 ? rows - 1 - k : k) * src_step : kZeros;
      column_step[r] = inside ? 1 : 0;
    }
    for (std::int64_t c = c_begin; c < c_end; ++c) {
      std::uint64_t x = 0;
      for (int r = 0; r < 8; ++r) x |= std::uint64_t{row[r][c * column_step[r]]} << (56 - 8 * r);
      x = tav::transpose_8x8(x);
      std::uint8_t* out = dst + 8 * c * dst_step + t;
      for (int i = 0; i < 8; ++i) out[i * dst_step] = static_cast<std::uint8_t>(x >> (56 - 8 * i));
    }
  }
}

}  // namespace

namespace tav::detail {

template <int PixelBytes>
bool transpose_pixels_has_vector() {
#if defined(__x86_64__)
  return PixelBytes == 1 || (PixelBytes == 3 && has_ssse3());
#else
  return false;
#endif
}

template <int PixelBytes>
void transpose_pixels(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst, std::ptrdiff_t dst_step,
                      std::int64_t rows, std::int64_t cols, bool vector) {
  constexpr std::int64_t kTile = 16;
  std::int64_t done_cols = 0;
#if defined(__x86_64__)
  if (vector && transpose_pixels_has_vector<PixelBytes>()) {
    // Down one column of tiles at a time: 16 output rows are written along while the source
    // rows read stay in the first-level cache for the next column.
    const auto tile = [](const std::uint8_t* s, std::ptrdiff_t ss, std::uint8_t* d, std::ptrdiff_t ds, bool full) {
      if constexpr (PixelBytes == 1) {
        if (full)
          transpose_bytes_sse2<16>(s, ss, d, ds);
        else
          transpose_bytes_sse2<8>(s, ss, d, ds);
      } else if constexpr (PixelBytes == 3) {
        if (full)
          transpose_rgb_ssse3<16>(s, ss, d, ds);
        else
          transpose_rgb_ssse3<8>(s, ss, d, ds);
      }
    };
    for (; done_cols + kTile <= cols; done_cols += kTile) {
      const std::uint8_t* s = src + done_cols * PixelBytes;
      std::uint8_t* d = dst + done_cols * dst_step;
      std::int64_t r = 0;
      for (; r + kTile <= rows; r += kTile) tile(s + r * src_step, src_step, d + r * PixelBytes, dst_step, true);
      if (r + 8 <= rows) {
        tile(s + r * src_step, src_step, d + r * PixelBytes, dst_step, false);
        r += 8;
      }
      transpose_scalar<PixelBytes>(s + r * src_step, src_step, d + r * PixelBytes, dst_step, rows - r, kTile);
    }
  }
#else
  (void)vector;
#endif
  // The columns left (all of them without a vector form), in tiles that keep both sides in cache.
  for (std::int64_t c0 = done_cols; c0 < cols; c0 += kTile) {
    const std::int64_t nc = std::min(kTile, cols - c0);
    for (std::int64_t r0 = 0; r0 < rows; r0 += kTile)
      transpose_scalar<PixelBytes>(src + r0 * src_step + c0 * PixelBytes, src_step,
                                   dst + c0 * dst_step + r0 * PixelBytes, dst_step, std::min(kTile, rows - r0), nc);
  }
}

template void transpose_pixels<1>(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::int64_t,
                                  std::int64_t, bool);
template void transpose_pixels<3>(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::int64_t,
                                  std::int64_t, bool);
template void transpose_pixels<4>(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::int64_t,
                                  std::int64_t, bool);

template <int Angle>
void transpose_bits(const std::uint8_t* src, std::ptrdiff_t src_step, std::int64_t rows, std::int64_t cols,
                    std::uint8_t* dst, std::ptrdiff_t dst_step, bool vector) {
  std::int64_t k0 = 0;
#if defined(__x86_64__)
  if (vector) {
    // Bands of 64 rows, each across all the columns: the band's source stays in the first-level
    // cache, and each tile column writes 8 bytes of each of its lines.
    constexpr std::int64_t kBand = 64;
    for (; k0 + 16 <= rows; k0 += kBand) {
      const std::int64_t band = std::min(kBand, (rows - k0) / 16 * 16);
      // The next band's source asked for ahead: its rows lie a line apart, beyond what the
      // processor foresees, and the tiles' work would otherwise wait on each of them.
      for (std::int64_t k = k0 + kBand; k < std::min(rows, k0 + 2 * kBand); ++k) {
        const std::uint8_t* row = src + (Angle == 90 ? rows - 1 - k : k) * src_step;
        for (std::int64_t b = 0; b < cols; b += 64) __builtin_prefetch(row + b);
        __builtin_prefetch(row + cols - 1);
      }
      std::int64_t c0 = 0;
      for (; c0 + 16 <= cols; c0 += 16)
        for (std::int64_t k = k0; k < k0 + band; k += 16) {
          // The tile's top row: the pixels run up from the bottom (90) or down from the top (270).
          const std::uint8_t* top = src + (Angle == 90 ? rows - 16 - k : k) * src_step + c0;
          turn_bits_sse2<Angle>(top, src_step, dst + 8 * c0 * dst_step + k / 8, dst_step);
        }
      transpose_bits_scalar<Angle>(src, src_step, rows, dst, dst_step, c0, cols, k0 / 8, (k0 + band) / 8);
      if (band < kBand) {
        k0 += band;
        break;
      }
    }
  }
#else
  (void)vector;
#endif
  transpose_bits_scalar<Angle>(src, src_step, rows, dst, dst_step, 0, cols, k0 / 8, (rows + 7) / 8);
}

template void transpose_bits<90>(const std::uint8_t*, std::ptrdiff_t, std::int64_t, std::int64_t, std::uint8_t*,
                                 std::ptrdiff_t, bool);
template void transpose_bits<270>(const std::uint8_t*, std::ptrdiff_t, std::int64_t, std::int64_t, std::uint8_t*,
                                  std::ptrdiff_t, bool);
template bool transpose_pixels_has_vector<1>();
template bool transpose_pixels_has_vector<3>();

}  // namespace tav::detail

// ---------------------------------------------------------------------------------------------
// Turning

namespace {

// Whole-byte pixels: the image part of a strip (its first rows rows, source columns 0 .. width - 1)
// is moved to its place in one transpose; the blocks of the strip are its column ranges, and
// pixels outside the image never reach an output line. top is the source row of strip row 0.
template <int PixelBytes, int Angle>
void turn_strip(const std::uint8_t* strip, std::int64_t c, std::uint8_t* rotated, std::int64_t stride,
                std::int64_t rounded_width, std::int64_t rounded_height, std::int64_t top, std::int64_t rows,
                std::int64_t width) {
  if (rows <= 0) return;
  if constexpr (Angle == 90) {
    // Source (x, y) to row x, column Hr - 1 - y: the strip is walked bottom row first, so that
    // each output row is written left to right.
    tav::detail::transpose_pixels<PixelBytes>(
        strip + (rows - 1) * c, -c, rotated + (rounded_height - top - rows) * PixelBytes, stride, rows, width);
  } else {
    // Source (x, y) to row Wr - 1 - x, column y.
    tav::detail::transpose_pixels<PixelBytes>(strip, c, rotated + (rounded_width - 1) * stride + top * PixelBytes,
                                              -stride, rows, width);
  }
}

// 1-bit pixels: byte columns bx_begin .. bx_end - 1 of the strip, turned 8 x 8 bits at a time.
template <int Angle>
void turn_bits(const std::uint8_t* strip, std::int64_t c, std::uint8_t* rotated, std::int64_t stride,
               std::int64_t rounded_width, std::int64_t rounded_height, std::int64_t b, std::int64_t s,
               std::int64_t bx_begin, std::int64_t bx_end) {
  for (std::int64_t g = 0; g < b / 8; ++g) {
    const std::int64_t y = s * b + 8 * g;  // rounded row of the group's first row
    const std::uint8_t* rows = strip + 8 * g * c;
    for (std::int64_t bx = bx_begin; bx < bx_end; ++bx) {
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

// A whole strip of 1-bit pixels: 16-row tiles of 16 bytes where the block height allows, the
// byte columns left 8 x 8 bits at a time.
template <int Angle>
void turn_bit_strip(const std::uint8_t* strip, std::int64_t c, std::uint8_t* rotated, std::int64_t stride,
                    std::int64_t rounded_width, std::int64_t rounded_height, std::int64_t b, std::int64_t s) {
  std::int64_t done = 0;
#if defined(__x86_64__)
  if (b % 16 == 0) {
    for (; done + 16 <= c; done += 16)
      for (std::int64_t r0 = 0; r0 < b; r0 += 16) {
        const std::int64_t y = s * b + r0;  // rounded row of the tile's first row
        const std::int64_t x = 8 * done;    // its first source column
        if constexpr (Angle == 90)
          turn_bits_sse2<90>(strip + r0 * c + done, c, rotated + x * stride + (rounded_height - 16 - y) / 8, stride);
        else
          turn_bits_sse2<270>(strip + r0 * c + done, c, rotated + (rounded_width - 1 - x) * stride + y / 8, -stride);
      }
  }
#endif
  turn_bits<Angle>(strip, c, rotated, stride, rounded_width, rounded_height, b, s, done, c);
}

}  // namespace

template <int PixelBytes, int Angle, class Depth>
bool TavRotate90BlockTurn<PixelBytes, Angle, Depth>::initiate() {
  if (!TavRotate90Block::initiate()) return false;
  const std::int64_t b = this->block_;
  for (std::int64_t s = 0; s * b < this->lines_; ++s) {
    if (!this->read_strip(s)) return false;
    if constexpr (PixelBytes == 0) {
      turn_bit_strip<Angle>(this->strip_, this->rounded_line_, this->frame_, this->stride_, this->rounded_width_,
                            this->rounded_height_, b, s);
    } else {
      turn_strip<PixelBytes, Angle>(this->strip_, this->rounded_line_, this->frame_, this->stride_,
                                    this->rounded_width_, this->rounded_height_, s * b,
                                    std::min<std::int64_t>(b, this->lines_ - s * b), this->width_);
    }
  }
  if constexpr (Angle == 90) {
    // 1-bit lines start at column 0 (the strips were shifted down); the others at column Hr - H.
    const std::int64_t column = PixelBytes == 0 ? 0 : (this->rounded_height_ - this->lines_) * PixelBytes;
    this->first_ = this->frame_ + column;
  } else {
    this->first_ = this->frame_ + (this->rounded_width_ - this->width_) * this->stride_;
  }
  return true;
}

template class TavRotate90BlockTurn<0, 90, TavRotate90Block_1>;
template class TavRotate90BlockTurn<0, 270, TavRotate90Block_1>;
template class TavRotate90BlockTurn<1, 90, TavRotate90Block_8>;
template class TavRotate90BlockTurn<1, 270, TavRotate90Block_8>;
template class TavRotate90BlockTurn<3, 90, TavRotate90Block_24>;
template class TavRotate90BlockTurn<3, 270, TavRotate90Block_24>;
