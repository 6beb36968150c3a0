// OR reduction of a 600-dpi A4 bi-level page (4960 x 7016) to 200 dpi: in run-list form through
// the run-list passes, and as packed raster lines through the logical reduction passes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/geometry/scale_logical.h"
#include "tav/geometry/scale_rle.h"

namespace {

constexpr std::int32_t kScaleRleWidth = 4960;
constexpr std::int32_t kScaleRleHeight = 7016;
// The division drops the remainder: 4960 / 3 gives 1653.
constexpr std::int32_t kTargetWidth = kScaleRleWidth / 3;
// The added 1 rounds to the nearest line: 7017 / 3 = 2339, where 7016 / 3 would give 2338. drain
// checks the output against this count.
constexpr std::int32_t kTargetHeight = (kScaleRleHeight + 1) / 3;

using Lines = std::vector<std::vector<std::uint8_t>>;

// Delivers stored lines; the lines stay the benchmark's.
class PageSource : public TavRead {
 public:
  // Only the pointer to the lines is kept, so they must outlive the source. The pages passed in
  // are function statics, which do.
  static TavRoot* make(const TavHeader& h, const Lines* lines, int line_size) {
    TavHolder<TavRoot> holder(new PageSource(h, lines, line_size));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = header_; }
  // Run-list lines differ in length, so the size returned is that of the line just copied. The
  // caller's buffer must hold line_size_ bytes, the upper bound given to make.
  int read(std::uint8_t* line) override {
    if (next_ >= lines_->size()) return 0;
    const auto& l = (*lines_)[next_++];
    std::memcpy(line, l.data(), l.size());
    return static_cast<int>(l.size());
  }
  // Stops at the last line and returns the lines passed, which can be fewer than n.
  int skip(int n) override {
    int k = 0;
    for (; k < n && next_ < lines_->size(); ++k) ++next_;
    return k;
  }
  void reset() override { next_ = 0; }
  // Given by the maker of the source, since no single stored run-list line shows how long the
  // others may be.
  int line_size() const override { return line_size_; }

 private:
  PageSource(const TavHeader& h, const Lines* lines, int line_size)
      : header_(h), lines_(lines), line_size_(line_size) {}
  TavHeader header_;
  const Lines* lines_;
  std::size_t next_ = 0;
  int line_size_;
};

// A text page: bands of glyph strokes between margins, blank lines between the bands.
const Lines& raster_page() {
  static const Lines page = [] {
    Lines rows(kScaleRleHeight, std::vector<std::uint8_t>((kScaleRleWidth + 7) / 8, 0));
    // The xorshift state must not start at 0, or it would stay 0. The fixed start gives the same
    // page in each run.
    std::uint32_t x = 2463534242u;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (std::int32_t y = 400; y < kScaleRleHeight - 400; ++y) {
      // Of each 100 lines, 60 carry strokes and 40 stay blank.
      if (y % 100 >= 60) continue;
      for (std::int32_t c = 300 + static_cast<std::int32_t>(next() % 20); c < kScaleRleWidth - 300;) {
        // Strokes are 2 to 12 pixels long, and the step below leaves gaps of 3 to 20, so
        // neighbouring strokes do not merge.
        const std::int32_t run = 2 + static_cast<std::int32_t>(next() % 11);
        for (std::int32_t k = c; k < c + run && k < kScaleRleWidth; ++k)
          rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(k / 8)] |=
              static_cast<std::uint8_t>(0x80 >> (k % 8));
        c += run + 3 + static_cast<std::int32_t>(next() % 18);
      }
    }
    return rows;
  }();
  return page;
}

// Encoded from raster_page, so both benchmarks reduce the same pixels. As a static it is built on
// the first call, which the benchmark makes before its timed loop.
const Lines& run_list_page() {
  static const Lines page = [] {
    Lines lines;
    // One scratch line for all rows, sized by tav_rle_line_bytes and divided by 4 for 32-bit
    // entries.
    std::vector<std::int32_t> runs(static_cast<std::size_t>(*tav_rle_line_bytes(kScaleRleWidth)) / 4);
    // Each row is a copy, so the encoder gets a writable line and the shared raster page stays as
    // it is.
    for (auto row : raster_page()) {
      // n counts bytes, not entries; only that much of the scratch line is kept.
      const std::int32_t n = tav_rle_encode_line(row.data(), kScaleRleWidth, runs.data());
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
      std::memcpy(bytes.data(), runs.data(), bytes.size());
      lines.push_back(std::move(bytes));
    }
    return lines;
  }();
  return page;
}

TavHeader page_header(std::int32_t encode_type) {
  TavHeader h;
  h.width = kScaleRleWidth;
  h.height = kScaleRleHeight;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = encode_type;
  return h;
}

// Reads the chain to its end into one buffer sized by the last link, then ends it. A line count
// other than 2339 marks the benchmark as failed, so a chain that stops early cannot pass for a
// fast one.
void drain(benchmark::State& state, TavRoot* chain) {
  auto* r = tav_as_read(chain);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  std::int64_t lines = 0;
  while (r->read(line.data()) > 0) ++lines;
  chain->end();
  if (lines != kTargetHeight) state.SkipWithError("wrong line count");
}

void BM_ScaleRLEOR_A4_600To200(benchmark::State& state) {
  const Lines& page = run_list_page();
  for (auto _ : state) {
    TavRoot* src = PageSource::make(page_header(kTavRLE), &page, *tav_rle_line_bytes(kScaleRleWidth));
    drain(state, TavScaleRLEOR::create(src, kTargetWidth, kTargetHeight));
  }
  // Items are source lines, so both benchmarks' rates have the same base.
  state.SetItemsProcessed(state.iterations() * kScaleRleHeight);
}
BENCHMARK(BM_ScaleRLEOR_A4_600To200)->Unit(benchmark::kMillisecond);

void BM_ScaleRasterOR_A4_600To200(benchmark::State& state) {
  const Lines& page = raster_page();
  for (auto _ : state) {
    TavRoot* src = PageSource::make(page_header(kTavRaw), &page, (kScaleRleWidth + 7) / 8);
    // Height first, so the width pass handles 2339 lines and not 7016.
    drain(state, TavScaleWidthOR::create(TavScaleHeightOR::create(src, kTargetHeight), kTargetWidth));
  }
  state.SetItemsProcessed(state.iterations() * kScaleRleHeight);
}
BENCHMARK(BM_ScaleRasterOR_A4_600To200)->Unit(benchmark::kMillisecond);

}  // namespace
