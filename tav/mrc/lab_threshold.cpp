/*
 * Turns 24-bit L*a*b* lines into a two-valued mask of dark, near-neutral pixels or into the same
 * page with L inverted, and binarises 8-bit gray at a threshold taken from the image's histogram.
 * Each factory checks the source's header before it builds on the link. The two L*a*b* stages pull
 * one source line per read, and the mask stage needs initiate first, which sizes its line buffer
 * and sets its width. The histogram stage instead needs the counts of the whole image before its
 * binarising link can be made.
 */
#include "tav/mrc/lab_threshold.h"

#include <algorithm>
#include <new>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/histogram.h"
#include "tav/pixel/binarize.h"

namespace {

bool plain_lab24(const TavHeader& h) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == 3 && h.sample_format == 0 && h.encode_type == kTavRaw &&
         h.color_type && h.color_type->is_lab() && !h.colormap;
}

bool plain_gray8(const TavHeader& h) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw &&
         !h.colormap;
}

// The opening of a factory over one source: -2 for a null link, -3 for a source that is not a
// reader or that accepts refuses. Answers the source's reader, or null after the report.
TavRead* accepted_source(TavRoot* link, bool (*accepts)(const TavHeader&), const char* text) {
  if (!link) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavRead* input = tav_as_read(link);
  if (!accepts(TavHeader(link)) || !input) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return input;
}

}  // namespace

// --- colour-distance mask

TavRoot* TavConvertBits24To8::create(TavRoot* link, int l_limit, unsigned radius, unsigned char outside,
                                     unsigned char inside) {
  TavCreateGuard guard(link);
  TavRead* input = accepted_source(link, plain_lab24, "TavConvertBits24To8::create()");
  if (!input) return nullptr;
  return tav_create_end(new (std::nothrow) TavConvertBits24To8(input, l_limit, radius, outside, inside), guard);
}

void TavConvertBits24To8::header(TavHeader& out) const {
  source()->header(out);
  out.samples_per_pixel = 1;
  out.color_type = TavColorType::icc_lstar();
}

bool TavConvertBits24To8::initiate() {
  constexpr const char* text = "TavConvertBits24To8::initiate()";
  TavHeader h(source());
  source_line_size_ = source()->line_size();
  // The source writes its own line size, of which the pixels take width x 3.
  const auto pixels = tav::checked_mul(std::max(h.width, 0), 3);
  // Refuses a width whose triple overflows and a source line shorter than its pixels, so read can
  // step through width_ triples of line_ without a bounds check.
  if (!pixels || source_line_size_ < *pixels) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  if (!line_.allocate(std::max(source_line_size_, 1), text)) return false;
  width_ = std::max(h.width, 0);
  return true;
}

int TavConvertBits24To8::read(std::uint8_t* line) {
  if (source()->read(line_.data()) != source_line_size_) return 0;
  // Only the low byte counts: a limit of 256 becomes 0, and then no pixel is inside.
  const std::uint32_t limit = static_cast<std::uint32_t>(l_limit_) & 0xffu;
  const std::uint8_t* p = line_.data();
  for (std::int32_t x = 0; x < width_; ++x, p += 3) {
    const std::int32_t da = p[1] - 128, db = p[2] - 96;
    // Squares are compared, so no root is needed. Radius 20 gives a bound of 400; a = 140, b = 112
    // gives 12 x 12 + 16 x 16 = 400, which is not below it, so that pixel is outside.
    const std::uint32_t d2 = static_cast<std::uint32_t>(db * db + da * da);
    line[x] = (p[0] < limit && d2 < radius2_) ? inside_ : outside_;
  }
  return width_;
}

// --- inverted lightness

TavRoot* TavConvertLabToiLab::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = accepted_source(link, plain_lab24, "TavConvertLabToiLab::create()");
  if (!input) return nullptr;
  return tav_create_end(new (std::nothrow) TavConvertLabToiLab(input), guard);
}

int TavConvertLabToiLab::read(std::uint8_t* line) {
  const int size = source()->line_size();
  if (source()->read(line) != size) return 0;
  // Works in the caller's line and changes just the first byte of each full triple: L = 30 becomes
  // 225, while a and b stay.
  for (int i = 0; i + 2 < size; i += 3) line[i] = static_cast<std::uint8_t>(255 - line[i]);
  return size;
}

// --- histogram threshold

unsigned TavReduceTone256To2ThresholdByHist::threshold_of(const std::uint32_t* bins, std::uint64_t pixels) {
  // Peak and valley are sought no higher than bin 40, which is also the answer when no bin
  // qualifies.
  constexpr int kLast = 40;
  std::uint32_t s[256];
  for (int i = 0; i < 256; ++i) {
    const int lo = i > 0 ? i - 1 : 0, hi = i < 255 ? i + 1 : 255;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) sum += bins[j];
    // Mean of the bin and its neighbours, rounded to nearest; bins 0 and 255 average two values.
    // First bins of 10 and 21 give s[0] = 16.
    s[i] = static_cast<std::uint32_t>(sum / (hi - lo + 1) + 0.5);
  }
  // The strict comparison keeps the lowest bin when several share the peak height.
  int p = 0;
  for (int i = 1; i <= kLast; ++i)
    if (s[i] > s[p]) p = i;
  // A bin is low when it is under both 1% of the pixels and 20% of the peak, each cut to a whole
  // number. With 1,000,000 pixels and a peak of 30,000 the bounds are 10,000 and 6,000, so 6,000
  // decides. Below 100 pixels the first bound is 0, nothing is low and the result is 40.
  const double a = static_cast<double>(static_cast<std::uint64_t>(0.01 * static_cast<double>(pixels)));
  const double b = static_cast<double>(static_cast<std::uint32_t>(0.2 * s[p]));
  const auto low = [&](int i) { return s[i] < a && s[i] < b; };
  if (p == kLast) return kLast;
  // Prefers the first low local minimum after the peak. On a flat floor such as 9, 5, 5 the first
  // 5 is taken. The test for j == 0 keeps s[j - 1] inside the array.
  for (int j = p; j + 1 < kLast; ++j) {
    const bool falling = j == 0 || s[j] < s[j - 1];
    if (falling && s[j + 1] >= s[j] && low(j)) return static_cast<unsigned>(j);
  }
  // Without such a minimum, for instance when the counts keep falling, the first low bin serves.
  for (int i = p; i < kLast; ++i)
    if (low(i)) return static_cast<unsigned>(i);
  return kLast;
}

TavRoot* TavReduceTone256To2ThresholdByHist::create(TavRoot* link) {
  constexpr const char* text = "TavReduceTone256To2ThresholdByHist::create()";
  TavCreateGuard guard(link);
  if (!accepted_source(link, plain_gray8, text)) return nullptr;
  const TavHeader h(link);
  std::vector<TavHistogramData> histograms;
  TavRoot* hist = TavHistogram::create(link, &histograms);
  if (!hist) return nullptr;
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(h.width, 0)) * std::max(h.height, 0);
  // The bins are read here, so the histogram must be complete when TavHistogram::create returns.
  // The threshold is at most 40 and fits the byte it is cast to.
  const unsigned t = histograms.empty() ? 40 : threshold_of(histograms[0].bins(), pixels);
  return tav_create_end(TavReduceTone256To2Threshold::create(hist, static_cast<unsigned char>(t), 0, 255), guard);
}
