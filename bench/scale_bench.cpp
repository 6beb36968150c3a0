// Scaling passes on 8-bit gray pages: a 300-dpi A4 line width to 2/3, a 600-dpi A4 page to 25%
// and a 150-dpi A4 page enlarged 4 times, for each family.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_linear.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"

namespace {

// Delivers a page of 8-bit gray lines taken in turn from a few prepared ones, without holding the page.
class PageSource : public TavRead {
 public:
  static PageSource* create(std::int32_t width, std::int32_t height) {
    TavHolder<PageSource> holder(new (std::nothrow) PageSource(width, height));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override {
    out = TavHeader();
    out.width = width_;
    out.height = height_;
    out.bits_per_sample = 8;
    out.samples_per_pixel = 1;
  }
  int read(std::uint8_t* line) override {
    if (next_ >= height_) return 0;
    const auto& l = lines_[static_cast<std::size_t>(next_++) % lines_.size()];
    std::memcpy(line, l.data(), l.size());
    return width_;
  }
  int skip(int n) override {
    const std::int32_t k = std::min(n, height_ - next_);
    next_ += k;
    return k;
  }
  void reset() override { next_ = 0; }

 private:
  PageSource(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
    std::mt19937 rng(1);
    lines_.resize(61);
    for (auto& l : lines_) {
      l.resize(static_cast<std::size_t>(width));
      // Smooth gradients with noise, as a scanned page has.
      const int base = static_cast<int>(rng() % 200);
      for (std::int32_t x = 0; x < width; ++x) l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((base + x / 17 + rng() % 16) & 0xFF);
    }
  }
  std::int32_t width_, height_, next_ = 0;
  std::vector<std::vector<std::uint8_t>> lines_;
};

using Chain = std::function<TavRoot*(TavRoot*, std::int32_t, std::int32_t)>;

TavRoot* nn(TavRoot* l, std::int32_t w, std::int32_t h) {
  return TavScaleHeight0D::create(TavScaleWidthNN::create(l, w), static_cast<unsigned>(h), false);
}
TavRoot* li(TavRoot* l, std::int32_t w, std::int32_t h) {
  return TavScaleHeightLI::create(TavScaleWidthLI::create(l, w), static_cast<unsigned>(h));
}
TavRoot* pp(TavRoot* l, std::int32_t w, std::int32_t h) {
  return TavScaleHeightPP::create(TavScaleWidthPP::create(l, w), static_cast<unsigned>(h));
}
// Height first for reductions, as the scaling front orders the passes.
TavRoot* nn_down(TavRoot* l, std::int32_t w, std::int32_t h) {
  return TavScaleWidthNN::create(TavScaleHeight0D::create(l, static_cast<unsigned>(h), false), w);
}
TavRoot* li_down(TavRoot* l, std::int32_t w, std::int32_t h) {
  return TavScaleWidthLI::create(TavScaleHeightLI::create(l, static_cast<unsigned>(h)), w);
}
TavRoot* pp_down(TavRoot* l, std::int32_t w, std::int32_t h) {
  return TavScaleWidthPP::create(TavScaleHeightPP::create(l, static_cast<unsigned>(h)), w);
}
TavRoot* iar4(TavRoot* l, std::int32_t, std::int32_t) {
  return TavScaleWidthIAR::create(TavScaleHeightIAR::create(l, 4), 4);
}
TavRoot* ire4(TavRoot* l, std::int32_t, std::int32_t) {
  return TavScaleHeightIRE::create(TavScaleWidthIRE::create(l, 4), 4);
}
TavRoot* nn_width(TavRoot* l, std::int32_t w, std::int32_t) { return TavScaleWidthNN::create(l, w); }
TavRoot* li_width(TavRoot* l, std::int32_t w, std::int32_t) { return TavScaleWidthLI::create(l, w); }

void run(benchmark::State& state, const Chain& chain, std::int32_t sw, std::int32_t sh, std::int32_t tw,
         std::int32_t th) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(sw, tw)) * 4);
  std::int64_t pixels = 0;
  for (auto _ : state) {
    TavRoot* r = chain(PageSource::create(sw, sh), tw, th);
    auto* out = tav_as_read(r);
    while (out->read(line.data()) != 0) {
    }
    r->end();
    pixels += std::int64_t{sw} * sh;
  }
  state.SetItemsProcessed(pixels);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 300-dpi A4 gray to 200 dpi.
constexpr std::int32_t kW300 = 2480, kH300 = 3508;
void BM_NN_2480_to_1654(benchmark::State& s) { run(s, nn_down, kW300, kH300, 1654, 2339); }
void BM_LI_2480_to_1654(benchmark::State& s) { run(s, li_down, kW300, kH300, 1654, 2339); }
void BM_NNWidth_2480_to_1654(benchmark::State& s) { run(s, nn_width, kW300, kH300, 1654, kH300); }
void BM_LIWidth_2480_to_1654(benchmark::State& s) { run(s, li_width, kW300, kH300, 1654, kH300); }

// 600-dpi A4 to 25%.
constexpr std::int32_t kW600 = 4960, kH600 = 7016;
void BM_NN_600dpi_to_25pc(benchmark::State& s) { run(s, nn_down, kW600, kH600, kW600 / 4, kH600 / 4); }
void BM_LI_600dpi_to_25pc(benchmark::State& s) { run(s, li_down, kW600, kH600, kW600 / 4, kH600 / 4); }
void BM_PP_600dpi_to_25pc(benchmark::State& s) { run(s, pp_down, kW600, kH600, kW600 / 4, kH600 / 4); }
void BM_PPR_600dpi_to_24pc(benchmark::State& s) { run(s, pp_down, kW600, kH600, 1190, 1684); }
void BM_IAR_600dpi_by_4(benchmark::State& s) { run(s, iar4, kW600, kH600, 0, 0); }

// 150-dpi A4 enlarged 4 times.
constexpr std::int32_t kW150 = 1240, kH150 = 1754;
void BM_NN_150dpi_x4(benchmark::State& s) { run(s, nn, kW150, kH150, 4 * kW150, 4 * kH150); }
void BM_LI_150dpi_x4(benchmark::State& s) { run(s, li, kW150, kH150, 4 * kW150, 4 * kH150); }
void BM_PP_150dpi_x4(benchmark::State& s) { run(s, pp, kW150, kH150, 4 * kW150, 4 * kH150); }
void BM_IRE_150dpi_x4(benchmark::State& s) { run(s, ire4, kW150, kH150, 0, 0); }

BENCHMARK(BM_NN_2480_to_1654)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LI_2480_to_1654)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NNWidth_2480_to_1654)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LIWidth_2480_to_1654)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NN_600dpi_to_25pc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LI_600dpi_to_25pc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PP_600dpi_to_25pc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPR_600dpi_to_24pc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IAR_600dpi_by_4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NN_150dpi_x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LI_150dpi_x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PP_150dpi_x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IRE_150dpi_x4)->Unit(benchmark::kMillisecond);

}  // namespace
