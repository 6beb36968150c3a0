/*
 * Derives the resolution-dependent constants of the colour-background chain and cuts a link into
 * horizontal strips. The strip factories check their arguments, settle where each strip starts and
 * meet in one helper, which builds a single fan-out and gives every strip its own reader and clip.
 * The form taking a line count and an overlap turns them into lists and goes through the other
 * two, except that a short link is returned as it is.
 */
#include "tav/mrc/mrc_param.h"

#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/clip.h"

void TavORVIKParam::set(unsigned r, unsigned lines, unsigned wish, unsigned char dark, int range, int percent, int mode,
                        int closing) {
  resolution = r;
  strip_lines = lines;
  dark_contrast = dark;
  contour_range = range;
  contour_percent = percent;
  background_mode = mode;
  closing_size = closing;
  // Integer arithmetic: 400 gives a window of 151 and a minimum size of 3, 200 gives 76 and 2.
  // With a wish of 75 at 200 the overlap becomes 38.
  window = r * 15u / 40u + 1u;
  min_size = (r * 3u + 200u) / 400u;
  overlap = wish == 75u && r != 400u ? window / 2u : wish;
}

namespace {

constexpr const char* kStripeText = "TavStripe::create()";

// The strips over one fan-out; an empty list when a strip cannot be made (its clip has reported).
std::vector<TavRoot*> cut(TavRoot* link, const std::vector<unsigned>& heights, const std::vector<unsigned>& starts,
                          int mode, int n, TavCreateGuard& guard) {
  TavDivide* divide = TavDivide::create(link, mode, n);
  if (!divide) {
    tav_report(tav::kNoMemory, kStripeText);
    return {};
  }
  // Held until the strips are handed out: ending the fan-out, on a refusal or a raised status,
  // ends every reader and strip built on it; the link stays the caller's.
  TavHolder<TavRoot> held(divide);
  std::vector<TavRoot*> strips;
  strips.reserve(heights.size());
  for (std::size_t i = 0; i < heights.size(); ++i) {
    TavRoot* strip = TavClipHeight::create(TavDivideReader::create(divide), starts[i], heights[i]);
    if (!strip) return {};
    strips.push_back(strip);
  }
  // Released only once every strip exists; the holder would otherwise end the fan-out beneath the
  // strips being returned.
  held.release();
  return tav_create_end_links(strips, guard);
}

}  // namespace

std::vector<TavRoot*> TavStripe::create(TavRoot* link, const std::vector<unsigned>& heights, int mode, int n) {
  TavCreateGuard guard(link);
  if (!link || heights.empty()) {
    tav_report(tav::kBadArgument, kStripeText);
    return {};
  }
  std::vector<unsigned> starts(heights.size());
  unsigned y = 0;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // Running sum: heights 100, 50, 30 start at 0, 100, 150.
    starts[i] = y;
    y += heights[i];
  }
  return cut(link, heights, starts, mode, n, guard);
}

std::vector<TavRoot*> TavStripe::create(TavRoot* link, const std::vector<unsigned>& heights,
                                        const std::vector<unsigned>& starts, int mode, int n) {
  TavCreateGuard guard(link);
  if (!link || heights.empty() || starts.size() != heights.size()) {
    tav_report(tav::kBadArgument, kStripeText);
    return {};
  }
  return cut(link, heights, starts, mode, n, guard);
}

std::vector<TavRoot*> TavStripe::create(TavRoot* link, unsigned lines, unsigned overlap, int mode, int n) {
  TavCreateGuard guard(link);
  // An overlap of lines or more would make the step below zero or wrap around; this also refuses
  // lines of 0.
  if (!link || overlap >= lines) {
    tav_report(tav::kBadArgument, kStripeText);
    return {};
  }
  const TavHeader h(link);
  const unsigned height = h.height < 0 ? 0u : static_cast<unsigned>(h.height);
  if (height < lines) return tav_create_end_links({link}, guard);
  const unsigned step = lines - overlap;
  const unsigned count = height / step + (height % step > overlap ? 1u : 0u);
  std::vector<TavRoot*> strips;
  if (overlap == 0) {
    // Consecutive strips read the fan-out in order: eight buffered lines are enough.
    strips = create(link, std::vector<unsigned>(count, lines), mode, 8);
  } else {
    std::vector<unsigned> starts(count);
    for (unsigned i = 0; i < count; ++i) starts[i] = i * step;
    strips = create(link, std::vector<unsigned>(count, lines), starts, mode, n);
  }
  if (strips.empty()) return {};
  return tav_create_end_links(strips, guard);
}
