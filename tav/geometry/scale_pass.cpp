/*
 * Checks scaling sizes and keeps the state that width and height passes share. The fit checks come
 * first, because the constructors narrow sizes to 32 bits without testing them again. Each
 * constructor reads its source's header and line size, and header() later hands on the source's
 * header with one dimension replaced. A failed allocation is remembered in failed_, and reset()
 * then leaves the position alone.
 */
#include "tav/geometry/detail/scale_pass.h"

#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// With stepped, the step source x 4096 / target must not truncate to 0: a source of 1 allows a
// target of 4096 (step 1) but not 4097.
bool fits(std::int64_t source, std::int64_t target, bool stepped) {
  if (source < 0 || source >= kTavScaleSizeLimit) return false;
  if (target <= 0 || target >= kTavScaleSizeLimit) return false;
  return !stepped || source * 4096 >= target;
}

}  // namespace

bool tav_scale_width_fits(const TavHeader& in, std::int64_t target, bool stepped, const char* text) {
  // Header fields are signed; a negative width reads as the huge unsigned value it encodes.
  const std::int64_t source = static_cast<std::uint32_t>(in.width);
  // Both line lengths must fit as well, because set_target() turns a missing length into 0 without
  // reporting it.
  if (!fits(source, target, stepped) || !tav::packed_line_bytes32(source, in.samples_per_pixel, in.bits_per_sample) ||
      !tav::packed_line_bytes32(target, in.samples_per_pixel, in.bits_per_sample)) {
    tav_report(tav::kBadWidth, text);
    return false;
  }
  return true;
}

bool tav_scale_height_fits(const TavHeader& in, std::int64_t target, bool stepped, const char* text) {
  const std::int64_t source = static_cast<std::uint32_t>(in.height);
  if (!fits(source, target, stepped)) {
    tav_report(tav::kBadHeight, text);
    return false;
  }
  return true;
}

std::int64_t tav_scale_source_bytes(const TavRead* input) {
  const TavHeader h(input);
  // Raw lines count with the larger of the reported line size and the packed length of the
  // header's width; a negative line size counts as 0.
  std::int64_t n = std::max(input->line_size(), 0);
  if (h.encode_type == kTavRaw) {
    if (auto raw = tav::packed_line_bytes(static_cast<std::uint32_t>(h.width), h.samples_per_pixel, h.bits_per_sample))
      n = std::max(n, *raw);
  }
  return n;
}

// ---------------------------------------------------------------------------------------------

TavScaleWidth::TavScaleWidth(TavRead* input, std::int32_t width) : TavProcess(input) {
  set_target(width < 0 ? -static_cast<std::int64_t>(width) : width);
}

TavScaleWidth::TavScaleWidth(TavRead* input, TavRational ratio) : TavProcess(input) {
  const TavHeader h(input);
  const std::uint64_t w = static_cast<std::uint32_t>(h.width);
  // The quotient is rounded down, so 1000 pixels at 1/3 become 333; a zero denominator gives width
  // 0 instead of dividing by zero.
  set_target(ratio.denominator ? w * ratio.numerator / ratio.denominator : 0);
}

void TavScaleWidth::set_target(std::uint64_t target) {
  const TavHeader h(source());
  source_width_ = static_cast<std::uint32_t>(h.width);
  target_width_ = static_cast<std::uint32_t>(target);
  source_line_size_ = static_cast<std::uint32_t>(std::max(source()->line_size(), 0));
  // The factories have checked that this fits.
  target_line_size_ = static_cast<std::uint32_t>(
      tav::packed_line_bytes32(target_width_, h.samples_per_pixel, h.bits_per_sample).value_or(0));
}

void TavScaleWidth::header(TavHeader& out) const {
  source()->header(out);
  out.width = static_cast<std::int32_t>(target_width_);
}

void TavScaleWidth::fail(const char* text) {
  failed_ = true;
  tav_report(tav::kNoMemory, text);
}

// ---------------------------------------------------------------------------------------------

TavScaleHeight::TavScaleHeight(TavRead* input, std::uint32_t height) : TavProcess(input) {
  const TavHeader h(input);
  source_height_ = static_cast<std::uint32_t>(h.height);
  target_height_ = height;
  line_size_ = static_cast<std::uint32_t>(std::max(input->line_size(), 0));
}

TavScaleHeight::TavScaleHeight(TavRead* input, TavRational ratio) : TavProcess(input) {
  const TavHeader h(input);
  source_height_ = static_cast<std::uint32_t>(h.height);
  target_height_ = ratio.denominator
                       ? static_cast<std::uint32_t>(std::uint64_t{source_height_} * ratio.numerator / ratio.denominator)
                       : 0;
  line_size_ = static_cast<std::uint32_t>(std::max(input->line_size(), 0));
}

void TavScaleHeight::header(TavHeader& out) const {
  source()->header(out);
  out.height = static_cast<std::int32_t>(target_height_);
}

void TavScaleHeight::reset() {
  // The source is rewound together with read_, which must match the source's line position, or the
  // next line would be sought from the wrong place.
  source()->reset();
  read_ = 0;
  produced_ = 0;
  if (!failed_) init_position();
}

void TavScaleHeight::fail(const char* text) {
  failed_ = true;
  tav_report(tav::kNoMemory, text);
}
