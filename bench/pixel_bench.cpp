// Line loops of widening, colormap application and error diffusion at 600 dpi A4 (4960 x 7016).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/convert_bits.h"

namespace {

// Times the library's line kernels for 1-bit to 8-bit widening, Floyd-Steinberg error diffusion
// and an 8-bit colormap lookup on repeatable pseudo-random input. Buffers and tables are made
// before the timed loops, so allocation and setup stay out of the figures. The page variants call
// the kernel 7016 times on the same input and output line, so they show the cost of a page's worth
// of calls without that of walking through a page in memory.
constexpr std::int32_t kPixelWidth = 4960;
constexpr std::int32_t kPixelHeight = 7016;

// A linear congruential generator modulo 2^32 with a fixed start, so runs see the same bytes. Bits
// 16 to 23 are taken because the low bits of such a generator have short periods; the lowest one
// simply alternates.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

void BM_Widen1To8Line(benchmark::State& state) {
  const auto in = pattern(kPixelWidth / 8);
  std::vector<std::uint8_t> out(kPixelWidth);
  static tav::ExpandTable table;
  tav::build_expand_table(table, 0, 255);
  for (auto _ : state) {
    tav::widen_1_to_8_line(in.data(), kPixelWidth, table, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixelWidth);
}
BENCHMARK(BM_Widen1To8Line);

void BM_Widen1To8Page(benchmark::State& state) {
  const auto in = pattern(kPixelWidth / 8);
  std::vector<std::uint8_t> out(kPixelWidth);
  static tav::ExpandTable table;
  tav::build_expand_table(table, 0, 255);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kPixelHeight; ++y) {
      tav::widen_1_to_8_line(in.data(), kPixelWidth, table, out.data());
      benchmark::ClobberMemory();
    }
  }
  // The product must be 64-bit: a page is 34,799,360 pixels, so a 32-bit count would overflow at
  // the 62nd page.
  state.SetItemsProcessed(state.iterations() * std::int64_t{kPixelWidth} * kPixelHeight);
}
BENCHMARK(BM_Widen1To8Page)->Unit(benchmark::kMillisecond);

void BM_FloydSteinbergLine(benchmark::State& state) {
  const auto in = pattern(kPixelWidth);
  std::vector<std::uint8_t> out((kPixelWidth + 7) / 8);
  std::vector<std::int32_t> cur(kPixelWidth + 2, 0), next(kPixelWidth + 2, 0);
  for (auto _ : state) {
    tav::floyd_steinberg_line(in.data(), kPixelWidth, cur.data(), next.data(), out.data());
    // The row just used is cleared before the swap, so the next call gets the former next as its
    // cur, and a zeroed row as its next. Swapping first would wipe the errors being carried down.
    std::fill(cur.begin(), cur.end(), 0);
    cur.swap(next);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixelWidth);
}
BENCHMARK(BM_FloydSteinbergLine);

void BM_FloydSteinbergPage(benchmark::State& state) {
  const auto in = pattern(kPixelWidth);
  std::vector<std::uint8_t> out((kPixelWidth + 7) / 8);
  std::vector<std::int32_t> cur(kPixelWidth + 2, 0), next(kPixelWidth + 2, 0);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kPixelHeight; ++y) {
      tav::floyd_steinberg_line(in.data(), kPixelWidth, cur.data(), next.data(), out.data());
      std::fill(cur.begin(), cur.end(), 0);
      cur.swap(next);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kPixelWidth} * kPixelHeight);
}
BENCHMARK(BM_FloydSteinbergPage)->Unit(benchmark::kMillisecond);

void BM_ApplyColormap8To8x3Line(benchmark::State& state) {
  const auto in = pattern(kPixelWidth);
  const auto map = pattern(256 * 3);
  // 771 entries, of which the copy fills 768; the last group of three stays zero.
  std::vector<std::uint32_t> table(257 * 3, 0);
  std::copy(map.begin(), map.end(), table.begin());
  std::vector<std::uint8_t> out(kPixelWidth * 3);
  for (auto _ : state) {
    tav::apply_colormap_line<8, 8>(in.data(), kPixelWidth, table.data(), 3, 256, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixelWidth);
}
BENCHMARK(BM_ApplyColormap8To8x3Line);

}  // namespace
