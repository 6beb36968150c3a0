/*
 * Marks thin bright lines in an 8-bit image by comparing class means inside a square window around
 * each pixel. initiate() sorts the kernel cells by class, decide() judges all pixels of one centre
 * line, and mark() writes the hits into a circular accumulator of 2m + 1 output lines. Marks reach
 * up to m lines above and below their centre, so read() keeps the decisions m lines ahead of the
 * line it hands out. Lines must therefore be produced in order, and skip() has to do the full work
 * of reading.
 */
#include "tav/mrc/pattern_match.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavORVIKPatternMatch::create()";
constexpr int kCentre = 255;

TavRoot* fail(int code) {
  tav_report(code, kCreate);
  return nullptr;
}

// The thick-line test reads single cells of the two outer rows and columns on each side, so only
// the layout it was made for is taken: square, side 2m + 3, centred, every class present and no other.
bool line_kernel(const TavKernel& k, int m) {
  if (!k.has_weights() || (m != 1 && m != 2)) return false;
  // The side is 5 for m = 1 and 7 for m = 2.
  const std::uint32_t s = static_cast<std::uint32_t>(2 * m + 3);
  if (k.width() != s || k.height() != s || k.origin_x() != s / 2 || k.origin_y() != s / 2) return false;
  bool seen[6] = {};  // centre, arms 1..4, an outer strip
  for (std::uint32_t i = 0; i < s * s; ++i) {
    const int v = k.weights()[i];
    if (v == kCentre)
      seen[0] = true;
    else if (v >= 1 && v <= 4)
      seen[v] = true;
    else if (v != 0 && !(v >= -4 && v <= -1))
      return false;
  }
  // The centre and the four arms must have cells, since decide() starts from the first centre cell
  // and judges by the arm means. Outer strips may be empty: their mean includes one extra cell, so
  // its count stays above zero.
  return seen[0] && seen[1] && seen[2] && seen[3] && seen[4];
}

// Rounds down, so a mean of bytes stays within 0..255; an empty group gives 0 instead of a
// division by zero.
inline int mean(int sum, int count) { return count ? static_cast<std::uint8_t>(sum / count) : 0; }

}  // namespace

TavORVIKPatternMatch::TavORVIKPatternMatch(TavRead* input, const TavKernel& kernel, const std::uint8_t* fill,
                                           const TavORVIKPatternMatchParam& param)
    : TavFilter<1>(input, kernel, fill), param_(param), m_(param.radius), side_(kernel.width()), kernel_(kernel) {}

TavRoot* TavORVIKPatternMatch::create(TavRoot* source, const TavKernel& kernel, const std::uint8_t* fill,
                                      const TavORVIKPatternMatchParam& param) {
  TavCreateGuard guard(source);
  if (!source || !kernel.has_weights() || !fill || !line_kernel(kernel, param.radius)) return fail(tav::kBadArgument);
  const TavHeader h(source);
  TavRead* input = tav_as_read(source);
  if (!input || h.bits_per_sample != 8 || h.samples_per_pixel != 1 || h.sample_format != 0 ||
      h.encode_type != kTavRaw || h.colormap)
    return fail(tav::kBadInput);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavORVIKPatternMatch(input, kernel, fill, param)),
                        guard);
}

bool TavORVIKPatternMatch::initiate() {
  constexpr const char* kText = "TavORVIKPatternMatch::initiate()";
  if (!usable() || !kernel_.has_weights()) return false;
  rows_ = static_cast<std::uint32_t>(2 * m_ + 1);
  // Each accumulator line has m spare bytes at both ends, so marks around the first and last
  // columns need no clipping.
  const auto bytes = tav::checked_add(width_, 2 * m_);
  if (!bytes || !accumulator_.allocate(tav::checked_mul(*bytes, rows_), kText) || !scratch_.allocate(width_, kText)) {
    if (!bytes) tav_report(tav::kNoMemory, kText);
    return false;
  }
  row_bytes_ = static_cast<std::size_t>(*bytes);
  try {
    cells_.clear();
    // Group g: 0 the centre, 1..4 the arms, 5..8 the outer strips; raster order inside a group.
    const auto group_of = [](int v) { return v == kCentre ? 0 : v > 0 ? v : 4 - v; };
    for (int g = 0; g < 9; ++g) {
      group_[g] = cells_.size();
      for (std::uint32_t r = 0; r < side_; ++r)
        for (std::uint32_t k = 0; k < side_; ++k)
          if (const int v = kernel_.weights()[r * side_ + k]; v != 0 && group_of(v) == g) cells_.push_back({r, k, v});
    }
    // The closing bound lets group_[g + 1] end the last group too, and is also the total number of
    // cells.
    group_[9] = cells_.size();
    // Sized once here, so decide() only refills the pointers on each line and allocates nothing.
    bases_.assign(cells_.size(), nullptr);
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, kText);
    return false;
  }
  return true;
}

// Needs offsets within -m..m. Then the column index runs from 0 to width_ - 1 + 2m, just the width
// of an accumulator line, and the rows touched are at most the 2m + 1 that it holds.
void TavORVIKPatternMatch::mark(std::int64_t c, std::int64_t x, int top, int bottom, int left, int right) {
  for (std::int64_t l = c + top; l <= c + bottom; ++l) {
    // Rows above the first line belong to later lines.
    if (l < 0) continue;
    std::uint8_t* row = accumulator_.data() + static_cast<std::size_t>(l % rows_) * row_bytes_;
    std::memset(row + (x + left + m_), 255, static_cast<std::size_t>(right - left + 1));
  }
}

void TavORVIKPatternMatch::decide(std::int64_t c) {
  const TavRingBuffer& ring = this->ring();
  const int s = static_cast<int>(side_);
  const int m = m_;
  const int contrast = param_.contrast;
  // With the cell's column already added, base[i][x] is the pixel under cell i when the window is
  // centred on image column x.
  for (std::size_t i = 0; i < cells_.size(); ++i) bases_[i] = ring.row(cells_[i].row) + cells_[i].column;
  const std::uint8_t* const* const base = bases_.data();
  const std::size_t centre_end = group_[1], n = group_[9];
  const int centre_n = static_cast<int>(centre_end);
  int arm_n[5] = {}, outer_n[5] = {};
  for (int k = 1; k <= 4; ++k) {
    arm_n[k] = static_cast<int>(group_[k + 1] - group_[k]);
    outer_n[k] = static_cast<int>(group_[k + 5] - group_[k + 4]);
  }
  const auto group_sum = [base, this](int g, std::int32_t x) {
    int sum = 0;
    for (std::size_t i = group_[g]; i < group_[g + 1]; ++i) sum += base[i][x];
    return sum;
  };
  // The centre's statistics and the window minimum, a chunk of columns at a time cell by cell (so
  // the compiler can vectorise them); most pixels are settled by these alone.
  constexpr std::int32_t kChunk = 64;
  std::uint16_t sums[kChunk];  // at most 49 cells of 255
  std::uint8_t maxima[kChunk], minima[kChunk], at_minimum[kChunk], window_minima[kChunk];
  // The last chunk may be shorter: a width of 100 gives chunks of 64 and 36.
  for (std::int32_t x0 = 0; x0 < width_; x0 += kChunk) {
    const std::int32_t count = std::min(kChunk, width_ - x0);
    {
      const std::uint8_t* __restrict b = base[0] + x0;
      for (std::int32_t q = 0; q < count; ++q) {
        sums[q] = b[q];
        maxima[q] = minima[q] = b[q];
        at_minimum[q] = 1;
      }
    }
    for (std::size_t i = 1; i < centre_end; ++i) {
      const std::uint8_t* __restrict b = base[i] + x0;
      for (std::int32_t q = 0; q < count; ++q) {
        const std::uint8_t p = b[q];
        sums[q] = static_cast<std::uint16_t>(sums[q] + p);
        maxima[q] = std::max(maxima[q], p);
        const bool below = p < minima[q];
        // A new minimum restarts the count at 1 and an equal value adds to it: cells 40, 30, 30
        // give 1, 1, 2. It must be worked out before minima[q] is updated below.
        at_minimum[q] = static_cast<std::uint8_t>(below ? 1 : at_minimum[q] + (p == minima[q] ? 1 : 0));
        minima[q] = below ? p : minima[q];
      }
    }
    std::copy(minima, minima + count, window_minima);
    for (std::size_t i = centre_end; i < n; ++i) {
      const std::uint8_t* __restrict b = base[i] + x0;
      for (std::int32_t q = 0; q < count; ++q) window_minima[q] = std::min(window_minima[q], b[q]);
    }
    for (std::int32_t q = 0; q < count; ++q) {
      const std::int32_t x = x0 + q;
      const auto pix = [&](int r, int col) -> int { return ring.row(static_cast<std::uint32_t>(r))[x + col]; };
      const int centre_min = minima[q], centre_count_min = at_minimum[q], centre_max = maxima[q], centre_sum = sums[q],
                v_min = window_minima[q];
      // Counts the centre cells that share the minimum of all weighted cells, or 0 if that minimum
      // lies only outside the centre. With the default limit of 1 a single such cell rejects the
      // pixel, and so does a flat window.
      const int j = centre_min == v_min ? centre_count_min : 0;
      if (j >= param_.centre_min_limit) continue;
      const int f = mean(centre_sum, centre_n);
      // A maximum far above the mean means an uneven centre, such as one bright speck among darker
      // cells.
      if (centre_max - f > param_.centre_spread) continue;
      // Both conditions follow from the test on the lowest arm mean further down, as that mean
      // cannot be below v_min. Here they only save summing the arms.
      if (!(f > contrast && v_min < 255 - contrast)) continue;
      int arm_sum[5] = {};
      for (int k = 1; k <= 4; ++k) arm_sum[k] = group_sum(k, x);
      int d[5] = {};
      int lowest = 255;
      for (int k = 1; k <= 4; ++k) {
        d[k] = mean(arm_sum[k], arm_n[k]);
        lowest = std::min(lowest, d[k]);
      }
      if (!(lowest < 255 - contrast && f > lowest + contrast)) continue;
      int b = 4;
      for (int k = 1; k <= 4; ++k)
        if (d[k] == 0) {
          b = k;
          break;
        }
      // Pairs upper with lower and left with right; entry 0 is a filler because arms count from 1.
      static constexpr int kOpposite[5] = {0, 2, 1, 4, 3};
      const int o = kOpposite[b];
      const int a_side = d[b], b_side = d[o];
      // With the defaults, a centre mean of 120 between sides of 0 and 60 passes: the lead is 60,
      // above 10, and the sides differ by 60, within 100. The mark is the pixel itself for m = 1
      // and a 3 x 3 block for m = 2.
      if (f > b_side && f - b_side > contrast && std::abs(a_side - b_side) <= param_.side_difference) {
        mark(c, x, -m + 1, m - 1, -m + 1, m - 1);
        continue;
      }
      // Thick line: the line reaches into arm o and one corner.
      int u1_cell, u2_cell, corner[2], side_arm[2], beside[2];
      bool upper[2], leftward[2];  // the block each choice marks
      // Index 1 and e are the first and last rows or columns inside the outer border, and 0 and
      // last are the border itself.
      const int e = s - 2, last = s - 1;
      // Each case picks the cells for the two ways the line can widen, towards one or the other
      // side arm: an outer cell beyond arm o, the corner between arm o and that side arm, and the
      // corner beside arm b.
      switch (b) {
        case 1:
          u1_cell = pix(last, 1), u2_cell = pix(last, e);
          corner[0] = pix(e, 1), corner[1] = pix(e, e), side_arm[0] = 3, side_arm[1] = 4;
          beside[0] = pix(1, 1), beside[1] = pix(1, e);
          upper[0] = false, leftward[0] = true, upper[1] = false, leftward[1] = false;
          break;
        case 2:
          u1_cell = pix(0, 1), u2_cell = pix(0, e);
          corner[0] = pix(1, 1), corner[1] = pix(1, e), side_arm[0] = 3, side_arm[1] = 4;
          beside[0] = pix(e, 1), beside[1] = pix(e, e);
          upper[0] = true, leftward[0] = true, upper[1] = true, leftward[1] = false;
          break;
        case 3:
          u1_cell = pix(1, last), u2_cell = pix(e, last);
          corner[0] = pix(1, e), corner[1] = pix(e, e), side_arm[0] = 1, side_arm[1] = 2;
          beside[0] = pix(1, 1), beside[1] = pix(e, 1);
          upper[0] = true, leftward[0] = false, upper[1] = false, leftward[1] = false;
          break;
        default:
          u1_cell = pix(1, 0), u2_cell = pix(e, 0);
          corner[0] = pix(1, 1), corner[1] = pix(e, 1), side_arm[0] = 1, side_arm[1] = 2;
          beside[0] = pix(1, e), beside[1] = pix(e, e);
          upper[0] = true, leftward[0] = true, upper[1] = false, leftward[1] = true;
          break;
      }
      const int outer_sum = group_sum(o + 4, x);
      const int u1 = mean(u1_cell + outer_sum, outer_n[o] + 1);
      const int u2 = mean(u2_cell + outer_sum, outer_n[o] + 1);
      // The darker outer mean decides which way the line widens; a tie takes the second choice.
      const int pick = u1 < u2 ? 0 : 1;
      const int side = side_arm[pick];
      const int b2 = pick == 0 ? u1 : u2;
      // The line is now taken as the centre, arm o, the chosen side arm and the corner between
      // them, so its mean covers all four, with 1 added to the count for the corner.
      const int f2 =
          mean(corner[pick] + arm_sum[o] + arm_sum[side] + centre_sum, arm_n[o] + arm_n[side] + centre_n + 1);
      const int a2 = mean(beside[pick] + arm_sum[b], arm_n[b] + 1);
      if (f2 > b2 && f2 - b2 > contrast && std::abs(a2 - b2) <= param_.side_difference) {
        // The block is 2m x 2m and shifted towards the chosen corner. For m = 1, a line reaching
        // down and left has top 0 and left -1, which marks lines c and c + 1 and columns x - 1 and
        // x.
        const int top = upper[pick] ? -m : -m + 1;
        const int left = leftward[pick] ? -m : -m + 1;
        mark(c, x, top, top + 2 * m - 1, left, left + 2 * m - 1);
      }
    }
  }
}

int TavORVIKPatternMatch::read(std::uint8_t* line) {
  if (!started_) {
    for (int c = 0; c < m_; ++c) {
      if (!next_line()) return 0;
      decide(c);
    }
    started_ = true;
  }
  const std::int64_t y = produced_;
  if (y >= height_) return 0;
  if (!next_line()) return 0;
  // Marks reach at most m lines up, so line y is final once centre line y + m is decided.
  decide(y + m_);
  std::uint8_t* row = accumulator_.data() + static_cast<std::size_t>(y % rows_) * row_bytes_;
  std::memcpy(line, row + m_, static_cast<std::size_t>(width_));
  // The slot is used next for line y + rows_, which must start without the marks of line y.
  std::memset(row, 0, row_bytes_);
  ++produced_;
  return width_;
}

int TavORVIKPatternMatch::skip(int k) {
  int done = 0;
  while (done < k && read(scratch_.data()) != 0) ++done;
  return done;
}

void TavORVIKPatternMatch::reset() {
  TavFilter<1>::reset();
  started_ = false;
  // Marks already made for lines ahead of the last one read would otherwise show up in the next
  // pass.
  std::fill(accumulator_.begin(), accumulator_.end(), std::uint8_t{0});
}
