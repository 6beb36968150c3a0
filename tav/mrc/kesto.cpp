#include "tav/mrc/kesto.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tav/bilevel/rle_link.h"
#include "tav/color/channel_ops.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/end_on_raise.h"
#include "tav/core/detail/port.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/average_filter.h"
#include "tav/mrc/detail/chain_steps.h"
#include "tav/mrc/expansion_filter.h"
#include "tav/mrc/lab_threshold.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/orvik.h"
#include "tav/mrc/remove_label.h"
#include "tav/mrc/sobel_filter.h"
#include "tav/mrc/threshold32.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/constant_color.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/kernel.h"
#include "tav/pixel/pixel_logic.h"

namespace {

using tav::detail::over;

bool plain(const TavHeader& h, int bits, int samples) {
  return h.bits_per_sample == bits && h.samples_per_pixel == samples && h.sample_format == 0 &&
         h.encode_type == kTavRaw && !h.colormap;
}

bool lab_page(const TavHeader& h) { return plain(h, 8, 3) && h.color_type && h.color_type->is_lab(); }

void end_all(const std::vector<TavRoot*>& links) {
  for (TavRoot* l : links)
    if (l) l->end();
}

TavRoot* reader(TavDivide* d) { return d ? TavDivideReader::create(d) : nullptr; }

TavKernel window_of(std::uint32_t w, std::uint32_t h, std::uint32_t ox, std::uint32_t oy) {
  const std::vector<int> ones(static_cast<std::size_t>(w) * h, 1);
  TavKernel k;
  k.set(w, h, ox, oy, ones.data());
  return k;
}

// Both operands are ended when either is missing or the operation is refused.
TavRoot* binary(TavRoot* a, TavRoot* b, bool sub) {
  return tav_stage_over({a, b}, [&] {
    return sub ? TavPixelSub::create({a, b}, 0, 0) : TavPixelOr::create({a, b}, 0, 0);
  });
}

TavRoot* as_gray_reverse(TavRoot* link) {
  return tav_stage_over(link, [](TavRoot* x) {
    TavHeader h(x);
    h.color_type = TavColorType::default_gray_reverse();
    return TavReinterpret::create(x, h);
  });
}

// The records of a label list, freed when the strip factory returns.
struct RectList {
  std::vector<TavLabelRectInfo*> list;
  ~RectList() {
    for (TavLabelRectInfo* r : list) delete r;
  }
};

struct HistogramList {
  std::vector<std::vector<TavHistogramData*>*> list;
  ~HistogramList() {
    for (auto* v : list) {
      if (!v) continue;
      for (TavHistogramData* h : *v) delete h;
      delete v;
    }
  }
};

// The strip's decision is made when its factory returns: its 1-bit mask is kept and the chain
// behind it let go, so a page of strips never holds more than one strip's label images.
// A failed divide leaves the mask to this factory, which ends it unless it is an input of its own.
TavRoot* held_mask(TavRoot* mask, bool own) {
  TavDivide* d = TavDivide::create(mask, 4, 8);
  if (!d) {
    if (own) mask->end();
    return nullptr;
  }
  TavRoot* r = reader(d);
  if (!r) d->end();
  return r;
}

// Ink of a bi-level screen, from the inverted lightness (ink high), 255 on it: a clearly dark
// pixel with clear paper on both sides of it within kScreenReach pixels, along its line, its
// column or a diagonal (the holes of a dark clustered-dot screen lie at its cells' corners), and
// no mid tone within kToneReach pixels. The line finder sees no line in a screen finer than its
// cells (a one-pixel checker averages to a flat grey), and the background
// layer, reduced and JPEG-coded, prints such a screen blank or solid; the mask holds its ink as
// it is. A mid tone near a pixel (anti-aliased strokes, photos, tints) leaves it to the marks'
// rules, and so does a dark area wider than the reach, whose rim has paper on one side only
// (at its corners, on one side of the line and of the column).
// The limits are those of clear ink and clear paper: lightness bytes below 157 and from 204 up.
// A neutral dark pixel takes a clearly lighter colour (red dots in a black screen) as its paper
// too: its input byte's low bit marks colour (chroma), the rest is the inverted lightness.
constexpr unsigned char kScreenInk = 98, kScreenPaper = 51;
constexpr std::int32_t kScreenReach = 8, kToneReach = 2;
// A colour is paper for a clearly black pixel (inverted lightness from kScreenBlack, L* below 20)
// when it is kScreenLighter lighter and coloured: its (a, b) farther than kScreenChroma from the
// neutral (about 43 of a* or b*). A saturated red is, the dark and muted colours of a photo are not.
constexpr int kScreenBlack = 204, kScreenLighter = 100, kScreenChroma = 64;
// Clear neutral black that is not screen ink itself (farther than the reach from the paper on
// either side: the bars and areas between a dark screen's cells): it joins the ink it touches,
// since the background layer, at half resolution, cannot hold black beside one-pixel holes.
constexpr std::uint8_t kScreenSolid = 128;

// The inverted lightness of an inverted-lightness L*a*b* page with its low bit set on coloured
// pixels, the input of the screen ink below.
class ChromaMarked final : public TavProcess {
 public:
  static TavRoot* create(TavRoot* ilab) {
    TavCreateGuard guard(ilab);
    if (!tav_as_read(ilab) || !lab_page(TavHeader(ilab))) {
      tav_report(tav::kBadInput, "ChromaMarked::create()");
      return nullptr;
    }
    return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) ChromaMarked(tav_as_read(ilab))), guard);
  }
  void header(TavHeader& out) const override {
    source()->header(out);
    out.samples_per_pixel = 1;
    out.color_type = TavColorType::icc_lstar();
  }
  bool initiate() override {
    const TavHeader h(source());
    width_ = std::max(h.width, 0);
    source_line_size_ = source()->line_size();
    if (source_line_size_ < std::int64_t{width_} * 3) {
      tav_report(tav::kBadInput, "ChromaMarked::initiate()");
      return false;
    }
    return line_.allocate(static_cast<std::size_t>(std::max(source_line_size_, 1)), "ChromaMarked::initiate()");
  }
  int read(std::uint8_t* line) override {
    if (source()->read(line_.data()) != source_line_size_) return 0;
    const std::uint8_t* p = line_.data();
    for (std::int32_t x = 0; x < width_; ++x, p += 3) {
      const int da = p[1] - 128, db = p[2] - 96;
      const bool coloured = da * da + db * db > kScreenChroma * kScreenChroma;
      line[x] = static_cast<std::uint8_t>((p[0] & 0xFE) | (coloured ? 1 : 0));
    }
    return width_;
  }
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return width_; }

 private:
  explicit ChromaMarked(TavRead* input) : TavProcess(input) {}
  TavBuffer<std::uint8_t> line_;
  std::int32_t source_line_size_ = 0;
  std::int32_t width_ = 0;
};

class ScreenInk final : public TavFilter<1> {
 public:
  static TavRoot* create(TavRoot* lightness) {
    TavCreateGuard guard(lightness);
    constexpr std::int32_t side = 2 * kScreenReach + 1;
    const std::vector<int> ones(side * side, 1);
    TavKernel window;
    window.set(side, side, kScreenReach, kScreenReach, ones.data());
    const std::uint8_t paper = 0;
    return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) ScreenInk(tav_as_read(lightness), window, &paper)),
                          guard);
  }
  bool initiate() override {
    return usable() && mids_.allocate(static_cast<std::size_t>(width_) + 2 * kToneReach, "ScreenInk::initiate()");
  }
  int read(std::uint8_t* line) override {
    if (static_cast<std::int64_t>(produced_) >= height_ || !next_line()) return 0;
    const auto dark = [](std::uint8_t v) { return (v & 0xFE) > kScreenInk; };
    const auto mid = [](std::uint8_t v) { return (v & 0xFE) > kScreenPaper && (v & 0xFE) <= kScreenInk; };
    const auto coloured = [](std::uint8_t v) { return (v & 1) != 0; };
    // Paper for a pixel of the byte `centre`.
    const auto paper = [&](std::uint8_t v, std::uint8_t centre) {
      if ((v & 0xFE) <= kScreenPaper) return true;
      return !coloured(centre) && (centre & 0xFE) >= kScreenBlack && coloured(v) &&
             (centre & 0xFE) - (v & 0xFE) >= kScreenLighter;
    };
    const std::uint8_t* rows[2 * kScreenReach + 1];
    for (std::int32_t k = 0; k <= 2 * kScreenReach; ++k) rows[k] = ring().image_row(static_cast<std::uint32_t>(k));
    const std::uint8_t* const* at = rows + kScreenReach;  // at[dy][x]: the line dy below this one
    // Mid tones per column of the tone window, then per square.
    std::uint8_t* m = mids_.data() + kToneReach;
    for (std::int32_t x = -kToneReach; x < width_ + kToneReach; ++x) {
      std::uint8_t n = 0;
      for (std::int32_t dy = -kToneReach; dy <= kToneReach; ++dy) n = static_cast<std::uint8_t>(n + mid(at[dy][x]));
      m[x] = n;
    }
    int square = 0;
    for (std::int32_t x = -kToneReach; x < kToneReach; ++x) square += m[x];
    // On how many sides along direction (dx, dy) paper lies within the reach.
    const auto sides = [&](std::int32_t x, std::int32_t dx, std::int32_t dy) {
      const std::uint8_t centre = at[0][x];
      bool ahead = false, behind = false;
      for (std::int32_t d = 1; d <= kScreenReach && !(ahead && behind); ++d) {
        ahead = ahead || paper(at[d * dy][x + d * dx], centre);
        behind = behind || paper(at[-d * dy][x - d * dx], centre);
      }
      return int{ahead} + int{behind};
    };
    const auto screened = [&](std::int32_t x) {
      const int row = sides(x, 1, 0), column = sides(x, 0, 1);
      if (row == 2 || column == 2) return true;
      // A diagonal flanked by paper; at a dark area's corner the line and the column see paper
      // on one side each.
      return !(row == 1 && column == 1) && (sides(x, 1, 1) == 2 || sides(x, 1, -1) == 2);
    };
    for (std::int32_t x = 0; x < width_; ++x) {
      square += m[x + kToneReach];
      const std::uint8_t v = at[0][x];
      const bool clear = dark(v) && square == 0;
      line[x] = clear && screened(x) ? 255 : clear && !coloured(v) && (v & 0xFE) >= kScreenBlack ? kScreenSolid : 0;
      square -= m[x - kToneReach];
    }
    ++produced_;
    return width_;
  }

 private:
  ScreenInk(TavRead* input, const TavKernel& window, const std::uint8_t* fill) : TavFilter<1>(input, window, fill) {}
  TavBuffer<std::uint8_t> mids_;
};

// The screen ink with the clear black it touches (8-connected, through clear black): the whole
// page is read at its first line, a byte a pixel (eight times the 1-bit mask the maker holds).
class JoinedSolids final : public TavProcess {
 public:
  static TavRoot* create(TavRoot* ink) {
    TavCreateGuard guard(ink);
    const TavHeader h(ink);
    if (!tav_as_read(ink) || !plain(h, 8, 1) || h.width < 0 || h.height < 0) {
      tav_report(tav::kBadInput, "JoinedSolids::create()");
      return nullptr;
    }
    return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) JoinedSolids(tav_as_read(ink))), guard);
  }
  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override {
    const TavHeader h(source());
    width_ = h.width;
    height_ = h.height;
    const auto size = tav::checked_mul(std::int64_t{width_}, std::int64_t{height_});
    if (!size || source()->line_size() != width_) {
      tav_report(tav::kBadInput, "JoinedSolids::initiate()");
      return false;
    }
    return page_.allocate(static_cast<std::size_t>(std::max<std::int64_t>(*size, 1)), "JoinedSolids::initiate()");
  }
  int read(std::uint8_t* line) override {
    if (line_ >= height_ || !filled()) return 0;
    std::memcpy(line, page_.data() + static_cast<std::size_t>(line_) * static_cast<std::size_t>(width_),
                static_cast<std::size_t>(width_));
    ++line_;
    return width_;
  }
  int skip(int n) override {
    if (n <= 0 || !filled()) return 0;
    const int done = static_cast<int>(std::min<std::int64_t>(n, height_ - line_));
    line_ += done;
    return done;
  }
  void reset() override { line_ = 0; }
  int line_size() const override { return width_; }

 private:
  explicit JoinedSolids(TavRead* input) : TavProcess(input) {}
  // Reads the page and joins the solids to the ink, once.
  bool filled() {
    if (state_ != 0) return state_ > 0;
    state_ = -1;
    const auto w = static_cast<std::size_t>(width_);
    for (std::int32_t y = 0; y < height_; ++y)
      if (source()->read(page_.data() + static_cast<std::size_t>(y) * w) != width_) return false;
    std::uint8_t* p = page_.data();
    const auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& {
      return p[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
    };
    // Span filling: a seed takes its whole run of solid pixels, whose rows above and below are
    // seeded once per run beside it.
    std::vector<std::pair<std::int32_t, std::int32_t>> seeds;
    const auto seed_row = [&](std::int32_t from, std::int32_t to, std::int32_t y) {
      if (y < 0 || y >= height_) return;
      for (std::int32_t x = std::max(from, 0); x <= std::min(to, width_ - 1); ++x)
        if (at(x, y) == kScreenSolid && (x == std::max(from, 0) || at(x - 1, y) != kScreenSolid))
          seeds.emplace_back(x, y);
    };
    const auto fill = [&] {
      while (!seeds.empty()) {
        auto [x, y] = seeds.back();
        seeds.pop_back();
        if (at(x, y) != kScreenSolid) continue;
        std::int32_t left = x, right = x;
        while (left > 0 && at(left - 1, y) == kScreenSolid) --left;
        while (right + 1 < width_ && at(right + 1, y) == kScreenSolid) ++right;
        for (std::int32_t k = left; k <= right; ++k) at(k, y) = 255;
        seed_row(left - 1, right + 1, y - 1);
        seed_row(left - 1, right + 1, y + 1);
      }
    };
    for (std::int32_t y = 0; y < height_; ++y)
      for (std::int32_t x = 0; x < width_; ++x) {
        if (at(x, y) != 255) continue;
        seed_row(x - 1, x + 1, y - 1);
        seed_row(x - 1, x + 1, y);
        seed_row(x - 1, x + 1, y + 1);
        fill();
      }
    for (std::size_t i = 0; i < w * static_cast<std::size_t>(height_); ++i)
      if (p[i] != 255) p[i] = 0;
    state_ = 1;
    return true;
  }
  TavBuffer<std::uint8_t> page_;
  std::int32_t width_ = 0, height_ = 0;
  std::int64_t line_ = 0;
  int state_ = 0;  // 0 not read yet, 1 joined, -1 a short line
};

// The screen ink of the inverted-lightness page as a 1-bit mask, set on the ink.
TavRoot* screen_ink(TavRoot* ilab) {
  TavRoot* marked = tav_stage_over(ilab, [](TavRoot* l) { return ChromaMarked::create(l); });
  TavRoot* ink = tav_stage_over(marked, [](TavRoot* l) { return ScreenInk::create(l); });
  ink = tav_stage_over(ink, [](TavRoot* l) { return JoinedSolids::create(l); });
  return as_gray_reverse(tav_stage_over(ink, [](TavRoot* x) { return TavConvertBits8To1Threshold::create(x, 128); }));
}

bool inside(const TavLabelRectInfo& outer, const TavLabelRectInfo& inner) {
  return inner.x_min >= outer.x_min && inner.y_min >= outer.y_min && inner.x_max <= outer.x_max &&
         inner.y_max <= outer.y_max;
}

}  // namespace

// --- one strip

bool TavKESTOStrip::judge_solid_clabel(const std::vector<std::vector<TavHistogramData*>*>& histograms,
                                       std::vector<unsigned char>& flags, const double limits[3]) {
  const std::size_t n = histograms.size();
  flags.resize(n, 0);
  if (flags.size() != n) {
    tav_report(tav::kNoMemory, "TavKESTOStrip::judge_solid_clabel()");
    return false;
  }
  for (std::size_t label = 1; label < n; ++label) {
    unsigned char textured = 0;
    const auto* channels = histograms[label];
    if (channels) {
      for (std::size_t c = 0; c < 3 && c < channels->size(); ++c) {
        const TavHistogramData* h = (*channels)[c];
        if (h && h->total() > 0 && h->variance() >= limits[c]) textured = 1;
      }
    }
    flags[label] = textured;
  }
  return true;
}

// The marks are not widened, on a white background either: every mask pixel shows the foreground
// colour, so a widened mask paints the paper round every stroke in ink (bold text, red marks in a
// rim of block colour); the background layer grows its own copy of the mask to lift the strokes'
// edges out of it.
TavRoot* TavKESTOStrip::create(TavRoot* ilab, TavRoot* l, TavRoot* b, TavRoot* o, unsigned resolution,
                               bool /*white_background*/) {
  constexpr const char* text = "TavKESTOStrip::create()";
  TavCreateGuard guard(ilab, l, b, o);
  if (!ilab || !l || !b || !o) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader hi(ilab), hl(l), hb(b), ho(o);
  const auto same_size = [&hi](const TavHeader& h) { return h.width == hi.width && h.height == hi.height; };
  if (!lab_page(hi) || !plain(hl, 8, 1) || !plain(hb, 8, 1) || !plain(ho, 1, 1) || !same_size(hl) || !same_size(hb) ||
      !same_size(ho)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  const unsigned g = resolution * 80 / 400;
  const unsigned thin = resolution * 50 / 400;
  const unsigned hmin = resolution * 30 / 400;
  TavColorType* const reverse_gray = TavColorType::default_gray_reverse();

  RectList list1;
  int count1 = 0;
  TavRoot* r1 = TavGetLabelRectInfo::create(b, 255, &count1, &list1.list);
  if (!r1) return nullptr;
  if (count1 > 0) {
    const TavAreaLimits limits{g, g, g};
    r1 = tav_stage_over(r1, [&](TavRoot* x) { return TavRemoveArea::create(x, &list1.list, &limits, 0, nullptr); });
    r1 = tav_stage_over(r1, [&](TavRoot* x) { return TavRemoveThinLine::create(x, &list1.list, thin, 1); });
    if (!r1) return nullptr;
  }

  TavRoot* result = nullptr;
  TavRoot* first_input = ilab;
  HistogramList histograms;
  if (list1.list.size() <= 1) {
    // No region left: the marks stand as they are.
    result = o;
    end_all({r1, l});
  } else {
    // The thin-line filter holds the strip's labels as runs and serves them again after a reset,
    // so its two readers re-read it rather than keep a 32-bit copy of the strip.
    TavDivide* dr = TavDivide::create(r1, 0, 8);
    TavRoot* kr = reader(dr);
    if (!kr) {
      if (dr)
        dr->end();
      else
        r1->end();
      return nullptr;
    }
    TavRoot* rm = over(dr, [&](TavRoot* x) { return TavConvertBits32To1Threshold::create(x, 0, reverse_gray); });
    // The edges' fan-out is anchored while both of its Sobel filters take readers.
    TavDivide* ds = TavDivide::create(l, 2, 3);
    TavRoot* ks = reader(ds);
    if (ds && !ks) ds->end();
    const auto edges = [&](int direction) {
      TavRoot* sobel = ks ? over(ds, [&](TavRoot* x) { return TavSobelFilter3x3::create(x, direction); }) : nullptr;
      return tav_stage_over(sobel, [](TavRoot* x) { return TavConvertBits8To1Threshold::create(x, 120); });
    };
    TavRoot* e1 = edges(1);
    TavRoot* e0 = edges(0);
    if (ks) ks->end();
    TavRoot* e = as_gray_reverse(binary(e1, e0, false));
    TavDivide* dob = TavDivide::create(o, 4, 8);
    TavRoot* ko = reader(dob);
    if (!rm || !e || !ko) {
      end_all({rm, e, ko, kr});
      if (dob && !ko) dob->end();
      return nullptr;
    }
    TavRoot* widened = binary(reader(dob), e, false);
    TavRoot* x = tav_stage_over(widened, [](TavRoot* w) { return TavExpansionFilter1::create(w, 2); });
    TavRoot* y = binary(rm, x, true);
    TavRoot* y8 = tav_stage_over(y, [](TavRoot* w) { return TavConvertBits1To8::create(w, 0, 255); });
    RectList list2;
    int count2 = 0;
    TavRoot* r2 =
        tav_stage_over(y8, [&](TavRoot* w) { return TavGetLabelRectInfo::create(w, 255, &count2, &list2.list); });
    if (r2 && count2 > 0) {
      const TavAreaLimits limits{hmin, hmin, hmin};
      r2 = tav_stage_over(r2, [&](TavRoot* w) { return TavRemoveArea::create(w, &list2.list, &limits, 1, nullptr); });
    }
    if (!r2) {
      end_all({kr, ko});
      return nullptr;
    }
    const std::size_t m = list2.list.empty() ? 0 : list2.list.size() - 1;
    if (m == 0) {
      result = ko;
      end_all({kr, r2});
    } else {
      TavRoot* a = TavAverageFilter::create(ilab, window_of(3, 3, 1, 1), nullptr);
      TavRoot* h =
          a ? TavLabelHistogramForAllLabel::create(a, r2, &histograms.list, static_cast<int>(m), nullptr) : nullptr;
      if (!h) {
        end_all({a, r2, kr, ko});
        return nullptr;
      }
      first_input = h;
      std::vector<unsigned char> flags;
      constexpr double kLimits[3] = {80.0, 100.0, 100.0};
      if (!judge_solid_clabel(histograms.list, flags, kLimits)) {
        tav_report(tav::kBadInput, text);
        end_all({h, kr, ko});
        return nullptr;
      }
      // A region keeps its marks unless one of the inner regions it contains is textured.
      for (std::size_t r = 1; r < list1.list.size(); ++r) {
        TavLabelRectInfo* outer = list1.list[r];
        if (!outer) continue;
        bool textured = false;
        for (std::size_t i = 1; i <= m && !textured; ++i)
          if (list2.list[i] && inside(*outer, *list2.list[i]) && i < flags.size() && flags[i]) textured = true;
        if (!textured) *outer = TavLabelRectInfo{0, 0, 0, 0, 0};
      }
      TavRoot* k = tav_stage_over(kr, [&](TavRoot* w) { return TavRemoveArea::create(w, &list1.list, 0, nullptr); });
      TavRoot* cut =
          tav_stage_over(k, [&](TavRoot* w) { return TavConvertBits32To1Threshold::create(w, 0, reverse_gray); });
      result = binary(ko, cut, true);
    }
  }

  if (result) {
    first_input->end();
    result = held_mask(result, result != o);
  } else if (first_input != ilab) {
    first_input->end();  // the histograms' link, which nothing else holds
  }
  return tav_create_end(result, guard);
}

// --- the page of strips

TavRoot* TavMergeStrip::create(const std::vector<TavRoot*>& strips, const TavHeader& page, unsigned step,
                               unsigned overlap, const unsigned char* colour) {
  constexpr const char* text = "TavMergeStrip::create()";
  TavCreateGuard guard(strips);
  if (strips.empty() || !colour) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // The page so far is held, so that a refused or raising stage ends it; under the guard the
  // strips it read stay.
  TavHolder<TavRoot> m(TavGenerateConstantColorRaster(page, colour));
  if (!m) return nullptr;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    const std::uint64_t y = std::uint64_t{step} * i;
    if (y > 0x7fffffffu) {
      tav_report(tav::kBadArgument, text);
      return nullptr;
    }
    const auto yy = static_cast<std::uint32_t>(y);
    TavRoot* next =
        overlap == 0 ? TavPaste::create({m.get(), strips[i]}, 0, yy) : TavPixelOr::create({m.get(), strips[i]}, 0, yy);
    if (!next) return nullptr;
    m.release();
    m = TavHolder<TavRoot>(next);
  }
  return tav_create_end(m.release(), guard);
}

// --- the page

TavRoot* TavKESTO::create(TavRoot* page, const TavMRCParam& param, int reverse) try {
  constexpr const char* text = "TavKESTO::create()";
  TavCreateGuard guard(page);
  if (!page) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(page);
  // An empty page has no strips to divide it into.
  if (!lab_page(h) || h.width <= 0 || h.height <= 0) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  const auto height = static_cast<unsigned>(h.height);
  unsigned d = param.strip_lines;
  if (d == 0 || d > height) d = height;
  unsigned c = height / d;
  unsigned resolution = 400;
  bool white = true;

  const auto* colour_bg = dynamic_cast<const TavMRCParamColorBG*>(&param);
  if (colour_bg) {
    // The mean window grows with the resolution; one wider than twice the page's longer side
    // covers the whole page from every pixel, and only costs memory and time (37501 lines square
    // at 100000 dpi). Worked out in 64 bits, so that no resolution wraps to a small window.
    const std::uint64_t r = colour_bg->resolution > 0 ? static_cast<std::uint64_t>(colour_bg->resolution) : 0;
    const std::uint64_t side = static_cast<std::uint64_t>(std::max(h.width, h.height));
    if (r * 15u / 40u + 1u > 2u * side + 1u) {
      tav_report(tav::kBadArgument, text);
      return nullptr;
    }
  }
  // Every divide is anchored by a reader of its own until the factory returns, so that a stage
  // that fails can end the reader it was given without ending the divide. Ending the anchors,
  // last first, ends the whole front once every later link has been ended.
  std::vector<TavRoot*> anchors;
  // A raised status skips the endings below: then each divide, last first, is ended itself,
  // which ends every link built on it (the page stays the caller's).
  std::vector<TavDivide*> divides;
  const tav::detail::EndOnRaise end_on_raise([&divides] {
    for (auto it = divides.rbegin(); it != divides.rend(); ++it) (*it)->end();
  });
  const auto fail = [&](int code) -> TavRoot* {
    if (code) tav_report(code, text);
    for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) (*it)->end();
    divides.clear();
    return nullptr;
  };
  // A divide of link with its anchor; null after ending link (unless it is the page, which stays
  // the caller's) when either cannot be made.
  const auto divide = [&](TavRoot* link) -> TavDivide* {
    TavDivide* made = TavDivide::create(link, 0, 8);
    TavRoot* anchor = reader(made);
    if (anchor) {
      anchors.push_back(anchor);
      divides.push_back(made);
      return made;
    }
    if (made)
      made->end();
    else if (link != page)
      link->end();
    return nullptr;
  };
  TavDivide* d0 = nullptr;
  TavRoot* ilab = nullptr;
  if (colour_bg) {
    d0 = divide(page);
    ilab = d0 ? over(d0, [](TavRoot* r) { return TavConvertLabToiLab::create(r); }) : nullptr;
  } else {
    ilab = TavConvertLabToiLab::create(page);
  }
  if (!ilab) return fail(tav::kNoMemory);
  TavDivide* di = divide(ilab);
  if (!di) return fail(tav::kNoMemory);
  TavRoot* lightness = over(di, [](TavRoot* r) { return TavSelectChannel::create(r, 0, TavColorType::icc_lstar()); });
  TavDivide* dl = lightness ? divide(lightness) : nullptr;
  if (!dl) return fail(tav::kNoMemory);

  unsigned overlap = 0;
  unsigned step = d;
  std::vector<TavRoot*> masks;
  // White background: the lightness strip each mask strip is cleaned with, when its strip is made.
  std::vector<TavRoot*> uncleaned;
  if (colour_bg) {
    resolution = static_cast<unsigned>(colour_bg->resolution > 0 ? colour_bg->resolution : 0);
    white = false;
    TavORVIKParam record;
    record.set(resolution, d, static_cast<unsigned>(colour_bg->overlap > 0 ? colour_bg->overlap : 0), 30, 30, 10, 2, 1);
    record.light_contrast = 20;
    if (record.strip_lines <= record.overlap) return fail(tav::kBadArgument);
    overlap = record.overlap;
    step = record.strip_lines - overlap;
    d = record.strip_lines;
    c = height / step;
    if (c > 0 && height % step <= overlap) --c;
    if (TavRoot* r = reader(d0)) {
      masks = TavORVIKCore::create(r, record, c);
      if (masks.empty()) r->end();
    }
    bool decoded = true;
    for (TavRoot*& mask : masks) {
      TavRoot* runs = mask;
      mask = decoded ? TavDecodeRLE::create(runs) : nullptr;
      if (!mask) {
        runs->end();
        decoded = false;
      }
    }
    if (!decoded) {
      end_all(masks);
      masks.clear();
    }
  } else if (TavRoot* r = reader(dl)) {
    masks = TavORVIKForKESTO::strips(r, d, reverse);
    if (masks.empty()) r->end();
    const std::size_t half = masks.size() / 2;
    uncleaned.assign(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(half));
    masks.erase(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(half));
  }
  // Cleans mask i when it is due; the lightness strip goes with it.
  const auto mask_of = [&uncleaned, &masks](std::size_t i) -> TavRoot* {
    if (i >= uncleaned.size()) return masks[i];
    TavRoot* m = masks[i];
    masks[i] = nullptr;
    TavRoot* strip_l = uncleaned[i];
    uncleaned[i] = nullptr;
    if (!m || !strip_l) {
      end_all({m, strip_l});
      return nullptr;
    }
    TavRoot* cleaned = TavORVIKForKESTO::clean(strip_l, m);
    if (!cleaned) end_all({strip_l, m});
    return cleaned;
  };
  if (masks.empty()) {
    return fail(tav::kError);
  }
  TavRoot* b = over(dl, [](TavRoot* r) { return TavReduceTone256To2ThresholdByHist::create(r); });
  if (!b) {
    end_all(uncleaned);
    end_all(masks);
    return fail(tav::kError);
  }

  TavRoot* result = nullptr;
  if (c == 0) {
    for (std::size_t i = 1; i < masks.size(); ++i)
      if (masks[i]) masks[i]->end();
    TavRoot* si = reader(di);
    TavRoot* sl = reader(dl);
    TavRoot* m0 = mask_of(0);
    result = si && sl && m0 ? TavKESTOStrip::create(si, sl, b, m0, resolution, white) : nullptr;
    end_all(uncleaned);
    // A refused strip leaves its inputs here.
    if (!result) {
      end_all({si, sl, b, m0});
      return fail(tav::kError);
    }
  } else {
    // Stripes refused leave their input here.
    const auto stripe = [&](TavRoot* link) {
      std::vector<TavRoot*> strips;
      if (link) strips = TavStripe::create(link, d, overlap, 2, static_cast<int>(overlap));
      if (link && strips.empty()) link->end();
      return strips;
    };
    std::vector<TavRoot*> sb = stripe(b);
    std::vector<TavRoot*> sl = stripe(reader(dl));
    std::vector<TavRoot*> si = stripe(reader(di));
    const std::size_t n = si.size();
    // Every strip needs its ORVIK mask as well as its three inputs.
    if (sb.size() < c || sl.size() < c || si.size() < c || sb.size() < n || sl.size() < n || masks.size() < n) {
      end_all(sb);
      end_all(sl);
      end_all(si);
      end_all(uncleaned);
      end_all(masks);
      return fail(tav::kBadInput);
    }
    for (std::size_t i = n; i < uncleaned.size(); ++i) end_all({uncleaned[i]});
    for (std::size_t i = n; i < masks.size(); ++i) end_all({masks[i]});
    for (std::size_t i = n; i < sb.size(); ++i) end_all({sb[i]});
    for (std::size_t i = n; i < sl.size(); ++i) end_all({sl[i]});
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ok) {
        end_all({si[i], sl[i], sb[i], masks[i]});
        if (i < uncleaned.size()) end_all({uncleaned[i]});
        si[i] = nullptr;
        continue;
      }
      TavRoot* m = mask_of(i);
      TavRoot* strip = m ? TavKESTOStrip::create(si[i], sl[i], sb[i], m, resolution, white) : nullptr;
      // A refused strip ends its four inputs here; every one after it is ended above.
      if (!strip) end_all({si[i], sl[i], sb[i], m});
      si[i] = strip;
      ok = strip != nullptr;
    }
    if (!ok) {
      end_all(si);
      return fail(tav::kError);
    }
    TavHeader mh(h);
    mh.bits_per_sample = 1;
    mh.samples_per_pixel = 1;
    mh.color_type = TavColorType::default_gray_reverse();
    mh.colormap = {};
    const unsigned char zero = 0;
    result = TavMergeStrip::create(si, mh, step, overlap, &zero);
    if (!result) end_all(si);
  }
  // The ink of bi-level screens joins the marks, on the whole page; held, as the strips are,
  // since the layers' readers re-read the mask, each at its own pace.
  if (result) {
    result = binary(result, screen_ink(reader(di)), false);
    if (result) result = held_mask(result, true);
  }
  fail(tav::kError);  // the anchors go; what the result reads stays
  if (!result) return nullptr;
  return tav_create_end(result, guard);
} catch (const std::bad_alloc&) {
  // Any allocation of the chain that throws ends here, as the failure it is.
  tav_report(tav::kNoMemory, "TavKESTO::create()");
  return nullptr;
}
