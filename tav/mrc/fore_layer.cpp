#include "tav/mrc/fore_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/divide.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/convert_bits.h"

namespace {

bool plain(const TavHeader& h, int bits, int samples) {
  return h.bits_per_sample == bits && h.samples_per_pixel == samples && h.sample_format == 0 &&
         h.encode_type == kTavRaw && !h.colormap;
}

bool colour_page(const TavHeader& h) {
  return plain(h, 8, 3) && h.color_type && (h.color_type->is_lab() || h.color_type->is_ycbcr());
}

TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

bool binary(std::uint8_t v) { return v == 0 || v == 255; }

// Reads exactly one line of the given size.
bool read_line(TavRead* in, std::uint8_t* line, std::int32_t size) { return in->read(line) == size; }

}  // namespace

// --- shrinking

std::uint8_t TavShrinkMask::decide(std::uint8_t w0, std::uint8_t w1, std::uint8_t w2, std::uint8_t w3, std::uint8_t w4,
                                   std::uint8_t& state) {
  if (w2 != 255) {
    state = 0;
    return w2;
  }
  if (!binary(w0) || !binary(w1) || !binary(w3)) return 255;
  const bool a = w0 == 255, b = w1 == 255, d = w3 == 255;
  if (a && b && d) {
    if (!binary(w4)) return 255;
    if (w4 == 255) {
      state = 0;
      return 255;
    }
    if (state == 0) return 0;
    if (state == 1) state = 0;
    return 255;
  }
  if (a && b) return 0;        // 255 255 . 0
  if (a) return d ? 0 : 255;   // 255 0 . 255 / 255 0 . 0
  if (!b) return d ? 0 : 255;  // 0 0 . 255 / 0 0 . 0
  if (!d) return 255;          // 0 255 . 0
  if (!binary(w4)) return 255;
  if (w4 == 0) return 255;  // 0 255 . 255 0
  state = 1;                // 0 255 . 255 255
  return 0;
}

TavRoot* TavShrinkMask::create(TavRoot* mask, bool vertical) {
  constexpr const char* text = "TavShrinkMask::create()";
  TavCreateGuard guard(mask);
  if (!mask || !tav_as_read(mask)) return fail(tav::kBadArgument, text);
  if (!plain(TavHeader(mask), 8, 1)) return fail(tav::kBadInput, text);
  const std::vector<int> ones(25, 1);
  TavKernel window;
  window.set(5, 5, 2, 2, ones.data());
  const std::uint8_t zero = 0;
  return tav_create_end(
      static_cast<TavRoot*>(new (std::nothrow) TavShrinkMask(tav_as_read(mask), window, &zero, vertical)), guard);
}

bool TavShrinkMask::initiate() {
  if (!usable()) return false;
  if (!vertical_) return true;
  if (!states_.allocate(static_cast<std::size_t>(std::max(width_, 1)), "TavShrinkMask::initiate()")) return false;
  std::memset(states_.data(), 0, states_.size());
  return true;
}

std::uint8_t TavShrinkMask::vertical_at(std::int32_t x) {
  const TavRingBuffer& r = ring();
  return decide(r.image_row(0)[x], r.image_row(1)[x], r.image_row(2)[x], r.image_row(3)[x], r.image_row(4)[x],
                states_.data()[x]);
}

int TavShrinkMask::read(std::uint8_t* line) {
  if (static_cast<std::int64_t>(produced_) >= height_ || !next_line()) return 0;
  const std::uint8_t* c = ring().image_row(2);
  std::uint8_t state = 0;
  for (std::int32_t x = 0; x < width_; ++x) {
    const std::uint8_t h = decide(c[x - 2], c[x - 1], c[x], c[x + 1], c[x + 2], state);
    if (vertical_) {
      const std::uint8_t v = vertical_at(x);
      line[x] = h == 255 && v == 255 ? 255 : 0;
    } else {
      line[x] = h;
    }
  }
  ++produced_;
  return width_;
}

int TavShrinkMask::skip(int n) {
  int skipped = 0;
  while (skipped < n && static_cast<std::int64_t>(produced_) < height_) {
    if (!next_line()) break;
    if (vertical_)
      for (std::int32_t x = 0; x < width_; ++x) vertical_at(x);
    ++produced_;
    ++skipped;
  }
  return skipped;
}

void TavShrinkMask::reset() {
  TavFilter<1>::reset();
  if (vertical_ && states_.data()) std::memset(states_.data(), 0, states_.size());
}

// --- mid marks

TavMoveMid::TavMoveMid(TavRead* input) : TavProcess(input), line_size_(input->line_size()) {
  width_ = TavHeader(input).width;
}

TavRoot* TavMoveMid::create(TavRoot* mask) {
  constexpr const char* text = "TavMoveMid::create()";
  TavCreateGuard guard(mask);
  if (!mask || !tav_as_read(mask)) return fail(tav::kBadArgument, text);
  if (!plain(TavHeader(mask), 8, 1)) return fail(tav::kBadInput, text);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavMoveMid(tav_as_read(mask))), guard);
}

bool TavMoveMid::initiate() {
  return line_.allocate(static_cast<std::size_t>(std::max({line_size_, width_, 1})), "TavMoveMid::initiate()");
}

int TavMoveMid::read(std::uint8_t* out) {
  std::memset(out, 0, static_cast<std::size_t>(line_size_));
  if (source()->read(line_.data()) != line_size_) return 0;
  const std::uint8_t* p = line_.data();
  std::int32_t gap = 0;
  const std::int32_t w = std::min(width_, line_size_);
  for (std::int32_t x = 1; x < w; ++x) {
    if (p[x] != 255) {
      ++gap;
    } else if (p[x - 1] == 0) {
      out[x - gap / 2] = 255;
      gap = 0;
    }
  }
  return line_size_;
}

// --- the generator

TavGenerateForeFromMask::TavGenerateForeFromMask(const std::vector<TavRoot*>& inputs, unsigned bw, unsigned bh)
    : bw_(bw), bh_(bh) {
  for (TavRoot* l : inputs) add_upstream(l);
  const TavHeader h(inputs[0]);
  width_ = h.width;
  height_ = h.height;
  samples_ = h.samples_per_pixel;
  nx_ = static_cast<std::uint32_t>(width_) / bw;
  ny_ = static_cast<std::uint32_t>(height_) / bh;
  line_size_ = input(0)->line_size();
  mask_line_size_ = input(1)->line_size();
  mid_line_size_ = input(2)->line_size();
  const bool ycbcr = h.color_type->is_ycbcr() || h.color_type != TavColorType::itu_lab();
  default_colour_[0] = 255;
  default_colour_[1] = 128;
  default_colour_[2] = ycbcr ? 128 : 96;
}

TavRoot* TavGenerateForeFromMask::create(const std::vector<TavRoot*>& inputs, unsigned bw, unsigned bh) {
  constexpr const char* text = "TavGenerateForeFromMask::create()";
  TavCreateGuard guard(inputs);
  if (inputs.size() != 3 ||
      std::any_of(inputs.begin(), inputs.end(), [](TavRoot* l) { return !l || !tav_as_read(l); }) || bw == 0 || bh == 0)
    return fail(tav::kBadArgument, text);
  const TavHeader p(inputs[0]), m(inputs[1]), d(inputs[2]);
  const auto same = [&p](const TavHeader& h) { return h.width == p.width && h.height == p.height; };
  if (!colour_page(p) || !plain(m, 8, 1) || !plain(d, 8, 1) || !same(m) || !same(d) || p.width < 0 || p.height < 0)
    return fail(tav::kBadInput, text);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavGenerateForeFromMask(inputs, bw, bh)), guard);
}

bool TavGenerateForeFromMask::initiate() {
  constexpr const char* text = "TavGenerateForeFromMask::initiate()";
  const auto lines = [this](std::int32_t size) {
    return tav::checked_mul(std::int64_t{std::max(size, 1)}, std::int64_t{bh_}).value_or(-1);
  };
  const std::int64_t blocks = std::max<std::int64_t>(nx_, 1);
  const std::int64_t pl = lines(line_size_), ml = lines(mask_line_size_), dl = lines(mid_line_size_);
  if (pl < 0 || ml < 0 || dl < 0 || line_size_ < width_ * samples_) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  const std::int64_t block = tav::checked_mul(std::int64_t{bw_}, std::int64_t{bh_}).value_or(-1);
  if (block < 0) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  if (!page_.allocate(static_cast<std::size_t>(pl), text) || !mask_.allocate(static_cast<std::size_t>(ml), text) ||
      !mid_.allocate(static_cast<std::size_t>(dl), text) || !out_.allocate(static_cast<std::size_t>(pl), text) ||
      !means_.allocate(static_cast<std::size_t>(blocks * 3), text) ||
      !has_colour_.allocate(static_cast<std::size_t>(blocks), text) ||
      !has_mid_.allocate(static_cast<std::size_t>(blocks), text) ||
      !states_.allocate(static_cast<std::size_t>(blocks), text) ||
      !seconds_.allocate(static_cast<std::size_t>(blocks * 3), text) ||
      !mixed_.allocate(static_cast<std::size_t>(blocks), text) ||
      !classes_.allocate(static_cast<std::size_t>(block) * 2, text) ||
      !reach_.allocate(static_cast<std::size_t>(block) * 2, text))
    return false;
  std::memset(out_.data(), 0, out_.size());
  return true;
}

namespace {

// Two stroke colours farther apart than this (Lab bytes, squared) are two inks of a block; nearer,
// the one mean of the block serves both (the spread of one ink's cores stays well inside it).
constexpr std::uint32_t kTwoInks = 40 * 40;
// Ink darker than this lightness byte (L* 25) is black whatever its chroma.
constexpr std::uint8_t kBlackLightness = 64;
// How far (city-block pixels) from the coloured ink black takes its chroma, and how coloured
// (|a - 128| + |b - 96|, in bytes) that ink must be.
constexpr std::uint32_t kTintReach = 4;
constexpr int kTintChroma = 48;

std::uint32_t distance2(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t s) {
  std::uint32_t d = 0;
  for (std::uint32_t i = 0; i < s; ++i) {
    const int v = int{a[i]} - int{b[i]};
    d += static_cast<std::uint32_t>(v * v);
  }
  return d;
}

}  // namespace

bool TavGenerateForeFromMask::split(std::uint32_t c) {
  const auto s = static_cast<std::uint32_t>(samples_);
  const std::uint8_t* mean = means_.data() + c * 3;
  // The cores' colours, visited in block order.
  const auto each_core = [&](auto&& visit) {
    for (std::uint32_t k = 0; k < bh_; ++k) {
      const std::uint8_t* pm = mask_.data() + std::size_t{k} * mask_line_size_;
      const std::uint8_t* pp = page_.data() + std::size_t{k} * line_size_;
      for (std::uint32_t x = c * bw_; x < (c + 1) * bw_; ++x)
        if (pm[x] == 255) visit(pp + std::size_t{x} * s);
    }
  };
  // Seeds: the core farthest from the mean, and the core farthest from that one.
  const std::uint8_t* a = nullptr;
  std::uint32_t far = 0;
  each_core([&](const std::uint8_t* p) {
    const std::uint32_t d = distance2(p, mean, s);
    if (d > far) far = d, a = p;
  });
  if (!a || far <= kTwoInks / 4) return false;
  const std::uint8_t* b = nullptr;
  far = 0;
  each_core([&](const std::uint8_t* p) {
    const std::uint32_t d = distance2(p, a, s);
    if (d > far) far = d, b = p;
  });
  if (!b || far <= kTwoInks) return false;
  std::uint8_t centre[2][3] = {};
  std::memcpy(centre[0], a, s);
  std::memcpy(centre[1], b, s);
  std::uint32_t count[2] = {0, 0};
  for (int round = 0; round < 4; ++round) {
    std::uint32_t sums[2][3] = {};
    count[0] = count[1] = 0;
    each_core([&](const std::uint8_t* p) {
      const int g = distance2(p, centre[1], s) < distance2(p, centre[0], s) ? 1 : 0;
      ++count[g];
      for (std::uint32_t i = 0; i < s; ++i) sums[g][i] += p[i];
    });
    if (count[0] == 0 || count[1] == 0) return false;
    for (int g = 0; g < 2; ++g)
      for (std::uint32_t i = 0; i < s; ++i)
        centre[g][i] = static_cast<std::uint8_t>((sums[g][i] * 4096u / count[g] + 2048u) >> 12);
  }
  if (distance2(centre[0], centre[1], s) <= kTwoInks) return false;
  std::memcpy(means_.data() + c * 3, centre[0], s);
  std::memcpy(seconds_.data() + c * 3, centre[1], s);
  return true;
}

void TavGenerateForeFromMask::classify(std::uint32_t c) {
  const auto s = static_cast<std::uint32_t>(samples_);
  const std::uint8_t* colours[2] = {means_.data() + c * 3, seconds_.data() + c * 3};
  // The more colourful ink reaches kReachAhead pixels farther into the paper between the inks: a
  // JPEG layer keeps colour only over a few pixels, so a coloured stroke that shares them with
  // black ink turns dull, while black stays black under any tint of the paper around it.
  const auto chroma = [this](const std::uint8_t* p) {
    return std::abs(int{p[1]} - int{default_colour_[1]}) + std::abs(int{p[2]} - int{default_colour_[2]});
  };
  const int ahead = chroma(colours[1]) > chroma(colours[0]) ? 1 : 0;
  constexpr std::uint32_t kReachAhead = 3;
  std::uint8_t* cls = classes_.data();
  std::uint32_t* reach = reach_.data();
  constexpr std::uint32_t kFar = 0x7FFFFFFFu;
  const std::size_t cells = std::size_t{bw_} * bh_;
  std::uint8_t* core = classes_.data() + cells;  // scratch behind the classes
  for (int g = 0; g < 2; ++g) {
    std::uint32_t* r = reach + g * cells;
    for (std::uint32_t k = 0; k < bh_; ++k) {
      const std::uint8_t* pm = mask_.data() + std::size_t{k} * mask_line_size_;
      const std::uint8_t* pp = page_.data() + std::size_t{k} * line_size_;
      for (std::uint32_t x = 0; x < bw_; ++x) {
        const std::size_t i = std::size_t{k} * bw_ + x;
        const std::size_t at = std::size_t{c * bw_ + x};
        const bool is_core = pm[at] == 255;
        const int own =
            is_core && distance2(pp + at * s, colours[1], s) < distance2(pp + at * s, colours[0], s) ? 1 : 0;
        if (g == 0) core[i] = is_core ? static_cast<std::uint8_t>(1 + own) : 0;
        r[i] = is_core && own == g ? 0 : kFar;
      }
    }
    // City-block distance to the nearest core of this ink, forward then backward.
    const auto take = [r](std::size_t i, std::size_t from) {
      if (r[from] + 1 < r[i]) r[i] = r[from] + 1;
    };
    for (std::uint32_t k = 0; k < bh_; ++k)
      for (std::uint32_t x = 0; x < bw_; ++x) {
        const std::size_t i = std::size_t{k} * bw_ + x;
        if (k > 0) take(i, i - bw_);
        if (x > 0) take(i, i - 1);
      }
    for (std::uint32_t k = bh_; k-- > 0;)
      for (std::uint32_t x = bw_; x-- > 0;) {
        const std::size_t i = std::size_t{k} * bw_ + x;
        if (k + 1 < bh_) take(i, i + bw_);
        if (x + 1 < bw_) take(i, i + 1);
      }
  }
  for (std::size_t i = 0; i < cells; ++i) {
    if (core[i]) {
      cls[i] = static_cast<std::uint8_t>(core[i] - 1);
      continue;
    }
    // A pixel of one of the inks (a stroke's edge outside its core) keeps its own ink; the paper
    // between them goes by the reach. The scratch then tells each pixel's ink (1, 2; 0 paper).
    const std::uint8_t* p = page_.data() + (i / bw_) * std::size_t{static_cast<std::uint32_t>(line_size_)} +
                            (std::size_t{c * bw_} + i % bw_) * s;
    const std::uint32_t d0 = distance2(p, colours[0], s), d1 = distance2(p, colours[1], s);
    if (std::min(d0, d1) <= kTwoInks && std::min(d0, d1) < distance2(p, default_colour_, s)) {
      cls[i] = d1 < d0 ? 1 : 0;
      core[i] = static_cast<std::uint8_t>(1 + cls[i]);
      continue;
    }
    const std::uint32_t mine = reach[ahead * cells + i], other = reach[(1 - ahead) * cells + i];
    cls[i] = static_cast<std::uint8_t>(mine <= other + kReachAhead ? ahead : 1 - ahead);
  }
}

bool TavGenerateForeFromMask::compute(std::uint32_t row) {
  std::uint8_t* out = out_.data();
  painted_row_ = kNoRow;
  if (row >= ny_) {
    // Below the last whole block row: the region repeats its first page line.
    if (!read_line(input(0), out, line_size_)) return false;
    ++next_input_line_[0];
    painted_row_ = ny_;
    return true;
  }
  for (std::uint32_t k = 0; k < bh_; ++k) {
    if (!read_line(input(0), page_.data() + std::size_t{k} * line_size_, line_size_) ||
        !read_line(input(1), mask_.data() + std::size_t{k} * mask_line_size_, mask_line_size_) ||
        !read_line(input(2), mid_.data() + std::size_t{k} * mid_line_size_, mid_line_size_))
      return false;
  }
  for (std::int64_t& next : next_input_line_) next += bh_;
  const auto s = static_cast<std::uint32_t>(samples_);
  for (std::uint32_t c = 0; c < nx_; ++c) {
    std::uint32_t n = 0;
    std::uint32_t sum[3] = {0, 0, 0};
    bool mid = false;
    for (std::uint32_t k = 0; k < bh_; ++k) {
      const std::uint8_t* pm = mask_.data() + std::size_t{k} * mask_line_size_;
      const std::uint8_t* pd = mid_.data() + std::size_t{k} * mid_line_size_;
      const std::uint8_t* pp = page_.data() + std::size_t{k} * line_size_;
      for (std::uint32_t x = c * bw_; x < (c + 1) * bw_; ++x) {
        if (pd[x] == 255) mid = true;
        if (pm[x] != 255) continue;
        ++n;
        for (std::uint32_t i = 0; i < s; ++i) sum[i] += pp[x * s + i];
      }
    }
    has_colour_.data()[c] = n > 0;
    has_mid_.data()[c] = mid;
    if (n > 0)
      for (std::uint32_t i = 0; i < s; ++i)
        means_.data()[c * 3 + i] = static_cast<std::uint8_t>((sum[i] * 4096u / n + 2048u) >> 12);
    mixed_.data()[c] = n > 1 && split(c);
    states_.data()[c] = n > 0 ? 2 : mid ? 1 : 0;
    if (c > 0 && states_.data()[c] == 0) states_.data()[c] = states_.data()[c - 1];
  }
  // Paint: a coloured block, and a block that inherited a colour from the left, paint up to their
  // end; the inherited colour is the last one painted on each line.
  const auto line = [this, out](std::uint32_t k) { return out + std::size_t{k} * line_size_; };
  std::uint32_t e = 0;
  for (std::uint32_t c = 0; c < nx_; ++c) {
    const std::uint32_t end = (c + 1) * bw_;
    if (has_colour_.data()[c] && mixed_.data()[c]) {
      classify(c);
      const std::uint8_t* colours[3] = {means_.data() + c * 3, seconds_.data() + c * 3, nullptr};
      // Black ink near the coloured ink it shares the block with takes that ink's chroma: at the
      // lightness of black the chroma barely shows, and the JPEG layer, which keeps chroma only
      // over a few pixels, then has one chroma over both inks rather than an edge it blurs.
      std::uint8_t tinted[3] = {};
      int black = -1;
      const std::size_t cells = std::size_t{bw_} * bh_;
      if (s == 3) {
        const auto chroma = [this](const std::uint8_t* p) {
          return std::abs(int{p[1]} - int{default_colour_[1]}) + std::abs(int{p[2]} - int{default_colour_[2]});
        };
        const int coloured = chroma(colours[1]) > chroma(colours[0]) ? 1 : 0;
        if (colours[1 - coloured][0] < kBlackLightness && chroma(colours[coloured]) >= kTintChroma) {
          black = 1 - coloured;
          tinted[0] = colours[black][0];
          tinted[1] = colours[coloured][1];
          tinted[2] = colours[coloured][2];
          colours[2] = tinted;
          // A 2 x 2 cell where the coloured ink holds at least as many pixels as black takes the
          // coloured ink whole: a layer reduced by two keeps one pixel of each cell, and when that
          // pixel is black the cell's red is lost; at full size it only shows black beside red as red.
          // A screen of the two inks is left as it is: a cell of two of each corner to corner, and
          // a block where more than a quarter of the cells hold both inks, are no stroke crossings.
          std::uint8_t* cls = classes_.data();
          const std::uint8_t* ink = classes_.data() + cells;
          const auto each_cell = [&](auto&& visit) {
            for (std::uint32_t k = 0; k + 1 < bh_; k += 2)
              for (std::uint32_t x = 0; x + 1 < bw_; x += 2) {
                const std::size_t at[4] = {std::size_t{k} * bw_ + x, std::size_t{k} * bw_ + x + 1,
                                           std::size_t{k + 1} * bw_ + x, std::size_t{k + 1} * bw_ + x + 1};
                int n[3] = {0, 0, 0};
                for (std::size_t i : at) ++n[ink[i]];
                visit(at, n);
              }
          };
          std::size_t shared = 0;
          each_cell([&](const std::size_t*, const int* n) { shared += n[1] > 0 && n[2] > 0; });
          if (shared * 16 <= cells)
            each_cell([&](const std::size_t* at, const int* n) {
              const int mine = n[1 + coloured], theirs = n[1 + black];
              const bool corners = mine == 2 && theirs == 2 && ink[at[0]] == ink[at[3]];
              if (mine > 0 && mine >= theirs && !corners)
                for (int j = 0; j < 4; ++j) cls[at[j]] = static_cast<std::uint8_t>(coloured);
            });
        }
      }
      for (std::uint32_t k = 0; k < bh_; ++k) {
        const std::uint8_t* cls = classes_.data() + std::size_t{k} * bw_;
        const std::uint32_t* near = reach_.data() + (black == 0 ? cells : 0) + std::size_t{k} * bw_;
        for (std::uint32_t x = e; x < end; ++x) {
          const std::uint32_t i = x < c * bw_ ? 0 : x - c * bw_;
          const int g = cls[i] == black && x >= c * bw_ && near[i] <= kTintReach ? 2 : cls[i];
          std::memcpy(line(k) + std::size_t{x} * s, colours[g], s);
        }
      }
    } else if (has_colour_.data()[c]) {
      for (std::uint32_t x = e; x < end; ++x) std::memcpy(out + std::size_t{x} * s, means_.data() + c * 3, s);
      for (std::uint32_t k = 1; k < bh_; ++k)
        std::memcpy(line(k) + std::size_t{e} * s, out + std::size_t{e} * s, std::size_t{end - e} * s);
    } else if (states_.data()[c] == 2 && e > 0) {
      for (std::uint32_t k = 0; k < bh_; ++k)
        for (std::uint32_t x = e; x < end; ++x)
          std::memcpy(line(k) + std::size_t{x} * s, line(k) + std::size_t{e - 1} * s, s);
    } else {
      continue;
    }
    e = end;
  }
  const auto w = static_cast<std::uint32_t>(width_);
  for (std::uint32_t k = 0; k < bh_; ++k) {
    std::uint8_t* o = line(k);
    if (e > 0) {
      for (std::uint32_t x = e; x < w; ++x) std::memcpy(o + std::size_t{x} * s, o + std::size_t{e - 1} * s, s);
    } else {
      for (std::uint32_t x = 0; x < w; ++x) std::memcpy(o + std::size_t{x} * s, default_colour_, s);
    }
  }
  row_index_ = row + 1;
  painted_row_ = row;
  return true;
}

int TavGenerateForeFromMask::read(std::uint8_t* line) {
  if (line_ >= height_) return 0;
  const auto row = static_cast<std::uint32_t>(line_) / bh_;
  if (static_cast<std::uint32_t>(line_) % bh_ == 0 && row_index_ != row + 1 && row < ny_) {
    if (!compute(row)) return 0;
  } else if (row >= ny_ && static_cast<std::uint32_t>(line_) == ny_ * bh_) {
    if (!compute(row)) return 0;
  }
  // A block row's own lines; below the last whole row, the one line of the region.
  const std::uint32_t k = row < ny_ ? static_cast<std::uint32_t>(line_) % bh_ : 0;
  std::memcpy(line, out_.data() + std::size_t{k} * line_size_, static_cast<std::size_t>(line_size_));
  ++line_;
  return line_size_;
}

int TavGenerateForeFromMask::skip(int n) {
  if (n <= 0) return 0;
  const std::int32_t from = line_;
  line_ = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{line_} + n, height_));
  if (line_ >= height_) return line_ - from;
  const std::uint32_t row = std::min(static_cast<std::uint32_t>(line_) / bh_, ny_);
  // Within the block row already painted (a reduction skips every other line): nothing to read.
  if (painted_row_ == row) return line_ - from;
  // The inputs go on to the first line of the new block row, forward from where they stand; only
  // one that already passed it starts again from the top.
  const std::uint32_t first = row * bh_;
  for (std::size_t i = 0; i < inputs(); ++i) {
    std::int64_t& next = next_input_line_[i];
    if (next > first) {
      input(i)->reset();
      next = 0;
    }
    const auto ahead = static_cast<int>(first - next);
    if (ahead > 0 && input(i)->skip(ahead) != ahead) return 0;
    next = first;
  }
  painted_row_ = kNoRow;
  row_index_ = row;
  if (static_cast<std::uint32_t>(line_) != first) {
    if (!compute(row)) return 0;
    if (row >= ny_) row_index_ = ny_;
  }
  return line_ - from;
}

void TavGenerateForeFromMask::reset() {
  line_ = 0;
  row_index_ = 0;
  painted_row_ = kNoRow;
  for (std::int64_t& next : next_input_line_) next = 0;
  for (std::size_t i = 0; i < inputs(); ++i) input(i)->reset();
}

// --- the layer

TavRoot* TavMakeFore::create(TavRoot* page, TavRoot* mask, int fore_param) {
  constexpr const char* text = "TavMakeFore::create()";
  TavCreateGuard guard(page, mask);
  if (!page || !mask || !tav_as_read(page) || !tav_as_read(mask)) return fail(tav::kBadArgument, text);
  const TavHeader p(page), m(mask);
  if (!colour_page(p) || !plain(m, 1, 1) || p.width != m.width || p.height != m.height)
    return fail(tav::kBadInput, text);
  TavRoot* wide = TavConvertBits1To8::create(mask, 0, 255);
  TavDivide* d = wide ? TavDivide::create(wide, 2, 5) : nullptr;
  if (!d) return nullptr;
  TavRoot* shrunk = TavShrinkMask::create(TavDivideReader::create(d), false);
  TavRoot* mid = shrunk ? TavMoveMid::create(TavDivideReader::create(d)) : nullptr;
  if (!mid) {
    if (shrunk) shrunk->end();
    return nullptr;
  }
  const unsigned side = fore_param == 1 ? 8 : fore_param == 8 ? 32 : 16;
  return tav_create_end(TavGenerateForeFromMask::create({page, shrunk, mid}, side, side), guard);
}
