// The white-page ORVIK chain over a 400-dpi A4 inverted lightness (3307 x 4677, ink high): the
// 121 x 121 mean, lines at seven scales and the per-strip dependency removal, every strip mask
// read to its end. The whole page as one strip (as the export cuts it) and strips of 512 lines.
#include <benchmark/benchmark.h>

#include "mrc_page.h"

#include <cstdint>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/mrc/orvik.h"

namespace {

constexpr std::int32_t kMrcOrvikWidth = tavbench::kMrcWidth;
constexpr std::int32_t kMrcOrvikHeight = tavbench::kMrcHeight;

const std::vector<std::uint8_t>& page() {
  static const std::vector<std::uint8_t> p = tavbench::mrc_text_page(200, 10, 20);
  return p;
}

TavRoot* source() { return tavbench::mrc_gray_source(page()); }

void BM_ORVIKForKESTO(benchmark::State& state) {
  const auto lines = static_cast<unsigned>(state.range(0));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(kMrcOrvikWidth) / 8 + 16);
  std::int64_t set = 0;
  for (auto _ : state) {
    for (TavRoot* strip : TavORVIKForKESTO::create(source(), lines, 0)) {
      auto* r = tav_as_read(strip);
      while (const int n = r->read(line.data()))
        for (int i = 0; i < n; ++i) set += __builtin_popcount(line[static_cast<std::size_t>(i)]);
      strip->end();
    }
  }
  state.counters["set_pixels"] = static_cast<double>(set) / static_cast<double>(state.iterations());
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(kMrcOrvikWidth) * kMrcOrvikHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ORVIKForKESTO)->Arg(0)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
