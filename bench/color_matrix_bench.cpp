// 8-bit matrix conversions of an A4 300-dpi page (2480 x 3508) through the colour-matrix link:
// gray to RGB (1 to 3) and YCbCr to RGB (3 to 3 affine). With lcms2 present the same matrices run
// as lcms2 device links over the same pages in the same run, and the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/color_page.h"
#include "bench/raw_header.h"
#include "bench/wall_clock.h"
#include "tav/color/matrix_link.h"
#include "tav/core/read_raw.h"

namespace {

constexpr std::int32_t kColorMatrixWidth = 2480;
constexpr std::int32_t kColorMatrixHeight = 3508;

struct Conversion {
  int inputs;
  std::vector<double> matrix;  // (3 + affine) x (inputs + affine), row by row
  bool affine;
};

const Conversion kGrayToRgb = {1, {1, 1, 1}, false};
// JPEG's YCbCr (Cb and Cr centred at 128/255) to RGB.
const Conversion kYccToRgb = {3,
                              {1, 0, 1.402, -1.402 * 128 / 255, 1, -0.344136, -0.714136,
                               (0.344136 + 0.714136) * 128 / 255, 1, 1.772, 0, -1.772 * 128 / 255, 0, 0, 0, 1},
                              true};

double tav_run(const Conversion& c, const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  return tavbench::wall_seconds([&] {
    const TavHeader h = tavbench::raw_header(kColorMatrixWidth, kColorMatrixHeight, 8, c.inputs, nullptr);
    const int a = c.affine ? 1 : 0;
    const TavMatrix<double> m(3 + a, c.inputs + a, c.matrix.data(), c.affine);
    tavbench::read_rows(
        TavTransformColorMatrix::create(
            TavReadRawFromByteArray::create(src.data(), h, kColorMatrixWidth * c.inputs, false, false), m, nullptr),
        dst.data(), std::size_t{kColorMatrixWidth} * 3);
  });
}

#ifdef TAV_HAVE_LCMS2
// A device link whose only stage is the matrix (with its offsets), set up as lcms2 sets up any transform.
cmsHTRANSFORM lcms_transform(const Conversion& c) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(p, cmsSigLinkClass);
  cmsSetColorSpace(p, c.inputs == 1 ? cmsSigGrayData : cmsSigYCbCrData);
  cmsSetPCS(p, cmsSigRgbData);
  cmsSetProfileVersion(p, 4.3);
  const int a = c.affine ? 1 : 0;
  std::vector<double> coefficients, offsets(3, 0.0);
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < c.inputs; ++j)
      coefficients.push_back(c.matrix[static_cast<std::size_t>(k * (c.inputs + a) + j)]);
    if (a) offsets[static_cast<std::size_t>(k)] = c.matrix[static_cast<std::size_t>(k * (c.inputs + a) + c.inputs)];
  }
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(c.inputs), 3);
  cmsPipelineInsertStage(
      lut, cmsAT_END,
      cmsStageAllocMatrix(nullptr, 3, static_cast<cmsUInt32Number>(c.inputs), coefficients.data(), offsets.data()));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  cmsHTRANSFORM t =
      cmsCreateTransform(p, c.inputs == 1 ? TYPE_GRAY_8 : TYPE_YCbCr_8, nullptr, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(p);
  return t;
}

double lcms_run(cmsHTRANSFORM t, const Conversion& c, const std::vector<std::uint8_t>& src,
                std::vector<std::uint8_t>& dst) {
  return tavbench::wall_seconds([&] {
    tavbench::lcms_rows(t, src.data(), std::size_t{kColorMatrixWidth} * static_cast<std::size_t>(c.inputs), dst.data(),
                        std::size_t{kColorMatrixWidth} * 3, kColorMatrixWidth, kColorMatrixHeight);
  });
}
#endif

void convert_page(benchmark::State& state, const Conversion& c) {
  const auto src = tavbench::lcg_bytes(
      std::size_t{kColorMatrixWidth} * kColorMatrixHeight * static_cast<std::size_t>(c.inputs), 777);
  std::vector<std::uint8_t> dst(std::size_t{kColorMatrixWidth} * kColorMatrixHeight * 3);
  double tav_s = 0;
#ifdef TAV_HAVE_LCMS2
  std::vector<std::uint8_t> peer(dst.size());
  cmsHTRANSFORM t = lcms_transform(c);
  if (!t) {
    state.SkipWithError("lcms2 made no transform");
    return;
  }
  double peer_s = 0;
#endif
  for (auto _ : state) {
    tav_s += tav_run(c, src, dst);
    benchmark::ClobberMemory();
#ifdef TAV_HAVE_LCMS2
    peer_s += lcms_run(t, c, src, peer);
    benchmark::ClobberMemory();
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
#ifdef TAV_HAVE_LCMS2
  int worst = 0;
  for (std::size_t i = 0; i < dst.size(); ++i) worst = std::max(worst, std::abs(int(dst[i]) - int(peer[i])));
  cmsDeleteTransform(t);
  state.counters["lcms2_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over lcms2 time
  state.counters["max_diff"] = worst;        // codes between the two results
#endif
  state.SetItemsProcessed(state.iterations() * std::int64_t{kColorMatrixWidth} * kColorMatrixHeight);
}

void BM_MatrixGrayToRgbA4(benchmark::State& state) { convert_page(state, kGrayToRgb); }
void BM_MatrixYCbCrToRgbA4(benchmark::State& state) { convert_page(state, kYccToRgb); }
BENCHMARK(BM_MatrixGrayToRgbA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixYCbCrToRgbA4)->Unit(benchmark::kMillisecond);

}  // namespace
