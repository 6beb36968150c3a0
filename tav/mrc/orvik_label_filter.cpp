/*
 * Cleans 1-bit masks label by label, judging each connected mark by the grey values of the page
 * under and around it. The dependency step drops marks whose outer contour has much the same grey
 * as their inside and, with parameters, also tiny ones and large ones shaped unlike a frame. The
 * background step closes the union of a light and a dark mask, so that parts of one mark share a
 * label, and removes the part that looks like the surroundings. Records and histograms are indexed
 * by label from 1, and a record whose count is 0 marks a label for removal. Histogram links are
 * stacked on the gray link, so the topmost one is ended in its place.
 */
#include "tav/mrc/orvik_label_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/clip.h"
#include "tav/mrc/detail/chain_steps.h"
#include "tav/mrc/histogram.h"
#include "tav/mrc/labeling_rle.h"
#include "tav/mrc/outer_contour.h"
#include "tav/mrc/threshold32.h"
#include "tav/mrc/expansion_filter.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_logic_rle.h"

namespace {

using tav::detail::over;

// These defaults hold for a cleaning without parameters; with them, range and percent are replaced
// and margin stays.
struct ContourLimits {
  std::int32_t margin = 1;
  // Grey levels on either side of the label's mean that still count as the same grey.
  std::int32_t range = 20;
  std::int32_t percent = 10;
};

// Used by the shape test, which runs with parameters; size is then replaced by the resolution and
// the other limits stay as they are.
struct ShapeLimits {
  std::uint32_t size = 400;
  std::uint32_t aspect = 10;
  std::uint32_t density = 20;
  std::uint32_t share = 100;
  double angle = 5;
};

bool plain_one_sample(const TavHeader& h) {
  return h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw && !h.colormap;
}

void clear(TavLabelRectInfo& r) { r = TavLabelRectInfo{0, 0, 0, 0, 0}; }

// Lines along one direction of the projection: counts[0 .. len - 1], a band of half width k
// moved across; a position before len / 2 sees the first side, the others the second.
void sides_seen(const std::uint32_t* counts, std::uint32_t len, std::uint32_t k, std::uint64_t limit, bool& first,
                bool& second) {
  // Both answers are reset first, so an empty side or a band of width 0 reports nothing seen.
  first = second = false;
  if (k == 0 || len == 0) return;
  // A band this wide covers the whole length from any position, so one sum decides both sides.
  if (k >= len) {
    std::uint64_t s = 0;
    for (std::uint32_t i = 0; i < len; ++i) s += counts[i];
    first = second = s > limit;
    return;
  }
  // prefix[i] is the sum of the counts before i, which makes a band sum one subtraction. Counts
  // {2, 0, 5} give {0, 2, 2, 7}, and columns 1 to 2 hold 7 - 2 = 5.
  std::vector<std::uint64_t> prefix(std::size_t{len} + 1, 0);
  for (std::uint32_t i = 0; i < len; ++i) prefix[i + 1] = prefix[i] + counts[i];
  // Columns lo .. hi, cut at the end: the first and last phases overlap on short sides.
  const auto sum = [&](std::int64_t lo, std::int64_t hi) {
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, len - 1);
    return hi < lo ? 0 : prefix[static_cast<std::size_t>(hi) + 1] - prefix[static_cast<std::size_t>(lo)];
  };
  const auto see = [&](std::uint32_t j, std::uint64_t s) {
    if (s <= limit) return;
    (j < len / 2 ? first : second) = true;
  };
  const std::int64_t kk = k;
  // The band enters, crosses and leaves in three loops, each stopping once both sides are seen.
  // For len 10 and k 3, positions 0 to 2 sum columns 0 to 3, 4 and 5.
  for (std::uint32_t j = 0; j < k && !(first && second); ++j) see(j, sum(0, kk + j));
  // Here the band has its full 2 * k columns: with len 10 and k 3, position 3 sums columns 1 to 6
  // and position 6 sums 4 to 9.
  for (std::int64_t j = kk; j + kk <= std::int64_t{len} - 1 && !(first && second); ++j)
    see(static_cast<std::uint32_t>(j), sum(j - kk + 1, j + kk));
  // k is below len here, so the start is at least 1 and the cast of j cannot wrap.
  for (std::int64_t j = std::int64_t{len} - kk; j < len && !(first && second); ++j)
    see(static_cast<std::uint32_t>(j), sum(j - kk + 1, len - 1));
}

// Ends what a failed factory still holds.
void end_all(std::initializer_list<TavRoot*> links) {
  for (TavRoot* l : links)
    if (l) l->end();
}

// Run lists of a 1-bit link: raw lines are encoded, run lists pass as they are.
// A link that cannot be coded, or operands that cannot be joined, are ended.
TavRoot* runs_of(TavRoot* link) {
  if (!link) return nullptr;
  return TavHeader(link).encode_type == kTavRLE
             ? link
             : tav_stage_over(link, [](TavRoot* x) { return TavEncodeRLE::create(x); });
}

TavRoot* union_of(TavRoot* a, TavRoot* b) {
  return tav_stage_over({a, b}, [&] { return TavPixelOr::create({a, b}, 0, 0); });
}

}  // namespace

bool TavRemoveDependency::framed(const TavProjectionData& p, std::uint32_t share, double angle) {
  // fmod keeps the sign of its operand, so a negative angle is brought into 0 to 360 by the next
  // line.
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360.0;
  const double t = std::tan(angle * 0.017453292519943295);
  const auto w = static_cast<std::uint32_t>(std::max(p.columns(), 0));
  const auto h = static_cast<std::uint32_t>(std::max(p.rows(), 0));
  const auto band = [](double v) {
    // Converting a negative, non-finite or too large double to an unsigned integer is undefined,
    // so those are caught first; a band of 0 makes sides_seen() report nothing.
    return v <= 0 || !std::isfinite(v) ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
  };
  // A side tilted by the angle drifts by t times its length, and half of that is the band's half
  // width. At 5 degrees a height of 600 gives 0.0875 * 600 / 2, cut to 26 columns.
  const std::uint32_t kx = band(t * h * 0.5), ky = band(t * w * 0.5);
  // A vertical side is measured against the height and a horizontal one against the width. With
  // share 100 and height 600, the band must hold more than 600 pixels.
  const std::uint64_t tx = std::uint64_t{h} * share / 100, ty = std::uint64_t{w} * share / 100;
  bool left, right, top, bottom;
  sides_seen(p.column_counts(), w, kx, tx, left, right);
  sides_seen(p.row_counts(), h, ky, ty, top, bottom);
  // Three sides are enough, so a frame open on one side still counts.
  return int{left} + int{right} + int{top} + int{bottom} >= 3;
}

TavRoot* TavRemoveDependency::create(TavRoot* gray, TavRoot* mask, bool with_param, const TavORVIKParam* param,
                                     bool* found) {
  constexpr const char* text = "TavRemoveDependency::create()";
  TavCreateGuard guard(gray, mask);
  if (!gray || !mask || (with_param && (!param || !found))) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader gh(gray), mh(mask);
  if (!tav_as_read(gray) || !tav_as_read(mask) || gh.bits_per_sample != 8 || !plain_one_sample(gh) ||
      !plain_one_sample(mh) || gh.width != mh.width || gh.height != mh.height) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  ContourLimits contour;
  ShapeLimits shape;
  if (with_param) {
    contour.range = param->contour_range;
    contour.percent = param->contour_percent;
    shape.size = param->resolution;
  }
  const std::int32_t width = gh.width, height = gh.height;

  int count = 0;
  std::vector<TavLabelRectInfo> records;
  TavRoot* labels = TavGetLabelRectInfoRLE::create(mask, &count, &records);
  if (!labels) return nullptr;
  std::uint32_t n = static_cast<std::uint32_t>(std::max(count, 0));
  if (with_param && n > 0) {
    for (std::size_t i = 1; i < records.size(); ++i) {
      const TavLabelRectInfo& r = records[i];
      // Both sides must be within min_size, so a long thin mark survives. The bounds are
      // inclusive: x from 10 to 13 is 4 wide.
      if (r.count != 0 && static_cast<std::uint32_t>(r.x_max - r.x_min + 1) <= param->min_size &&
          static_cast<std::uint32_t>(r.y_max - r.y_min + 1) <= param->min_size)
        clear(records[i]);
    }
    labels = tav_stage_over(labels, [&](TavRoot* x) { return TavRemoveLabelRLE::create(x, &records, 1); });
    if (!labels) return nullptr;
    // The removal gets the records by pointer and may change their number, so n is taken from the
    // vector, less the unused entry 0.
    n = static_cast<std::uint32_t>(records.size() - 1);
  }

  TavRoot* last_histogram = nullptr;
  if (n > 0) {
    TavDivide* dl = TavDivide::create(labels, 0, 8);
    if (!dl) {
      labels->end();
      return nullptr;
    }
    // Anchors the divide while histograms and clips take their readers, then serves as the label
    // link for the result.
    TavRoot* kl = TavDivideReader::create(dl);
    if (!kl) {
      dl->end();
      return nullptr;
    }
    std::vector<TavLabelHistogramSet> inner;
    TavLabelHistogramSet outer(n, 8);
    // A refused histogram ends the label reader made for it and the histogram before it; the grey
    // page stays this factory's input.
    TavRoot* hi = over(
        dl, [&](TavRoot* x) { return TavLabelHistogramForAllLabelRLE::create(gray, x, &inner, static_cast<int>(n)); });
    TavRoot* ho = tav_stage_over(hi, [&](TavRoot* h) {
      return over(dl, [&](TavRoot* x) {
        return TavLabelHistogramForAllLabelOuterContourRLE::create(h, x, &outer, static_cast<int>(n));
      });
    });
    // A histogram set without the expected labels is a failure too, since the loop below reads it
    // by label.
    if (!ho || inner.empty() || outer.label_count() != n) {
      end_all({ho, kl});
      return nullptr;
    }
    last_histogram = ho;

    std::uint32_t removed = 0;
    for (std::uint32_t label = 1; label <= n; ++label) {
      TavLabelRectInfo& r = records[label];
      const std::uint32_t ring = outer.pixel_count(label);
      bool remove = with_param && ring == 0;
      // Both counts must be above 0: ring is a divisor below, and an empty label has no mean to
      // compare.
      if (!remove && ring > 0 && inner[0].pixel_count(label) > 0) {
        // Adding 0.5 before the cut rounds to the nearest grey: 99.6 becomes 100, and 255 still
        // fits in eight bits.
        const auto m = static_cast<std::int32_t>(static_cast<std::uint8_t>(inner[0].mean(label) + 0.5));
        const std::int32_t lo = m <= contour.range ? 0 : m - contour.range;
        // The range is clamped to the bins 0 to 255: a mean of 250 with range 20 looks at 230 to
        // 255.
        const std::int32_t top = 255 - m <= contour.range ? 255 : m + contour.range;
        std::uint64_t s = 0;
        const std::uint32_t* bins = outer.histogram(label).bins();
        for (std::int32_t v = lo; v <= top; ++v) s += bins[v];
        // The percentage is a whole number and must exceed the limit. At 10 percent of a ring of
        // 300, 32 matching pixels give 10 and the label stays; 33 give 11 and it goes.
        remove = s > 0 && s * 100 / ring > static_cast<std::uint64_t>(std::max(contour.percent, 0));
      }
      if (!remove && with_param) {
        // The rectangle grown by the margin, inside the image.
        const std::int32_t x0 = std::max(r.x_min - contour.margin, 0);
        const std::int32_t y0 = std::max(r.y_min - contour.margin, 0);
        const std::int32_t x1 = std::min(r.x_max + contour.margin, width - 1);
        const std::int32_t y1 = std::min(r.y_max + contour.margin, height - 1);
        const auto w = static_cast<std::uint32_t>(x1 - x0 + 1), h = static_cast<std::uint32_t>(y1 - y0 + 1);
        // Small and elongated labels are kept untested.
        const bool small = w < shape.size && h < shape.size;
        // Whole-number quotients: with a limit of 10, 219 by 20 gives 10 and is not elongated,
        // while 220 by 20 gives 11 and is.
        const bool elongated = h / w > shape.aspect || w / h > shape.aspect;
        if (small || elongated) {
          // kept
        } else if (std::uint64_t(r.count) * 100 / (std::uint64_t{w} * h) > shape.density) {
          // A large mark that fills its rectangle is taken as an area, not a drawing: 105000
          // pixels in 1000 by 500 are 21 percent, over the limit of 20.
          remove = true;
        } else {
          // What is left is large and sparse. The label is cut out alone, so neighbours inside its
          // rectangle do not add to the projection.
          TavProjectionData p;
          std::vector<unsigned int> keep{label};
          TavRoot* clip = over(dl, [&](TavRoot* x) {
            return TavClip::create(x, static_cast<unsigned>(x0), static_cast<unsigned>(y0), w, h);
          });
          TavRoot* one = tav_stage_over(
              clip, [&](TavRoot* x) { return TavExtractLabelRLE::create(x, &keep, static_cast<int>(n), 0); });
          TavRoot* bits = tav_stage_over(one, [](TavRoot* x) {
            return TavConvertBits32To1ThresholdRLE::create(x, 0, TavColorType::default_gray_reverse());
          });
          TavRoot* proj = tav_stage_over(bits, [&](TavRoot* x) { return TavProjectionDistribution::create(x, &p); });
          if (!proj) {
            end_all({ho, kl});
            return nullptr;
          }
          // The counts already lie in p, so the chain is ended before framed() reads them.
          proj->end();
          remove = !framed(p, shape.share, shape.angle);
        }
      }
      if (remove) {
        // r refers into records, so clearing it is what the removal after the loop acts on.
        clear(r);
        ++removed;
      }
    }
    if (removed > 0) {
      labels = tav_stage_over(kl, [&](TavRoot* x) { return TavRemoveLabelRLE::create(x, &records, 0); });
      if (!labels) {
        ho->end();
        return nullptr;
      }
      // found is taken from n at the end, so it turns false when the last label has been removed.
      n -= removed;
    } else {
      labels = kl;
    }
  }

  TavRoot* out = tav_stage_over(tav_stage_over(labels,
                                               [](TavRoot* x) {
                                                 return TavConvertBits32To1ThresholdRLE::create(
                                                     x, 0, TavColorType::default_gray_reverse());
                                               }),
                                [](TavRoot* x) { return TavDecodeRLE::create(x); });
  if (!out) {
    if (last_histogram) last_histogram->end();
    return nullptr;
  }
  // Reached after the stages have succeeded; a refusal before this leaves the caller's flag as it
  // was.
  if (with_param) *found = n > 0;
  (last_histogram ? last_histogram : gray)->end();
  return tav_create_end(out, guard);
}

TavRoot* TavRemoveBackground::create(TavRoot* gray, TavRoot* light, TavRoot* dark, unsigned closing_size,
                                     int background_mode) {
  constexpr const char* text = "TavRemoveBackground::create()";
  TavCreateGuard guard(gray, light, dark);
  if (!gray || !light || !dark || closing_size == 0 || background_mode < 0 || background_mode > 2) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader gh(gray), lh(light), dh(dark);
  const auto mask_form = [](const TavHeader& h) {
    return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.sample_format == 0 && !h.colormap &&
           (h.encode_type == kTavRaw || h.encode_type == kTavRLE);
  };
  if (!tav_as_read(gray) || !tav_as_read(light) || !tav_as_read(dark) || gh.bits_per_sample != 8 ||
      !plain_one_sample(gh) || !mask_form(lh) || !mask_form(dh) || lh.color_type != dh.color_type ||
      lh.width != gh.width || dh.width != gh.width || lh.height != gh.height || dh.height != gh.height) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  const bool use_light = background_mode != 0, use_dark = background_mode != 1;

  // Run lists are held line by line, raw masks as whole pages.
  TavDivide* d1 = TavDivide::create(light, lh.encode_type == kTavRLE ? 3 : 4, 8);
  TavDivide* d2 = d1 ? TavDivide::create(dark, dh.encode_type == kTavRLE ? 3 : 4, 8) : nullptr;
  TavRoot* r1 = d1 ? TavDivideReader::create(d1) : nullptr;
  TavRoot* r2 = d2 ? TavDivideReader::create(d2) : nullptr;
  if (!r1 || !r2) {
    // Ending a reader releases the divide beneath it, so a divide is ended directly just when it
    // has no reader.
    end_all({r1 ? static_cast<TavRoot*>(r1) : d1, r2 ? static_cast<TavRoot*>(r2) : d2});
    return nullptr;
  }

  TavRoot* u = union_of(runs_of(TavDivideReader::create(d1)), runs_of(TavDivideReader::create(d2)));
  // Expanding before shrinking closes gaps, so nearby light and dark parts grow into one label.
  // The reverse order would wear thin marks away.
  u = tav_stage_over(u, [&](TavRoot* x) { return TavExpansionFilter1::create(x, closing_size); });
  u = tav_stage_over(u, [&](TavRoot* x) { return TavShrinkFilter1::create(x, closing_size); });
  int count = 0;
  std::vector<TavLabelRectInfo> records;
  TavRoot* lu = tav_stage_over(u, [&](TavRoot* x) { return TavGetLabelRectInfoRLE::create(x, &count, &records); });
  if (!lu) {
    end_all({r1, r2});
    return nullptr;
  }
  const auto n = static_cast<std::uint32_t>(std::max(count, 0));

  // Without labels there is nothing to compare, so the masks that the mode asks for pass on as
  // they are.
  if (n == 0) {
    lu->end();
    TavRoot* result = nullptr;
    if (!use_dark) {
      r2->end();
      result = runs_of(r1);
    } else if (!use_light) {
      r1->end();
      result = runs_of(r2);
    } else {
      result = runs_of(union_of(r1, r2));
    }
    if (!result) return nullptr;
    // No histogram has been stacked on the gray link on this path, so it is ended itself.
    gray->end();
    return tav_create_end(result, guard);
  }

  TavDivide* d3 = TavDivide::create(lu, 0, 8);
  TavRoot* k3 = d3 ? TavDivideReader::create(d3) : nullptr;
  if (!k3) {
    end_all({d3 ? nullptr : lu, d3, r1, r2});
    return nullptr;
  }
  // The union's labels cut to the light mask and to the dark mask.
  const auto labels_under = [&](TavDivide* mask) -> TavDivide* {
    // Pixels of the mask take the number they have in the union, so the light and dark parts of
    // one mark can be looked up under the same label.
    TavRoot* labels = TavDivideReader::create(d3);
    TavRoot* runs = runs_of(TavDivideReader::create(mask));
    TavRoot* cut = tav_stage_over({labels, runs}, [&] {
      return TavPixelAndSameSizeRLEN32_RLE1::create({labels, runs});
    });
    TavDivide* divided = cut ? TavDivide::create(cut, 0, 8) : nullptr;
    if (cut && !divided) cut->end();
    return divided;
  };
  TavDivide* d4 = labels_under(d1);
  TavRoot* k4 = d4 ? TavDivideReader::create(d4) : nullptr;
  TavDivide* d5 = k4 ? labels_under(d2) : nullptr;
  TavRoot* k5 = d5 ? TavDivideReader::create(d5) : nullptr;
  if (!k5) {
    // A fan-out whose reader could not be had is ended itself: left, it would tie the light and
    // dark masks together, so that ending one deleted the other.
    end_all({k3, k4 ? nullptr : d4, k4, d5, r1, r2});
    return nullptr;
  }

  std::vector<TavLabelHistogramSet> light_sets, dark_sets;
  // A refused histogram ends the reader made for it and the histogram before it; the grey page
  // stays this factory's input.
  TavRoot* h1 = over(d4, [&](TavRoot* x) {
    return TavLabelHistogramForAllLabelRLE::create(gray, x, &light_sets, static_cast<int>(n));
  });
  TavRoot* h2 = tav_stage_over(h1, [&](TavRoot* h) {
    return over(
        d5, [&](TavRoot* x) { return TavLabelHistogramForAllLabelRLE::create(h, x, &dark_sets, static_cast<int>(n)); });
  });
  if (!h2 || light_sets.empty() || dark_sets.empty()) {
    end_all({h2, k3, k4, k5, r1, r2});
    return nullptr;
  }

  // Copied before the loop below clears records: labels with a single part keep their entry in the
  // copies and so stay in their mask.
  std::vector<TavLabelRectInfo> light_copy = records, dark_copy = records;
  if (light_copy.size() != records.size() || dark_copy.size() != records.size()) {
    tav_report(tav::kNoMemory, text);
    end_all({h2, k3, k4, k5, r1, r2});
    return nullptr;
  }
  // m ends as the highest label that has both parts: with 2 and 4 such labels out of 5, it is 4,
  // and the later set and loop stop there.
  std::uint32_t m = 0;
  for (std::uint32_t label = 1; label <= n; ++label) {
    if (light_sets[0].pixel_count(label) == 0 || dark_sets[0].pixel_count(label) == 0)
      clear(records[label]);
    else
      m = label;
  }
  std::uint32_t light_removed = 0, dark_removed = 0;
  if (m > 0) {
    TavLabelHistogramSet outer(m, 8);
    // Labels with a single part are taken out before the outer contours are measured.
    TavRoot* both = tav_stage_over(k3, [&](TavRoot* x) { return TavRemoveLabelRLE::create(x, &records, 0); });
    TavRoot* outer_h =
        both ? TavLabelHistogramForAllLabelOuterContourRLE::create(h2, both, &outer, static_cast<int>(m)) : nullptr;
    if (!outer_h) end_all({h2, both});
    h2 = outer_h;
    if (!h2) {
      end_all({k4, k5, r1, r2});
      return nullptr;
    }
    for (std::uint32_t label = 1; label <= m; ++label) {
      if (records[label].count == 0) continue;
      const double lm = light_sets[0].mean(label), dm = dark_sets[0].mean(label);
      bool light_is_background;
      if (outer.pixel_count(label) > 0) {
        const double cm = outer.mean(label);
        // The part whose mean is nearer to the contour is background. Contour 200, light 195.4 and
        // dark 120 give 4 against 80, so the light part goes; equal distances remove the dark
        // part.
        light_is_background = std::abs(std::trunc(cm - lm)) < std::abs(std::trunc(cm - dm));
      } else {
        // With no contour pixels to compare, the smaller part goes, and on equal sizes the dark
        // one.
        light_is_background = light_sets[0].pixel_count(label) < dark_sets[0].pixel_count(label);
      }
      if (light_is_background) {
        clear(light_copy[label]);
        ++light_removed;
      } else {
        clear(dark_copy[label]);
        ++dark_removed;
      }
    }
  } else {
    // The branch above hands k3 to the label removal; here nothing has used it.
    k3->end();
  }
  h2->end();

  // One mask's result: its labels less the background parts, or the mask itself.
  const auto result_of = [&](TavRoot* reader, TavRoot* labels, std::vector<TavLabelRectInfo>& copy,
                             std::uint32_t removed) -> TavRoot* {
    // An untouched mask is returned from its own reader, and the labelled copy is dropped instead
    // of being converted back.
    if (removed == 0) {
      labels->end();
      return runs_of(reader);
    }
    reader->end();
    // In the masks' own colour type, so that a cleaned mask and an untouched one can be joined.
    TavRoot* kept = tav_stage_over(labels, [&](TavRoot* x) { return TavRemoveLabelRLE::create(x, &copy, 0); });
    return tav_stage_over(kept,
                          [&](TavRoot* x) { return TavConvertBits32To1ThresholdRLE::create(x, 0, lh.color_type); });
  };
  TavRoot* result = nullptr;
  if (!use_dark) {
    r2->end();
    k5->end();
    result = result_of(r1, k4, light_copy, light_removed);
  } else if (!use_light) {
    r1->end();
    k4->end();
    result = result_of(r2, k5, dark_copy, dark_removed);
  } else {
    TavRoot* a = result_of(r1, k4, light_copy, light_removed);
    // The dark result is not tried once the light one has failed; its two links are then still
    // held here and are ended on the next line.
    TavRoot* b = a ? result_of(r2, k5, dark_copy, dark_removed) : nullptr;
    if (!a) end_all({r2, k5});
    result = a ? union_of(a, b) : nullptr;
  }
  return tav_create_end(result, guard);
}
