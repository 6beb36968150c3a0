// sRGB to ITU L*a*b* of an A4 300-dpi page (2480 x 3508) through the four-link chain, and the cost
// of making the chain (its two tables). With lcms2 present its sRGB to Lab (D50, 8-bit codes) runs
// over the same page in the same run and the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/color_page.h"
#include "bench/raw_header.h"
#include "bench/wall_clock.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"

namespace {

constexpr std::int32_t kColorLabWidth = 2480;
constexpr std::int32_t kColorLabHeight = 3508;

TavHeader rgb_header(std::int32_t width, std::int32_t height) {
  return tavbench::raw_header(width, height, 8, 3, TavColorType::s_rgb());
}

double tav_run(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  return tavbench::transform_seconds(src, kColorLabWidth, kColorLabHeight, TavColorType::s_rgb(),
                                     TavColorType::itu_lab(), dst);
}

void BM_LabSrgbToItuLabA4(benchmark::State& state) {
  const auto src = tavbench::lcg_bytes(std::size_t{kColorLabWidth} * kColorLabHeight * 3, 4242);
  std::vector<std::uint8_t> dst(src.size());
  double tav_s = 0;
#ifdef TAV_HAVE_LCMS2
  std::vector<std::uint8_t> peer(src.size());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  if (!t) {
    state.SkipWithError("lcms2 made no transform");
    return;
  }
  double peer_s = 0;
#endif
  for (auto _ : state) {
    tav_s += tav_run(src, dst);
    benchmark::ClobberMemory();
#ifdef TAV_HAVE_LCMS2
    peer_s += tavbench::wall_seconds([&] {
      tavbench::lcms_rows(t, src.data(), std::size_t{kColorLabWidth} * 3, peer.data(), std::size_t{kColorLabWidth} * 3,
                          kColorLabWidth, kColorLabHeight);
    });
    benchmark::ClobberMemory();
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
#ifdef TAV_HAVE_LCMS2
  cmsDeleteTransform(t);
  state.counters["lcms2_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over lcms2 time
#endif
  state.SetItemsProcessed(state.iterations() * std::int64_t{kColorLabWidth} * kColorLabHeight);
}

// Making (and ending) the chain over a one-pixel image: the two tables and four matrices.
void BM_LabChainCreation(benchmark::State& state) {
  const std::uint8_t pixel[3] = {1, 2, 3};
  for (auto _ : state) {
    TavRoot* link = TavTransformColorTo::create(
        TavReadRawFromByteArray::create(pixel, rgb_header(1, 1), 3, false, false), TavColorType::itu_lab());
    benchmark::DoNotOptimize(link);
    link->end();
  }
}

BENCHMARK(BM_LabSrgbToItuLabA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabChainCreation)->Unit(benchmark::kMicrosecond);

}  // namespace
