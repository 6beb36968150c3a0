// MH, MR and MMR encoding of a text-like A4 page at 600 dpi, from run lists and from raw rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/rle_codec.h"
#include "tav/core/color_type.h"

namespace {

// Times the three CCITT encoders on one synthetic page. The page is drawn once as packed rows and
// scanned once into run lists; both are kept in function-level statics, and StoredPage copies one
// or the other out line by line. Each timed iteration builds a new source and encoder, drains the
// encoder and ends it, so set-up is part of the figure.
constexpr std::int32_t kCcittEncodeWidth = 4960;  // A4 at 600 dpi
constexpr std::int32_t kCcittEncodeHeight = 7016;
constexpr std::int32_t kRowBytes = (kCcittEncodeWidth + 7) / 8;

// Lines of type between margins: glyphs of strokes 3 to 10 pixels wide that run for most of
// the line's 70 rows, with small steps at their edges; blank leading between lines.
std::vector<std::vector<std::uint8_t>> page_rows() {
  std::mt19937 rng(11);
  std::vector<std::vector<std::uint8_t>> rows(kCcittEncodeHeight, std::vector<std::uint8_t>(kRowBytes, 0));
  // There is no bounds check here; the loops below keep strokes inside the page. The furthest
  // start is 4399 + 48, drift adds at most 69 and the stroke 10, giving 4526 of 4960 columns.
  auto set = [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
    for (std::int32_t x = x0; x < x1; ++x)
      rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  for (std::int32_t top = 400; top + 70 < kCcittEncodeHeight - 400; top += 100) {
    for (std::int32_t x = 500; x < kCcittEncodeWidth - 560;) {
      const std::int32_t glyph = 30 + static_cast<std::int32_t>(rng() % 30);
      for (int s = 0; s < 3; ++s) {
        std::int32_t left = x + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(glyph - 10));
        const std::int32_t stroke = 3 + static_cast<std::int32_t>(rng() % 8);
        const std::int32_t y0 = top + static_cast<std::int32_t>(rng() % 20),
                           y1 = top + 50 + static_cast<std::int32_t>(rng() % 20);
        for (std::int32_t y = y0; y < y1; ++y) {
          // About one row in eight draws a step of -1, 0 or 1, and the shift carries on to the
          // rows below, so edges wander slightly instead of staying straight.
          if (rng() % 8 == 0) left += static_cast<std::int32_t>(rng() % 3) - 1;
          set(y, left, left + stroke);
        }
      }
      // About one glyph in six is followed by a wide gap of 40 pixels, the rest by 8, which spaces
      // the strokes like words.
      x += glyph + (rng() % 6 == 0 ? 40 : 8);
    }
  }
  return rows;
}

const std::vector<std::vector<std::uint8_t>>& rows() {
  static const auto r = page_rows();
  return r;
}

const std::vector<std::vector<std::int32_t>>& run_lists() {
  static const auto lists = [] {
    std::vector<std::vector<std::int32_t>> out;
    TavRLEScanner scanner(kCcittEncodeWidth);
    for (const auto& row : rows()) {
      std::vector<std::int32_t> runs(static_cast<std::size_t>(scanner.buffer_size() / 4));
      // scan() answers bytes, so dividing by 4 gives the number of 32-bit entries; the list is
      // trimmed to it because read() takes the line's length from the vector's size.
      runs.resize(static_cast<std::size_t>(scanner.scan(row.data(), runs.data()) / 4));
      out.push_back(std::move(runs));
    }
    return out;
  }();
  return lists;
}

// Delivers the stored page, as run lists or as raw rows.
class StoredPage : public TavRead {
 public:
  explicit StoredPage(bool runs) : runs_(runs) {
    header_.width = kCcittEncodeWidth;
    header_.height = kCcittEncodeHeight;
    header_.bits_per_sample = 1;
    header_.samples_per_pixel = 1;
    header_.encode_type = runs ? kTavRLE : kTavRaw;
    header_.color_type = TavColorType::s_gray_reverse();
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (next_ >= static_cast<std::size_t>(kCcittEncodeHeight)) return 0;
    const std::size_t i = next_++;
    if (!runs_) {
      std::memcpy(line, rows()[i].data(), kRowBytes);
      return kRowBytes;
    }
    const auto& l = run_lists()[i];
    std::memcpy(line, l.data(), l.size() * 4);
    return static_cast<int>(l.size() * 4);
  }
  void reset() override { next_ = 0; }
  // For run lists this allows 8 bytes for every two pixels plus 8 more: 2480 * 8 + 8 = 19848
  // bytes, or 4962 entries. Raw rows are a fixed 620 bytes.
  int line_size() const override { return runs_ ? (kCcittEncodeWidth + 1) / 2 * 8 + 8 : kRowBytes; }

 private:
  TavHeader header_;
  bool runs_;
  std::size_t next_ = 0;
};

template <int Coder, bool Runs>
void BM_CCITTEncodePage(benchmark::State& state) {
  // Builds the page and its run lists before timing starts; otherwise the first iteration would
  // pay for drawing and scanning. It fills rows() too, so the raw case is also ready.
  run_lists();
  const TavMHOption mh({.end_code = 1, .eol = 1});
  const TavMROption mr({.end_code = 1, .k = 4});
  const TavMMROption mmr({.end_code = 1});
  std::vector<std::uint8_t> buffer;
  std::int64_t coded = 0;
  for (auto _ : state) {
    TavRoot* src = new StoredPage(Runs);
    TavRoot* enc = Coder == 0   ? TavEncodeMH::create(src, &mh)
                   : Coder == 1 ? TavEncodeMR::create(src, &mr)
                                : TavEncodeMMR::create(src, &mmr);
    TavRead* r = tav_as_read(enc);
    buffer.resize(static_cast<std::size_t>(r->line_size()));
    // Restarted for each iteration, so the counter at the end holds the size of one coded page,
    // not a sum over iterations.
    coded = 0;
    for (int n; (n = r->read(buffer.data())) > 0;) coded += n;
    benchmark::DoNotOptimize(coded);
    enc->end();
  }
  state.SetItemsProcessed(state.iterations());
  // Throughput counts the packed page, 620 * 7016 bytes per iteration, even when run lists are the
  // input, so all cases share one scale.
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRowBytes} * kCcittEncodeHeight);
  state.counters["coded_bytes"] = static_cast<double>(coded);
}
BENCHMARK(BM_CCITTEncodePage<0, true>)->Name("BM_CCITTEncodePage/MH")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTEncodePage<1, true>)->Name("BM_CCITTEncodePage/MR_K4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTEncodePage<2, true>)->Name("BM_CCITTEncodePage/MMR")->Unit(benchmark::kMillisecond);
// Same coder and options as the case above but fed packed rows, so the difference between the two
// shows what starting from pixels costs.
BENCHMARK(BM_CCITTEncodePage<2, false>)->Name("BM_CCITTEncodePage/MMR_from_raw_rows")->Unit(benchmark::kMillisecond);

}  // namespace
