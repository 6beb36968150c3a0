/*
 * Widens packed 1-bit and 4-bit samples to one byte each, a line at a time. Both converters follow
 * the same path: create checks the input's format, initiate sizes the input buffer and stores the
 * sample count, and read fetches one packed line and expands it into the caller's buffer. Skipping
 * and resetting go straight to the source, as no state is carried between lines.
 */
#include "tav/pixel/convert_bits.h"

#include <limits>
#include <new>
#include <optional>

#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

bool raw_unsigned(const TavHeader& h, int bits) {
  return h.bits_per_sample == bits && h.sample_format == 0 && h.encode_type == kTavRaw;
}

// Samples of one line, width x samples, when that fits a line size.
std::optional<std::uint32_t> samples_per_line(const TavHeader& h) {
  auto n = tav::checked_mul(h.width, h.samples_per_pixel);
  // read and line_size answer the count as an int, so a larger one is refused.
  if (!n || *n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

TavRoot* TavConvertBits1To8::create(TavRoot* link, unsigned char level0, unsigned char level1) {
  if (!link) {
    tav_report(tav::kBadArgument, "TavConvertBits1To8::create()");
    return nullptr;
  }
  TavHeader h(link);
  // This precedes the other checks, so the two levels have no effect on 8-bit input.
  if (h.bits_per_sample == 8) return link;
  if (h.colormap && (level0 > 1 || level1 > 1)) {
    tav_report(tav::kBadArgument, "TavConvertBits1To8::create()");
    return nullptr;
  }
  TavRead* input = tav_as_read(link);
  if (!raw_unsigned(h, 1) || !input) {
    tav_report(tav::kBadInput, "TavConvertBits1To8::create()");
    return nullptr;
  }
  TavCreateGuard guard(link);
  return tav_create_end(new (std::nothrow) TavConvertBits1To8(input, level0, level1), guard);
}

TavConvertBits1To8::~TavConvertBits1To8() = default;

void TavConvertBits1To8::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 8;
}

bool TavConvertBits1To8::initiate() {
  TavHeader h(source());
  auto n = samples_per_line(h);
  input_line_size_ = source()->line_size();
  if (n) {
    n_ = *n;
    whole_ = n_ / 8;
    rest_ = n_ % 8;
    // The second size is what the width needs, rounded up to whole bytes: 10 samples take 2.
    tav::detail::allocate_input_line(input_line_, input_line_size_, (std::int64_t{n_} + 7) / 8);
  }
  // One test covers both failures, a sample count that does not fit and a buffer that was not
  // obtained. Clearing the count makes line_size answer 0.
  if (!input_line_) {
    n_ = 0;
    tav_report(tav::kNoMemory, "TavConvertBits1To8::initiate()");
    return false;
  }
  // With levels 0 and 255, input byte 0xA0 maps to 255, 0, 255, 0 and then four zeros.
  tav::build_expand_table(table_, level0_, level1_);
  return true;
}

int TavConvertBits1To8::read(std::uint8_t* buffer) {
  // A line of any other length, such as 0, ends the read with the caller's buffer untouched.
  if (source()->read(input_line_.data()) != input_line_size_) return 0;
  tav::widen_1_to_8_line(input_line_.data(), n_, table_, buffer);
  return static_cast<int>(n_);
}

TavRoot* TavConvertBits4To8NoRangeConversion::create(TavRoot* link) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, "TavConvertBits4To8NoRangeConversion::create()");
    return nullptr;
  }
  TavHeader h(link);
  TavRead* input = tav_as_read(link);
  if (!raw_unsigned(h, 4) || !input) {
    tav_report(tav::kBadInput, "TavConvertBits4To8NoRangeConversion::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavConvertBits4To8NoRangeConversion(input), guard);
}

void TavConvertBits4To8NoRangeConversion::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 8;
}

bool TavConvertBits4To8NoRangeConversion::initiate() {
  TavHeader h(source());
  auto n = samples_per_line(h);
  input_line_size_ = source()->line_size();
  if (n) {
    n_ = *n;
    whole_ = n_ / 2;
    odd_ = n_ % 2 != 0;
    // An odd count needs one more byte, of which just the high nibble is used: 5 samples take 3
    // bytes.
    tav::detail::allocate_input_line(input_line_, input_line_size_, (std::int64_t{n_} + 1) / 2);
  }
  if (!input_line_) {
    n_ = 0;
    tav_report(tav::kNoMemory, "TavConvertBits4To8NoRangeConversion::initiate()");
    return false;
  }
  return true;
}

int TavConvertBits4To8NoRangeConversion::read(std::uint8_t* buffer) {
  if (source()->read(input_line_.data()) != input_line_size_) return 0;
  // Values are not stretched to the 8-bit range: 0x3C becomes 3 and 12, and 15 stays 15.
  tav::widen_4_to_8_line(input_line_.data(), n_, buffer);
  return static_cast<int>(n_);
}
