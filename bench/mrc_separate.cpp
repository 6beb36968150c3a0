// The MRC separation makers on a 300-dpi A4 colour page (two inks of text, a tinted box and a
// textured photo), every layer read line by line, interleaved, as the writer's strips take them.
// Reports the time per page and the peak resident memory of the separation: the high-water mark
// is cleared before each page (Linux /proc/self/clear_refs, after malloc_trim), so earlier
// benchmarks do not count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "../tests/mrc/mask_pages.h"
#include "bench/raw_header.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/mrc/make_mrc.h"

namespace {

constexpr std::int32_t kMrcSeparateWidth = 2480, kMrcSeparateHeight = 3508;  // A4 at 300 dpi

// ITU Lab bytes, kMrcSeparateWidth x kMrcSeparateHeight x 3.
const std::vector<std::uint8_t>& colour_page() {
  static const std::vector<std::uint8_t> page = [] {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kMrcSeparateWidth) * kMrcSeparateHeight * 3);
    const masktest::Mask text = masktest::text_mask(kMrcSeparateWidth, kMrcSeparateHeight, 300, 33);
    masktest::Lcg rng(5);
    const auto in = [](std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    for (std::int32_t y = 0; y < kMrcSeparateHeight; ++y)
      for (std::int32_t x = 0; x < kMrcSeparateWidth; ++x) {
        std::uint8_t* px = &p[(static_cast<std::size_t>(y) * kMrcSeparateWidth + x) * 3];
        px[0] = 255, px[1] = 128, px[2] = 96;
        const bool photo = in(x, y, 1300, 1800, 2300, 3200);
        const bool box = in(x, y, 150, 2000, 1200, 3000);
        if (photo) {
          // A gradient with grain and a coarse ripple.
          px[0] = static_cast<std::uint8_t>(60 + (y - 1800) * 100 / 1400 + ((x / 37 + y / 53) % 5) * 6 + rng.below(12));
          px[1] = static_cast<std::uint8_t>(110 + (x - 1300) * 40 / 1000 + rng.below(6));
          px[2] = static_cast<std::uint8_t>(70 + (y - 1800) * 60 / 1400 + rng.below(6));
        } else if (box) {
          px[0] = 235, px[1] = 128, px[2] = 130;
        }
        if (!photo && text.at(x, y)) {
          if (box)
            px[0] = 90, px[1] = 180, px[2] = 150;  // dark red
          else
            px[0] = 60, px[1] = 140, px[2] = 60;  // dark blue
        }
      }
    return p;
  }();
  return page;
}

TavRoot* page_source() {
  const TavHeader h = tavbench::raw_header(kMrcSeparateWidth, kMrcSeparateHeight, 8, 3, TavColorType::itu_lab());
  return TavReadRawFromByteArray::create(colour_page().data(), h, kMrcSeparateWidth * 3, false, false);
}

// kB of a /proc/self/status field; 0 when it cannot be read.
long status_kb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::strtol(line + n, nullptr, 10);
  std::fclose(f);
  return kb;
}

// Starts a new high-water mark at the present resident size, with the memory freed so far given
// back first; false where the kernel does not allow it.
bool clear_peak() {
  malloc_trim(0);
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

void separate(benchmark::State& state, const std::function<std::vector<TavRoot*>(TavRoot*)>& make) {
  colour_page();
  double peak_mb = 0, added_mb = 0;
  bool exact = true;
  for (auto _ : state) {
    exact = clear_peak() && exact;
    const long before = status_kb("VmRSS:");
    std::vector<TavRoot*> layers = make(page_source());
    if (layers.empty()) {
      state.SkipWithError("separation failed");
      return;
    }
    std::vector<std::vector<std::uint8_t>> lines;
    for (TavRoot* l : layers) lines.emplace_back(static_cast<std::size_t>(l ? tav_as_read(l)->line_size() : 0));
    for (std::int32_t y = 0; y < kMrcSeparateHeight; ++y)
      for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i]) tav_as_read(layers[i])->read(lines[i].data());
    for (TavRoot* l : layers)
      if (l) l->end();
    benchmark::DoNotOptimize(lines.data());
    const long peak = exact ? status_kb("VmHWM:") : 0;
    peak_mb = static_cast<double>(peak) / 1024.0;
    added_mb = static_cast<double>(peak - before) / 1024.0;
  }
  if (!exact) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    peak_mb = static_cast<double>(u.ru_maxrss) / 1024.0;  // for the whole program so far
    added_mb = 0;
  }
  state.counters["peak_rss_MB"] = peak_mb;
  state.counters["added_MB"] = added_mb;  // above the resident size before the page (page bytes included there)
  state.counters["page_MB"] = static_cast<double>(colour_page().size()) / (1024.0 * 1024.0);
}

void BM_MRC3Layers(benchmark::State& state) {
  const auto lines = static_cast<unsigned>(state.range(0));
  separate(state, [lines](TavRoot* page) { return TavMakeMRC3Layers::create(page, lines); });
}
// Rows per strip: 0 (the whole page as one strip) and a strip height the writer might pass.
BENCHMARK(BM_MRC3Layers)->Arg(0)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MRC2LayersFore(benchmark::State& state) {
  separate(state, [](TavRoot* page) { return TavMakeMRC2LayersFore::create(page); });
}
BENCHMARK(BM_MRC2LayersFore)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MRC2LayersBack(benchmark::State& state) {
  separate(state, [](TavRoot* page) { return TavMakeMRC2LayersBack::create(page); });
}
BENCHMARK(BM_MRC2LayersBack)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
