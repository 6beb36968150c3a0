/*
 * Turns 32-bit label images into 1-bit masks, setting the pixels whose label exceeds a threshold.
 * One link packs bitmap rows into bits; the other filters label runs into plain run lists without
 * expanding them. Both are created through one checking helper, and their initiate must size the
 * input buffer before read fills it.
 */
#include "tav/mrc/threshold32.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

namespace {

// A 32-bit one-sample image without colormap in the given encoding, with lines we can size.
bool thresholdable(const TavHeader& h, std::int32_t encode) {
  // The width limit, 178956969, keeps 12 * (width + 1) bytes within 32 bits: one three-word run
  // per pixel and one more for the end.
  return h.bits_per_sample == 32 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.colormap.empty() &&
         h.encode_type == encode && h.width >= 1 && h.width <= (std::numeric_limits<std::int32_t>::max() - 12) / 12;
}

// make runs once the input has passed the checks. It is a lambda written inside the class's own
// create, which gives it access to the private constructor.
template <class Make>
TavRoot* create_threshold(TavRoot* input, std::int32_t encode, const char* text, Make make) {
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (!thresholdable(TavHeader(input), encode)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(make(in), guard);
}

}  // namespace

void TavConvertBits32To1ThresholdCommon::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 1;
  out.color_type = color_;
  out.encode_type = encode_;
}

TavRoot* TavConvertBits32To1Threshold::create(TavRoot* input, unsigned int threshold, TavColorType* color) {
  return create_threshold(input, kTavRaw, "TavConvertBits32To1Threshold::create()", [threshold, color](TavRead* in) {
    return new (std::nothrow) TavConvertBits32To1Threshold(in, threshold, color);
  });
}

bool TavConvertBits32To1Threshold::initiate() {
  const TavHeader h(source());
  width_ = h.width;
  // A width of 10 gives 2 output bytes and so at least 16 samples in the buffer, since read takes
  // eight samples per byte.
  line_size_ = (width_ + 7) / 8;
  input_line_size_ = source()->line_size();
  // Whole output bytes of samples; the tail past the width stays 0, so padding bits are always 0.
  const tav::i64 samples = std::max<tav::i64>(tav::i64{line_size_} * 8, (tav::i64{input_line_size_} + 3) / 4);
  return samples_.allocate(samples, "TavConvertBits32To1Threshold::initiate()");
}

int TavConvertBits32To1Threshold::read(std::uint8_t* line) {
  if (source()->read(reinterpret_cast<std::uint8_t*>(samples_.data())) != input_line_size_) return 0;
  // A source line may be longer than the width: what lies past it must not reach the padding bits.
  std::fill(samples_.data() + width_, samples_.data() + tav::i64{line_size_} * 8, 0u);
  const std::uint32_t* s = samples_.data();
  for (std::int32_t i = 0; i < line_size_; ++i, s += 8) {
    unsigned byte = 0;
    // The comparison is strict, so threshold 0 sets the bit of every non-zero label. The first
    // sample ends in the top bit.
    for (int b = 0; b < 8; ++b) byte = (byte << 1) | (s[b] > threshold_ ? 1u : 0u);
    line[i] = static_cast<std::uint8_t>(byte);
  }
  return line_size_;
}

TavRoot* TavConvertBits32To1ThresholdRLE::create(TavRoot* input, unsigned int threshold, TavColorType* color) {
  return create_threshold(input, kTavRLEValued, "TavConvertBits32To1ThresholdRLE::create()",
                          [threshold, color](TavRead* in) {
                            return new (std::nothrow) TavConvertBits32To1ThresholdRLE(in, threshold, color);
                          });
}

bool TavConvertBits32To1ThresholdRLE::initiate() {
  const TavHeader h(source());
  line_size_ = *tav_rle_line_bytes(h.width);
  const tav::i64 bytes = std::max<tav::i64>(source()->line_size(), kTavRLEValuedRunBytes);
  return line_.allocate((bytes + 3) / 4, "TavConvertBits32To1ThresholdRLE::initiate()");
}

int TavConvertBits32To1ThresholdRLE::read(std::uint8_t* line) {
  const int n = source()->read(reinterpret_cast<std::uint8_t*>(line_.data()));
  if (n <= 0) return 0;
  // Caps the count at what the buffer holds, and the division drops an incomplete run at the end.
  const tav::i64 runs = std::min<tav::i64>(n, line_.size() * 4) / kTavRLEValuedRunBytes;
  // Room for the runs a line of the width can hold; a malformed source cannot write past it.
  const tav::i64 room = line_size_ / kTavRLEPairBytes - 1;
  const std::uint32_t* in = line_.data();
  auto* out = reinterpret_cast<std::int32_t*>(line);
  tav::i64 kept = 0;
  for (tav::i64 i = 0; i < runs && kept < room; ++i) {
    const auto first = static_cast<std::int32_t>(in[3 * i + 1]);
    const auto last = static_cast<std::int32_t>(in[3 * i + 2]);
    // The end marker is tested before the threshold; otherwise one with a low value would be
    // skipped and stale words after it read as runs.
    if (first == -1 && last == -1) break;
    if (in[3 * i] <= threshold_) continue;
    out[2 * kept] = first;
    out[2 * kept + 1] = last;
    ++kept;
  }
  // The marker is written even when no run is kept. With threshold 5, the runs (3, 0..4) and (9,
  // 5..8) become 5, 8, -1, -1, and 16 bytes are returned.
  out[2 * kept] = -1;
  out[2 * kept + 1] = -1;
  return static_cast<int>((kept + 1) * kTavRLEPairBytes);
}
