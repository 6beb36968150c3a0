// Scaling passes on 8-bit gray pages: a 300-dpi A4 line width to 2/3, a 600-dpi A4 page to 25%
// and a 150-dpi A4 page enlarged 4 times, for each family.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_linear.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"
#include "tools/render_scale.h"

namespace {

// Delivers a page of 8-bit gray lines taken in turn from a few prepared ones, without holding the page.
class PageSource : public TavRead {
 public:
  // The constructor is private, so this is the only way to get a source. The new object goes
  // straight into a holder and then through tav_create_end, as in the other sources here.
  static PageSource* create(std::int32_t width, std::int32_t height) {
    TavHolder<PageSource> holder(new (std::nothrow) PageSource(width, height));
    return tav_create_end(holder);
  }
  // Clears the caller's header first, so that nothing from an earlier use stays in the fields not
  // set here.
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
  // Moves on without copying and returns the lines really passed: with 3508 lines and next_ at
  // 3500, skip(20) gives 8. Since next_ also picks the prepared line, a read after a skip gets the
  // same bytes as if the lines had been read.
  int skip(int n) override {
    const std::int32_t k = std::min(n, height_ - next_);
    next_ += k;
    return k;
  }
  // Only the position goes back; the prepared lines stay, so a second pass delivers the same
  // bytes.
  void reset() override { next_ = 0; }

 private:
  // The fixed seed gives the same pixels in each run, so timings stay comparable. For a width of
  // 4960 the 61 lines take about 0.3 MB, where the whole 600-dpi page would take about 35 MB. run
  // makes a new source in each iteration, so this filling is part of the measured time.
  PageSource(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
    std::mt19937 rng(1);
    lines_.resize(61);
    for (auto& l : lines_) {
      l.resize(static_cast<std::size_t>(width));
      // Smooth gradients with noise, as a scanned page has.
      const int base = static_cast<int>(rng() % 200);
      // The gradient rises by one every 17 pixels and the noise adds 0 to 15. The mask wraps large
      // sums: base 199 at x = 2479 with noise 15 gives 199 + 145 + 15 = 359, stored as 103.
      for (std::int32_t x = 0; x < width; ++x)
        l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((base + x / 17 + rng() % 16) & 0xFF);
    }
  }
  // next_ is the index of the line to deliver next, from 0 to height_; at height_ the page is used
  // up.
  std::int32_t width_, height_, next_ = 0;
  std::vector<std::vector<std::uint8_t>> lines_;
};

using Chain = std::function<TavRoot*(TavRoot*, std::int32_t, std::int32_t)>;

// Width first for enlargements: the width pass then handles the 1754 source lines and not the 7016
// enlarged ones.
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
// These passes take the factor 4 and not a target size, so both sizes are ignored and the
// benchmark hands in zeros.
TavRoot* iar4(TavRoot* l, std::int32_t, std::int32_t) {
  return TavScaleWidthIAR::create(TavScaleHeightIAR::create(l, 4), 4);
}
// The enlarging counterpart of iar4, with the width pass first as in nn, li and pp; the sizes are
// ignored here too.
TavRoot* ire4(TavRoot* l, std::int32_t, std::int32_t) {
  return TavScaleHeightIRE::create(TavScaleWidthIRE::create(l, 4), 4);
}
// The width pass alone, without a height pass, so the target height is ignored and all source
// lines come out.
TavRoot* nn_width(TavRoot* l, std::int32_t w, std::int32_t) { return TavScaleWidthNN::create(l, w); }
TavRoot* li_width(TavRoot* l, std::int32_t w, std::int32_t) { return TavScaleWidthLI::create(l, w); }

// Times one chain: each iteration builds it over a new source, pulls lines from its last link
// until read returns 0, and ends it. A new chain is needed because the loop leaves the source at
// its end.
void run(benchmark::State& state, const Chain& chain, std::int32_t sw, std::int32_t sh, std::int32_t tw,
         std::int32_t th) {
  // The factor 4 is needed by ire4, whose target width arrives as 0: max(1240, 0) * 4 = 4960
  // bytes, just the length of the enlarged line.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(sw, tw)) * 4);
  std::int64_t pixels = 0;
  for (auto _ : state) {
    TavRoot* r = chain(PageSource::create(sw, sh), tw, th);
    auto* out = tav_as_read(r);
    while (out->read(line.data()) != 0) {
    }
    // Only the last link is ended, as run keeps no pointer to the source or to the passes between.
    r->end();
    // Source pixels are counted, not target pixels, so rates compare the families on equal input.
    // The sum needs 64 bits: at 34,799,360 pixels a page, 62 iterations already pass the 32-bit
    // signed range.
    pixels += std::int64_t{sw} * sh;
  }
  state.SetItemsProcessed(pixels);
  // kIsRate divides the count by the elapsed time; one iteration is one page.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The pages the render scales: a 600-dpi A4 bi-level page (set bits black) with boxes and a
// text-like band, or a 300-dpi A4 page of palette indices; lines come in turn from a few
// prepared ones.
class RenderPage : public TavRead {
 public:
  static RenderPage* create(bool bilevel) {
    TavHolder<RenderPage> holder(new (std::nothrow) RenderPage(bilevel));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = header_; }
  // The count returned is the stored line's size, because it differs from the width for packed
  // pixels: a 4961-pixel bi-level line takes (4961 + 7) / 8 = 621 bytes, an indexed one 2480.
  int read(std::uint8_t* line) override {
    if (next_ >= header_.height) return 0;
    const auto& l = lines_[static_cast<std::size_t>(next_++) % lines_.size()];
    std::memcpy(line, l.data(), l.size());
    return static_cast<int>(l.size());
  }
  // Stops at the page end like the gray source's skip, with the height taken from the header.
  int skip(int n) override {
    const std::int32_t k = std::min(n, header_.height - next_);
    next_ += k;
    return k;
  }
  void reset() override { next_ = 0; }

 private:
  // Sets the header for one of the two page kinds, then prepares 97 lines from a fixed seed. Both
  // kinds are drawn as one byte per pixel first, and only the bi-level one is packed afterwards.
  explicit RenderPage(bool bilevel) {
    header_.width = bilevel ? 4961 : 2480;
    header_.height = bilevel ? 7016 : 3508;
    header_.bits_per_sample = bilevel ? 1 : 8;
    header_.samples_per_pixel = 1;
    header_.color_type = bilevel ? TavColorType::s_gray_reverse() : TavColorType::s_rgb();
    if (!bilevel) {
      // Four entries cover the pixel values drawn below: 0 is the white background, and strokes
      // and boxes take 1 to 3, which are black, red and blue. Drawing a higher value would need a
      // larger map.
      auto* map = new TavColormapUInt8x3(4);
      const int rgb[4][3] = {{255, 255, 255}, {0, 0, 0}, {200, 30, 30}, {40, 40, 200}};
      for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 3; ++c) map->set(e, c, rgb[e][c]);
      header_.colormap = TavCountedPtr<TavColormap>(map);
    }
    std::mt19937 rng(3);
    lines_.resize(97);
    const std::int32_t w = header_.width;
    for (std::size_t y = 0; y < lines_.size(); ++y) {
      std::vector<std::uint8_t> px(static_cast<std::size_t>(w), 0);
      // Strokes of a few pixels in two thirds of the lines, a box edge in the rest.
      for (std::int32_t x = 0; x < w; ++x)
        if (y % 3 ? rng() % 9 == 0 : (x > w / 5 && x < w / 2))
          px[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(1 + rng() % 3);
      if (bilevel) {
        // Values 1, 2 and 3 all become a set bit here. The leftmost pixel is the high bit: x = 10
        // sets 0x80 >> 2 = 0x20 in byte 1. Rounding up keeps a byte for the last pixel of a
        // 4961-pixel line.
        std::vector<std::uint8_t> row(static_cast<std::size_t>((w + 7) / 8), 0);
        for (std::int32_t x = 0; x < w; ++x)
          if (px[static_cast<std::size_t>(x)])
            row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        lines_[y] = row;
      } else {
        lines_[y] = px;
      }
    }
  }
  TavHeader header_;
  std::int32_t next_ = 0;
  std::vector<std::vector<std::uint8_t>> lines_;
};

// Like run, but the chain comes from render_scale for the given setting. The line buffer has room
// for four bytes per target pixel, so a chain may deliver colour from the indexed page.
void render(benchmark::State& state, bool bilevel, int setting, int dw, int dh) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(dw) * 4);
  for (auto _ : state) {
    RenderPage* page = RenderPage::create(bilevel);
    // The header is taken while page is still the bare source, because render_scale needs the
    // source size along with the target size.
    const TavHeader h(page);
    TavRoot* r = tavbench::render_scale(page, setting, h.width, h.height, dw, dh);
    auto* out = tav_as_read(r);
    while (out->read(line.data()) != 0) {
    }
    r->end();
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The render at zoom 50: mode 0 (half size) and the fit modes (298 x 421).
void BM_Render_Bilevel_Blk0_Half(benchmark::State& s) { render(s, true, 0, 2481, 3508); }
// About 16.6 source pixels fall on one target pixel in each direction; the indexed page with the
// same target has about 8.3.
void BM_Render_Bilevel_Blk0_Fit(benchmark::State& s) { render(s, true, 0, 298, 421); }
void BM_Render_Bilevel_Blk1(benchmark::State& s) { render(s, true, 1, 298, 421); }
void BM_Render_Bilevel_Blk2(benchmark::State& s) { render(s, true, 2, 298, 421); }
void BM_Render_Bilevel_Blk3(benchmark::State& s) { render(s, true, 3, 298, 421); }
// Exactly half of 2480 x 3508, while the bi-level width of 4961 is odd and its half is rounded up
// to 2481.
void BM_Render_Indexed_Blk0_Half(benchmark::State& s) { render(s, false, 0, 1240, 1754); }
void BM_Render_Indexed_Blk0_Fit(benchmark::State& s) { render(s, false, 0, 298, 421); }
void BM_Render_Indexed_Blk1(benchmark::State& s) { render(s, false, 1, 298, 421); }
void BM_Render_Indexed_Blk3(benchmark::State& s) { render(s, false, 3, 298, 421); }
BENCHMARK(BM_Render_Bilevel_Blk0_Half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Bilevel_Blk0_Fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Bilevel_Blk1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Bilevel_Blk2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Bilevel_Blk3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Indexed_Blk0_Half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Indexed_Blk0_Fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Indexed_Blk1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Indexed_Blk3)->Unit(benchmark::kMillisecond);

// 300-dpi A4 gray to 200 dpi.
constexpr std::int32_t kW300 = 2480, kH300 = 3508;
// Two thirds of 2480 x 3508 is 1653.3 x 2338.7, rounded up to 1654 x 2339, so the ratio is not
// quite 2/3.
void BM_NN_2480_to_1654(benchmark::State& s) { run(s, nn_down, kW300, kH300, 1654, 2339); }
void BM_LI_2480_to_1654(benchmark::State& s) { run(s, li_down, kW300, kH300, 1654, 2339); }
// The width pass gets all 3508 lines here, where in nn_down it gets the 2339 left by the height
// pass.
void BM_NNWidth_2480_to_1654(benchmark::State& s) { run(s, nn_width, kW300, kH300, 1654, kH300); }
void BM_LIWidth_2480_to_1654(benchmark::State& s) { run(s, li_width, kW300, kH300, 1654, kH300); }

// 600-dpi A4 to 25%.
constexpr std::int32_t kW600 = 4960, kH600 = 7016;
// Both sides divide evenly by 4, giving 1240 x 1754.
void BM_NN_600dpi_to_25pc(benchmark::State& s) { run(s, nn_down, kW600, kH600, kW600 / 4, kH600 / 4); }
void BM_LI_600dpi_to_25pc(benchmark::State& s) { run(s, li_down, kW600, kH600, kW600 / 4, kH600 / 4); }
void BM_PP_600dpi_to_25pc(benchmark::State& s) { run(s, pp_down, kW600, kH600, kW600 / 4, kH600 / 4); }
// A ratio of about 4.17, not a whole number, in contrast to the exact 4 of the 25% case with the
// same passes.
void BM_PPR_600dpi_to_24pc(benchmark::State& s) { run(s, pp_down, kW600, kH600, 1190, 1684); }
// The zeros are placeholders that iar4 ignores; run then sizes its line from the source width.
void BM_IAR_600dpi_by_4(benchmark::State& s) { run(s, iar4, kW600, kH600, 0, 0); }

// 150-dpi A4 enlarged 4 times.
constexpr std::int32_t kW150 = 1240, kH150 = 1754;
// The target is 4960 x 7016, the size of the 600-dpi page above.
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
