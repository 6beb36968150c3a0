// Baseline JPEG encoding of a 4000 x 3000 three-channel picture (4:2:0 at quality 75, 4:4:4 at 85),
// one restart interval per MCU row, through the JPEG push writer into memory, in thread CPU time.
// With libjpeg present its encoder (its SIMD on, as its users run it) codes the same samples, told
// they are YCbCr already so that neither side converts colours, and the ratios are printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/cpu_clock.h"
#include "bench/jpeg_picture.h"
#include "tav/core/memory_storage.h"

#ifdef TAV_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

// Feeds one prebuilt picture to the JPEG push writer and, when libjpeg is compiled in, to its
// compressor, then reports mean thread CPU milliseconds, coded sizes and time ratios. Each
// iteration of encode() runs the two sides one after the other, so both meet similar machine
// conditions. A run creates its encoder and output storage afresh inside the timed call, so set-up
// and memory growth count in its time. The samples are made before the timed loop and are only
// read from then on.
constexpr int kJpegEncodeWidth = tavbench::kJpegWidth;
constexpr int kJpegEncodeHeight = tavbench::kJpegHeight;

// Built on the first call and kept for both benchmarks: 4000 x 3000 x 3 = 36,000,000 bytes of
// interleaved samples.
const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> p = [] {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(kJpegEncodeWidth) * kJpegEncodeHeight * 3);
    std::uint32_t seed = 5;
    for (int y = 0; y < kJpegEncodeHeight; ++y)
      tavbench::jpeg_picture_line(y, seed, v.data() + static_cast<std::size_t>(y) * kJpegEncodeWidth * 3);
    return v;
  }();
  return p;
}

// The sampling and quality of a row.
struct Coding {
  bool full;  // 4:4:4, else 4:2:0
  int quality;
};

// Objects local to the callable are destroyed before the second clock reading, so their clean-up
// is timed too.
template <class Call>
double cpu_seconds(Call&& call) {
  const double t0 = tavbench::thread_seconds();
  call();
  return tavbench::thread_seconds() - t0;
}

double tav_run(const std::vector<std::uint8_t>& px, Coding coding, std::size_t* bytes) {
  return cpu_seconds([&] {
    MemoryOutputStorage memory(1 << 20);
    // These sampling codes pair with the luminance factors 1 and 2 in peer_run; change both
    // together or the two sides code different work.
    const TavWriteJPEGOption option(72, 72, coding.quality, coding.full ? 0x11101110 : 0x12201220);
    TavPushWriteJPEG* w = TavPushWriteJPEG::create(
        &memory, tavbench::raw_header(kJpegEncodeWidth, kJpegEncodeHeight, 8, 3, TavColorType::s_ycbcr()), &option,
        false);
    for (int y = 0; y < kJpegEncodeHeight; ++y)
      w->write(px.data() + static_cast<std::size_t>(y) * kJpegEncodeWidth * 3);
    w->end();
    *bytes = static_cast<std::size_t>(memory.size());
  });
}

#ifdef TAV_HAVE_LIBJPEG
double peer_run(const std::vector<std::uint8_t>& px, Coding coding, std::size_t* bytes) {
  return cpu_seconds([&] {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed; the caller has to free it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kJpegEncodeWidth;
    c.image_height = kJpegEncodeHeight;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    // Chooses the defaults from in_color_space, so that is set before; it would overwrite the
    // quality, transform and sampling settings, so they come after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, coding.quality, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.restart_in_rows = 1;
    // The defaults leave chroma at 1 x 1, so luminance at 2 x 2 halves chroma both ways (4:2:0),
    // and 1 x 1 gives 4:4:4.
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = coding.full ? 1 : 2;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(px.data() + static_cast<std::size_t>(c.next_scanline) * kJpegEncodeWidth * 3);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    *bytes = size;
    // jpeg_destroy_compress leaves the memory destination's buffer to the caller.
    std::free(out);
  });
}
#endif

void encode(benchmark::State& state, Coding coding) {
  const auto& px = picture();
  double tav_s = 0;
  std::size_t tav_bytes = 0;
#ifdef TAV_HAVE_LIBJPEG
  double peer_s = 0;
  std::size_t peer_bytes = 0;
#endif
  for (auto _ : state) {
    tav_s += tav_run(px, coding, &tav_bytes);
#ifdef TAV_HAVE_LIBJPEG
    peer_s += peer_run(px, coding, &peer_bytes);
#endif
  }
  // Times are sums over the iterations: 0.5 s over 5 iterations gives 1e3 * 0.5 / 5 = 100 ms.
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  state.counters["tav_bytes"] = static_cast<double>(tav_bytes);
#ifdef TAV_HAVE_LIBJPEG
  state.counters["libjpeg_ms"] = 1e3 * peer_s / n;
  state.counters["libjpeg_bytes"] = static_cast<double>(peer_bytes);
  state.counters["ratio"] = tav_s / peer_s;           // Tav time over libjpeg time
  state.counters["peer_over_ours"] = peer_s / tav_s;  // above 1: we are faster
#endif
  state.SetItemsProcessed(state.iterations() * std::int64_t{kJpegEncodeWidth} * kJpegEncodeHeight);
}

void BM_JpegEncode4000x3000q75_420(benchmark::State& state) { encode(state, {false, 75}); }
void BM_JpegEncode4000x3000q85_444(benchmark::State& state) { encode(state, {true, 85}); }

BENCHMARK(BM_JpegEncode4000x3000q75_420)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegEncode4000x3000q85_444)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
