// The white-page ORVIK chain over a 400-dpi A4 inverted lightness (3307 x 4677, ink high): the
// 121 x 121 mean, lines at seven scales and the per-strip dependency removal, every strip mask
// read to its end. The whole page as one strip (as the export cuts it) and strips of 512 lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/mrc/orvik.h"

namespace {

constexpr std::int32_t kWidth = 3307;
constexpr std::int32_t kHeight = 4677;

const std::vector<std::uint8_t>& page() {
  static const std::vector<std::uint8_t> p = [] {
    const masktest::Mask m = masktest::text_mask(kWidth, kHeight, 400, 44);
    std::vector<std::uint8_t> r(m.px.size());
    masktest::Lcg rng(9);
    for (std::size_t i = 0; i < r.size(); ++i)
      r[i] = static_cast<std::uint8_t>((m.px[i] ? 200 : 10) + rng.below(20));
    return r;
  }();
  return p;
}

TavRoot* source() {
  TavHeader h;
  h.width = kWidth;
  h.height = kHeight;
  h.samples_per_pixel = 1;
  h.bits_per_sample = 8;
  h.color_type = TavColorType::s_gray();
  return TavReadRawFromByteArray::create(page().data(), h, kWidth, false, false);
}

void BM_ORVIKForKESTO(benchmark::State& state) {
  const auto lines = static_cast<unsigned>(state.range(0));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(kWidth) / 8 + 16);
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
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ORVIKForKESTO)->Arg(0)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
