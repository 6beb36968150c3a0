// MMR decoding of 600-dpi A4 pages (a text page and a dense halftoned one) to run lists and
// to a bitmap, through TavReadCode -> TavDecodeMMR (-> TavDecodeRLE).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/ccitt_tables.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/memory_storage.h"

namespace {

constexpr std::int32_t kWidth = 4960;
constexpr std::int32_t kHeight = 7016;

using Page = std::vector<std::vector<std::uint8_t>>;  // one byte per pixel, 1 = black

// Lines of type: glyphs of vertical and horizontal strokes, so that lines repeat their
// neighbours as printed text does.
Page text_page() {
  std::mt19937 rng(11);
  Page page(kHeight, std::vector<std::uint8_t>(kWidth, 0));
  for (std::int32_t top = 400; top + 70 < kHeight - 400; top += 100) {
    for (std::int32_t x = 500; x < kWidth - 550;) {
      const std::int32_t word_end = x + 120 + static_cast<std::int32_t>(rng() % 400);
      for (; x < word_end && x < kWidth - 550;) {
        const std::int32_t gw = 22 + static_cast<std::int32_t>(rng() % 24);
        const int strokes = 2 + static_cast<int>(rng() % 3);
        for (int s = 0; s < strokes; ++s) {
          const bool vertical = rng() % 3 != 0;
          const std::int32_t t = 4 + static_cast<std::int32_t>(rng() % 5);
          if (vertical) {
            const std::int32_t sx = x + static_cast<std::int32_t>(rng() % static_cast<unsigned>(gw - t));
            const std::int32_t y0 = top + static_cast<std::int32_t>(rng() % 20);
            const std::int32_t y1 = top + 40 + static_cast<std::int32_t>(rng() % 20);
            for (std::int32_t y = y0; y < y1; ++y)
              for (std::int32_t k = sx; k < sx + t; ++k) page[static_cast<std::size_t>(y)][static_cast<std::size_t>(k)] = 1;
          } else {
            const std::int32_t sy = top + static_cast<std::int32_t>(rng() % 55);
            for (std::int32_t y = sy; y < sy + t; ++y)
              for (std::int32_t k = x; k < x + gw; ++k) page[static_cast<std::size_t>(y)][static_cast<std::size_t>(k)] = 1;
          }
        }
        x += gw + 6 + static_cast<std::int32_t>(rng() % 8);
      }
      x += 40 + static_cast<std::int32_t>(rng() % 30);
    }
  }
  return page;
}

// A smooth tone screened with an 8x8 ordered dither and some noise: runs of a few pixels
// everywhere.
Page dense_page() {
  static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  std::mt19937 rng(5);
  Page page(kHeight, std::vector<std::uint8_t>(kWidth, 0));
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const double tone = 0.5 + 0.4 * std::sin(x / 310.0) * std::cos(y / 190.0);
      const double noise = (static_cast<int>(rng() % 17) - 8) / 64.0;
      page[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = tone + noise > (bayer[y % 8][x % 8] + 0.5) / 64.0;
    }
  return page;
}

// A plain T.6 coder for making the input.
class MMRWriter {
 public:
  void put(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) out.push_back(0);
      if ((code >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  void run(const TavHuffmanTable& t, std::int32_t n) {
    for (; n >= 2560; n -= 2560) code(t, 2560);
    if (n >= 64) code(t, n / 64 * 64);
    code(t, n % 64);
  }
  void line(const std::vector<std::uint8_t>& ref, const std::vector<std::uint8_t>& cur) {
    const TavHuffmanTable& white = *TavCCITTBWTables::mh_white_table();
    const TavHuffmanTable& black = *TavCCITTBWTables::mh_black_table();
    static const std::uint32_t vcode[7] = {2, 2, 2, 1, 3, 3, 3};  // VL3..VR3
    static const int vlen[7] = {7, 6, 3, 1, 3, 6, 7};
    std::int32_t a0 = -1;
    std::uint8_t colour = 0;
    while (a0 < kWidth) {
      const std::int32_t a1 = change(cur, a0);
      std::int32_t b1 = change(ref, a0);
      while (b1 < kWidth && ref[static_cast<std::size_t>(b1)] == colour) b1 = change(ref, b1);
      const std::int32_t b2 = change(ref, b1);
      if (b2 < a1) {
        put(1, 4);
        a0 = b2;
      } else if (std::abs(a1 - b1) <= 3) {
        put(vcode[a1 - b1 + 3], vlen[a1 - b1 + 3]);
        a0 = a1;
        colour ^= 1;
      } else {
        const std::int32_t a2 = change(cur, a1);
        const std::int32_t start = a0 < 0 ? 0 : a0;
        put(1, 3);
        run(colour ? black : white, a1 - start);
        run(colour ? white : black, a2 - a1);
        a0 = a2;
      }
    }
  }
  std::vector<std::uint8_t> out;

 private:
  void code(const TavHuffmanTable& t, std::int32_t v) {
    const TavHuffmanCode& c = t.code_of(v);
    put(c.code, c.length);
  }
  // The first column right of x whose colour differs from its left neighbour's, or the width.
  static std::int32_t change(const std::vector<std::uint8_t>& row, std::int32_t x) {
    std::uint8_t left = x < 0 ? 0 : row[static_cast<std::size_t>(x)];
    for (std::int32_t y = x + 1; y < kWidth; ++y) {
      if (row[static_cast<std::size_t>(y)] != left) return y;
      left = row[static_cast<std::size_t>(y)];
    }
    return kWidth;
  }
  std::int64_t bits_ = 0;
};

struct Coded {
  std::vector<std::uint8_t> mmr;
  std::vector<std::uint8_t> bitmap;  // packed rows
};

TavHeader mmr_header() {
  TavHeader h;
  h.width = kWidth;
  h.height = kHeight;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = kTavMMR;
  return h;
}

// Decodes the page; with to_bitmap also into rows. Answers the bytes delivered.
std::int64_t decode(const Coded& c, bool to_bitmap, std::vector<std::uint8_t>* rows = nullptr) {
  ByteArrayInputStorage storage(c.mmr.data(), static_cast<std::int32_t>(c.mmr.size()));
  TavRead* link = TavDecodeMMR::create(TavReadCode::create(&storage, mmr_header(), 0), nullptr);
  if (to_bitmap) link = tav_as_read(TavDecodeRLE::create(link));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
  std::int64_t total = 0;
  while (int n = link->read(line.data())) {
    total += n;
    if (rows) rows->insert(rows->end(), line.begin(), line.begin() + n);
  }
  link->end();
  return total;
}

Coded make(const Page& page) {
  Coded c;
  MMRWriter w;
  const std::vector<std::uint8_t> white_line(kWidth, 0);
  for (std::size_t y = 0; y < page.size(); ++y) w.line(y ? page[y - 1] : white_line, page[y]);
  w.put(1, 12);
  w.put(1, 12);
  c.mmr = std::move(w.out);
  for (const auto& row : page) {
    std::vector<std::uint8_t> packed((kWidth + 7) / 8, 0);
    for (std::int32_t x = 0; x < kWidth; ++x)
      if (row[static_cast<std::size_t>(x)]) packed[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    c.bitmap.insert(c.bitmap.end(), packed.begin(), packed.end());
  }
  // The input must decode to its page, or the numbers mean nothing.
  std::vector<std::uint8_t> rows;
  decode(c, true, &rows);
  if (rows != c.bitmap) std::abort();
  return c;
}

const Coded& text() {
  static const Coded c = make(text_page());
  return c;
}
const Coded& dense() {
  static const Coded c = make(dense_page());
  return c;
}

void run(benchmark::State& state, const Coded& c, bool to_bitmap) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(c, to_bitmap));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.mmr.size()));
  state.SetItemsProcessed(state.iterations() * kHeight);
  state.counters["coded_kB"] = static_cast<double>(c.mmr.size()) / 1024.0;
}

void BM_MMRTextPageToRunLists(benchmark::State& s) { run(s, text(), false); }
void BM_MMRTextPageToBitmap(benchmark::State& s) { run(s, text(), true); }
void BM_MMRDensePageToRunLists(benchmark::State& s) { run(s, dense(), false); }
void BM_MMRDensePageToBitmap(benchmark::State& s) { run(s, dense(), true); }

}  // namespace

BENCHMARK(BM_MMRTextPageToRunLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MMRTextPageToBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MMRDensePageToRunLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MMRDensePageToBitmap)->Unit(benchmark::kMillisecond);
