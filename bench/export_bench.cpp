// The viewer's TIFF-FX Profile M export of a 10-page 300-dpi colour job with the dialog's defaults
// (three layers, MMR mask, JPEG quality 50 with 4:2:0, both colour layers reduced by 2): pages per
// second, peak RSS (run it alone, --benchmark_filter=Export, for a figure of its own) and the file's
// size. libtiff's tiffcp writes the same pages as a plain JPEG TIFF at the same quality (it turns RGB
// into YCbCr 4:2:0); its size and time are reported beside ours. A second benchmark times the
// dialog's other document types against the default on a converted spool job (4 pages at 200 dpi)
// and prints their ratios.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/peak_rss.h"
#include "bench/raw_header.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/read_raw.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"
#include "tools/spooljob/page_art.h"
#include "viewer/core/tav_interface.h"
#include "viewer/core/view_rules.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 10;
constexpr int kDpi = 300;

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string d = (fs::temp_directory_path() / ("tav-export-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(d);
    // The job is some hundred megabytes; it goes with the program.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(work_dir(), ignored);
    });
    return d;
  }();
  return dir;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// One page as 8-bit RGB: the generated text and table in black, the marks in red, and a colour
// picture (smooth hues with a fine texture) over the lower third.
std::vector<std::uint8_t> colour_page(int number, std::int32_t& width, std::int32_t& height) {
  spooljob::Bitmap black, red;
  spooljob::DrawPage(kDpi, number, black, red);
  width = black.width;
  height = black.height;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255);
  const std::int32_t top = height * 2 / 3, left = width / 8, right = width * 7 / 8, bottom = height - height / 12;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3];
      if (y >= top && y < bottom && x >= left && x < right) {
        const int t = ((x * 7 + y * 3) % 13) - 6;
        p[0] = static_cast<std::uint8_t>(40 + (x - left) * 180 / (right - left) + t);
        p[1] = static_cast<std::uint8_t>(60 + (y - top) * 150 / (bottom - top) + t);
        p[2] = static_cast<std::uint8_t>(200 - (x - left + y - top) * 120 / (right - left + bottom - top) + t);
      }
      if (red.get(x, y)) p[0] = 220, p[1] = 30, p[2] = 40;
      if (black.get(x, y)) p[0] = p[1] = p[2] = 0;
    }
  return rgb;
}

// A PackBits RGB TIFF at dpi of the pages page(number, width, height) paints, numbered from 1;
// empty when it cannot be written.
template <class Page>
std::string write_rgb_job(const std::string& p, int dpi, int pages, Page page) {
  FileOutputStorage out;
  if (!out.open(p)) return std::string();
  TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
  const TavWriteTIFFOption option(dpi, dpi, 10, 0, nullptr);
  for (int i = 0; i < pages; ++i) {
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint8_t> rgb = page(i % 3 + 1, w, h);
    const TavHeader hd = tavbench::raw_header(w, h, 8, 3, TavColorType::default_rgb());
    TavRoot* raw = TavReadRawFromByteArray::create(rgb.data(), hd, w * 3, false, false);
    auto* writer = dynamic_cast<TavWrite*>(tav_create_write_tiff_page(tav_as_read(raw), manager, &option));
    if (!writer) return std::string();
    while (writer->write() != 0) {
    }
    writer->end();
  }
  manager->finish();
  out.close();
  return p;
}

// The job as the viewer would open it: a PackBits RGB TIFF of kPages pages.
const std::string& source() {
  static const std::string path = write_rgb_job(work_dir() + "/job.tif", kDpi, kPages, colour_page);
  return path;
}

double seconds_of(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
}

void BM_ExportProfileM300DpiColour(benchmark::State& state) {
  const std::string& src = source();
  if (src.empty()) {
    state.SkipWithError("the job could not be written");
    return;
  }
  const std::string out = work_dir() + "/mrc.tif";
  const quillon::ExportChoices c = quillon::ExportChoicesInRange({});
  double seconds = 0;
  for (auto _ : state) {
    CTavInterface tav;
    if (!tav.OpenPage(src, 1)) {
      state.SkipWithError("the job does not open");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (!tav.ExportTiffFxProfileM(src, out, c.document_type, c.mask, c.fg_coding, c.bg_coding, c.fg_reduction,
                                  c.bg_reduction, c.fg_sampling, c.bg_sampling, c.fg_quality, c.bg_quality, kPages))
      state.SkipWithError("the export failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["pages/s"] = kPages * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_RSS_MiB"] = peak_rss_mib();
  const double mrc_bytes = static_cast<double>(fs::file_size(out));
  state.counters["mrc_bytes"] = mrc_bytes;
  state.counters["source_packbits_bytes"] = static_cast<double>(fs::file_size(src));
  if (have("tiffcp")) {
    const std::string jpeg = work_dir() + "/jpeg.tif";
    const double peer = seconds_of("tiffcp -c jpeg:50 " + src + " " + jpeg + " 2>/dev/null");
    if (peer > 0) {
      const double jpeg_bytes = static_cast<double>(fs::file_size(jpeg));
      state.counters["jpeg_tiff_bytes"] = jpeg_bytes;
      state.counters["mrc_size_over_jpeg_tiff"] = mrc_bytes / jpeg_bytes;
      state.counters["tiffcp_jpeg_pages/s"] = kPages / peer;
    }
    fs::remove(jpeg);
  }
  fs::remove(out);
}
BENCHMARK(BM_ExportProfileM300DpiColour)->Unit(benchmark::kMillisecond)->Iterations(1);

// A converted spool job as the viewer shows it: 4 pages at 200 dpi, black text and red marks on
// paper, 8-bit RGB PackBits (what the conversion writes for two-plane pages).
const std::string& spool_pages() {
  constexpr int kSpoolPages = 4, kSpoolDpi = 200;
  static const std::string path = write_rgb_job(
      work_dir() + "/spool.tif", kSpoolDpi, kSpoolPages, [](int number, std::int32_t& w, std::int32_t& h) {
        spooljob::Bitmap black, red;
        spooljob::DrawPage(kSpoolDpi, number, black, red);
        w = black.width;
        h = black.height;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 255);
        for (std::int32_t y = 0; y < h; ++y)
          for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t* q = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 3];
            if (red.get(x, y)) q[1] = q[2] = 0;
            if (black.get(x, y)) q[0] = q[1] = q[2] = 0;
          }
        return rgb;
      });
  return path;
}

// The export's document types on that job, each against the default ("文字写真（高画質）", three
// layers) timed in the same run: "色文字" (mask and foreground) and "文字写真（高速）" (mask and
// background). Prints each type's time over the default's.
void BM_ExportDocumentTypesOverDefault(benchmark::State& state) {
  const std::string& src = spool_pages();
  if (src.empty()) {
    state.SkipWithError("the job could not be written");
    return;
  }
  const std::string out = work_dir() + "/types.tif";
  const quillon::ExportChoices c = quillon::ExportChoicesInRange({});
  double seconds[3] = {0, 0, 0};
  for (auto _ : state) {
    for (int type : {2, 0, 1}) {
      CTavInterface tav;
      if (!tav.OpenPage(src, 1)) {
        state.SkipWithError("the job does not open");
        return;
      }
      const auto t0 = std::chrono::steady_clock::now();
      if (!tav.ExportTiffFxProfileM(src, out, type, c.mask, c.fg_coding, c.bg_coding, c.fg_reduction, c.bg_reduction,
                                    c.fg_sampling, c.bg_sampling, c.fg_quality, c.bg_quality, tav.GetPageCount()))
        state.SkipWithError("the export failed");
      seconds[type] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["default_ms"] = seconds[2] * 1000 / n;
  state.counters["colour_text_ms"] = seconds[0] * 1000 / n;
  state.counters["text_photo_fast_ms"] = seconds[1] * 1000 / n;
  state.counters["colour_text_over_default"] = seconds[0] / seconds[2];
  state.counters["text_photo_fast_over_default"] = seconds[1] / seconds[2];
  fs::remove(out);
}
BENCHMARK(BM_ExportDocumentTypesOverDefault)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
