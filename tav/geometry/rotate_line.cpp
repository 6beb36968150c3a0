#include "tav/geometry/rotate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/detail/huge_pages.h"
#include "tav/geometry/detail/pixel_transpose.h"
#include "tav/geometry/detail/rotate_line.h"
#include "tav/geometry/rotate_rle.h"

std::int32_t tav_normalize_angle(std::int32_t angle) {
  const std::int32_t a = angle % 360;
  return a < 0 ? a + 360 : a;
}

namespace {

bool is_raw(const TavHeader& h, std::int32_t bits, std::int32_t samples) {
  return h.encode_type == kTavRaw && h.bits_per_sample == bits && h.samples_per_pixel == samples;
}

// The reader behind link when it delivers raw lines of the given layout, else null.
TavRead* raw_input(TavRoot* link, std::int32_t bits, std::int32_t samples) {
  TavRead* in = tav_as_read(link);
  return in && is_raw(TavHeader(link), bits, samples) ? in : nullptr;
}

// The input of a member factory, or null after its report.
TavRead* member_input(TavRoot* link, std::int32_t bits, std::int32_t samples, const char* null_text, const char* text) {
  if (!link) {
    tav_report(tav::kBadArgument, null_text);
    return nullptr;
  }
  TavRead* in = raw_input(link, bits, samples);
  if (!in) tav_report(tav::kBadInput, text);
  return in;
}

// The member for a normalised angle of 90, 180 or 270, through the depth factory's guard.
template <class M90, class M180, class M270>
TavRoot* depth_create(TavRoot* link, int angle, std::int32_t bits, std::int32_t samples, const char* text) {
  angle = tav_normalize_angle(angle);
  if (!link || angle % 90 != 0) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (angle == 0) return link;
  TavCreateGuard guard(link);
  if (!raw_input(link, bits, samples)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  TavRoot* made = angle == 90 ? M90::create(link) : angle == 180 ? M180::create(link) : M270::create(link);
  return tav_create_end(made, guard);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TavRotate90::TavRotate90(TavRead* input, std::int32_t angle) : TavProcess(input), out_header_(input), angle_(angle) {}

bool TavRotate90::size_fields() {
  const TavHeader in(source());
  const auto bytes = tav::packed_line_bytes32(in.width, in.samples_per_pixel, in.bits_per_sample);
  if (!bytes || in.height < 0) return false;
  width_ = in.width;
  lines_ = in.height;
  line_bytes_ = *bytes;
  return true;
}

bool TavRotate90::turn_header() {
  if (angle_ != 180) std::swap(out_header_.width, out_header_.height);
  const auto bytes =
      tav::packed_line_bytes32(out_header_.width, out_header_.samples_per_pixel, out_header_.bits_per_sample);
  if (!bytes) return false;
  out_line_size_ = *bytes;
  return true;
}

bool TavRotate90::initiate() {
  TavRead* in = source();
  std::optional<tav::i64> total;
  if (size_fields()) {
    // A source that writes more than its raw line gets room for that past the last line.
    const tav::i64 extra = std::max<tav::i64>(0, tav::i64{in->line_size()} - line_bytes_);
    // Long lines start on whole cache lines: a quarter turn's walk down a group of columns then
    // fetches each line once, and the next group does not fetch it again. An odd count of cache
    // lines a row keeps the rows of a band apart in the cache's sets.
    row_stride_ = line_bytes_ >= 1024 ? ((tav::i64{line_bytes_} + 63) / 128 * 2 + 1) * 64 : line_bytes_;
    if (const auto image = tav::checked_mul(lines_, row_stride_)) total = tav::checked_add(*image, extra);
  }
  // The output line is checked before anything is allocated. Every line is read into the
  // buffer before any is turned.
  if (total && turn_header()) pixels_ = tav::detail::allocate_huge_page_aligned(image_, total);
  if (!pixels_) {
    out_line_size_ = 0;
    tav_report(tav::kNoMemory, "TavRotate90::initiate()");
    return false;
  }
  std::uint8_t* line = pixels_;
  for (std::int32_t i = 0; i < lines_; ++i, line += row_stride_) {
    if (in->read(line) != line_bytes_) {
      out_line_size_ = 0;
      tav_report(tav::kBadInput, "TavRotate90::initiate()");
      return false;
    }
  }
  end_upstream();
  return true;
}

int TavRotate90::skip(int n) {
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(out_header_.height, 0));
  const std::uint32_t left = height > position_ ? height - position_ : 0;
  const std::uint32_t k = std::min(static_cast<std::uint32_t>(n), left);
  position_ += k;
  return static_cast<int>(k);
}

int TavRotate90::line_size() const {
  return tav::packed_line_bytes32(out_header_.width, out_header_.samples_per_pixel, out_header_.bits_per_sample)
      .value_or(0);
}

// ---------------------------------------------------------------------------------------------
// Depth factories

TavRoot* TavRotate90_1::create(TavRoot* link, int angle) {
  return depth_create<TavRotate90_1_90, TavRotate90_1_180, TavRotate90_1_270>(link, angle, 1, 1,
                                                                              "TavRotate90_1::create()");
}

TavRoot* TavRotate90_8::create(TavRoot* link, int angle) {
  return depth_create<TavRotate90_8_90, TavRotate90_8_180, TavRotate90_8_270>(link, angle, 8, 1,
                                                                              "TavRotate90_8::create()");
}

TavRoot* TavRotate90_24::create(TavRoot* link, int angle) {
  return depth_create<TavRotate90_24_90, TavRotate90_24_180, TavRotate90_24_270>(link, angle, 8, 3,
                                                                                 "TavRotate90_24::create()");
}

TavRoot* TavRotate90_32::create(TavRoot* link, int angle) {
  return depth_create<TavRotate90_32_90, TavRotate90_32_180, TavRotate90_32_270>(link, angle, 8, 4,
                                                                                 "TavRotate90_32::create()");
}

// ---------------------------------------------------------------------------------------------
// Member factories

#define TAV_MEMBER_CREATE(Name, Bits, Samples)                                                       \
  TavRoot* Name::create(TavRoot* link) {                                                             \
    TavCreateGuard guard(link);                                                                      \
    TavRead* in = member_input(link, Bits, Samples, #Name "::create", #Name "::create()");           \
    return in ? tav_create_end(static_cast<TavRoot*>(new (std::nothrow) Name(in)), guard) : nullptr; \
  }

TAV_MEMBER_CREATE(TavRotate90_1_90, 1, 1)
TAV_MEMBER_CREATE(TavRotate90_1_180, 1, 1)
TAV_MEMBER_CREATE(TavRotate90_1_270, 1, 1)
TAV_MEMBER_CREATE(TavRotate90_8_90, 8, 1)
TAV_MEMBER_CREATE(TavRotate90_8_180, 8, 1)
TAV_MEMBER_CREATE(TavRotate90_8_270, 8, 1)
TAV_MEMBER_CREATE(TavRotate90_24_90, 8, 3)
TAV_MEMBER_CREATE(TavRotate90_24_180, 8, 3)
TAV_MEMBER_CREATE(TavRotate90_24_270, 8, 3)
TAV_MEMBER_CREATE(TavRotate90_32_90, 8, 4)
TAV_MEMBER_CREATE(TavRotate90_32_180, 8, 4)
TAV_MEMBER_CREATE(TavRotate90_32_270, 8, 4)
#undef TAV_MEMBER_CREATE

// ---------------------------------------------------------------------------------------------
// Whole-byte pixels

template <int PixelBytes, int Angle, class Depth>
bool TavRotate90Bytes<PixelBytes, Angle, Depth>::initiate() {
  if (!TavRotate90::initiate()) return false;
  if constexpr (Angle != 180) {
    const auto bytes = tav::checked_mul(kGroup, this->out_line_size_);
    if (bytes) group_.try_allocate(*bytes);
    if (!group_) {
      this->out_line_size_ = 0;
      tav_report(tav::kNoMemory, "TavRotate90::initiate()");
      return false;
    }
  }
  return true;
}

template <int PixelBytes, int Angle, class Depth>
void TavRotate90Bytes<PixelBytes, Angle, Depth>::turn_group(std::int32_t first) {
  // Output line first + g is source column first + g (90) or w - 1 - first - g (270); pixel k of
  // it comes from source row h - 1 - k (90) or k (270). The rows are taken a band at a time, turned
  // in tiles: the band's part of the source stays in the first-level cache across the tiles, and
  // every source cache line is fetched once a group whatever the height.
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(this->row_stride_);
  const std::int64_t h = this->lines_;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(this->out_line_size_);
  const std::int32_t count = std::min(kGroup, this->width_ - first);
  const std::uint8_t* image = this->pixels_;
  // Row k of the band walk is pixel k of the lines; column c is line c (90) or, the columns
  // running right to left, line count - 1 - c (270).
  const std::uint8_t* src;
  std::ptrdiff_t src_step;
  std::uint8_t* dst;
  std::ptrdiff_t dst_step;
  if constexpr (Angle == 90) {
    src = image + (h - 1) * stride + static_cast<std::ptrdiff_t>(first) * PixelBytes;
    src_step = -stride;
    dst = group_.data();
    dst_step = n;
  } else {
    src = image + static_cast<std::ptrdiff_t>(this->width_ - first - count) * PixelBytes;
    src_step = stride;
    dst = group_.data() + static_cast<std::ptrdiff_t>(count - 1) * n;
    dst_step = -n;
  }
  constexpr std::int64_t kBand = 64;
  for (std::int64_t k = 0; k < h; k += kBand)
    tav::detail::transpose_pixels<PixelBytes>(src + k * src_step, src_step, dst + k * PixelBytes, dst_step,
                                              std::min(kBand, h - k), count);
  group_first_ = first;
}

template <int PixelBytes, int Angle, class Depth>
int TavRotate90Bytes<PixelBytes, Angle, Depth>::read(std::uint8_t* dst) {
  if (this->exhausted()) return 0;
  const std::size_t j = this->position_++;
  const std::size_t stride = static_cast<std::size_t>(this->row_stride_);
  const std::size_t w = static_cast<std::size_t>(this->width_);
  const std::size_t h = static_cast<std::size_t>(this->lines_);
  if constexpr (Angle == 180) {
    // Source line h - 1 - j backwards.
    const std::uint8_t* p = this->pixels_ + (h - 1 - j) * stride + w * PixelBytes;
    for (std::size_t k = 0; k < w; ++k, dst += PixelBytes) {
      p -= PixelBytes;
      std::memcpy(dst, p, PixelBytes);
    }
  } else {
    const auto line = static_cast<std::int32_t>(j);
    if (group_first_ < 0 || line < group_first_ || line >= group_first_ + kGroup) turn_group(line - line % kGroup);
    const std::size_t n = static_cast<std::size_t>(this->out_line_size_);
    std::memcpy(dst, group_.data() + static_cast<std::size_t>(line - group_first_) * n, n);
  }
  return this->out_line_size_;
}

template class TavRotate90Bytes<1, 90, TavRotate90_8>;
template class TavRotate90Bytes<1, 180, TavRotate90_8>;
template class TavRotate90Bytes<1, 270, TavRotate90_8>;
template class TavRotate90Bytes<3, 90, TavRotate90_24>;
template class TavRotate90Bytes<3, 180, TavRotate90_24>;
template class TavRotate90Bytes<3, 270, TavRotate90_24>;
template class TavRotate90Bytes<4, 90, TavRotate90_32>;
template class TavRotate90Bytes<4, 180, TavRotate90_32>;
template class TavRotate90Bytes<4, 270, TavRotate90_32>;

// ---------------------------------------------------------------------------------------------
// 1 bit, 90 and 270 degrees

template <int Angle>
bool TavRotate90Bits<Angle>::initiate() {
  if (!TavRotate90::initiate()) return false;
  const auto bytes = tav::checked_mul(8 * std::min(kColumns, line_bytes_), out_line_size_);
  if (bytes) group_.try_allocate(*bytes);
  if (!group_) {
    out_line_size_ = 0;
    tav_report(tav::kNoMemory, "TavRotate90::initiate()");
    return false;
  }
  return true;
}

template <int Angle>
void TavRotate90Bits<Angle>::turn_columns(std::int32_t first) {
  // Line 8c + i of the group is bit i of source byte column first + c; its byte t holds output
  // pixels 8t .. 8t + 7: source rows going up from the bottom (90) or down from the top (270);
  // rows past the image give 0, the pad bits. The rows are taken in bands across all the group's
  // columns: each source cache line is fetched once a group whatever the height.
  const std::int32_t count = std::min(kColumns, line_bytes_ - first);
  tav::detail::transpose_bits<Angle>(pixels_ + first, row_stride_, lines_, count, group_.data(), out_line_size_);
  group_first_ = first;
}

template <int Angle>
int TavRotate90Bits<Angle>::read(std::uint8_t* dst) {
  if (exhausted()) return 0;
  const std::int32_t j = static_cast<std::int32_t>(position_++);
  const std::int32_t column = Angle == 90 ? j : width_ - 1 - j;
  const std::int32_t byte_column = column >> 3;
  if (group_first_ < 0 || byte_column < group_first_ || byte_column >= group_first_ + kColumns)
    turn_columns(byte_column - byte_column % kColumns);
  const std::size_t n = static_cast<std::size_t>(out_line_size_);
  const auto line = static_cast<std::size_t>(8 * (byte_column - group_first_) + (column & 7));
  std::memcpy(dst, group_.data() + line * n, n);
  return out_line_size_;
}

template class TavRotate90Bits<90>;
template class TavRotate90Bits<270>;

// ---------------------------------------------------------------------------------------------
// 1 bit, 180 degrees

bool TavRotate90_1_180::initiate() {
  if (!TavRotate90::initiate()) return false;
  reversal_.try_allocate(256);
  if (!reversal_) {
    out_line_size_ = 0;
    tav_report(tav::kNoMemory, "TavRotate90_1_180::initiate()");
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (0x80 >> b)) r |= 1 << b;
    reversal_[i] = static_cast<std::uint8_t>(r);
  }
  return true;
}

int TavRotate90_1_180::read(std::uint8_t* dst) {
  if (exhausted()) return 0;
  const std::size_t j = position_++;
  const std::size_t n = static_cast<std::size_t>(line_bytes_);
  const std::uint8_t* src =
      pixels_ + (static_cast<std::size_t>(lines_) - 1 - j) * static_cast<std::size_t>(row_stride_);
  const unsigned r = static_cast<unsigned>(width_ % 8);
  if (n == 0) return out_line_size_;
  if (r == 0) {
    for (std::size_t t = 0; t < n; ++t) dst[t] = reversal_[src[n - 1 - t]];
  } else {
    // The reversed line starts with the r pixels of the last byte; its pad bits fall off the top.
    for (std::size_t t = 0; t + 1 < n; ++t)
      dst[t] = static_cast<std::uint8_t>((reversal_[src[n - 1 - t]] << (8 - r)) | (reversal_[src[n - 2 - t]] >> r));
    dst[n - 1] = static_cast<std::uint8_t>(reversal_[src[0]] << (8 - r));
  }
  return out_line_size_;
}

// ---------------------------------------------------------------------------------------------

TavRoot* tav::detail::rotate90_lines(TavRoot* link, int angle) {
  angle = tav_normalize_angle(angle);
  if (!link || angle % 90 != 0) {
    tav_report(tav::kBadArgument, "TavRotate90::create()");
    return nullptr;
  }
  if (angle == 0) return link;
  TavCreateGuard guard(link);
  const TavHeader h(link);
  if (h.encode_type == kTavRLE) return tav_create_end(TavRotate90RLE::create(link, angle), guard);
  if (is_raw(h, 1, 1)) return tav_create_end(TavRotate90_1::create(link, angle), guard);
  if (h.bits_per_sample == 8) {
    // Two samples, or more than four, have no member: refused below rather than handed back unturned.
    switch (h.samples_per_pixel) {
      case 1: return tav_create_end(TavRotate90_8::create(link, angle), guard);
      case 3: return tav_create_end(TavRotate90_24::create(link, angle), guard);
      case 4: return tav_create_end(TavRotate90_32::create(link, angle), guard);
      default: break;
    }
  }
  tav_report(tav::kUnsupported, "TavRotate90::create()");
  return nullptr;
}
