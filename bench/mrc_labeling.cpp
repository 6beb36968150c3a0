// Connected-component labelling of a 400-dpi A4 text mask (3307 x 4677) with label rectangles:
// the bitmap form from 8-bit and from 1-bit masks, and the run form. With OpenCV present its
// connectedComponentsWithStats (8-connected, 32-bit labels) labels the same mask in the same run,
// and the ratio is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/labeling_rle.h"

#ifdef TAV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr std::int32_t kMrcLabelingWidth = 3307;
constexpr std::int32_t kMrcLabelingHeight = 4677;

struct Pages {
  std::vector<std::uint8_t> bytes;  // 0 / 255
  std::vector<std::uint8_t> bits;   // packed, set = foreground
  std::int32_t stride1 = (kMrcLabelingWidth + 7) / 8;
};

const Pages& pages() {
  static const Pages p = [] {
    Pages r;
    // About 10-point type at 400 dpi.
    const masktest::Mask m = masktest::text_mask(kMrcLabelingWidth, kMrcLabelingHeight, 400, 44);
    r.bytes.resize(m.px.size());
    for (std::size_t i = 0; i < m.px.size(); ++i) r.bytes[i] = m.px[i] ? 255 : 0;
    r.bits.assign(static_cast<std::size_t>(r.stride1) * kMrcLabelingHeight, 0);
    for (std::int32_t y = 0; y < kMrcLabelingHeight; ++y)
      for (std::int32_t x = 0; x < kMrcLabelingWidth; ++x)
        if (m.at(x, y))
          r.bits[static_cast<std::size_t>(y) * r.stride1 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return r;
  }();
  return p;
}

enum class Kind { bitmap8, bitmap1, runs1 };

TavRoot* source(Kind k) {
  const Pages& p = pages();
  TavHeader h;
  h.width = kMrcLabelingWidth;
  h.height = kMrcLabelingHeight;
  h.samples_per_pixel = 1;
  if (k == Kind::bitmap8) {
    h.bits_per_sample = 8;
    h.color_type = TavColorType::s_gray();
    return TavReadRawFromByteArray::create(p.bytes.data(), h, kMrcLabelingWidth, false, false);
  }
  h.bits_per_sample = 1;
  h.color_type = TavColorType::s_gray_reverse();
  return TavReadRawFromByteArray::create(p.bits.data(), h, p.stride1, false, false);
}

// Labels, measures and reads every row out; answers the seconds and the label count.
double tav_run(Kind k, int& n) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<TavLabelRectInfo> rects;
  TavRoot* link = k == Kind::runs1 ? TavGetLabelRectInfoRLE::create(source(k), &n, &rects)
                                   : TavGetLabelRectInfo::create(source(k), 255, &n, &rects);
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(r->line_size()));
  while (r->read(row.data()) != 0) benchmark::DoNotOptimize(row.data());
  link->end();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

#ifdef TAV_HAVE_OPENCV
double opencv_run(int& n) {
  const auto t0 = std::chrono::steady_clock::now();
  const cv::Mat mask(kMrcLabelingHeight, kMrcLabelingWidth, CV_8UC1, const_cast<std::uint8_t*>(pages().bytes.data()));
  cv::Mat labels, stats, centroids;
  n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S) - 1;  // less the background
  benchmark::DoNotOptimize(labels.data);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
#endif

void label_page(benchmark::State& state, Kind k) {
  pages();
#ifdef TAV_HAVE_OPENCV
  // One thread, as the library labels.
  cv::setNumThreads(1);
  double peer_s = 0;
  int peer_n = 0;
#endif
  double tav_s = 0;
  int n = 0;
  for (auto _ : state) {
    tav_s += tav_run(k, n);
#ifdef TAV_HAVE_OPENCV
    peer_s += opencv_run(peer_n);
#endif
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / it;
  state.counters["labels"] = n;
#ifdef TAV_HAVE_OPENCV
  state.counters["opencv_ms"] = 1e3 * peer_s / it;
  state.counters["ratio"] = tav_s / peer_s;   // Tav time over OpenCV time
  state.counters["label_diff"] = n - peer_n;  // 0 when both find the same components
#endif
  state.SetItemsProcessed(state.iterations() * std::int64_t{kMrcLabelingWidth} * kMrcLabelingHeight);
}

void BM_LabelA4Text8Bit(benchmark::State& state) { label_page(state, Kind::bitmap8); }
void BM_LabelA4Text1Bit(benchmark::State& state) { label_page(state, Kind::bitmap1); }
void BM_LabelA4TextRunForm(benchmark::State& state) { label_page(state, Kind::runs1); }

}  // namespace

BENCHMARK(BM_LabelA4Text8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelA4Text1Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelA4TextRunForm)->Unit(benchmark::kMillisecond);
