// Quarter turns of whole pages: 1-bit A4 at 300 and 600 dpi and 24-bit A4 at 300 dpi, by the
// line form, the block form and (1 bit) the run-list form. Each iteration builds the rotation
// over a memory page and reads every output line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/geometry/rotate.h"
#include "tav/geometry/rotate_block.h"

namespace {

struct Page {
  TavHeader header;
  std::vector<std::vector<std::uint8_t>> lines;
  int line_size = 0;
};

// Delivers the lines of a page that outlives it.
class PageSource : public TavRead {
 public:
  static TavRoot* create(const Page& page) {
    TavHolder<PageSource> holder(new (std::nothrow) PageSource(page));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = page_.header; }
  int read(std::uint8_t* line) override {
    if (next_ >= page_.lines.size()) return 0;
    const auto& l = page_.lines[next_++];
    std::memcpy(line, l.data(), l.size());
    return static_cast<int>(l.size());
  }
  void reset() override { next_ = 0; }
  int line_size() const override { return page_.line_size; }

 private:
  explicit PageSource(const Page& page) : page_(page) {}
  const Page& page_;
  std::size_t next_ = 0;
};

// Printed text: lines of type 100 rows apart whose characters are vertical stems and
// horizontal bars a few pixels thick, as letters are at 600 dpi; blank margins and leading.
Page text_page(std::int32_t w, std::int32_t h) {
  Page p;
  p.header.width = w;
  p.header.height = h;
  p.header.bits_per_sample = 1;
  p.header.samples_per_pixel = 1;
  p.line_size = (w + 7) / 8;
  p.lines.assign(static_cast<std::size_t>(h), std::vector<std::uint8_t>(static_cast<std::size_t>(p.line_size), 0));
  auto fill = [&](std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
    for (std::int32_t y = y0; y < y1 && y < h; ++y)
      for (std::int32_t x = x0; x < x1 && x < w; ++x)
        p.lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  std::mt19937 rng(7);
  auto pick = [&](std::int32_t lo, std::int32_t hi) { return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1)); };
  const std::int32_t margin = w / 8;
  for (std::int32_t top = margin; top + 80 < h - margin; top += 100) {
    std::int32_t x = margin;
    while (x < w - margin) {
      const std::int32_t cell = pick(30, 50);
      for (int n = pick(1, 3); n > 0; --n) {
        const std::int32_t sx = x + pick(0, cell - 8);
        fill(sx, sx + pick(5, 8), top + pick(0, 25), top + pick(45, 75));
      }
      for (int n = pick(0, 2); n > 0; --n) {
        const std::int32_t by = top + pick(10, 60);
        fill(x + pick(0, 10), x + cell - pick(0, 10), by, by + pick(4, 7));
      }
      x += cell + pick(6, 12) + (pick(0, 5) == 0 ? 30 : 0);
    }
  }
  return p;
}

Page runs_of(const Page& bitmap) {
  Page p = bitmap;
  p.header.encode_type = kTavRLE;
  p.line_size = *tav_rle_line_bytes(bitmap.header.width);
  std::vector<std::int32_t> runs(static_cast<std::size_t>(p.line_size / 4));
  for (auto& l : p.lines) {
    const std::int32_t n = tav_rle_encode_line(l.data(), bitmap.header.width, runs.data());
    l.resize(static_cast<std::size_t>(n));
    std::memcpy(l.data(), runs.data(), l.size());
  }
  return p;
}

Page rgb_page(std::int32_t w, std::int32_t h) {
  Page p;
  p.header.width = w;
  p.header.height = h;
  p.header.bits_per_sample = 8;
  p.header.samples_per_pixel = 3;
  p.line_size = 3 * w;
  std::mt19937 rng(3);
  for (std::int32_t i = 0; i < h; ++i) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.line_size));
    for (auto& b : row) b = static_cast<std::uint8_t>(rng());
    p.lines.push_back(std::move(row));
  }
  return p;
}

const Page& page_1bit_300() {
  static const Page p = text_page(2480, 3508);
  return p;
}
const Page& page_1bit_600() {
  static const Page p = text_page(4960, 7016);
  return p;
}
const Page& page_runs_600() {
  static const Page p = runs_of(page_1bit_600());
  return p;
}
const Page& page_rgb_300() {
  static const Page p = rgb_page(2480, 3508);
  return p;
}

enum Form { kLine, kBlock };

void rotate_page(benchmark::State& state, const Page& page, bool blocks) {
  std::vector<std::uint8_t> line;
  for (auto _ : state) {
    TavRoot* r = TavRotate90::create(PageSource::create(page), 90, blocks);
    TavRead* rd = tav_as_read(r);
    line.resize(static_cast<std::size_t>(rd->line_size()));
    while (rd->read(line.data()) != 0) benchmark::ClobberMemory();
    r->end();
  }
  // Bytes of the page as a raster, whatever its form, so that the forms compare.
  const std::int64_t bytes = static_cast<std::int64_t>(page.header.height) *
                             ((std::int64_t{page.header.width} * page.header.bits_per_sample * page.header.samples_per_pixel + 7) / 8);
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Rotate90_1bit_300dpi(benchmark::State& state) { rotate_page(state, page_1bit_300(), state.range(0) == kBlock); }
BENCHMARK(BM_Rotate90_1bit_300dpi)->Arg(kLine)->Arg(kBlock)->ArgName("block")->Unit(benchmark::kMillisecond);

void BM_Rotate90_1bit_600dpi(benchmark::State& state) { rotate_page(state, page_1bit_600(), state.range(0) == kBlock); }
BENCHMARK(BM_Rotate90_1bit_600dpi)->Arg(kLine)->Arg(kBlock)->ArgName("block")->Unit(benchmark::kMillisecond);

void BM_Rotate90_runs_600dpi(benchmark::State& state) { rotate_page(state, page_runs_600(), false); }
BENCHMARK(BM_Rotate90_runs_600dpi)->Unit(benchmark::kMillisecond);

void BM_Rotate90_24bit_300dpi(benchmark::State& state) { rotate_page(state, page_rgb_300(), state.range(0) == kBlock); }
BENCHMARK(BM_Rotate90_24bit_300dpi)->Arg(kLine)->Arg(kBlock)->ArgName("block")->Unit(benchmark::kMillisecond);

}  // namespace
