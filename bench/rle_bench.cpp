// Raster rows to run lists and back, and code lookups, on 600-dpi A4 lines: text-like, and for
// the run decoder also a clustered-dot halftone (runs of a few pixels) and noise (runs of 1-2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "halftone_screen.h"
#include "tav/bilevel/detail/ccitt_decode_tables.h"
#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"

namespace {

// Measures turning bi-level rows into run lists, turning them back into bits, and looking up CCITT
// run codes. Three generators make 100 rows each of text, halftone and noise, which rows() keeps
// for the whole process; the benchmarks cycle through them so that a figure averages over busy and
// blank lines. The decode benchmark scans its rows beforehand, while the page benchmark times scan
// and decode together. The lookup benchmark encodes its own bit stream first and then reads it
// back through a small bit reader.
constexpr std::int32_t kRleWidth = 4960;  // A4 at 600 dpi
constexpr std::int32_t kRleHeight = 7016;

// Rows of printed text: blank between lines of type, inside them strokes of 2 to 9 pixels
// with gaps of 2 to 30, words and a left and right margin.
std::vector<std::vector<std::uint8_t>> text_rows(int count) {
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> rows;
  const std::int32_t bytes = (kRleWidth + 7) / 8;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes), 0);
    if (i % 100 < 60) {  // a line of type is about 60 rows of 100
      // The margins are 600 pixels, one inch at this resolution, and they also keep the writes
      // inside the row. A stroke starts at 4359 at the latest and is at most 9 pixels long, so it
      // ends by 4367 without any clipping.
      std::int32_t c = 600;
      while (c < kRleWidth - 600) {
        const std::int32_t word_end = c + 80 + static_cast<std::int32_t>(rng() % 300);
        while (c < word_end && c < kRleWidth - 600) {
          const std::int32_t n = 2 + static_cast<std::int32_t>(rng() % 8);
          for (std::int32_t k = c; k < c + n; ++k)
            row[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
          c += n + 2 + static_cast<std::int32_t>(rng() % 29);
        }
        // Comes on top of the gap after the last stroke, so words stand at least 42 pixels apart.
        c += 40 + static_cast<std::int32_t>(rng() % 30);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Rows of the halftone page, spread over its height.
std::vector<std::vector<std::uint8_t>> halftone_rows(int count) {
  const tavbench::HalftoneScreen screen(kRleWidth, kRleHeight);
  std::vector<std::vector<std::uint8_t>> rows;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>((kRleWidth + 7) / 8), 0);
    // With 100 rows the step is 70, and i % 8 shifts the pick so that it does not move in equal
    // steps: row 9 is 631, and the last is 6933, inside the page. count must not be zero, and
    // above 7016 the step would become 0.
    screen.row(i * (kRleHeight / count) + i % 8, row.data());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::vector<std::uint8_t>> noise_rows(int count) {
  std::mt19937 rng(5);
  std::vector<std::vector<std::uint8_t>> rows;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>((kRleWidth + 7) / 8));
    // Every bit is an even coin toss, so runs average about two pixels and a row holds roughly
    // 2480 of them.
    for (auto& b : row) b = static_cast<std::uint8_t>(rng());
    rows.push_back(std::move(row));
  }
  return rows;
}

enum class Page { kText, kHalftone, kNoise };

const std::vector<std::vector<std::uint8_t>>& rows(Page page = Page::kText) {
  // The first call builds all three sets, whichever is asked for. The callers make that call
  // before their timed loops, so the generation is not measured.
  static const auto text = text_rows(100);
  static const auto halftone = halftone_rows(100);
  static const auto noise = noise_rows(100);
  return page == Page::kText ? text : page == Page::kHalftone ? halftone : noise;
}

void BM_RLEEncodeLine(benchmark::State& state) {
  TavRLEScanner scanner(kRleWidth);
  // buffer_size is taken as bytes, hence the division by 4 for 32-bit entries.
  std::vector<std::int32_t> runs(static_cast<std::size_t>(scanner.buffer_size() / 4));
  const auto& r = rows();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanner.scan(r[i].data(), runs.data()));
    benchmark::ClobberMemory();
    // Wraps with a comparison rather than a modulo, which keeps a division out of the timed loop.
    if (++i == r.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  // Counts the 620 bytes of the bitmap row, not the run list, so encode and decode rates are on
  // the same scale.
  state.SetBytesProcessed(state.iterations() * ((kRleWidth + 7) / 8));
}
BENCHMARK(BM_RLEEncodeLine);

void BM_RLEDecodeLine(benchmark::State& state, Page page) {
  TavRLEScanner scanner(kRleWidth);
  const auto& r = rows(page);
  std::vector<std::vector<std::int32_t>> lists;
  std::vector<std::int32_t> sizes;
  for (const auto& row : r) {
    lists.emplace_back(static_cast<std::size_t>(scanner.buffer_size() / 4));
    // The lists keep their full capacity, so the byte length from the scan has to be stored beside
    // each one for the decoder.
    sizes.push_back(scanner.scan(row.data(), lists.back().data()));
  }
  std::int64_t runs = 0;
  // Takes eight bytes a run and leaves out one eight-byte unit per list: a 48-byte list counts as
  // 5 runs.
  for (std::int32_t n : sizes) runs += n / 8 - 1;
  std::vector<std::uint8_t> out((kRleWidth + 7) / 8);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tav_rle_decode_line(lists[i].data(), sizes[i], out.data(), kRleWidth));
    benchmark::ClobberMemory();
    if (++i == lists.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * ((kRleWidth + 7) / 8));
  state.counters["runs_per_line"] = static_cast<double>(runs) / static_cast<double>(lists.size());
}
BENCHMARK_CAPTURE(BM_RLEDecodeLine, text, Page::kText);
BENCHMARK_CAPTURE(BM_RLEDecodeLine, halftone, Page::kHalftone);
BENCHMARK_CAPTURE(BM_RLEDecodeLine, noise, Page::kNoise);

// A whole 4960 x 7016 page to run lists and back.
void BM_RLEPageRoundTrip(benchmark::State& state) {
  TavRLEScanner scanner(kRleWidth);
  std::vector<std::int32_t> runs(static_cast<std::size_t>(scanner.buffer_size() / 4));
  std::vector<std::uint8_t> out((kRleWidth + 7) / 8);
  const auto& r = rows();
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kRleHeight; ++y) {
      // The 100 prepared rows are reused down the page: 70 full passes and then the first 16
      // again.
      const std::int32_t n = scanner.scan(r[static_cast<std::size_t>(y) % r.size()].data(), runs.data());
      benchmark::DoNotOptimize(tav_rle_decode_line(runs.data(), n, out.data(), kRleWidth));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRleHeight);
}
BENCHMARK(BM_RLEPageRoundTrip)->Unit(benchmark::kMillisecond);

// A bit reader as the line decoders keep one: a 64-bit window refilled a byte at a time.
class Bits {
 public:
  // Keeps pointers into data without copying it, so the vector must outlive the reader and stay
  // unchanged.
  explicit Bits(const std::vector<std::uint8_t>& data) : p_(data.data()), end_(data.data() + data.size()) {}
  // Peeks at the next n bits without using them up, and returns how many there were, which is less
  // than n at the end of the data. With the byte 0xB4 (10110100), look(3) gives 101 = 5; after
  // consume(3), look(2) shifts by 3 and gives 10 = 2. Used bits stay in acc_ above count_, and the
  // mask removes them. n must stay below 32 for the mask's shift.
  int look(int n, std::uint32_t& out) {
    while (count_ < n && p_ < end_) {
      acc_ = (acc_ << 8) | *p_++;
      count_ += 8;
    }
    const int k = count_ < n ? count_ : n;
    out = k ? static_cast<std::uint32_t>(acc_ >> (count_ - k)) & ((1u << k) - 1) : 0;
    return k;
  }
  // k must not exceed what the last look returned, or count_ would go negative.
  void consume(int k) { count_ -= k; }
  int read_bit() {
    std::uint32_t b;
    if (!look(1, b)) return -1;
    consume(1);
    return static_cast<int>(b);
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

// Alternating white and black run codes of a text-like page, one lookup per code.
void BM_CCITTRunCodeLookup(benchmark::State& state) {
  const auto white = TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue);
  const auto black = TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue);
  std::mt19937 rng(3);
  std::vector<std::uint8_t> data;
  std::uint64_t acc = 0;
  int bits = 0;
  // Must be even, as the timed loop reads codes in white and black pairs.
  const int codes = 20000;
  for (int i = 0; i < codes; ++i) {
    const TavHuffmanTable& t = i % 2 ? *black : *white;
    // Black runs are 2 to 9 pixels and white runs 2 to 41. Even positions are white, and the
    // reading loop must keep that order because the two colours use different tables.
    const TavHuffmanCode& c =
        t.code_of(i % 2 ? 2 + static_cast<std::int32_t>(rng() % 8) : 2 + static_cast<std::int32_t>(rng() % 40));
    acc = (acc << c.length) | c.code;
    bits += c.length;
    // Writes out whole bytes, oldest bits first: with 11 bits pending the shift is 3, and 3 bits
    // wait for the next code.
    while (bits >= 8) {
      data.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  TavHuffmanCodeReader w(white, -1, -1), b(black, -1, -1);
  for (auto _ : state) {
    // A new reader starts at the first byte again, so each iteration decodes the same stream.
    Bits in(data);
    std::int64_t sum = 0;
    for (int i = 0; i < codes; i += 2) {
      sum += w.get_value(in);
      sum += b.get_value(in);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * codes);
}
BENCHMARK(BM_CCITTRunCodeLookup);

}  // namespace
