// Channel reversal of an A4 300-dpi RGB page (2480 x 3508), the last step of every display render,
// timed against a plain byte-swap loop over the same page in the same run: both read the page and
// write a second one, so memory bandwidth bounds both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/color_page.h"
#include "bench/raw_header.h"
#include "bench/wall_clock.h"
#include "tav/color/reverse_channel.h"
#include "tav/core/read_raw.h"

namespace {

constexpr std::int32_t kColorReverseWidth = 2480;
constexpr std::int32_t kColorReverseHeight = 3508;
constexpr std::size_t kStride = std::size_t{kColorReverseWidth} * 3;

__attribute__((noinline)) void plain_swap(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    dst[3 * i] = src[3 * i + 2];
    dst[3 * i + 1] = src[3 * i + 1];
    dst[3 * i + 2] = src[3 * i];
  }
}

void reverse_through_link(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  const TavHeader h = tavbench::raw_header(kColorReverseWidth, kColorReverseHeight, 8, 3, nullptr);
  tavbench::read_rows(TavReverseChannel::create(
                          TavReadRawFromByteArray::create(src.data(), h, static_cast<int>(kStride), false, false)),
                      dst.data(), kStride);
}

void BM_ReverseChannelA4VersusPlainSwap(benchmark::State& state) {
  const auto src = tavbench::lcg_bytes(kStride * kColorReverseHeight, 12345);
  std::vector<std::uint8_t> dst(src.size()), ref(src.size());
  double link_s = 0, plain_s = 0;
  for (auto _ : state) {
    link_s += tavbench::wall_seconds([&] {
      reverse_through_link(src, dst);
      benchmark::ClobberMemory();
    });
    plain_s += tavbench::wall_seconds([&] {
      plain_swap(src.data(), ref.data(), std::size_t{kColorReverseWidth} * kColorReverseHeight);
      benchmark::ClobberMemory();
    });
  }
  if (dst != ref) state.SkipWithError("the link and the plain loop disagree");
  const double n = static_cast<double>(state.iterations());
  state.counters["link_ms"] = 1e3 * link_s / n;
  state.counters["plain_ms"] = 1e3 * plain_s / n;
  state.counters["ratio"] = link_s / plain_s;  // link time over plain loop time
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_ReverseChannelA4VersusPlainSwap)->Unit(benchmark::kMillisecond);

}  // namespace
