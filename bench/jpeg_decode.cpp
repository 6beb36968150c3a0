// JPEG decoding of a 4000 x 3000 picture coded at quality 75, 4:2:0: into RGB lines by the decoder
// node's fused conversion, and by the JPEG reader link with the colour conversion after it; into
// YCbCr lines alone; and the same coefficients coded progressively (made with libjpeg). The same
// picture coded 4:4:4 and 4:2:2 into RGB lines by the node, and its luminance alone as a gray
// stream into gray lines. With libjpeg present it decodes the same bytes to the same colour space
// as its users run it (its SIMD on, the accurate integer transform and smooth up-sampling, which
// are its defaults), and the ratios are printed. The RGB decode also at 1/8 of the size, against
// libjpeg's scaled decode. Times are the thread's CPU time, the best of the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/cpu_clock.h"
#include "bench/jpeg_picture.h"
#include "bench/peer_ratio.h"
#include "bench/raw_header.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"

#ifdef TAV_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

constexpr int kJpegDecodeWidth = tavbench::kJpegWidth;
constexpr int kJpegDecodeHeight = tavbench::kJpegHeight;

// The CPU time of one call.
template <class Call>
double cpu_seconds(Call&& call) {
  const double t0 = tavbench::thread_seconds();
  call();
  return tavbench::thread_seconds() - t0;
}

// The benchmark picture's lines pushed into `w` (their first channel alone when `gray`), and the
// stream it coded into `memory`.
std::vector<std::uint8_t> code_lines(TavPushWriteJPEG* w, MemoryOutputStorage& memory, bool gray) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kJpegDecodeWidth) * 3);
  std::uint32_t seed = 5;
  for (int y = 0; y < kJpegDecodeHeight; ++y) {
    tavbench::jpeg_picture_line(y, seed, row.data());
    if (gray)
      for (int x = 0; x < kJpegDecodeWidth; ++x) row[x] = row[3 * static_cast<std::size_t>(x)];
    w->write(row.data());
  }
  w->end();
  InputStorage* in = memory.to_input();
  std::vector<std::uint8_t> b(static_cast<std::size_t>(in->size()));
  in->read(b.data(), in->size());
  delete in;
  return b;
}

// A photo-like picture coded by the library's own encoder at quality 75: YCbCr samples with the
// sampling code given, or (sampling 0) its first channel alone as a gray picture.
std::vector<std::uint8_t> code_picture(std::int32_t sampling) {
  MemoryOutputStorage memory(1 << 20);
  const TavWriteJPEGOption option(72, 72, 75, sampling ? sampling : 0x11101110);
  TavPushWriteJPEG* w =
      TavPushWriteJPEG::create(&memory,
                               tavbench::raw_header(kJpegDecodeWidth, kJpegDecodeHeight, 8, sampling ? 3 : 1,
                                                    sampling ? TavColorType::s_ycbcr() : TavColorType::s_gray()),
                               &option, false);
  return code_lines(w, memory, !sampling);
}

// The 4:2:0 picture, coded as the encoder benchmark codes it.
const std::vector<std::uint8_t>& coded() {
  static const std::vector<std::uint8_t> bytes = [] {
    MemoryOutputStorage memory(1 << 20);
    return code_lines(tavbench::jpeg_picture_writer(&memory), memory, false);
  }();
  return bytes;
}

#ifdef TAV_HAVE_LIBJPEG
// The same coefficients in libjpeg's standard progressive scans.
std::vector<std::uint8_t> progressive(const std::vector<std::uint8_t>& baseline) {
  jpeg_decompress_struct d{};
  jpeg_compress_struct c{};
  jpeg_error_mgr derr{}, cerr{};
  d.err = jpeg_std_error(&derr);
  c.err = jpeg_std_error(&cerr);
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, baseline.data(), static_cast<unsigned long>(baseline.size()));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  jpeg_copy_critical_parameters(&d, &c);
  jpeg_simple_progression(&c);
  jpeg_write_coefficients(&c, coefficients);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  std::vector<std::uint8_t> b(out, out + size);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  std::free(out);
  return b;
}
#endif

// The decoder node alone, converting to RGB itself, at 1 / scale of the size.
double tav_node_run(const std::vector<std::uint8_t>& jpeg, std::uint64_t* sum, int scale) {
  return cpu_seconds([&] {
    ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
    LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
    TessalyNode* n = tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, nullptr, 0xFFFF, 0xFFFF, 0, 0, 8,
                                         static_cast<std::int32_t>(jpeg.size()), 1, scale);
    std::uint64_t total = 0;
    if (n->status > 0 && tavjpeg_decoder_rgb_output(n) == 1) {
      TessalyImageInfo info;
      n->info(n, &info);
      std::vector<std::uint8_t> line(static_cast<std::size_t>(info.width) * 3);
      for (int y = 0; y < info.height && n->line(n, line.data()) == 1; ++y) total += line[line.size() / 2];
    }
    n->free(n);
    s->close(s);
    *sum = total;
  });
}

double tav_run(const std::vector<std::uint8_t>& jpeg, std::uint64_t* sum, bool rgb) {
  return cpu_seconds([&] {
    ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
    TavRoot* link = TavReadJPEG23::create(&storage, 0, nullptr);
    if (rgb) link = TavTransformColorTo::create(link, TavColorType::s_rgb());
    TavRead* r = tav_as_read(link);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
    std::uint64_t s = 0;
    for (int n; (n = r->read(line.data())) > 0;) s += line[static_cast<std::size_t>(n) / 2];
    link->end();
    *sum = s;
  });
}

#ifdef TAV_HAVE_LIBJPEG
double peer_run(const std::vector<std::uint8_t>& jpeg, std::uint64_t* sum, bool rgb, int scale) {
  return cpu_seconds([&] {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    if (d.num_components == 3) d.out_color_space = rgb ? JCS_RGB : JCS_YCbCr;
    d.dct_method = JDCT_ISLOW;
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(scale);
    jpeg_start_decompress(&d);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(d.output_width) * d.output_components);
    std::uint64_t s = 0;
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = line.data();
      jpeg_read_scanlines(&d, &row, 1);
      s += line[line.size() / 2];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    *sum = s;
  });
}
#endif

enum class Route { node_rgb, link_rgb, link_ycbcr };

void run(benchmark::State& state, const std::vector<std::uint8_t>& jpeg, Route route, int scale = 1) {
  const bool rgb = route != Route::link_ycbcr;
  double tav_s = 0;
  std::uint64_t tav_sum = 0;
#ifdef TAV_HAVE_LIBJPEG
  double peer_s = 0;
  std::uint64_t peer_sum = 0;
#endif
  // The best of the runs on each side: the machine is shared, and the best run is the one least
  // disturbed.
  for (auto _ : state) {
    const double t = route == Route::node_rgb ? tav_node_run(jpeg, &tav_sum, scale) : tav_run(jpeg, &tav_sum, rgb);
    tav_s = tav_s == 0 ? t : std::min(tav_s, t);
#ifdef TAV_HAVE_LIBJPEG
    const double p = peer_run(jpeg, &peer_sum, rgb, scale);
    peer_s = peer_s == 0 ? p : std::min(peer_s, p);
#endif
  }
  state.counters["tav_ms"] = 1e3 * tav_s;
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
#ifdef TAV_HAVE_LIBJPEG
  state.counters["libjpeg_ms"] = 1e3 * peer_s;
  tavbench::set_peer_ratio(state, tav_s, peer_s);
#endif
  benchmark::DoNotOptimize(tav_sum);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kJpegDecodeWidth} * kJpegDecodeHeight);
}

void BM_JpegDecode4000x3000q75_420_RGB(benchmark::State& state) { run(state, coded(), Route::node_rgb); }
// At 1/8 of the size: the DC coefficients of the luminance, 2 x 2 transforms of the chroma.
void BM_JpegDecode4000x3000q75_420_RGB_Eighth(benchmark::State& state) { run(state, coded(), Route::node_rgb, 8); }
void BM_JpegDecode4000x3000q75_420_RGB_ColourLink(benchmark::State& state) { run(state, coded(), Route::link_rgb); }
void BM_JpegDecode4000x3000q75_420_YCbCr(benchmark::State& state) { run(state, coded(), Route::link_ycbcr); }
void BM_JpegDecode4000x3000q75_420_Progressive_YCbCr(benchmark::State& state) {
#ifdef TAV_HAVE_LIBJPEG
  static const std::vector<std::uint8_t> jpeg = progressive(coded());
  run(state, jpeg, Route::link_ycbcr);
#else
  state.SkipWithError("libjpeg is needed to make the progressive stream");
#endif
}

void BM_JpegDecode4000x3000q75_444_RGB(benchmark::State& state) {
  static const std::vector<std::uint8_t> jpeg = code_picture(0x11101110);
  run(state, jpeg, Route::node_rgb);
}
void BM_JpegDecode4000x3000q75_422_RGB(benchmark::State& state) {
  static const std::vector<std::uint8_t> jpeg = code_picture(0x12201110);
  run(state, jpeg, Route::node_rgb);
}
void BM_JpegDecode4000x3000q75_Gray(benchmark::State& state) {
  static const std::vector<std::uint8_t> jpeg = code_picture(0);
  run(state, jpeg, Route::link_ycbcr);
}

BENCHMARK(BM_JpegDecode4000x3000q75_420_RGB)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_JpegDecode4000x3000q75_420_RGB_Eighth)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_JpegDecode4000x3000q75_420_RGB_ColourLink)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegDecode4000x3000q75_420_YCbCr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegDecode4000x3000q75_420_Progressive_YCbCr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegDecode4000x3000q75_444_RGB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegDecode4000x3000q75_422_RGB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegDecode4000x3000q75_Gray)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
