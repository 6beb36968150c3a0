// sRGB to ITU L*a*b* of an A4 300-dpi page (2480 x 3508) through the four-link chain, and the cost
// of making the chain (its two tables). With lcms2 present its sRGB to Lab (D50, 8-bit codes) runs
// over the same page in the same run and the ratio is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"

#ifdef TAV_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

constexpr std::int32_t kWidth = 2480;
constexpr std::int32_t kHeight = 3508;

std::vector<std::uint8_t> page() {
  std::vector<std::uint8_t> v(std::size_t{kWidth} * kHeight * 3);
  std::uint32_t x = 4242;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

TavHeader rgb_header(std::int32_t width, std::int32_t height) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 3;
  h.color_type = TavColorType::s_rgb();
  return h;
}

double tav_run(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  const auto t0 = std::chrono::steady_clock::now();
  TavRoot* link = TavTransformColorTo::create(
      TavReadRawFromByteArray::create(src.data(), rgb_header(kWidth, kHeight), kWidth * 3, false, false), TavColorType::itu_lab());
  TavRead* r = tav_as_read(link);
  std::uint8_t* row = dst.data();
  while (r->read(row) != 0) row += std::size_t{kWidth} * 3;
  link->end();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LabSrgbToItuLabA4(benchmark::State& state) {
  const auto src = page();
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
    const auto t0 = std::chrono::steady_clock::now();
    for (std::int32_t y = 0; y < kHeight; ++y)
      cmsDoTransform(t, src.data() + std::size_t(y) * kWidth * 3, peer.data() + std::size_t(y) * kWidth * 3, kWidth);
    peer_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
  state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

// Making (and ending) the chain over a one-pixel image: the two tables and four matrices.
void BM_LabChainCreation(benchmark::State& state) {
  const std::uint8_t pixel[3] = {1, 2, 3};
  for (auto _ : state) {
    TavRoot* link = TavTransformColorTo::create(TavReadRawFromByteArray::create(pixel, rgb_header(1, 1), 3, false, false),
                                                TavColorType::itu_lab());
    benchmark::DoNotOptimize(link);
    link->end();
  }
}

BENCHMARK(BM_LabSrgbToItuLabA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabChainCreation)->Unit(benchmark::kMicrosecond);

}  // namespace
