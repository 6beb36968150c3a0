// An A4 page at 300 dpi of a few hundred objects from an IMT list (gray images, images through
// MMR-coded masks, gray colours through MMR-coded masks), read into a canvas and composed at
// factors 1 and 0.5 line by line. No peer does the same work (list, decode, scale and masked
// pastes in one pull chain); the counters give lines per second and the peak RSS.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "tav/bilevel/ccitt_encoders.h"
#include "tav/core/color_type.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/formats/canvas/compose_mrc_canvas.h"
#include "tav/formats/imt/read_imt.h"
#include "tav/geometry/scale_nn.h"
#include "tests/formats/imt_writer.h"

namespace {

constexpr std::uint32_t kWidth = 2480, kHeight = 3508;

TavRoot* scale_nn(TavRoot* link, int width, int height) {
  TavRoot* w = TavScaleWidthNN::create(link, width);
  return w ? TavScaleHeight0D::create(w, static_cast<unsigned>(height), false) : nullptr;
}

std::vector<std::uint8_t> gray(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed * 31 + i / w * 3) & 0xFF);
  return v;
}

// Text-like strokes, MMR-coded.
std::vector<std::uint8_t> mmr_mask(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t bytes = (w + 7) / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(bytes) * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if ((x / 3 + y / 5) % 4 == 0 || (x % 17) < 2) bits[y * bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  TavHeader hd;
  hd.width = static_cast<std::int32_t>(w);
  hd.height = static_cast<std::int32_t>(h);
  hd.bits_per_sample = 1;
  hd.samples_per_pixel = 1;
  hd.color_type = TavColorType::s_gray_reverse();
  TavHolder<TavRoot> enc(TavEncodeMMR::create(TavReadRawFromByteArray::create(bits.data(), hd, static_cast<int>(bytes), false, false)));
  std::vector<std::uint8_t> out, line(2048);
  for (int n; (n = tav_as_read(enc.get())->read(line.data())) > 0;) out.insert(out.end(), line.begin(), line.begin() + n);
  return out;
}

struct Page {
  std::vector<std::uint8_t> list, data;
};

Page make_page(int groups) {
  imttest::List l;
  l.width = kWidth;
  l.height = kHeight;
  const auto mask = mmr_mask(200, 100);
  const auto text = mmr_mask(400, 48);
  for (int i = 0; i < groups; ++i) {
    const std::int32_t x = (i * 233) % 2300, y = (i * 577) % 3400;
    imttest::Record img;
    img.kind = 1, img.color = 16, img.data_width = 160, img.data_height = 120;
    img.data = gray(160, 120, static_cast<std::uint32_t>(i));
    l.records.push_back(img.place(x, y, 160, 120));
    imttest::Record m;
    m.kind = 2, m.color = 1, m.compression = 17, m.data_width = 200, m.data_height = 100, m.data = mask;
    l.records.push_back(m.place(x + 90, y + 40, 200, 100));
    imttest::Record under = img;
    under.data_width = 200, under.data_height = 100, under.data = gray(200, 100, static_cast<std::uint32_t>(i + 7));
    l.records.push_back(under);
    imttest::Record c;
    c.kind = 3, c.color = 16, c.compression = 17, c.data_width = 400, c.data_height = 48, c.data = text;
    c.components[0] = 20;
    l.records.push_back(c.place((x + 700) % 2000, (y + 300) % 3400, 400, 48));
  }
  Page p;
  p.list = imttest::write(l, 0, p.data);
  return p;
}

void BM_ComposeA4(benchmark::State& state) {
  const double factor = state.range(0) / 100.0;
  const Page page = make_page(static_cast<int>(state.range(1)));
  std::int64_t lines = 0;
  for (auto _ : state) {
    ByteArrayInputStorage ls(page.list.data(), static_cast<std::int32_t>(page.list.size()));
    ByteArrayInputStorage ds(page.data.data(), static_cast<std::int32_t>(page.data.size()));
    TavHolder<TavRoot> link(TavComposeMRCCanvas::create(TavReadIMTToMRCCanvas::create(&ls, &ds), factor, scale_nn));
    TavRead* r = tav_as_read(link.get());
    std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
    while (r->read(line.data()) > 0) ++lines;
    benchmark::DoNotOptimize(line.data());
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
  state.counters["objects"] = static_cast<double>(state.range(1) * 3);
}
// factor in percent, groups of three objects (image, masked image, masked colour).
BENCHMARK(BM_ComposeA4)->Args({100, 100})->Args({50, 100})->Args({100, 10})->Unit(benchmark::kMillisecond);

// A 600-dpi A4 MRC page at factor 0.5: a 300-dpi gray background, a full-page MMR mask over a
// 150-dpi foreground, and a line of gray text colour through its own MMR mask.
void BM_ComposeMRC600(benchmark::State& state) {
  constexpr std::uint32_t w = 4960, h = 7016;
  imttest::List l;
  l.width = w;
  l.height = h;
  imttest::Record bg;
  bg.kind = 1, bg.color = 16, bg.data_width = w / 2, bg.data_height = h / 2, bg.data = gray(w / 2, h / 2, 1);
  l.records.push_back(bg.place(0, 0, w, h));
  imttest::Record m;
  m.kind = 2, m.color = 1, m.compression = 17, m.data_width = w, m.data_height = h, m.data = mmr_mask(w, h);
  l.records.push_back(m.place(0, 0, w, h));
  imttest::Record fg = bg;
  fg.data_width = w / 4, fg.data_height = h / 4, fg.data = gray(w / 4, h / 4, 2);
  l.records.push_back(fg);
  imttest::Record c;
  c.kind = 3, c.color = 16, c.compression = 17, c.data_width = 4000, c.data_height = 400, c.data = mmr_mask(4000, 400);
  l.records.push_back(c.place(400, 600, 4000, 400));
  Page page;
  page.list = imttest::write(l, 0, page.data);
  std::int64_t lines = 0;
  for (auto _ : state) {
    ByteArrayInputStorage ls(page.list.data(), static_cast<std::int32_t>(page.list.size()));
    ByteArrayInputStorage ds(page.data.data(), static_cast<std::int32_t>(page.data.size()));
    TavHolder<TavRoot> link(TavComposeMRCCanvas::create(TavReadIMTToMRCCanvas::create(&ls, &ds), 0.5, scale_nn));
    TavRead* r = tav_as_read(link.get());
    std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
    while (r->read(line.data()) > 0) ++lines;
    benchmark::DoNotOptimize(line.data());
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ComposeMRC600)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
