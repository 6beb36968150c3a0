// Quarter turns of whole pages: 1-bit A4 at 300 and 600 dpi and 24-bit A4 at 300 dpi, by the
// line form, the block form and (1 bit) the run-list form. Each iteration builds the rotation
// over a memory page and reads every output line. BM_RotateVsTranspose also runs a plain
// transpose loop over the same page in each iteration (the limit is memory bandwidth) and
// prints "ratio", our time over the loop's, in thread CPU time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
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
        p.lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  std::mt19937 rng(7);
  auto pick = [&](std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
  };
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

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counters beside the time, per iteration: "fill_ms", the part spent making the link (its buffer
// allocated and the source read into it), "turn_ms", the part spent reading the turned lines, and
// "faults", the pages the system first gave (the zeroing of a fresh buffer is the library's cost
// on every page).
void rotate_page(benchmark::State& state, const Page& page, bool blocks) {
  std::vector<std::uint8_t> line;
  const long faults = minor_faults();
  double fill = 0, turn = 0;
  for (auto _ : state) {
    const double t0 = cpu_seconds();
    TavRoot* r = TavRotate90::create(PageSource::create(page), 90, blocks);
    const double t1 = cpu_seconds();
    TavRead* rd = tav_as_read(r);
    line.resize(static_cast<std::size_t>(rd->line_size()));
    while (rd->read(line.data()) != 0) benchmark::ClobberMemory();
    turn += cpu_seconds() - t1;
    fill += t1 - t0;
    r->end();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["fill_ms"] = fill / n * 1000.0;
  state.counters["turn_ms"] = turn / n * 1000.0;
  state.counters["faults"] = static_cast<double>(minor_faults() - faults) / n;
  // Bytes of the page as a raster, whatever its form, so that the forms compare.
  const std::int64_t bytes =
      static_cast<std::int64_t>(page.header.height) *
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

// ---------------------------------------------------------------------------------------------
// Tall pages: the same width at doubling heights, so that the time per doubling shows whether a
// form stays linear in the page (2.0) as its source columns outgrow the caches; every page larger
// than a last-level cache of 32 MiB, which a smaller one would partly stay in between passes. Run with
// --benchmark_repetitions=7 for the least time of each row.

// Noise of samples bytes a pixel, eight bytes a step (the pages run to hundreds of megabytes).
Page noise_page(std::int32_t w, std::int32_t h, std::int32_t samples) {
  Page p;
  p.header.width = w;
  p.header.height = h;
  p.header.bits_per_sample = 8;
  p.header.samples_per_pixel = samples;
  p.line_size = w * samples;
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::int32_t i = 0; i < h; ++i) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.line_size));
    for (std::size_t at = 0; at < row.size(); at += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(row.data() + at, &x, std::min<std::size_t>(8, row.size() - at));
    }
    p.lines.push_back(std::move(row));
  }
  return p;
}
Page gray_noise(std::int32_t w, std::int32_t h) { return noise_page(w, h, 1); }
Page rgb_noise(std::int32_t w, std::int32_t h) { return noise_page(w, h, 3); }

// BM_Rotate90Tall/<page>/<height>/<form>, for example BM_Rotate90Tall/gray_8000/16000/line.
const bool registered_tall = [] {
  struct P {
    const char* name;
    std::int32_t width;
    Page (*make)(std::int32_t, std::int32_t);
    std::int32_t heights[3];
  };
  for (const P& p :
       {P{"1bit_20000", 20000, text_page, {20000, 40000, 80000}},
        P{"gray_8000", 8000, gray_noise, {8000, 16000, 32000}}, P{"rgb_8000", 8000, rgb_noise, {4000, 8000, 16000}}})
    for (std::int32_t height : p.heights)
      for (bool blocks : {false, true}) {
        const std::string name =
            std::string("BM_Rotate90Tall/") + p.name + "/" + std::to_string(height) + (blocks ? "/block" : "/line");
        benchmark::RegisterBenchmark(name.c_str(),
                                     [p, height, blocks](benchmark::State& s) {
                                       const Page page = p.make(p.width, height);
                                       rotate_page(s, page, blocks);
                                     })
            ->Unit(benchmark::kMillisecond)
            // With repetitions, the least time: the fairest figure on a machine others share.
            ->ComputeStatistics("min",
                                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
      }
  return true;
}();

// ---------------------------------------------------------------------------------------------
// Against a plain transpose loop

// The page in one piece, and room for its turn.
struct Flat {
  std::vector<std::uint8_t> in, out;
  std::size_t in_stride = 0, out_stride = 0;
};

Flat flat_of(const Page& p) {
  Flat f;
  f.in_stride = static_cast<std::size_t>(p.line_size);
  for (const auto& l : p.lines) f.in.insert(f.in.end(), l.begin(), l.end());
  const std::int64_t bits = std::int64_t{p.header.bits_per_sample} * p.header.samples_per_pixel;
  f.out_stride = static_cast<std::size_t>((bits * p.header.height + 7) / 8);
  f.out.assign(f.out_stride * static_cast<std::size_t>(p.header.width), 0);
  return f;
}

template <std::size_t Px>
void transpose_pixels(Flat& f, std::size_t w, std::size_t h, int angle) {
  constexpr std::size_t kTile = 16;
  const std::uint8_t* in = f.in.data();
  std::uint8_t* out = f.out.data();
  for (std::size_t y0 = 0; y0 < h; y0 += kTile)
    for (std::size_t x0 = 0; x0 < w; x0 += kTile)
      for (std::size_t y = y0; y < std::min(h, y0 + kTile); ++y) {
        const std::uint8_t* src = in + y * f.in_stride + x0 * Px;
        for (std::size_t x = x0; x < std::min(w, x0 + kTile); ++x, src += Px) {
          std::uint8_t* dst =
              angle == 90 ? out + x * f.out_stride + (h - 1 - y) * Px : out + (w - 1 - x) * f.out_stride + y * Px;
          std::memcpy(dst, src, Px);
        }
      }
}

// Output line j, pixel k = source column j, row h - 1 - k (90), or column w - 1 - j, row k
// (270): whole pixels in 16 x 16 tiles, 1-bit pixels 8 x 8 bits at a time.
void transpose(const Page& p, Flat& f, int angle) {
  const std::size_t w = static_cast<std::size_t>(p.header.width), h = static_cast<std::size_t>(p.header.height);
  const std::uint8_t* in = f.in.data();
  std::uint8_t* out = f.out.data();
  if (p.header.bits_per_sample == 1) {
    for (std::size_t y0 = 0; y0 < h; y0 += 8)
      for (std::size_t bx = 0; bx < f.in_stride; ++bx) {
        std::uint64_t m = 0;
        for (std::size_t q = 0; q < 8; ++q) {
          const std::uint64_t v = y0 + q < h ? in[(y0 + q) * f.in_stride + bx] : 0;
          m |= angle == 90 ? v << (8 * q) : v << (56 - 8 * q);
        }
        m = tav::transpose_8x8(m);
        for (std::size_t c = 0; c < 8 && 8 * bx + c < w; ++c) {
          const std::size_t x = 8 * bx + c;
          const auto b = static_cast<std::uint8_t>(m >> (56 - 8 * c));
          // 90: output column h - 8 - y0 .. (byte-aligned here as the frame rounds up to 8 rows)
          if (angle == 90)
            out[x * f.out_stride + (f.out_stride - 1 - y0 / 8)] = b;
          else
            out[(w - 1 - x) * f.out_stride + y0 / 8] = b;
        }
      }
    return;
  }
  if (p.header.samples_per_pixel == 3)
    transpose_pixels<3>(f, w, h, angle);
  else
    transpose_pixels<1>(f, w, h, angle);
}

void vs_transpose(benchmark::State& state, const Page& page, int angle, bool blocks) {
  Flat f = flat_of(page);
  std::vector<std::uint8_t> line;
  double ours = 0, loop = 0;
  for (auto _ : state) {
    const double t0 = cpu_seconds();
    TavRoot* r = TavRotate90::create(PageSource::create(page), angle, blocks);
    TavRead* rd = tav_as_read(r);
    line.resize(static_cast<std::size_t>(rd->line_size()));
    while (rd->read(line.data()) != 0) benchmark::ClobberMemory();
    r->end();
    const double t1 = cpu_seconds();
    transpose(page, f, angle);
    benchmark::ClobberMemory();
    const double t2 = cpu_seconds();
    ours += t1 - t0;
    loop += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["loop_ms"] = loop / n * 1000.0;
  state.counters["ratio"] = loop > 0 ? ours / loop : 0;
}

// BM_RotateVsTranspose/<page>/<angle>/<form>, for example BM_RotateVsTranspose/rgb_300dpi/90/block.
const bool registered = [] {
  struct P {
    const char* name;
    const Page& (*page)();
  };
  for (const P& p : {P{"rgb_300dpi", page_rgb_300}, P{"1bit_600dpi", page_1bit_600}})
    for (int angle : {90, 270})
      for (bool blocks : {false, true}) {
        const std::string name =
            std::string("BM_RotateVsTranspose/") + p.name + "/" + std::to_string(angle) + (blocks ? "/block" : "/line");
        benchmark::RegisterBenchmark(
            name.c_str(), [p, angle, blocks](benchmark::State& s) { vs_transpose(s, p.page(), angle, blocks); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace
