// A 100-page A4 file at 600 dpi written with G4 (MMR) strips through a multi-page manager, and
// the same pages through libtiff's TIFFWriteEncodedStrip when it is linked. Peak RSS shows that
// memory stays at one page's source lines, not at the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/peak_rss.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/tiff/write_tiff.h"
#include "a4_page.h"

#ifdef TAV_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

using tavbench::kHeight;
using tavbench::kRowBytes;
using tavbench::kWidth;
using tavbench::page;
// Used by both writers, so their times per file cover the same number of pages.
constexpr int kPages = 100;

// Delivers the shared page's rows (a set bit is black).
class PageReader : public TavRead {
 public:
  static PageReader* create() { return new PageReader(); }
  void header(TavHeader& h) const override {
    h.width = kWidth;
    h.height = kHeight;
    h.bits_per_sample = 1;
    h.samples_per_pixel = 1;
    h.encode_type = kTavRaw;
    h.color_type = TavColorType::default_gray_reverse();
  }
  // Copies one packed row and returns its size, or 0 after the last row. The row index is widened
  // before the multiplication, so the offset is computed as size_t.
  int read(std::uint8_t* line) override {
    if (row_ >= kHeight) return 0;
    std::copy_n(page().data() + static_cast<std::size_t>(row_++) * kRowBytes, kRowBytes, line);
    return kRowBytes;
  }
  void reset() override { row_ = 0; }

 private:
  PageReader() = default;
  std::int32_t row_ = 0;
};

// The process id in the name keeps runs at the same time from writing to one file. An unset or
// empty TMPDIR falls back to /tmp.
std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + std::to_string(getpid()) + ".tif";
}

// Seconds per file of the peer, run first; 0 without it.
double g_peer_seconds = 0;

#ifdef TAV_HAVE_LIBTIFF
// Registered ahead of the other writer's benchmark, which needs the time stored here for its
// ratio.
void BM_TiffWriteG4_Libtiff(benchmark::State& state) {
  // Called before the clock starts, so that any work of a first call stays out of the timing.
  page();
  const std::string path = temp_path("libtiff_g4_");
  TIFFSetWarningHandler(nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // The tags are set again for each page because TIFFWriteDirectory starts a new, empty
    // directory.
    for (int p = 0; p < kPages; ++p) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      // The whole page goes out as strip 0, which fits the kHeight rows per strip set above.
      // libtiff takes a non-const pointer, hence the cast.
      TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(page().data()), static_cast<tmsize_t>(page().size()));
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
  }
  // Own clock readings around the loop give seconds per 100-page file, measured the same way in
  // both benchmarks.
  g_peer_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   static_cast<double>(state.iterations());
  unlink(path.c_str());
}
BENCHMARK(BM_TiffWriteG4_Libtiff)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

// Writes the same page 100 times through one manager. Each page has its own reader and writer, run
// until write returns 0 and ended before the next is made, so pages are not piled up in memory.
void BM_TiffWriteG4_Tav(benchmark::State& state) {
  page();
  const std::string path = temp_path("tav_g4_");
  const TavWriteTIFFOption option(600, 600, 3, 0, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    FileOutputStorage out;
    out.open(path);
    TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    for (int p = 0; p < kPages; ++p) {
      auto* w = static_cast<TavWrite*>(tav_create_write_tiff_page(PageReader::create(), m, &option));
      while (w->write() != 0) {
      }
      w->end();
    }
    // Called once all page writers have ended. The size is taken after it, so that it includes
    // anything finish writes, and before the file is closed.
    m->finish();
    state.counters["bytes"] = out.size();
    out.close();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  // Removed after the time is taken, so deleting the file does not count.
  unlink(path.c_str());
  state.counters["peak_rss_MB"] = peak_rss_mib();
  // Above 1: faster than libtiff on the same pages.
  if (g_peer_seconds > 0) state.counters["libtiff_time_over_ours"] = g_peer_seconds / seconds;
}
BENCHMARK(BM_TiffWriteG4_Tav)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
