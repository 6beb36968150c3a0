// JBIG coding of a 600-dpi A4 page (text and halftone), against jbigkit's library when present.
// The counter peer_ratio is the time of jbigkit's T.85 coder (jbg85_*, the fastest it has for a
// single-plane page) over ours on the same page: above 1 we are faster; generic_ratio is the same
// against its generic coder (jbg_*).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tav/codecs/jbig/detail/jbig_coder.h"

#ifdef TAV_HAVE_JBIG
extern "C" {
#include <jbig.h>
#include <jbig85.h>
}
#endif

namespace {

constexpr std::uint32_t kJbigWidth = 4960;
constexpr std::uint32_t kJbigHeight = 7016;
// Bytes in a packed line: 4960 / 8 = 620 with no spare bits at the end, which makes the page 620 *
// 7016 = 4,349,920 bytes.
constexpr std::size_t kStride = (kJbigWidth + 7) / 8;
using Bytes = std::vector<std::uint8_t>;

// Blackens one pixel, leftmost in the highest bit: x = 10 sets 0x20 in byte 1 of its line. There
// is no range check, so callers keep x and y inside the page. Setting a pixel twice is harmless,
// which lets strokes overlap.
void set(Bytes& page, std::uint32_t x, std::uint32_t y) {
  page[std::size_t{y} * kStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

// Lines of glyph-sized stroke clusters, 10-point text at 600 dpi, with margins.
const Bytes& text_page() {
  // Built on first use and then shared by the encode and decode benchmarks, so generating it stays
  // out of the timed loops.
  static const Bytes page = [] {
    Bytes p(kStride * kJbigHeight, 0);
    // Fixed seed, and plain remainders instead of library distributions, so the page comes out the
    // same on every run.
    std::mt19937 rnd(7);
    for (std::uint32_t y = 400; y + 60 < kJbigHeight - 400; y += 100) {
      // No step in the loop header: both paths below move x on, by 30 for a word gap or by the
      // glyph's width plus 8. A new path must do so too, or the loop would not end.
      for (std::uint32_t x = 400; x + 40 < kJbigWidth - 400;) {
        if (rnd() % 7 == 0) {
          x += 30;
          continue;
        }
        const std::uint32_t gw = 20 + rnd() % 20;
        // Vertical strokes are 6 wide and 40 tall. Horizontal ones are 6 thick and wrap at the
        // glyph width, continuing 8 rows lower: with gw = 20, step 25 falls in column 5 of the
        // second bar.
        for (int stroke = 0; stroke < 3; ++stroke) {
          const std::uint32_t sx = x + rnd() % gw, sy = y + rnd() % 20;
          const bool vertical = rnd() % 2;
          for (std::uint32_t i = 0; i < 40; ++i)
            for (std::uint32_t t = 0; t < 6; ++t)
              vertical ? set(p, sx + t, sy + i) : set(p, sx + i % gw, sy + t + i / gw * 8);
        }
        x += gw + 8;
      }
    }
    return p;
  }();
  return page;
}

// A clustered-dot screen (period 6) over a smooth picture.
const Bytes& halftone_page() {
  static const Bytes page = [] {
    Bytes p(kStride * kJbigHeight, 0);
    for (std::uint32_t y = 0; y < kJbigHeight; ++y)
      for (std::uint32_t x = 0; x < kJbigWidth; ++x) {
        // The tone, from 0 (white) to 36 (black). Near the top left corner it is (0 + 1 + 2) / 4 *
        // 36 = 27.
        const double v = (std::sin(x / 300.0) + std::cos(y / 250.0) + 2) / 4 * 36;
        // Within a 6 x 6 cell the thresholds take each value from 0 to 35 once, so about v of the
        // cell's 36 pixels turn black.
        if (static_cast<double>(((y % 6) * 6 + (x % 6) * 5) % 36) < v) set(p, x, y);
      }
    return p;
  }();
  return page;
}

// Owns one zero-filled coder context for the length of a scope. It must not be copied, since both
// copies would free the same block.
struct Context {
  Context() : c(static_cast<TavJBIGContext*>(std::calloc(1, sizeof(TavJBIGContext)))) {}
  ~Context() { std::free(c); }
  TavJBIGContext* c;
};

// Output callback of our encoder, one byte per call; user is the Bytes registered with
// tavjbig_enc_set_output.
void append(TavJBIGContext*, int byte, void* user) {
  static_cast<Bytes*>(user)->push_back(static_cast<std::uint8_t>(byte));
}

// Encodes the whole page in memory. Size and output are set before the header is written, and the
// lines then go in from top to bottom between begin and finish.
Bytes tav_encode(const Bytes& page) {
  Context ctx;
  Bytes out;
  // Room for 1 MiB up front keeps most regrowing of the vector out of the timing; a longer stream
  // still fits, as the vector grows.
  out.reserve(1 << 20);
  tavjbig_enc_init(ctx.c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_set_size(ctx.c, kJbigWidth, kJbigHeight);
  tavjbig_enc_set_output(ctx.c, append, &out);
  tavjbig_enc_write_header(ctx.c);
  tavjbig_enc_begin(ctx.c);
  for (std::uint32_t y = 0; y < kJbigHeight; ++y) tavjbig_enc_write_line(ctx.c, page.data() + y * kStride);
  tavjbig_enc_finish(ctx.c);
  return out;
}

struct In {
  const Bytes* b;
  std::size_t at;
};
int take(TavJBIGContext* c, void* user) {
  auto* in = static_cast<In*>(user);
  // At the end of the stream the decoder gets an error set on its context and a 0 byte, instead of
  // a read past the buffer.
  if (in->at >= in->b->size()) {
    tavjbig_set_error(c, kTavJBIGIOFailure);
    return 0;
  }
  return (*in->b)[in->at++];
}

// The page buffer is sized from the constants, not from the header read below, so the stream must
// hold a page of exactly this size.
Bytes tav_decode(const Bytes& stream) {
  Context ctx;
  In in{&stream, 0};
  Bytes page(kStride * kJbigHeight);
  tavjbig_dec_init(ctx.c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_dec_set_input(ctx.c, take, &in);
  tavjbig_dec_read_header(ctx.c);
  tavjbig_dec_begin(ctx.c);
  for (std::uint32_t y = 0; y < kJbigHeight; ++y) tavjbig_dec_read_line(ctx.c, page.data() + y * kStride);
  tavjbig_dec_finish(ctx.c);
  return page;
}

#ifdef TAV_HAVE_JBIG
// Output callback of both jbigkit encoders; they hand over blocks where ours passes single bytes.
void peer_out(unsigned char* start, size_t len, void* file) {
  auto* out = static_cast<Bytes*>(file);
  out->insert(out->end(), start, start + len);
}

Bytes peer_encode(const Bytes& page) {
  Bytes out;
  out.reserve(1 << 20);
  // The library takes non-const planes, hence the cast on a page that other runs share.
  unsigned char* planes[1] = {const_cast<unsigned char*>(page.data())};
  jbg_enc_state s;
  jbg_enc_init(&s, kJbigWidth, kJbigHeight, 1, planes, peer_out, &out);
  // No reduced-resolution layers: the page is coded as a single full-size layer.
  jbg_enc_layers(&s, 0);
  // 128 lines per stripe, as in the T.85 encoder below, which makes 55 stripes of 7016 lines.
  // BM_JBIGEncode compares this stream with ours byte for byte, so an option that changes the
  // coding breaks that check.
  jbg_enc_options(&s, 0, 0, 128, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

Bytes peer_decode(const Bytes& stream) {
  jbg_dec_state s;
  jbg_dec_init(&s);
  size_t used = 0;
  jbg_dec_in(&s, const_cast<unsigned char*>(stream.data()), stream.size(), &used);
  // The image belongs to the decoder state, so it is copied before jbg_dec_free. A null image
  // gives an empty page, which then fails the comparison in BM_JBIGDecode.
  const unsigned char* img = jbg_dec_getimage(&s, 0);
  Bytes page = img ? Bytes(img, img + kStride * kJbigHeight) : Bytes();
  jbg_dec_free(&s);
  return page;
}

// jbigkit's T.85 coder: lines out through a callback, three lines of buffer for the decoder.
Bytes peer85_encode(const Bytes& page) {
  Bytes out;
  out.reserve(1 << 20);
  jbg85_enc_state s;
  jbg85_enc_init(&s, kJbigWidth, kJbigHeight, peer_out, &out);
  jbg85_enc_options(&s, 0, 128, 0);
  unsigned char* rows = const_cast<unsigned char*>(page.data());
  for (std::uint32_t y = 0; y < kJbigHeight; ++y)
    jbg85_enc_lineout(&s, rows + y * kStride, y > 0 ? rows + (y - 1) * kStride : nullptr,
                      y > 1 ? rows + (y - 2) * kStride : nullptr);
  return out;
}

// Called for each decoded line; copies it to its place in the page, and the 0 returned lets
// decoding go on.
int peer85_line(const jbg85_dec_state*, unsigned char* start, size_t len, unsigned long y, void* file) {
  std::memcpy(static_cast<Bytes*>(file)->data() + y * kStride, start, len);
  return 0;
}

Bytes peer85_decode(const Bytes& stream) {
  Bytes page(kStride * kJbigHeight);
  // Working memory of 3 * 620 = 1860 bytes for the decoder; it must live until jbg85_dec_end.
  std::vector<unsigned char> lines(3 * kStride);
  jbg85_dec_state s;
  jbg85_dec_init(&s, lines.data(), lines.size(), peer85_line, &page);
  size_t used = 0;
  jbg85_dec_in(&s, const_cast<unsigned char*>(stream.data()), stream.size(), &used);
  jbg85_dec_end(&s);
  return page;
}
#endif

// Total wall time of all runs, not the mean, so two results compare only when runs is the same.
// Allocating the returned buffer counts for each coder alike.
template <class F>
double seconds(F&& f, int runs) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A peer time of 0 means it was not measured, and its counter is left out. With 0.6 s for the peer
// and 0.4 s for ours, peer_ratio is 1.5.
void report(benchmark::State& state, double ours, double peer, double generic, bool same) {
  if (peer > 0) state.counters["peer_ratio"] = peer / ours;
  if (generic > 0) state.counters["generic_ratio"] = generic / ours;
  if (!same) state.SkipWithError("a peer's output differs from ours");
}

void BM_JBIGEncode(benchmark::State& state, const Bytes& (*page)()) {
  const Bytes& p = page();
  for (auto _ : state) benchmark::DoNotOptimize(tav_encode(p));
  // The ratios come from three extra runs per coder outside the framework's loop, so the peers'
  // work does not enter the reported time per iteration.
  const int runs = 3;
  const double ours = seconds([&] { return tav_encode(p); }, runs);
  double peer = 0, generic = 0;
  bool same = true;
#ifdef TAV_HAVE_JBIG
  peer = seconds([&] { return peer85_encode(p); }, runs);
  generic = seconds([&] { return peer_encode(p); }, runs);
  // The T.85 coder keeps the 0x00 bytes before a stripe's end that ours and the generic one drop.
  same = tav_decode(peer85_encode(p)) == p && peer_encode(p) == tav_encode(p);
#endif
  // Throughput counts uncompressed page bytes, here and in decoding, so both directions use the
  // same scale.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
  report(state, ours, peer, generic, same);
}

void BM_JBIGDecode(benchmark::State& state, const Bytes& (*page)()) {
  const Bytes& p = page();
  // One stream from our encoder feeds all three decoders, so they are timed on identical input.
  const Bytes stream = tav_encode(p);
  for (auto _ : state) benchmark::DoNotOptimize(tav_decode(stream));
  const int runs = 3;
  const double ours = seconds([&] { return tav_decode(stream); }, runs);
  double peer = 0, generic = 0;
  // Without jbigkit this round trip is the whole check; with it, both peers must also restore the
  // page.
  bool same = tav_decode(stream) == p;
#ifdef TAV_HAVE_JBIG
  peer = seconds([&] { return peer85_decode(stream); }, runs);
  generic = seconds([&] { return peer_decode(stream); }, runs);
  same = same && peer85_decode(stream) == p && peer_decode(stream) == p;
#endif
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
  report(state, ours, peer, generic, same);
}

// The page is passed as a function, so it is not generated until a benchmark that uses it runs.
BENCHMARK_CAPTURE(BM_JBIGEncode, text_a4_600dpi, text_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JBIGEncode, halftone_a4_600dpi, halftone_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JBIGDecode, text_a4_600dpi, text_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JBIGDecode, halftone_a4_600dpi, halftone_page)->Unit(benchmark::kMillisecond);

}  // namespace
