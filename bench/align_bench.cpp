// Joining the two halves of a 600 dpi A4 page (4960 x 7016) side by side, split at an odd column.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/geometry/align.h"

namespace {

// Times TavAlignX on packed 1-bit, 8-bit and run-list input. Each case prepares one line per half
// up front, and the sources repeat it for every row, so supplying pixels costs little more than a
// copy. The joined link is built once outside the timed loop; each iteration rewinds it and reads
// it to the end.
constexpr std::int32_t kAlignWidth = 4960;
constexpr std::int32_t kAlignHeight = 7016;
// 2481 is 310 * 8 + 1, so in packed rows the right half, 2479 pixels wide, starts one bit into a
// byte and whole bytes cannot simply be copied into place.
constexpr std::int32_t kLeft = 2481;

// Delivers the same line height times.
class RepeatSource : public TavRead {
 public:
  static TavRoot* make(const TavHeader& h, std::vector<std::uint8_t> line) {
    TavHolder<RepeatSource> holder(new RepeatSource(h, std::move(line)));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* out) override {
    if (next_ >= header_.height) return 0;
    ++next_;
    std::memcpy(out, line_.data(), line_.size());
    return static_cast<int>(line_.size());
  }
  void reset() override { next_ = 0; }
  int line_size() const override {
    // The length of a run list depends on its content, so the bound for the width is reported
    // here, while read() returns the bytes really copied.
    return header_.encode_type == kTavRLE ? *tav_rle_line_bytes(header_.width) : TavRead::line_size();
  }

 private:
  RepeatSource(const TavHeader& h, std::vector<std::uint8_t> line) : header_(h), line_(std::move(line)) {}
  TavHeader header_;
  std::vector<std::uint8_t> line_;
  std::int32_t next_ = 0;
};

TavHeader make_header(std::int32_t width, std::int32_t bits, std::int32_t encode_type) {
  TavHeader h;
  h.width = width;
  h.height = kAlignHeight;
  h.bits_per_sample = bits;
  h.samples_per_pixel = 1;
  h.encode_type = encode_type;
  return h;
}

// A text-like row: short runs with gaps.
std::vector<std::uint8_t> row(std::int32_t width, std::uint32_t seed) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>((width + 7) / 8));
  std::uint32_t x = seed;
  for (auto& b : r) {
    x = x * 1103515245u + 12345u;
    // Top four bits of 0 to 4 keep a byte, so about eleven in sixteen are blank; the fixed seeds
    // repeat the same rows on every run.
    b = (x >> 28) < 5 ? static_cast<std::uint8_t>(x >> 16) : 0;
  }
  return r;
}

std::vector<std::uint8_t> runs(const std::vector<std::uint8_t>& r, std::int32_t width) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(*tav_rle_line_bytes(width)));
  const std::int32_t n = tav_rle_encode_line(r.data(), width, reinterpret_cast<std::int32_t*>(out.data()));
  // The encoder's result is taken as a byte count, which cuts the worst-case buffer down to the
  // list that was written.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void join_page(benchmark::State& state, std::int32_t bits, std::int32_t encode_type) {
  const std::int32_t right = kAlignWidth - kLeft;
  std::vector<std::uint8_t> a, b;
  if (bits == 8) {
    a.assign(static_cast<std::size_t>(kLeft), 7);
    b.assign(static_cast<std::size_t>(right), 9);
  } else {
    a = row(kLeft, 1);
    b = row(right, 2);
    if (encode_type == kTavRLE) {
      a = runs(a, kLeft);
      b = runs(b, right);
    }
  }
  TavRoot* joined = TavAlignX::create({RepeatSource::make(make_header(kLeft, bits, encode_type), a),
                                       RepeatSource::make(make_header(right, bits, encode_type), b)});
  TavRead* link = tav_as_read(joined);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
  for (auto _ : state) {
    // The previous pass left both sources at their end, so without this rewind later iterations
    // would have no lines to join.
    link->reset();
    while (link->read(line.data()) != 0) benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kAlignWidth} * kAlignHeight);
  joined->end();
}

void BM_AlignX1bitsPage(benchmark::State& state) { join_page(state, 1, kTavRaw); }
void BM_AlignX8bitsPage(benchmark::State& state) { join_page(state, 8, kTavRaw); }
void BM_AlignXRLEPage(benchmark::State& state) { join_page(state, 1, kTavRLE); }
BENCHMARK(BM_AlignX1bitsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignX8bitsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignXRLEPage)->Unit(benchmark::kMillisecond);

}  // namespace
