// Baseline JPEG decoding of a 4000 x 3000 picture coded at quality 75, 4:2:0, into RGB lines:
// the JPEG reader link and the colour conversion to RGB after it; and into YCbCr lines alone. With libjpeg present its scalar
// decoder (SIMD turned off, fast transform, replicating up-sampling) decodes the same bytes to RGB,
// and the ratio is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"

#ifdef TAV_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture coded by the library's own encoder (YCbCr samples, 4:2:0, quality 75).
const std::vector<std::uint8_t>& coded() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
    MemoryOutputStorage memory(1 << 20);
    TavHeader h;
    h.width = kWidth;
    h.height = kHeight;
    h.bits_per_sample = 8;
    h.samples_per_pixel = 3;
    h.color_type = TavColorType::s_ycbcr();
    const TavWriteJPEGOption option(72, 72, 75, 0x12201220);
    TavPushWriteJPEG* w = TavPushWriteJPEG::create(&memory, h, &option, false);
    std::uint32_t seed = 5;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          seed = seed * 1664525u + 1013904223u;
          const double s = 128 + 60 * std::sin(x * (0.011 + 0.004 * c) + y * 0.007) +
                           40 * std::cos(y * (0.013 + 0.003 * c) - x * 0.005) + static_cast<int>((seed >> 24) % 9) - 4;
          row[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        }
      w->write(row.data());
    }
    w->end();
    InputStorage* in = memory.to_input();
    std::vector<std::uint8_t> b(static_cast<std::size_t>(in->size()));
    in->read(b.data(), in->size());
    delete in;
    return b;
  }();
  return bytes;
}

double tav_run(const std::vector<std::uint8_t>& jpeg, std::uint64_t* sum, bool rgb) {
  const auto t0 = std::chrono::steady_clock::now();
  ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
  TavRoot* link = TavReadJPEG23::create(&storage, 0, nullptr);
  if (rgb) link = TavTransformColorTo::create(link, TavColorType::s_rgb());
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  std::uint64_t s = 0;
  for (int n; (n = r->read(line.data())) > 0;) s += line[static_cast<std::size_t>(n) / 2];
  link->end();
  *sum = s;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

#ifdef TAV_HAVE_LIBJPEG
double peer_run(const std::vector<std::uint8_t>& jpeg, std::uint64_t* sum, bool rgb) {
  const auto t0 = std::chrono::steady_clock::now();
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = rgb ? JCS_RGB : JCS_YCbCr;
  d.dct_method = JDCT_IFAST;
  d.do_fancy_upsampling = FALSE;
  d.do_block_smoothing = FALSE;
  jpeg_start_decompress(&d);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(d.output_width) * 3);
  std::uint64_t s = 0;
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = line.data();
    jpeg_read_scanlines(&d, &row, 1);
    s += line[line.size() / 2];
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  *sum = s;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
#endif

// rgb: the lines converted to RGB; else YCbCr lines as coded (no conversion on either side).
void run(benchmark::State& state, bool rgb) {
  // The peer's SIMD stays off: the comparison is scalar against scalar.
  setenv("JSIMD_FORCENONE", "1", 1);
  const auto& jpeg = coded();
  double tav_s = 0;
  std::uint64_t tav_sum = 0;
#ifdef TAV_HAVE_LIBJPEG
  double peer_s = 0;
  std::uint64_t peer_sum = 0;
#endif
  for (auto _ : state) {
    tav_s += tav_run(jpeg, &tav_sum, rgb);
#ifdef TAV_HAVE_LIBJPEG
    peer_s += peer_run(jpeg, &peer_sum, rgb);
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
#ifdef TAV_HAVE_LIBJPEG
  state.counters["libjpeg_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over libjpeg time
#endif
  benchmark::DoNotOptimize(tav_sum);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_JpegDecode4000x3000q75_420_RGB(benchmark::State& state) { run(state, true); }
void BM_JpegDecode4000x3000q75_420_YCbCr(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_JpegDecode4000x3000q75_420_RGB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegDecode4000x3000q75_420_YCbCr)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
