#include "tav/mrc/average_filter.h"

#include <algorithm>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/detail/box_sums.h"

namespace {

// A window without area, or whose origin lies outside it, has no meaning for a mean; one of 2^24 lines
// or more would overflow the 32-bit column sums.
bool bad_window(const TavKernel& k) {
  return k.width() == 0 || k.height() == 0 || k.origin_x() >= k.width() || k.origin_y() >= k.height() ||
         k.height() >= (1u << 24) || !k.has_weights();
}

bool one_pixel(const TavKernel& k) { return k.width() == 1 && k.height() == 1; }

// The ring buffer of the centred mean has its rows at the window's centre, whatever origin was given.
TavKernel centred(const TavKernel& k) {
  if (bad_window(k)) return k;
  return TavKernel(k.width(), k.height(), k.width() / 2, k.height() / 2, k.weights());
}

TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

// (s + floor(n / 2)) / n for window sums s <= 255 n. A multiply by a 55-bit reciprocal gives the same
// quotient while n < 2^23 (the error stays below 1 / n), and costs far less than a division per pixel.
class RoundedMean {
 public:
  explicit RoundedMean(std::uint64_t n)
      : n_(n), half_(n / 2), fast_(n < (std::uint64_t{1} << 23)), m_(fast_ ? (std::uint64_t{1} << 55) / n + 1 : 0) {}
  std::uint8_t operator()(std::uint64_t s) const {
    const std::uint64_t t = s + half_;
    return static_cast<std::uint8_t>(fast_ ? (t * m_) >> 55 : t / n_);
  }

 private:
  std::uint64_t n_, half_;
  bool fast_;
  std::uint64_t m_;
};

// Whether the window sums of a w x h window over 8-bit samples fit 32 bits: then differences of
// 32-bit prefix sums give them exactly, whatever the prefixes wrapped.
bool sums_fit_32(std::uint64_t w, std::uint64_t h) { return 255 * w * h < (std::uint64_t{1} << 32); }

// Line means from prefix sums of the column sums: each window's sum is P[i + span] - P[i], so the
// means are independent of one another; only the prefix is serial (scanned four lanes at a time
// for one channel; for several, each channel's running sum kept in a register, as reading it back
// from the array would make every add wait for the store before it).
template <int K, class Means>
void prefix_means(const std::uint32_t* sums, std::uint32_t* prefix, std::size_t samples, std::size_t span,
                  const Means& mean, std::uint8_t* line) {
  const std::size_t pixels = (samples + span) / K - 1;  // of the widened line
  if constexpr (K == 1) {
    tav::detail::box_prefix_line(sums, prefix, pixels);
  } else {
    std::uint32_t run[K] = {};
    for (std::size_t c = 0; c < K; ++c) prefix[c] = 0;
    for (std::size_t i = 0; i < pixels * K; i += K)
      for (std::size_t c = 0; c < K; ++c) {
        run[c] += sums[i + c];
        prefix[i + K + c] = run[c];
      }
  }
  mean(prefix, samples, span, line);
}

}  // namespace

TavRoot* TavAverageFilter::create(TavRoot* source, const TavKernel& window, const std::uint8_t* fill) {
  constexpr const char* kText = "TavAverageFilter::create()";
  TavCreateGuard guard(source);
  if (!source || bad_window(window)) return fail(tav::kBadArgument, kText);
  const TavHeader h(source);
  if (h.colormap || h.bits_per_sample != 8) return fail(tav::kBadInput, kText);
  TavRoot* r = nullptr;
  switch (h.samples_per_pixel) {
    case 1: r = TavAverageFilterN<1>::create(source, window, fill); break;
    case 3: r = TavAverageFilterN<3>::create(source, window, fill); break;
    case 4: r = TavAverageFilterN<4>::create(source, window, fill); break;
    default: return fail(tav::kUnsupported, kText);
  }
  return tav_create_end(r, guard);
}

template <int K>
TavAverageFilterN<K>::TavAverageFilterN(TavRead* input, const TavKernel& window, const std::uint8_t* fill)
    : TavFilter<K>(input, window, fill), w_(window.width()), h_(window.height()) {}

template <int K>
TavRoot* TavAverageFilterN<K>::create(TavRoot* source, const TavKernel& window, const std::uint8_t* fill) {
  constexpr const char* kText = "TavAverageFilterN::create()";
  TavCreateGuard guard(source);
  if (!source || bad_window(window)) return fail(tav::kBadArgument, kText);
  if (one_pixel(window)) return tav_create_end(source, guard);
  const TavHeader h(source);
  TavRead* input = tav_as_read(source);
  if (!input || h.colormap || h.encode_type != kTavRaw || h.bits_per_sample != 8 || h.samples_per_pixel != K)
    return fail(tav::kBadInput, kText);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavAverageFilterN<K>(input, window, fill)), guard);
}

template <int K>
bool TavAverageFilterN<K>::make_sums(std::int64_t columns) {
  constexpr const char* kText = "TavAverageFilterN::initiate()";
  if (!sums_.allocate(columns, kText)) return false;
  return !sums_fit_32(w_, h_) || prefix_.allocate(tav::checked_add(columns, K), kText);
}

template <int K>
bool TavAverageFilterN<K>::initiate() {
  if (!this->usable()) return false;
  return make_sums(this->ring().padded_bytes());
}

template <int K>
int TavAverageFilterN<K>::read(std::uint8_t* line) {
  if (static_cast<std::int64_t>(this->produced_) >= this->height_) return 0;
  const TavRingBuffer& ring = this->ring();
  const std::size_t columns = ring.padded_bytes();
  std::uint32_t* sums = sums_.data();
  if (this->produced_ == 0) {
    if (!this->next_line()) return 0;
    std::fill(sums, sums + columns, 0u);
    for (std::uint32_t r = 0; r < h_; ++r) tav::detail::box_add_line(sums, ring.row(r), columns);
  } else {
    tav::detail::box_subtract_line(sums, ring.row(0), columns);
    if (!this->next_line()) return 0;
    tav::detail::box_add_line(sums, ring.row(h_ - 1), columns);
  }
  const std::uint64_t area = std::uint64_t{w_} * h_;
  const std::size_t samples = static_cast<std::size_t>(this->width_) * K;
  const std::size_t span = std::size_t{w_} * K;
  if (prefix_) {
    if (area <= tav::detail::kBoxMeansLargestArea) {
      const auto means = [area](const std::uint32_t* p, std::size_t n, std::size_t d, std::uint8_t* out) {
        tav::detail::box_means(p, n, d, static_cast<std::uint32_t>(area), out);
      };
      prefix_means<K>(sums, prefix_.data(), samples, span, means, line);
    } else {
      // Made inside: a lambda of this class that holds a type of this file trips a linkage warning.
      const auto means = [area](const std::uint32_t* p, std::size_t n, std::size_t d, std::uint8_t* out) {
        const RoundedMean mean(area);
        for (std::size_t i = 0; i < n; ++i) out[i] = mean(p[i + d] - p[i]);
      };
      prefix_means<K>(sums, prefix_.data(), samples, span, means, line);
    }
    ++this->produced_;
    return static_cast<int>(samples);
  }
  // Windows too large for 32-bit sums: a running sum along the line over w column sums of the
  // same channel.
  const RoundedMean mean(area);
  for (std::size_t c = 0; c < K && c < samples; ++c) {
    std::uint64_t s = 0;
    for (std::size_t i = c; i < span; i += K) s += sums[i];
    for (std::size_t i = c;; i += K) {
      line[i] = mean(s);
      if (i + K >= samples) break;
      s += sums[i + span];
      s -= sums[i];
    }
  }
  ++this->produced_;
  return static_cast<int>(samples);
}

template <int K>
int TavAverageFilterN<K>::skip(int n) {
  if (n <= 0) return 0;
  if (!scratch_ && !scratch_.allocate(tav::checked_mul(this->width_, K), "TavAverageFilterN::skip()")) return 0;
  int done = 0;
  while (done < n && read(scratch_.data()) != 0) ++done;
  return done;
}

template class TavAverageFilterN<1>;
template class TavAverageFilterN<3>;
template class TavAverageFilterN<4>;

// ---- the centred mean over the image part of the window ----

TavAverageFilterForORVIK::TavAverageFilterForORVIK(TavRead* input, const TavKernel& window)
    : TavAverageFilterN<1>(input, centred(window), nullptr), hw_(window.width() / 2), hh_(window.height() / 2) {}

TavRoot* TavAverageFilterForORVIK::create(TavRoot* source, const TavKernel& window) {
  constexpr const char* kText = "TavAverageFilterForORVIK::create()";
  TavCreateGuard guard(source);
  if (!source || bad_window(window)) return fail(tav::kBadArgument, kText);
  if (one_pixel(window)) return tav_create_end(source, guard);
  const TavHeader h(source);
  TavRead* input = tav_as_read(source);
  if (!input || h.colormap || h.encode_type != kTavRaw || h.bits_per_sample != 8 || h.samples_per_pixel != 1 ||
      h.sample_format != 0)
    return fail(tav::kBadInput, kText);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavAverageFilterForORVIK(input, window)), guard);
}

bool TavAverageFilterForORVIK::initiate() {
  if (!usable()) return false;
  return make_sums(width_);
}

void TavAverageFilterForORVIK::reset() {
  TavAverageFilterN<1>::reset();
  top_ = 0;
}

void TavAverageFilterForORVIK::add_line(std::int64_t line, int sign) {
  const std::uint8_t* p = ring().image_row(static_cast<std::uint32_t>(line - top_));
  std::uint32_t* sums = sums_.data();
  const std::size_t n = static_cast<std::size_t>(width_);
  if (sign > 0)
    tav::detail::box_add_line(sums, p, n);
  else
    tav::detail::box_subtract_line(sums, p, n);
}

int TavAverageFilterForORVIK::read(std::uint8_t* line) {
  const std::int64_t y = produced_;
  const std::int64_t height = height_;
  if (y >= height) return 0;
  const std::int64_t width = width_;
  const std::int64_t ht = hh_, hb = h_ - 1 - hh_, wl = hw_, wr = w_ - 1 - hw_;
  if (y == 0) {
    if (!next_line()) return 0;
    top_ = -ht;
    std::fill(sums_.begin(), sums_.end(), 0u);
    for (std::int64_t l = 0; l <= std::min(hb, height - 1); ++l) add_line(l, +1);
  } else {
    // The line leaving the window is taken away before the ring buffer lets it go.
    if (y - ht - 1 >= 0) add_line(y - ht - 1, -1);
    if (y + hb < height) {
      if (!next_line()) return 0;
      ++top_;
      add_line(y + hb, +1);
    }
  }
  const std::uint64_t a =
      static_cast<std::uint64_t>(std::min(height - 1, y + hb) - std::max<std::int64_t>(0, y - ht) + 1);
  const std::uint32_t* sums = sums_.data();
  if (prefix_ && std::uint64_t{h_} * w_ <= tav::detail::kBoxMeansLargestArea) {
    // Window sums from prefix sums of the column sums (differences exact, as the sums fit 32
    // bits): the whole windows all at once, the cut ones by their own counts.
    std::uint32_t* prefix = prefix_.data();
    tav::detail::box_prefix_line(sums, prefix, static_cast<std::size_t>(width));
    const std::int64_t first_whole = std::min(wl, width), end_whole = std::max(first_whole, width - wr);
    const auto cut = [&](std::int64_t x) {
      const std::int64_t lo = std::max<std::int64_t>(0, x - wl), hi = std::min(width, x + wr + 1);
      const auto n = static_cast<std::uint32_t>(a * static_cast<std::uint64_t>(hi - lo));
      line[x] = static_cast<std::uint8_t>((prefix[hi] - prefix[lo] + n / 2) / n);
    };
    for (std::int64_t x = 0; x < first_whole; ++x) cut(x);
    if (end_whole > first_whole)
      tav::detail::box_means(prefix, static_cast<std::size_t>(end_whole - first_whole), w_,
                             static_cast<std::uint32_t>(a * w_), line + first_whole);
    for (std::int64_t x = end_whole; x < width; ++x) cut(x);
    ++produced_;
    return static_cast<int>(width);
  }
  // Inside the image the window is whole and its count is the same for every pixel of the line.
  const RoundedMean inner(a * w_);
  std::uint64_t s = 0;
  for (std::int64_t x = 0; x <= std::min(wr, width - 1); ++x) s += sums[x];
  // A pixel whose window is cut by a side of the image.
  const auto cut = [&](std::int64_t x) {
    if (x > 0) {
      if (x + wr < width) s += sums[x + wr];
      if (x - wl - 1 >= 0) s -= sums[x - wl - 1];
    }
    const std::uint64_t b =
        static_cast<std::uint64_t>(std::min(width - 1, x + wr) - std::max<std::int64_t>(0, x - wl) + 1);
    const std::uint64_t n = a * b;
    line[x] = static_cast<std::uint8_t>((s + n / 2) / n);
  };
  // Whole windows from column wl + 1 to width - 1 - wr; the cut ones on either side.
  const std::int64_t first_whole = std::min(wl + 1, width);
  const std::int64_t end_whole = std::max(first_whole, width - wr);
  std::int64_t x = 0;
  for (; x < first_whole; ++x) cut(x);
  for (; x < end_whole; ++x) {
    s += sums[x + wr];
    s -= sums[x - wl - 1];
    line[x] = inner(s);
  }
  for (; x < width; ++x) cut(x);
  ++produced_;
  return static_cast<int>(width);
}
