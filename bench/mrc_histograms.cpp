// Per-label histograms of a 400-dpi A4 text page (3307 x 4677): the gray values under every label
// and on every label's outer contour, from the run labelling of the page's mask. Both passes work
// on runs, so their time follows the page and its runs, not labels x page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "bench/raw_header.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/mrc/histogram.h"
#include "tav/mrc/labeling_rle.h"
#include "tav/mrc/outer_contour.h"

namespace {

constexpr std::int32_t kMrcHistogramsWidth = 3307;
constexpr std::int32_t kMrcHistogramsHeight = 4677;
constexpr std::int32_t kStride1 = (kMrcHistogramsWidth + 7) / 8;

struct Pages {
  std::vector<std::uint8_t> bits;  // packed mask, set = foreground
  std::vector<std::uint8_t> gray;
};

const Pages& pages() {
  static const Pages p = [] {
    Pages r;
    const masktest::Mask m = masktest::text_mask(kMrcHistogramsWidth, kMrcHistogramsHeight, 401, 44);
    r.bits.assign(static_cast<std::size_t>(kStride1) * kMrcHistogramsHeight, 0);
    r.gray.resize(m.px.size());
    masktest::Lcg noise(7);
    for (std::int32_t y = 0; y < kMrcHistogramsHeight; ++y)
      for (std::int32_t x = 0; x < kMrcHistogramsWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kMrcHistogramsWidth + x;
        r.gray[i] = static_cast<std::uint8_t>((m.px[i] ? 40 : 220) + noise.below(16));
        if (m.px[i])
          r.bits[static_cast<std::size_t>(y) * kStride1 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    return r;
  }();
  return p;
}

// A raw one-sample reader over one of the pages.
TavRoot* page_source(const std::uint8_t* data, std::int32_t bits, TavColorType* color, int stride) {
  return TavReadRawFromByteArray::create(
      data, tavbench::raw_header(kMrcHistogramsWidth, kMrcHistogramsHeight, bits, 1, color), stride, false, false);
}

TavRoot* mask_source() { return page_source(pages().bits.data(), 1, TavColorType::s_gray_reverse(), kStride1); }
TavRoot* gray_source() { return page_source(pages().gray.data(), 8, TavColorType::s_gray(), kMrcHistogramsWidth); }

enum class Kind { inner, outer };

void histograms(benchmark::State& state, Kind k) {
  pages();
  double seconds = 0;
  int n = 0;
  std::uint64_t counted = 0;
  for (auto _ : state) {
    std::vector<TavLabelRectInfo> rects;
    TavRoot* labels = TavGetLabelRectInfoRLE::create(mask_source(), &n, &rects);
    // Only the histogram pass is timed; the labelling is measured by the labelling benchmark.
    const auto t0 = std::chrono::steady_clock::now();
    TavRoot* link;
    if (k == Kind::inner) {
      std::vector<TavLabelHistogramSet> sets;
      link = TavLabelHistogramForAllLabelRLE::create(gray_source(), labels, &sets, n);
      counted = sets[0].label_count() ? sets[0].pixel_count(1) : 0;
    } else {
      TavLabelHistogramSet set(static_cast<std::uint32_t>(n), 8);
      link = TavLabelHistogramForAllLabelOuterContourRLE::create(gray_source(), labels, &set, n);
      counted = n ? set.pixel_count(1) : 0;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(counted);
    link->end();
  }
  state.counters["tav_ms"] = 1e3 * seconds / static_cast<double>(state.iterations());
  state.counters["labels"] = n;
  state.SetItemsProcessed(state.iterations() * std::int64_t{kMrcHistogramsWidth} * kMrcHistogramsHeight);
}

void BM_LabelHistogramsA4Text(benchmark::State& state) { histograms(state, Kind::inner); }
void BM_OuterContourHistogramsA4Text(benchmark::State& state) { histograms(state, Kind::outer); }

}  // namespace

BENCHMARK(BM_LabelHistogramsA4Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OuterContourHistogramsA4Text)->Unit(benchmark::kMillisecond);
