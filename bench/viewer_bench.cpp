// The viewer's hot paths: converting a spool job of 600-dpi two-plane pages (both plane methods,
// peak RSS as a counter), rendering an A4 600-dpi G4 page at fit zoom and at 100 %, and a page
// change on a 1000-page file. Where ImageMagick and libtiff's tools do the same work, the
// benchmark times them on the same input once and reports our speed relative to theirs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"
#include "tools/spooljob/page_art.h"
#include "tools/spooljob/spool_writer.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/platform/kernel/temp_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kJobPages = 100;

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string d = (fs::temp_directory_path() / ("quillon-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double seconds_of(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Two distinct A4 pages at 600 dpi, repeated to kJobPages page records.
struct Job {
  std::string spool;
  spooljob::Bitmap black[2], red[2];
};

const Job& job() {
  static const Job j = [] {
    Job out;
    spooljob::Bytes bytes;
    for (int i = 0; i < 2; ++i) spooljob::DrawPage(600, i + 1, out.black[i], out.red[i]);
    spooljob::Page pages[2];
    for (int i = 0; i < 2; ++i) {
      pages[i].layout = spooljob::Layout::black_red;
      pages[i].short_form = false;
      pages[i].first.width = pages[i].second.width = static_cast<std::uint32_t>(out.black[i].width);
      pages[i].first.height = pages[i].second.height = static_cast<std::uint32_t>(out.black[i].height);
      pages[i].first.code = spooljob::EncodeMMR(out.black[i]);
      pages[i].second.code = spooljob::EncodeMMR(out.red[i]);
    }
    for (int p = 0; p < kJobPages; ++p) spooljob::AppendRecord(pages[p % 2], bytes);
    out.spool = work_dir() + "/job.spl";
    FileOutputStorage f;
    f.open(out.spool);
    f.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    f.close();
    return out;
  }();
  return j;
}

// The peer pipeline on the same pages: each plane a one-strip G4 TIFF, sampled to the display
// size by ImageMagick, red coloured, the planes multiplied (black wins), 8-bit RGB PackBits
// (ImageMagick's "RLE"), appended by tiffcp. It takes seconds per page, so it runs over the first
// kPeerPages pages only: seconds per page; negative when a tool is missing or a step fails.
constexpr int kPeerPages = 4;

double peer_conversion_seconds_per_page(int display_width, int display_height) {
  if (!have("convert") || !have("tiffcp")) return -1;
  const Job& j = job();
  const std::string d = work_dir();
  for (int i = 0; i < 2; ++i) {
    spooljob::WritePBM(d + "/b" + std::to_string(i) + ".pbm", j.black[i]);
    spooljob::WritePBM(d + "/r" + std::to_string(i) + ".pbm", j.red[i]);
    std::system(("convert " + d + "/b" + std::to_string(i) + ".pbm -compress Group4 " + d + "/b" + std::to_string(i) +
                 ".tif && convert " + d + "/r" + std::to_string(i) + ".pbm -compress Group4 " + d + "/r" +
                 std::to_string(i) + ".tif")
                    .c_str());
  }
  const std::string size = std::to_string(display_width) + "x" + std::to_string(display_height) + "!";
  std::string script = "set -e; rm -f " + d + "/peer.tif; ";
  for (int p = 0; p < kPeerPages; ++p) {
    const std::string i = std::to_string(p % 2);
    script += "convert " + d + "/b" + i + ".tif -sample " + size + " " + d + "/bs.tif; convert " + d + "/r" + i +
              ".tif -sample " + size + " -type TrueColor +level-colors red,white " + d + "/rs.tif; convert " + d +
              "/bs.tif " + d + "/rs.tif -compose Multiply -composite -type TrueColor -depth 8 -compress RLE " + d +
              "/com.tif; tiffcp -a " + d + "/com.tif " + d + "/peer.tif; ";
  }
  const double seconds = seconds_of("bash -c '" + script + "' > /dev/null 2>&1");
  return seconds > 0 ? seconds / kPeerPages : -1;
}

void BM_ConvertJob(benchmark::State& state) {
  const Job& j = job();
  const int method = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    CQuillonDoc doc(work_dir() + "/none.ini", 2);
    CTavInterface& t = doc.GetTav();
    t.m_nResolution = 96;
    t.m_dRatio = 400.0 / 96;
    t.m_nScale = method;
    std::string out;
    CQuillonDoc::MakeTempFileName(j.spool, "MLT", out);
    const auto t0 = std::chrono::steady_clock::now();
    if (!doc.ConvertSpoolToTiff(j.spool, out)) state.SkipWithError("conversion failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    DeleteFileA(out);
  }
  state.counters["pages/s"] = benchmark::Counter(kJobPages * static_cast<double>(state.iterations()) / seconds);
  state.counters["peak_RSS_MiB"] = peak_rss_mib();
  if (method == CTavInterface::kMethodRLEOr) {
    static const double peer = peer_conversion_seconds_per_page(j.black[0].width / 6, j.black[0].height / 6);
    const double ours = seconds / static_cast<double>(state.iterations()) / kJobPages;
    if (peer > 0) state.counters["x_faster_than_imagemagick_libtiff"] = peer / ours;
  }
}
BENCHMARK(BM_ConvertJob)
    ->Arg(CTavInterface::kMethodRLEOr)
    ->Arg(CTavInterface::kMethodResolution)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A 600-dpi A4 page as a one-strip G4 TIFF, and a 1000-page file of small pages.
const std::string& a4_tiff() {
  static const std::string path = [] {
    const spooljob::Bitmap& b = job().black[0];
    TavHeader h;
    h.width = b.width;
    h.height = b.height;
    h.bits_per_sample = 1;
    h.samples_per_pixel = 1;
    h.color_type = TavColorType::s_gray_reverse();
    std::string p = work_dir() + "/a4.tif";
    FileOutputStorage out;
    out.open(p);
    TavRoot* reader = TavReadRawFromByteArray::create(b.bits.data(), h, b.stride(), false, false);
    const TavWriteTIFFOption option(600, 600, 3, 0, nullptr);
    TavRoot* w = tav_create_write_tiff(tav_as_read(reader), &out, &option);
    while (dynamic_cast<TavWrite*>(w)->write()) {
    }
    w->end();
    out.close();
    return p;
  }();
  return path;
}

void BM_RenderA4(benchmark::State& state) {
  const std::string& path = a4_tiff();
  CTavInterface tav;
  tav.m_nScaleBlk = static_cast<int>(state.range(1));
  tav.OpenPage(path, 1);
  const int zoom = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!tav.RenderPage(path, zoom, 1, 0, 1)) state.SkipWithError("render failed");
  }
  // ImageMagick making the same bitmap size from the same file.
  const std::string size = std::to_string(tav.GetDibWidth()) + "x" + std::to_string(tav.GetDibHeight()) + "!";
  if (have("convert")) {
    const double peer = seconds_of("convert " + path + " -resize " + size + " bmp3:" + work_dir() + "/out.bmp");
    const auto t0 = std::chrono::steady_clock::now();
    tav.RenderPage(path, zoom, 1, 0, 1);
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (peer > 0) state.counters["x_faster_than_imagemagick"] = peer / ours;
  }
}
BENCHMARK(BM_RenderA4)->Args({78, 0})->Args({100, 0})->Args({78, 1})->Args({78, 3})->Unit(benchmark::kMillisecond);

const std::string& long_tiff() {
  static const std::string path = [] {
    std::string p = work_dir() + "/long.tif";
    FileOutputStorage out;
    out.open(p);
    TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    std::vector<std::uint8_t> bits(100 * 13, 0x55);
    TavHeader h;
    h.width = 100;
    h.height = 100;
    h.bits_per_sample = 1;
    h.samples_per_pixel = 1;
    h.color_type = TavColorType::s_gray_reverse();
    const TavWriteTIFFOption option(100, 100, 10, 0, nullptr);
    for (int i = 0; i < 1000; ++i) {
      TavRoot* r = TavReadRawFromByteArray::create(bits.data(), h, 13, false, false);
      TavRoot* w = tav_create_write_tiff_page(tav_as_read(r), m, &option);
      while (dynamic_cast<TavWrite*>(w)->write()) {
      }
      w->end();
    }
    m->finish();
    out.close();
    return p;
  }();
  return path;
}

void BM_GoToPage(benchmark::State& state) {
  CQuillonDoc doc(work_dir() + "/none.ini", 2);
  doc.OnOpenDocument(long_tiff());
  const int target = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!doc.GoToPage(0, target)) state.SkipWithError("page change failed");
  }
}
BENCHMARK(BM_GoToPage)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
