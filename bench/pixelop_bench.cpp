// Pixel logic on 600-dpi A4 bi-level pages (4960 x 7016): one line at an odd offset, and whole
// pages ANDed and ORed as raw lines and as run lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/color_type.h"
#include "tav/core/link.h"
#include "tav/pixel/pixel_logic.h"

namespace {

// Measures ANDing and ORing two bi-level images through the library's pixel-operation links.
// In-memory sources hand out prepared lines, a link combines two of them, and the page benchmarks
// pull the result line by line until read returns 0, resetting the link for the next iteration.
// They use the same two generated pages, once as raw bits and once as run lists, so their times
// can be compared. The line benchmark instead calls the combining step directly on a restored
// line. Page generation and run encoding happen before the timed loops.
constexpr int kPixelopWidth = 4960;
constexpr int kPixelopHeight = 7016;

using Line = std::vector<std::uint8_t>;

// Lines held in memory, delivered in order (the last one repeats when there are fewer lines than
// the height says).
class PageSource : public TavRead {
 public:
  static PageSource* make(const TavHeader& h, std::vector<Line> lines, int line_size) {
    return new PageSource(h, std::move(lines), line_size);
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (pos_ >= header_.height) return 0;
    // The list must hold at least one line, since size() - 1 would wrap around on an empty one.
    const Line& l = lines_[std::min<std::size_t>(static_cast<std::size_t>(pos_), lines_.size() - 1)];
    std::memcpy(line, l.data(), l.size());
    ++pos_;
    // The line's own length, not line_size_: run lists differ in length from row to row, while
    // line_size_ is the figure a reader sizes its buffer by.
    return static_cast<int>(l.size());
  }
  void reset() override { pos_ = 0; }
  int line_size() const override { return line_size_; }

 private:
  PageSource(const TavHeader& h, std::vector<Line> lines, int line_size)
      : header_(h), lines_(std::move(lines)), line_size_(line_size) {}
  TavHeader header_;
  std::vector<Line> lines_;
  int line_size_;
  int pos_ = 0;
};

TavHeader bilevel(int width, int height, int encode) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = encode;
  h.color_type = TavColorType::s_gray_reverse();
  return h;
}

// Text-like rows: mostly white, short black runs in clusters.
std::vector<Line> page_rows(std::uint32_t seed) {
  // A given seed gives the same page in every run; the callers pass two different seeds so that
  // the operands differ.
  std::mt19937 rng(seed);
  std::vector<Line> rows(kPixelopHeight, Line((kPixelopWidth + 7) / 8, 0));
  for (auto& row : rows) {
    if (rng() % 3 == 0) continue;  // blank lines between text lines
    int x = static_cast<int>(rng() % 200);
    while (x < kPixelopWidth) {
      // Runs are 1 to 12 pixels with gaps of 1 to 40, so neighbours never merge and about a
      // quarter of a printed row is black. The min below cuts a run at the right edge: 12 pixels
      // from x = 4955 set just 4955 to 4959. Pixel 0 is the top bit of byte 0, so pixel 10 sets
      // 0x20 in byte 1.
      int run = 1 + static_cast<int>(rng() % 12);
      for (int i = x; i < std::min(kPixelopWidth, x + run); ++i)
        row[static_cast<std::size_t>(i / 8)] |= 0x80 >> (i % 8);
      x += run + 1 + static_cast<int>(rng() % 40);
    }
  }
  return rows;
}

std::vector<Line> run_lists(const std::vector<Line>& rows) {
  std::vector<Line> out;
  std::vector<std::int32_t> runs(static_cast<std::size_t>(*tav_rle_line_bytes(kPixelopWidth) / 4));
  for (const auto& row : rows) {
    // The result is a byte count, not a number of entries. The scratch buffer is reused from row
    // to row, and the copy that is kept is cut to this length.
    std::int32_t n = tav_rle_encode_line(row.data(), kPixelopWidth, runs.data());
    Line l(static_cast<std::size_t>(n));
    std::memcpy(l.data(), runs.data(), l.size());
    out.push_back(std::move(l));
  }
  return out;
}

// The combining step alone: one 4960-pixel base line, a 4951-pixel overlay at x = 5.
void BM_And1BitOddOffsetLine(benchmark::State& state) {
  const std::uint32_t x = 5;
  // The overlay covers base pixels 5 to 4955, so it both starts and ends inside a byte.
  const int ow = kPixelopWidth - 9;
  std::mt19937 rng(1);
  Line base((kPixelopWidth + 7) / 8), overlay((ow + 7) / 8);
  for (auto& b : base) b = static_cast<std::uint8_t>(rng());
  // ORing two draws sets a bit three times in four, so the AND keeps most of the base's black
  // pixels.
  for (auto& b : overlay) b = static_cast<std::uint8_t>(rng() | rng());
  auto* b = PageSource::make(bilevel(kPixelopWidth, 1, kTavRaw), {base}, static_cast<int>(base.size()));
  auto* o = PageSource::make(bilevel(ow, 1, kTavRaw), {overlay}, static_cast<int>(overlay.size()));
  auto* link = static_cast<TavPixelBinaryOperation*>(TavPixelAnd::create({b, o}, x, 0));
  Line line(base.size());
  link->read(line.data());  // fills the overlay buffer
  for (auto _ : state) {
    // operate changes the line in place, so the base is restored first; otherwise later iterations
    // would combine a line already combined. This 620-byte copy is part of the measured time.
    std::memcpy(line.data(), base.data(), base.size());
    link->operate(line.data());
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(base.size()));
  link->end();
}
BENCHMARK(BM_And1BitOddOffsetLine);

// Whole pages through the link, one iteration a page; arg 0 AND, 1 OR.
void BM_RawPage(benchmark::State& state) {
  auto a = page_rows(11), c = page_rows(12);
  int ls = static_cast<int>(a[0].size());
  auto* pa = PageSource::make(bilevel(kPixelopWidth, kPixelopHeight, kTavRaw), a, ls);
  auto* pc = PageSource::make(bilevel(kPixelopWidth, kPixelopHeight, kTavRaw), c, ls);
  TavRoot* link = state.range(0) ? TavPixelOr::create({pa, pc}, 0, 0) : TavPixelAnd::create({pa, pc}, 0, 0);
  auto* r = tav_as_read(link);
  Line line(static_cast<std::size_t>(r->line_size()));
  for (auto _ : state) {
    // Without the rewind the sources would still stand at their end, and iterations after the
    // first would time an empty loop.
    r->reset();
    while (r->read(line.data()) > 0) benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixelopHeight);
  link->end();
}
BENCHMARK(BM_RawPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same pages carried as run lists.
void BM_RunListPage(benchmark::State& state) {
  // The seeds must stay those of BM_RawPage, or the two benchmarks would no longer process the
  // same pixels.
  auto a = run_lists(page_rows(11)), c = run_lists(page_rows(12));
  int ls = *tav_rle_line_bytes(kPixelopWidth);
  auto* pa = PageSource::make(bilevel(kPixelopWidth, kPixelopHeight, kTavRLE), a, ls);
  auto* pc = PageSource::make(bilevel(kPixelopWidth, kPixelopHeight, kTavRLE), c, ls);
  TavRoot* link = state.range(0) ? TavPixelOr::create({pa, pc}, 0, 0) : TavPixelAnd::create({pa, pc}, 0, 0);
  auto* r = tav_as_read(link);
  Line line(static_cast<std::size_t>(r->line_size()));
  for (auto _ : state) {
    r->reset();
    while (r->read(line.data()) > 0) benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixelopHeight);
  link->end();
}
BENCHMARK(BM_RunListPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
