// What cubic convolution and second-degree interpolation share: the weighted sum of N taps per
// output sample across a padded line, and the height pass's window of N consecutive lines.
#pragma once

#include <cstdint>
#include <cstring>

#include "tav/geometry/detail/scale_pass.h"

namespace tav {

// The 20.12 product: the exact product divided by 4096, rounded down.
constexpr std::int32_t fixed_product(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(x) * y) >> 12);
}

// (v + 2048) >> 12, kept to 0..255: negative weights can push a sum outside the sample range.
inline std::uint8_t clamp_sample(std::int32_t v) {
  v = (v + 2048) >> 12;
  return static_cast<std::uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v);
}

// One output line from a padded source line: table entries are {tap offset x 4096, N weights},
// the taps B bytes apart, B interleaved channels a pixel.
template <int N, unsigned B>
void convolve_line(const std::uint8_t* padded, const std::int64_t* table, std::uint32_t pixels, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < pixels; ++i, table += N + 1, out += B) {
    const std::uint8_t* p = padded + (table[0] >> 12);
    std::int32_t w[N];
    for (int t = 0; t < N; ++t) w[t] = static_cast<std::int32_t>(table[t + 1]);
    for (unsigned c = 0; c < B; ++c) {
      std::int32_t v = 0;
      for (int t = 0; t < N; ++t) v += p[c + static_cast<unsigned>(t) * B] * w[t];
      out[c] = clamp_sample(v);
    }
  }
}

// Entries {first tap offset x 4096, N weights} for n output pixels from position pos (20.12,
// over the padded line) on by step; the first tap is the pixel left of the one at pos.
template <int N>
void fill_tap_table(std::int64_t* e, std::int64_t n, std::int64_t pos, std::int32_t step, std::uint32_t channels,
                    void (*weights)(std::int32_t f, std::int32_t* w)) {
  for (std::int64_t i = 0; i < n; ++i, pos += step, e += N + 1) {
    std::int32_t w[N];
    weights(static_cast<std::int32_t>(pos & 4095), w);
    e[0] = (((pos >> 12) - 1) * channels) << 12;
    for (int t = 0; t < N; ++t) e[t + 1] = w[t];
  }
}

// out[j] = the weighted sum of the N lines at j, rounded and clamped. The line pointers and the
// weights are held in locals so that the loop vectorises.
template <int N>
void blend_lines(std::uint8_t* const* lines, const std::int32_t* weights, std::uint32_t n,
                 std::uint8_t* __restrict out) {
  static_assert(N == 3 || N == 4);
  const std::uint8_t* __restrict a = lines[0];
  const std::uint8_t* __restrict b = lines[1];
  const std::uint8_t* __restrict c = lines[2];
  const std::uint8_t* __restrict d = lines[N - 1];
  const std::int32_t wa = weights[0], wb = weights[1], wc = weights[2], wd = N == 4 ? weights[N - 1] : 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    std::int32_t v = a[j] * wa + b[j] * wb + c[j] * wc + d[j] * wd;
    v = (v + 2048) >> 12;
    out[j] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace tav

// Height pass base over a window of N lines of a source padded by `pad` repeated lines at the
// top (copies of line 0) and as many at the bottom (copies of the last line). In the padded
// numbering line v is source line v - pad; the output line at position p (20.12) takes the
// padded lines (p >> 12) - 1 onwards.
template <int N>
class TavScaleHeightWindow : public TavScaleHeight {
 public:
  int read(std::uint8_t* out) override;

 protected:
  static constexpr std::uint32_t kPad = N - 2;

  // start: the position of output line 0 beyond step / 2, in 20.12.
  TavScaleHeightWindow(TavRead* input, unsigned height, std::int32_t start, const char* constructor);
  void init_position() override;
  // The N weights of fraction f (0..4095).
  virtual void weights(std::int32_t f, std::int32_t* w) const = 0;

 private:
  // Brings padded line read_ into dst: from the source while it is a source line, else a copy
  // of the line above it.
  bool receive(std::uint8_t* dst, const std::uint8_t* above);

  TavBuffer<std::uint8_t> store_;  // N lines
  std::uint8_t* lines_[N] = {};    // the window, top first
  std::int32_t start_;
  bool primed_ = false;  // the first lines came in whole; else every read answers 0
};

template <int N>
TavScaleHeightWindow<N>::TavScaleHeightWindow(TavRead* input, unsigned height, std::int32_t start,
                                              const char* constructor)
    : TavScaleHeight(input, height), start_(start) {
  if (!store_.try_allocate(std::int64_t{line_size_} * N)) {
    fail(constructor);
    return;
  }
  for (int t = 0; t < N; ++t) lines_[t] = store_.data() + std::size_t{line_size_} * static_cast<std::size_t>(t);
  init_position();
}

template <int N>
void TavScaleHeightWindow<N>::init_position() {
  // Padded lines 0 .. pad are source line 0; padded line N - 1 is source line 1, or 0 again.
  std::uint8_t* first = lines_[kPad];
  primed_ = source()->read(first) == static_cast<int>(line_size_);
  if (primed_ && source_height_ > 1) primed_ = source()->read(lines_[N - 1]) == static_cast<int>(line_size_);
  if (!primed_) std::memset(store_.data(), 0, std::size_t{line_size_} * N);
  for (std::uint32_t t = 0; t < kPad; ++t) std::memcpy(lines_[t], first, line_size_);
  if (source_height_ <= 1) std::memcpy(lines_[N - 1], first, line_size_);
  read_ = N;
  step_ = static_cast<std::int32_t>(std::uint64_t{source_height_} * 4096 / target_height_);
  position_ = step_ / 2 + start_;
}

template <int N>
bool TavScaleHeightWindow<N>::receive(std::uint8_t* dst, const std::uint8_t* above) {
  if (read_ <= source_height_ - 1 + kPad) return read_source(dst);
  std::memcpy(dst, above, line_size_);
  ++read_;
  return true;
}

template <int N>
int TavScaleHeightWindow<N>::read(std::uint8_t* out) {
  if (produced_ >= target_height_ || !primed_) return 0;
  const std::int64_t k = position_ >> 12;
  // The window holds padded lines k - 1 .. k + N - 2 once read_ = k + N - 1.
  const std::int64_t move = k - std::int64_t{read_} + (N - 1);
  if (move > 0) {
    std::int64_t keep = N - move;
    if (keep < 0) {
      skip_source(-keep);
      keep = 0;
    }
    // Rotate: the kept lines move to the top, the buffers of the dropped ones come round below.
    std::uint8_t* rotated[N];
    for (int t = 0; t < N; ++t) rotated[t] = lines_[(t + N - keep) % N];
    std::memcpy(lines_, rotated, sizeof lines_);
    for (std::int64_t t = keep; t < N; ++t)
      if (!receive(lines_[t], lines_[t > 0 ? t - 1 : N - 1])) return 0;
  }
  std::int32_t w[N];
  weights(static_cast<std::int32_t>(position_ & 4095), w);
  const std::uint32_t n = line_size_;
  tav::blend_lines<N>(lines_, w, n, out);
  position_ += step_;
  ++produced_;
  return static_cast<int>(n);
}
