// Box means of a 400-dpi A4 8-bit page (3307 x 4677) with the 121 x 121 window of the ORVIK chains:
// the edge-copy mean and the centred in-image mean, each a running sum. With OpenCV present its
// boxFilter (edge replication, normalised) runs on the same page in the same loop and the ratio is
// printed (thread CPU time), with the largest difference between the two outputs (OpenCV rounds
// its own way).
#include <benchmark/benchmark.h>

#include "cpu_clock.h"
#include "mrc_page.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/mrc/average_filter.h"
#include "tav/mrc/sobel_filter.h"

#ifdef TAV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr std::int32_t kMrcFiltersWidth = tavbench::kMrcWidth;
constexpr std::int32_t kMrcFiltersHeight = tavbench::kMrcHeight;
constexpr std::uint32_t kSide = 121;

// Lightness of a text page: dark strokes on paper with a little grain.
const std::vector<std::uint8_t>& page() {
  static const std::vector<std::uint8_t> p = tavbench::mrc_text_page(30, 230, 20);
  return p;
}

TavRoot* source() { return tavbench::mrc_gray_source(page()); }

TavKernel window(std::uint32_t side) {
  const std::vector<int> ones(static_cast<std::size_t>(side) * side, 1);
  return TavKernel(side, side, side / 2, side / 2, ones.data());
}

enum class Kind { mean, centred_mean, sobel };

// Runs the filter over the page into out; answers the seconds.
double tav_run(Kind k, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(kMrcFiltersWidth) * kMrcFiltersHeight);
  const double t0 = tavbench::thread_seconds();
  TavRoot* link = k == Kind::mean           ? TavAverageFilter::create(source(), window(kSide))
                  : k == Kind::centred_mean ? TavAverageFilterForORVIK::create(source(), window(kSide))
                                            : TavSobelFilter3x3::create(source(), 2);
  TavRead* r = tav_as_read(link);
  for (std::int32_t y = 0; y < kMrcFiltersHeight; ++y)
    r->read(out.data() + static_cast<std::size_t>(y) * kMrcFiltersWidth);
  link->end();
  return tavbench::thread_seconds() - t0;
}

#ifdef TAV_HAVE_OPENCV
double opencv_run(Kind k, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(kMrcFiltersWidth) * kMrcFiltersHeight);
  const double t0 = tavbench::thread_seconds();
  const cv::Mat src(kMrcFiltersHeight, kMrcFiltersWidth, CV_8UC1, const_cast<std::uint8_t*>(page().data()));
  cv::Mat dst(kMrcFiltersHeight, kMrcFiltersWidth, CV_8UC1, out.data());
  if (k == Kind::sobel) {
    cv::Mat g;
    cv::Sobel(src, g, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::convertScaleAbs(g, dst);  // |G| saturated to 255
  } else {
    cv::boxFilter(src, dst, -1, cv::Size(kSide, kSide), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
  }
  benchmark::DoNotOptimize(dst.data);
  return tavbench::thread_seconds() - t0;
}
#endif

void filter_page(benchmark::State& state, Kind k) {
  page();
  std::vector<std::uint8_t> ours;
  double tav_s = 0;
#ifdef TAV_HAVE_OPENCV
  cv::setNumThreads(1);  // one thread, as the library filters
  std::vector<std::uint8_t> theirs;
  double peer_s = 0;
#endif
  for (auto _ : state) {
    tav_s += tav_run(k, ours);
#ifdef TAV_HAVE_OPENCV
    peer_s += opencv_run(k, theirs);
#endif
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / it;
#ifdef TAV_HAVE_OPENCV
  state.counters["opencv_ms"] = 1e3 * peer_s / it;
  state.counters["ratio"] = tav_s / peer_s;           // Tav time over OpenCV time
  state.counters["peer_over_ours"] = peer_s / tav_s;  // above 1: we are faster
  // The centred mean differs from the edge-copy one at the borders by design; compare inside.
  const std::int32_t margin = k == Kind::centred_mean ? static_cast<std::int32_t>(kSide / 2) : 0;
  int diff = 0;
  for (std::int32_t y = margin; y < kMrcFiltersHeight - margin; ++y)
    for (std::int32_t x = margin; x < kMrcFiltersWidth - margin; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kMrcFiltersWidth + x;
      diff = std::max(diff, std::abs(int{ours[i]} - int{theirs[i]}));
    }
  state.counters["max_diff"] = diff;
#endif
  state.SetItemsProcessed(state.iterations() * std::int64_t{kMrcFiltersWidth} * kMrcFiltersHeight);
}

void BM_Mean121A4Page(benchmark::State& state) { filter_page(state, Kind::mean); }
void BM_CentredMean121A4Page(benchmark::State& state) { filter_page(state, Kind::centred_mean); }
void BM_SobelVerticalA4Page(benchmark::State& state) { filter_page(state, Kind::sobel); }

}  // namespace

BENCHMARK(BM_Mean121A4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentredMean121A4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelVerticalA4Page)->Unit(benchmark::kMillisecond);
