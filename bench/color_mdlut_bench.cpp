// ITU L*a*b* to sRGB of an A4 300-dpi page (2480 x 3508) through the sampled 17-point grid and the
// integer LUT engine, link creation (sampling the grid) included. With lcms2 present its 8-bit
// tetrahedral CLUT evaluation runs over the same page with the same 17-point grid in the same run,
// and the ratio is printed; a second ratio turns lcms2's one-pixel cache off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/color_page.h"
#include "bench/raw_header.h"
#include "bench/wall_clock.h"
#include "tav/color/lab_chain.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"

namespace {

constexpr std::int32_t kColorMdlutWidth = 2480;
constexpr std::int32_t kColorMdlutHeight = 3508;

TavHeader lab_header(std::int32_t width, std::int32_t height) {
  return tavbench::raw_header(width, height, 8, 3, TavColorType::itu_lab());
}

// A printed page in T.42 codes: paper white, lines of dark text, a colour photograph and a few
// flat tints.
std::vector<std::uint8_t> page() {
  std::vector<std::uint8_t> v(std::size_t{kColorMdlutWidth} * kColorMdlutHeight * 3);
  std::uint32_t seed = 77;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (std::int32_t y = 0; y < kColorMdlutHeight; ++y)
    for (std::int32_t x = 0; x < kColorMdlutWidth; ++x) {
      std::uint8_t* p = v.data() + (std::size_t(y) * kColorMdlutWidth + std::size_t(x)) * 3;
      int l = 255, a = 128, b = 96;
      if (y >= 300 && y < 1500 && x >= 300 && x < 2180) {
        l = 40 + (x - 300) * 200 / 1880 + static_cast<int>(rnd() % 16);
        a = 60 + (y - 300) * 130 / 1200 + static_cast<int>(rnd() % 8);
        b = 40 + ((x + y) % 700) * 140 / 700 + static_cast<int>(rnd() % 8);
      } else if (y >= 1700 && y < 3300 && (y % 60) < 40 && x >= 300 && x < 2180 && (rnd() % 3) == 0) {
        l = 20;
      } else if (y >= 3350 && y < 3450 && x >= 300 && x < 2180) {
        l = 180;
        a = x < 1200 ? 170 : 100;
        b = x < 1200 ? 120 : 60;
      }
      p[0] = static_cast<std::uint8_t>(l > 255 ? 255 : l);
      p[1] = static_cast<std::uint8_t>(a > 255 ? 255 : a);
      p[2] = static_cast<std::uint8_t>(b > 255 ? 255 : b);
    }
  return v;
}

double tav_run(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  return tavbench::transform_seconds(src, kColorMdlutWidth, kColorMdlutHeight, TavColorType::itu_lab(),
                                     TavColorType::s_rgb(), dst);
}

#ifdef TAV_HAVE_LCMS2
// The same 17-point grid as the engine's: the exact chain at the codes 0, 16, ..., 240, 255,
// channel 0 slowest (lcms2's order too), widened to 16 bits.
std::vector<cmsUInt16Number> lcms_grid() {
  std::vector<std::uint8_t> codes;
  for (int i0 = 0; i0 < 17; ++i0)
    for (int i1 = 0; i1 < 17; ++i1)
      for (int i2 = 0; i2 < 17; ++i2)
        for (int i : {i0, i1, i2}) codes.push_back(static_cast<std::uint8_t>(i == 16 ? 255 : 16 * i));
  TavRoot* chain = TavTransformColorITULABToSRGB::create(
      TavReadRawFromByteArray::create(codes.data(), lab_header(4913, 1), 4913 * 3, false, false),
      tav_default_itu_lab_range(), tav_white_d50, TavColorType::s_rgb());
  std::vector<std::uint8_t> rgb(codes.size());
  tav_as_read(chain)->read(rgb.data());
  chain->end();
  std::vector<cmsUInt16Number> grid(rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) grid[i] = static_cast<cmsUInt16Number>(rgb[i] * 257);
  return grid;
}

cmsHTRANSFORM lcms_transform(cmsUInt32Number flags) {
  const std::vector<cmsUInt16Number> grid = lcms_grid();
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, grid.data());
  cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 4.3);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigRgbData);
  cmsWriteTag(link, cmsSigAToB0Tag, pipe);
  cmsPipelineFree(pipe);
  cmsHTRANSFORM t =
      cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8, INTENT_PERCEPTUAL, flags | cmsFLAGS_GRIDPOINTS(17));
  cmsCloseProfile(link);
  return t;
}

double lcms_run(cmsHTRANSFORM t, const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  return tavbench::wall_seconds([&] {
    tavbench::lcms_rows(t, src.data(), std::size_t{kColorMdlutWidth} * 3, dst.data(), std::size_t{kColorMdlutWidth} * 3,
                        kColorMdlutWidth, kColorMdlutHeight);
  });
}
#endif

void BM_MDLUTItuLabToSrgbA4(benchmark::State& state) {
  const auto src = page();
  std::vector<std::uint8_t> dst(src.size());
  double tav_s = 0;
#ifdef TAV_HAVE_LCMS2
  std::vector<std::uint8_t> peer(src.size());
  cmsHTRANSFORM cached = lcms_transform(0);
  cmsHTRANSFORM uncached = lcms_transform(cmsFLAGS_NOCACHE);
  if (!cached || !uncached) {
    state.SkipWithError("lcms2 made no transform");
    return;
  }
  double peer_s = 0;
  double uncached_s = 0;
#endif
  for (auto _ : state) {
    tav_s += tav_run(src, dst);
    benchmark::ClobberMemory();
#ifdef TAV_HAVE_LCMS2
    peer_s += lcms_run(cached, src, peer);
    benchmark::ClobberMemory();
    uncached_s += lcms_run(uncached, src, peer);
    benchmark::ClobberMemory();
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
#ifdef TAV_HAVE_LCMS2
  cmsDeleteTransform(cached);
  cmsDeleteTransform(uncached);
  state.counters["lcms2_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over lcms2 time
  state.counters["ratio_nocache"] = tav_s / uncached_s;
#endif
  state.SetItemsProcessed(state.iterations() * std::int64_t{kColorMdlutWidth} * kColorMdlutHeight);
}

// Making (and ending) the link over a one-pixel image: sampling the 4913-node grid.
void BM_MDLUTItuLabLinkCreation(benchmark::State& state) {
  const std::uint8_t pixel[3] = {200, 128, 96};
  for (auto _ : state) {
    TavRoot* link = TavTransformColorTo::create(
        TavReadRawFromByteArray::create(pixel, lab_header(1, 1), 3, false, false), TavColorType::s_rgb());
    benchmark::DoNotOptimize(link);
    link->end();
  }
}

BENCHMARK(BM_MDLUTItuLabToSrgbA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MDLUTItuLabLinkCreation)->Unit(benchmark::kMicrosecond);

}  // namespace
