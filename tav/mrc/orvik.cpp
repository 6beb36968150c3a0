/*
 * Builds chains of links that turn a page into strips of 1-bit masks of marks standing out from
 * their surroundings. The white-page chain keeps a difference to a local mean where lines are also
 * found at several reductions, then cleans each mask strip. The colour-page chain takes that
 * difference both ways, giving a light and a dark mask that are cleaned and merged strip by strip.
 * A link read by several branches goes through a divide, and a spare reader is held until the last
 * branch is taken.
 */
#include "tav/mrc/orvik.h"

#include <cstdint>
#include <new>
#include <vector>

#include "tav/bilevel/rle_link.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/end_on_raise.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/scale.h"
#include "tav/mrc/average_filter.h"
#include "tav/mrc/detail/chain_steps.h"
#include "tav/mrc/expansion_filter.h"
#include "tav/mrc/orvik_label_filter.h"
#include "tav/mrc/pattern_match.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/constant_color.h"
#include "tav/pixel/kernel.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_not.h"

namespace {

using tav::detail::over;

bool plain_gray8(const TavHeader& h) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw &&
         !h.colormap;
}

void end_all(const std::vector<TavRoot*>& links) {
  for (TavRoot* l : links)
    if (l) l->end();
}

// Line kernels: classes of the pattern match, 255 the centre, 1..4 the arms, -1..-4 the strips
// beyond them.
constexpr int kLine5[25] = {
    0,  0, -1,  0, 0,   //
    0,  0, 1,   0, 0,   //
    -3, 3, 255, 4, -4,  //
    0,  0, 2,   0, 0,   //
    0,  0, -2,  0, 0,
};
constexpr int kLine7[49] = {
    0,  0, -1,  -1,  -1,  0, 0,   //
    0,  0, 1,   1,   1,   0, 0,   //
    -3, 3, 255, 255, 255, 4, -4,  //
    -3, 3, 255, 255, 255, 4, -4,  //
    -3, 3, 255, 255, 255, 4, -4,  //
    0,  0, 2,   2,   2,   0, 0,   //
    0,  0, -2,  -2,  -2,  0, 0,
};

// A window for the filters that use its sizes and origin only (the kernel wants weights all the same).
// A window whose weights cannot be had is empty, and the filter given it refuses it.
TavKernel window_of(std::uint32_t w, std::uint32_t h, std::uint32_t ox, std::uint32_t oy) {
  TavKernel k;
  std::vector<int> ones;
  try {
    // Widening comes before the product, so w * h is computed in size_t and not in 32 bits. A 3 by
    // 2 window gets six ones.
    ones.assign(static_cast<std::size_t>(w) * h, 1);
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavKernel::set()");
    return k;
  }
  k.set(w, h, ox, oy, ones.empty() ? nullptr : ones.data());
  return k;
}

// Both operands are ended when either is missing or the operation is refused.
TavRoot* sub(TavRoot* a, TavRoot* b) {
  // Operand order carries meaning: callers swap a and b to choose between marks above and below
  // the mean.
  return tav_stage_over({a, b}, [&] { return TavPixelSub::create({a, b}, 0, 0); });
}

TavRoot* join(TavRoot* a, TavRoot* b, bool all) {
  return tav_stage_over({a, b}, [&] {
    return all ? TavPixelAnd::create({a, b}, 0, 0) : TavPixelOr::create({a, b}, 0, 0);
  });
}

// Strips of link; a link refused is ended.
std::vector<TavRoot*> stripes(TavRoot* link, const std::vector<unsigned>& heights) {
  std::vector<TavRoot*> strips;
  if (link) strips = TavStripe::create(link, heights, 0, 8);
  if (link && strips.empty()) link->end();
  return strips;
}
std::vector<TavRoot*> stripes(TavRoot* link, unsigned lines, unsigned overlap) {
  std::vector<TavRoot*> strips;
  if (link) strips = TavStripe::create(link, lines, overlap, 2, static_cast<int>(overlap));
  if (link && strips.empty()) link->end();
  return strips;
}

}  // namespace

// --- line extraction

TavRoot* TavExtractLine::create(TavRoot* link, unsigned reduction, unsigned kind, int reverse) {
  constexpr const char* text = "TavExtractLine::create()";
  TavCreateGuard guard(link);
  if (!link || reduction == 0 || (kind != 1 && kind != 2)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(link);
  if (!tav_as_read(link) || !plain_gray8(h)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // Kind 1 gives 2 * 1 + 3 = 5 and kind 2 gives 7, the sides of kLine5 and kLine7; the table must
  // hold side * side entries.
  const std::uint32_t side = 2 * kind + 3;
  TavKernel kernel;
  kernel.set(side, side, side / 2, side / 2, kind == 1 ? kLine5 : kLine7);
  // A kernel that did not take the width counts as failed. No link has been built yet, so there is
  // nothing to end.
  if (kernel.width() != side) return nullptr;
  TavORVIKPatternMatchParam param;
  if (kind == 1)
    param = {1, 70, 10, 100, 1};
  else
    param = {4, 120, 30, 100, 2};
  const std::uint8_t fill = reverse ? 255 : 0;
  const std::uint8_t zero = 0;
  const TavKernel widen = window_of(5, 5, 2, 2);
  TavRoot* r = TavScaleIAR::create(link, reduction, reduction);
  TavRoot* p = tav_stage_over(r, [&](TavRoot* x) { return TavORVIKPatternMatch::create(x, kernel, &fill, param); });
  // Widening is done at the reduced size, so the 5 x 5 window spans 5 * reduction page pixels each
  // way: 20 at reduction 4.
  TavRoot* e = tav_stage_over(p, [&](TavRoot* x) { return TavExpansionFilter::create(x, widen, &zero, 255, 255); });
  // The target is the link's own size, not the reduced size multiplied back: 101 is no multiple of
  // 4, and the scales must lie over one another pixel for pixel.
  return tav_create_end(tav_stage_over(e, [&](TavRoot* x) { return TavScaleNN::create(x, h.width, h.height); }), guard);
}

// --- white background

unsigned TavORVIKForKESTO::strip_count(unsigned height, unsigned lines) {
  // In 64 bits: the plain ceiling, which no height makes too small.
  return lines == 0 ? 0u : static_cast<unsigned>((std::uint64_t{height} + lines - 1) / lines);
}

std::vector<TavRoot*> TavORVIKForKESTO::create(TavRoot* l, unsigned lines, int reverse) {
  std::vector<TavRoot*> both = strips(l, lines, reverse);
  // The first half holds the lightness strips, the second their masks in the same order. If
  // strips() refused, count is 0 and the empty vector is returned.
  const std::size_t count = both.size() / 2;
  std::vector<TavRoot*> masks(both.begin() + static_cast<std::ptrdiff_t>(count), both.end());
  bool ok = true;
  for (std::size_t i = 0; i < count; ++i) {
    TavRoot* kept = ok ? clean(both[i], masks[i]) : nullptr;
    // A refused strip, and every one after it, ends its pair here.
    if (!kept) end_all({both[i], masks[i]});
    // Null replaces a mask already ended. With three strips and the second refused, masks becomes
    // {strip, null, null}, so the ending below reaches the first and ends nothing twice.
    masks[i] = kept;
    ok = kept != nullptr;
  }
  if (!ok) {
    end_all(masks);
    return {};
  }
  return masks;
}

TavRoot* TavORVIKForKESTO::clean(TavRoot* lightness, TavRoot* mask) {
  // Without parameters the cleaning uses its built-in contour limits and leaves out the size and
  // shape tests, so no found flag is wanted.
  return TavRemoveDependency::create(lightness, mask, false, nullptr, nullptr);
}

std::vector<TavRoot*> TavORVIKForKESTO::strips(TavRoot* l, unsigned lines, int reverse) {
  constexpr const char* text = "TavORVIKForKESTO::create()";
  TavCreateGuard guard(l);
  if (!l) {
    tav_report(tav::kNoMemory, text);
    return {};
  }
  const TavHeader h(l);
  // A page without lines has no strips to cut.
  if (!tav_as_read(l) || !plain_gray8(h) || h.height <= 0 || h.width <= 0) {
    tav_report(tav::kBadInput, text);
    return {};
  }
  const auto height = static_cast<unsigned>(h.height);
  if (lines == 0 || lines > height) lines = height;

  TavDivide* d = TavDivide::create(l, 2, 121);
  // Held, not read: while k stands, a failing branch that ends its reader is not the last one on
  // the divide, and further readers can still be made.
  TavRoot* k = d ? TavDivideReader::create(d) : nullptr;
  if (!k) {
    if (d) d->end();
    tav_report(tav::kNoMemory, text);
    return {};
  }
  const auto reader = [d]() -> TavRoot* { return TavDivideReader::create(d); };
  const std::uint8_t zero = 0;
  const TavKernel window = window_of(121, 121, 60, 60);
  // The difference to the mean: the first operand's reader is made first.
  TavRoot* difference = nullptr;
  const auto mean_of = [&](TavRoot* x) { return TavAverageFilter::create(x, window, &zero); };
  if (!reverse) {
    // A named local fixes the order, as C++ leaves open which argument is evaluated first. Marks
    // are high here: 200 over a mean of 150 differs by 50, beyond the threshold of 40.
    TavRoot* pixel = reader();
    difference = sub(pixel, over(d, mean_of));
  } else {
    TavRoot* mean = over(d, mean_of);
    // Swapped, so that marks below the mean come out: 100 under a mean of 150 also gives 50, which
    // falls short of the 60 used for reverse.
    difference = sub(mean, reader());
  }
  TavRoot* t = tav_stage_over(
      difference, [reverse](TavRoot* x) { return TavReduceTone256To2Threshold::create(x, reverse ? 60 : 40, 0, 255); });

  // A null is carried forward from here: no t, no source, no d2, no k2. The one test of k2 covers
  // these failures together.
  TavRoot* source = t ? reader() : nullptr;
  if (reverse) source = tav_stage_over(source, [](TavRoot* x) { return TavPixelNot::create(x); });
  TavDivide* d2 = source ? TavDivide::create(source, 2, 150) : nullptr;
  // Anchors the line source while its scales are made, as k does the page.
  TavRoot* k2 = d2 ? TavDivideReader::create(d2) : nullptr;
  if (!k2) {
    if (d2)
      d2->end();
    else if (source)
      source->end();
    end_all({t, k});
    if (t) tav_report(tav::kNoMemory, text);
    return {};
  }
  struct Scale {
    unsigned n, kind;
  };
  // Pairs of reduction and kernel kind. The kernel's span on the page grows from 5 * 2 = 10 pixels
  // to 7 * 12 = 84, to match lines of different thickness.
  constexpr Scale kScales[] = {{2, 1}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}};
  TavRoot* u = nullptr;
  bool failed = false;
  for (const Scale& s : kScales) {
    // A page smaller than one cell of a scale holds no line at that scale.
    if (s.n > static_cast<unsigned>(h.width) || s.n > height) continue;
    TavRoot* e = over(d2, [&](TavRoot* x) { return TavExtractLine::create(x, s.n, s.kind, reverse); });
    // join() ends both operands when e is missing, so a refused scale leaves u null with the
    // earlier scales already ended.
    u = u ? join(u, e, false) : e;
    if (!u) {
      failed = true;
      break;
    }
  }
  k2->end();
  // The smallest reduction is 2, so this is a page one pixel wide or high; the 0 raster lets
  // nothing through the AND. The failed flag keeps a refused scale from passing for this case.
  if (!u && !failed) u = TavGenerateConstantColorRaster(h, &zero);  // no scale fits
  if (!u) {
    end_all({t, k});
    return {};
  }
  // A pixel stays where the difference and some line scale are both set. join() ends t and u on
  // failure, which leaves k as the one link to end.
  TavRoot* m = tav_stage_over(join(t, u, true), [](TavRoot* x) { return TavConvertBits8To1Threshold::create(x, 128); });
  if (!m) {
    k->end();
    return {};
  }

  const unsigned count = strip_count(height, lines);
  // The heights may add up to more than the page: 1000 lines in strips of 300 make 4 entries, and
  // the last strip holds the remaining 100.
  const std::vector<unsigned> heights(count, lines);
  std::vector<TavRoot*> sl = stripes(reader(), heights);
  std::vector<TavRoot*> sm = stripes(m, heights);
  if (sl.size() != count || sm.size() != count) {
    end_all(sl);
    end_all(sm);
    k->end();
    tav_report(tav::kNoMemory, text);
    return {};
  }
  sl.insert(sl.end(), sm.begin(), sm.end());
  k->end();
  return tav_create_end_links(sl, guard);
}

// --- colour background

TavRoot* TavORVIKStrip::create(TavRoot* gray, TavRoot* light, TavRoot* dark, const TavORVIKParam& param) {
  constexpr const char* text = "TavORVIKStrip::create()";
  TavCreateGuard guard(gray, light, dark);
  if (!gray || !light || !dark) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader gh(gray), lh(light), dh(dark);
  const auto plain = [&](const TavHeader& x, std::int32_t bits) {
    return x.bits_per_sample == bits && x.samples_per_pixel == 1 && x.sample_format == 0 && x.encode_type == kTavRaw &&
           x.color_type && x.color_type->is_gray() && !x.colormap && x.width == gh.width && x.height == gh.height;
  };
  if (!tav_as_read(gray) || !tav_as_read(light) || !tav_as_read(dark) || !plain(gh, 8) || !plain(lh, 1) ||
      !plain(dh, 1)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  const int mode = param.background_mode;
  // Mode 0 keeps the dark marks, 1 the light ones and 2 both, as the choices below and in
  // TavRemoveBackground show.
  if (mode < 0 || mode > 2) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavDivide* d = TavDivide::create(gray, 0, 8);
  TavRoot* k = d ? TavDivideReader::create(d) : nullptr;
  if (!k) {
    if (d) d->end();
    return nullptr;
  }
  bool has_light = false, has_dark = false;
  // A refused cleaning ends the grey reader made for it; the marks stay this factory's input (a
  // refused factory gives them back unprotected, so they are ended below only once the strip is
  // made without them).
  const auto cleaned = [&](TavRoot* marks, bool* has) {
    TavRoot* g = TavDivideReader::create(d);
    TavRoot* made = g ? TavRemoveDependency::create(g, marks, true, &param, has) : nullptr;
    if (!made && g) g->end();
    return made;
  };
  TavRoot* cleaned_light = cleaned(light, &has_light);
  TavRoot* cleaned_dark = cleaned(dark, &has_dark);
  TavRoot* result = nullptr;
  // Light and dark parts need comparing when both masks still hold labels; otherwise one cleaned
  // mask can be the answer by itself.
  if (has_light && has_dark && cleaned_light && cleaned_dark) {
    TavRoot* g = TavDivideReader::create(d);
    result =
        g ? TavRemoveBackground::create(g, cleaned_light, cleaned_dark, static_cast<unsigned>(param.closing_size), mode)
          : nullptr;
    if (!result) end_all({g, cleaned_light, cleaned_dark});
    k->end();
  } else {
    k->end();
    // In mode 2 a light mask with labels wins; if it has none the dark one is taken, even when
    // that is empty too.
    const bool light_wins = mode == 1 || (mode == 2 && has_light);
    TavRoot* keep = light_wins ? cleaned_light : cleaned_dark;
    TavRoot* drop = light_wins ? cleaned_dark : cleaned_light;
    if (drop) drop->end();
    // A missing drop means a cleaning was refused, so the strip fails and the next line ends keep.
    // Encoding is needed because cleaned masks are raw while the strip promises a run list.
    result = drop ? tav_stage_over(keep, [](TavRoot* x) { return TavEncodeRLE::create(x); }) : nullptr;
    if (keep && !drop) keep->end();
  }
  TavRoot* made = tav_create_end(result, guard);
  if (made) {
    if (!cleaned_light) light->end();
    if (!cleaned_dark) dark->end();
  }
  return made;
}

// The try covers the whole body. Its locals are destroyed before the handler runs, so end_on_raise
// and held_g have done their work by the time the failure is reported.
std::vector<TavRoot*> TavORVIKCore::create(TavRoot* page, const TavORVIKParam& param, unsigned count) try {
  constexpr const char* text = "TavORVIKCore::create()";
  TavCreateGuard guard(page);
  if (!page) {
    tav_report(tav::kBadArgument, text);
    return {};
  }
  const TavHeader h(page);
  if (!tav_as_read(page) || h.bits_per_sample != 8 || h.sample_format != 0 || h.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, text);
    return {};
  }
  TavRoot* g = TavTransformColorTo::create(page, TavColorType::s_gray());
  if (param.resolution >= 400)
    g = tav_stage_over(g, [](TavRoot* x) { return TavAverageFilter::create(x, window_of(3, 2, 1, 0), nullptr); });
  if (!g) return {};
  const unsigned w = param.window, c = param.strip_lines, v = param.overlap;
  // A raised status skips the endings below: then each divide, last first, is ended itself,
  // which ends every link built on it (the page stays the caller's).
  std::vector<TavDivide*> divides;
  // Declared after divides, so its destructor runs while the vector still stands.
  const tav::detail::EndOnRaise end_on_raise([&divides] {
    for (auto it = divides.rbegin(); it != divides.rend(); ++it) (*it)->end();
  });
  // Covers the gap until the divide takes g over: a refusal or a raise in between would otherwise
  // leave g unended.
  TavHolder<TavRoot> held_g(g);
  // Averaging c lines with a window of w lines touches w + c - 1 input lines: 31 and 128 give 158.
  TavDivide* dg = count > 0 ? TavDivide::create(g, 2, static_cast<int>(w + c - 1)) : TavDivide::create(g, 4, 8);
  if (dg) {
    held_g.release();
    divides.push_back(dg);
  }
  TavRoot* kg = dg ? TavDivideReader::create(dg) : nullptr;
  if (!kg) {
    if (dg) end_all({dg});
    return {};
  }
  const TavKernel window = window_of(w, w, w / 2, w / 2);
  TavRoot* mean = over(dg, [&](TavRoot* x) { return TavAverageFilterForORVIK::create(x, window); });
  TavDivide* dv = !mean       ? nullptr
                  : count > 0 ? TavDivide::create(mean, 2, static_cast<int>(c))
                              : TavDivide::create(mean, 4, 8);
  if (dv) divides.push_back(dv);
  // Anchors the mean while both differences take readers of it, as kg does the grey page.
  TavRoot* kv = dv ? TavDivideReader::create(dv) : nullptr;
  if (!kv) {
    if (dv)
      dv->end();
    else if (mean)
      mean->end();
    kg->end();
    return {};
  }
  const auto threshold = [](int contrast) {
    return [contrast](TavRoot* x) { return TavConvertBits8To1Threshold::create(x, contrast); };
  };
  // Light marks lie above the mean and dark ones below, hence the swapped operands: around a mean
  // of 150, greys of 180 and 120 each differ by 30 in their own chain.
  TavRoot* light =
      tav_stage_over(sub(TavDivideReader::create(dg), TavDivideReader::create(dv)), threshold(param.light_contrast));
  TavRoot* dark =
      tav_stage_over(sub(TavDivideReader::create(dv), TavDivideReader::create(dg)), threshold(param.dark_contrast));
  // Both differences hold their readers of the mean now, so its anchor can go; kg stays for the
  // gray still to be read below.
  kv->end();
  if (!light || !dark) {
    end_all({light, dark, kg});
    return {};
  }

  std::vector<TavRoot*> result;
  bool ok = true;
  if (count > 0) {
    std::vector<TavRoot*> gs = stripes(TavDivideReader::create(dg), c, v);
    std::vector<TavRoot*> ls = stripes(light, c, v);
    std::vector<TavRoot*> ds = stripes(dark, c, v);
    // Every one of the count + 1 strips must exist.
    if (gs.size() <= count || ls.size() <= count || ds.size() <= count) {
      tav_report(tav::kBadInput, text);
      end_all(gs);
      end_all(ls);
      end_all(ds);
      kg->end();
      return {};
    }
    // Runs count + 1 times. Refused strips enter the result as null, which end_all() skips when
    // the strips made before them are ended.
    for (unsigned i = 0; i <= count; ++i) {
      TavRoot* strip = ok ? TavORVIKStrip::create(gs[i], ls[i], ds[i], param) : nullptr;
      // A refused strip, and every one after it, ends its three inputs here.
      if (!strip) end_all({gs[i], ls[i], ds[i]});
      result.push_back(strip);
      ok = strip != nullptr;
    }
    // Strips beyond the count are not asked for.
    for (std::size_t i = count + 1; i < gs.size(); ++i) end_all({gs[i]});
    for (std::size_t i = count + 1; i < ls.size(); ++i) end_all({ls[i]});
    for (std::size_t i = count + 1; i < ds.size(); ++i) end_all({ds[i]});
  } else {
    TavRoot* gray = TavDivideReader::create(dg);
    TavRoot* strip = gray ? TavORVIKStrip::create(gray, light, dark, param) : nullptr;
    if (!strip) end_all({gray, light, dark});
    result.push_back(strip);
    ok = strip != nullptr;
  }
  // Normal endings take over here. Ending kg and the strips may end the divides, so end_on_raise
  // must no longer hold them.
  divides.clear();
  kg->end();
  if (!ok) {
    end_all(result);
    return {};
  }
  return tav_create_end_links(result, guard);
} catch (const std::bad_alloc&) {
  // Any allocation of the chain that throws ends here, as the failure it is.
  tav_report(tav::kNoMemory, "TavORVIKCore::create()");
  return {};
}
