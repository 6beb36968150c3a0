// Reading TIFF pages through TavReadTIFF and, when it is linked, through libtiff
// (TIFFReadEncodedStrip) from the same file: a 600-dpi A4 G4 page written by our writer, and A4
// 300-dpi RGB pages written by libtiff, LZW and JPEG (YCbCr 4:2:0; libjpeg's SIMD on, as its
// users run it). The JPEG page is read twice: as RGB by both (libtiff's
// JPEGCOLORMODE_RGB; our reader's YCbCr lines through the colour conversion), and as each reader's
// YCbCr (libtiff's raw sub-sampled units, no up-sampling; our reader's full-size YCbCr lines). The
// counter libtiff_time_over_ours above 1 means faster than libtiff (peer_over_ours the same, ratio
// its inverse).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "a4_page.h"
#include "cpu_clock.h"
#include "peer_ratio.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/write_tiff.h"

#ifdef TAV_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

// The files made for the run, removed when the program ends.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string& p : paths) unlink(p.c_str());
  }
};

std::string temp_path(const char* name) {
  static TempFiles files;
  const char* dir = std::getenv("TMPDIR");
  files.paths.push_back(std::string(dir && *dir ? dir : "/tmp") + "/" + name + std::to_string(getpid()) + ".tif");
  return files.paths.back();
}

// The G4 page file, written once.
const std::string& g4_file() {
  static const std::string path = [] {
    const std::string p = temp_path("tav_read_g4_");
    const auto& bits = tavbench::page();
    ByteArrayInputStorage source(bits.data(), static_cast<std::int32_t>(bits.size()));
    TavHeader h;
    h.width = tavbench::kWidth;
    h.height = tavbench::kHeight;
    h.bits_per_sample = 1;
    h.samples_per_pixel = 1;
    h.color_type = TavColorType::default_gray_reverse();
    const TavWriteTIFFOption option(600, 600, 3, 0, nullptr);
    FileOutputStorage out;
    out.open(p);
    TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 1, 0x4949);
    auto* raw = tav_as_read(TavReadRaw::create(&source, h, tavbench::kRowBytes, false, false));
    auto* w = static_cast<TavWrite*>(tav_create_write_tiff_page(raw, m, &option));
    while (w->write() != 0) {
    }
    w->end();
    m->finish();
    out.close();
    return p;
  }();
  return path;
}

constexpr std::uint32_t kRgbWidth = 2480, kRgbHeight = 3508;

// Lines read and bytes delivered by our reader over the file; YCbCr pages converted to RGB, as
// libtiff hands out JPEG pages.
std::int64_t read_with_tav(const std::string& path, bool rgb) {
  FileInputStorage in;
  in.open(path);
  TavRoot* link = TavReadTIFF::create(&in, nullptr, 0);
  if (rgb && link && TavHeader(link).color_type == TavColorType::s_ycbcr())
    link = TavTransformColorTo::create(link, TavColorType::s_rgb());
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  std::int64_t sum = 0;
  while (r->read(line.data()) > 0) sum += line[line.size() / 2];
  link->end();
  return sum;
}

double g_peer_seconds[4] = {0, 0, 0, 0};

#ifdef TAV_HAVE_LIBTIFF
// An A4 300-dpi RGB page written by libtiff: LZW, or JPEG (libtiff stores it as YCbCr 4:2:0).
std::string write_rgb_file(const char* name, int compression) {
  const std::string p = temp_path(name);
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kRgbWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRgbHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 75);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::mt19937 rng(3);
  std::vector<std::uint8_t> row(kRgbWidth * 3);
  for (std::uint32_t y = 0; y < kRgbHeight; ++y) {
    // A photo-like picture: smooth gradients with a little noise.
    for (std::uint32_t x = 0; x < kRgbWidth; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        row[x * 3 + c] = static_cast<std::uint8_t>((x * (c + 1) / 11 + y / (c + 3)) + rng() % 6);
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  return p;
}

const std::string& rgb_file() {
  static const std::string path = write_rgb_file("tav_read_rgb_", COMPRESSION_LZW);
  return path;
}

const std::string& jpeg_file() {
  static const std::string path = write_rgb_file("tav_read_jpeg_", COMPRESSION_JPEG);
  return path;
}

std::int64_t read_with_libtiff(const std::string& path, bool rgb) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  std::uint16_t compression = 0;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  if (rgb && compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(t)));
  std::int64_t sum = 0;
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (n > 0) sum += strip[static_cast<std::size_t>(n) / 2];
  }
  TIFFClose(t);
  return sum;
}

void peer(benchmark::State& state, const std::string& path, int slot, bool rgb = true) {
  TIFFSetWarningHandler(nullptr);
  const double start = tavbench::thread_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(read_with_libtiff(path, rgb));
  g_peer_seconds[slot] = (tavbench::thread_seconds() - start) / static_cast<double>(state.iterations());
}

void BM_TiffReadG4_Libtiff(benchmark::State& state) { peer(state, g4_file(), 0); }
BENCHMARK(BM_TiffReadG4_Libtiff)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

void ours(benchmark::State& state, const std::string& path, int slot, bool rgb = true) {
  const double start = tavbench::thread_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(read_with_tav(path, rgb));
  const double seconds = (tavbench::thread_seconds() - start) / static_cast<double>(state.iterations());
  if (g_peer_seconds[slot] > 0) {
    state.counters["libtiff_time_over_ours"] = g_peer_seconds[slot] / seconds;
    tavbench::set_peer_ratio(state, seconds, g_peer_seconds[slot]);
  }
}

void BM_TiffReadG4_Tav(benchmark::State& state) { ours(state, g4_file(), 0); }
BENCHMARK(BM_TiffReadG4_Tav)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef TAV_HAVE_LIBTIFF
void BM_TiffReadLZWRGB_Libtiff(benchmark::State& state) { peer(state, rgb_file(), 1); }
BENCHMARK(BM_TiffReadLZWRGB_Libtiff)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_TiffReadLZWRGB_Tav(benchmark::State& state) { ours(state, rgb_file(), 1); }
BENCHMARK(BM_TiffReadLZWRGB_Tav)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_TiffReadJPEG_Libtiff(benchmark::State& state) { peer(state, jpeg_file(), 2); }
BENCHMARK(BM_TiffReadJPEG_Libtiff)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_TiffReadJPEG_Tav(benchmark::State& state) { ours(state, jpeg_file(), 2); }
BENCHMARK(BM_TiffReadJPEG_Tav)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_TiffReadJPEGYCbCr_Libtiff(benchmark::State& state) { peer(state, jpeg_file(), 3, false); }
BENCHMARK(BM_TiffReadJPEGYCbCr_Libtiff)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_TiffReadJPEGYCbCr_Tav(benchmark::State& state) { ours(state, jpeg_file(), 3, false); }
BENCHMARK(BM_TiffReadJPEGYCbCr_Tav)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace
