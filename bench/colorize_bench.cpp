// The spool conversion's pixel paths on an A4 600-dpi line set (4960 x 7016): colourising the red
// plane into {white, red} and applying that colormap, and the AND merge of the gray-reverse black
// plane with it. No Debian peer does this two-plane merge in-process on the same input (netpbm
// and ImageMagick would be timed mostly decoding and encoding their files), so these print no
// ratio. Reduction of an A4 300-dpi RGB page to a 256-entry colormap runs beside ImageMagick's
// "-remap" (no dithering) on the same page and palette, whole files in and out on both sides.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tav/color/colorize.h"
#include "tav/color/pixel_command.h"
#include "tav/color/reduce_colors.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/pixel/apply_colormap.h"

// Generated pages with fixed seeds feed three benchmarks. The first two build a chain of links
// over 1-bit planes in each iteration and let drain pull every line and end the chain. The third
// writes a page and a palette to disk once, then in each iteration times tav_remap in this process
// and convert in a child process on those same files. environ is declared here so that run can
// pass this process's environment to the child.
extern char** environ;

namespace {

constexpr std::int32_t kColorizeWidth = 4960;
constexpr std::int32_t kColorizeHeight = 7016;
constexpr std::int32_t kRow = (kColorizeWidth + 7) / 8;

// A text-like plane: short runs on most lines, blank bands between.
std::vector<std::uint8_t> plane(std::uint32_t seed) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(kRow) * kColorizeHeight, 0);
  std::uint32_t x = seed;
  for (std::int32_t y = 0; y < kColorizeHeight; ++y) {
    if ((y / 40) % 3 == 2) continue;
    for (std::int32_t i = 0; i < kRow; ++i) {
      x = x * 1103515245u + 12345u;
      // A bit is set only where two generator bits eight places apart are both set, which leaves
      // about a quarter of the bits on.
      v[static_cast<std::size_t>(y) * kRow + i] = static_cast<std::uint8_t>((x >> 16) & (x >> 8));
    }
  }
  return v;
}

TavHeader bilevel(TavColorType* type) {
  TavHeader h;
  h.width = kColorizeWidth;
  h.height = kColorizeHeight;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.color_type = type;
  return h;
}

const std::vector<std::uint8_t> kWhite{255, 255, 255};
const std::vector<std::uint8_t> kRed{255, 0, 0};

TavRoot* red_plane_rgb(const std::vector<std::uint8_t>& red) {
  TavRoot* in =
      TavReadRawFromByteArray::create(red.data(), bilevel(TavColorType::s_gray_reverse()), kRow, false, false);
  // The order matters: colourising yields indices into the two-entry map, and TavApplyColormap
  // then turns those into RGB.
  return TavApplyColormap::create(TavColorizeTo8C::create(in, TavColorType::s_rgb(), &kWhite, &kRed));
}

std::int64_t drain(TavRoot* link, std::vector<std::uint8_t>& line) {
  TavRead* r = tav_as_read(link);
  line.resize(static_cast<std::size_t>(r->line_size()));
  // One byte from the middle of each line goes into the sum, giving the caller a result that
  // depends on the lines read. For a 14880-byte line that is byte 7440.
  std::int64_t sum = 0;
  while (int n = r->read(line.data())) sum += line[static_cast<std::size_t>(n) / 2];
  link->end();
  return sum;
}

void BM_ColorizeRedPlanePage(benchmark::State& state) {
  const auto red = plane(7);
  std::vector<std::uint8_t> line;
  // drain ends the chain, so each iteration needs a new one and its creation is timed too. line
  // keeps its memory between iterations.
  for (auto _ : state) benchmark::DoNotOptimize(drain(red_plane_rgb(red), line));
  state.SetItemsProcessed(state.iterations() * std::int64_t{kColorizeWidth} * kColorizeHeight);
}
BENCHMARK(BM_ColorizeRedPlanePage)->Unit(benchmark::kMillisecond);

void BM_SpoolMergeAndPage(benchmark::State& state) {
  const auto black = plane(3);
  const auto red = plane(7);
  std::vector<std::uint8_t> line;
  for (auto _ : state) {
    TavRoot* base =
        TavReadRawFromByteArray::create(black.data(), bilevel(TavColorType::s_gray_reverse()), kRow, false, false);
    // command is declared before the link that receives it and stays alive until drain has ended
    // that link.
    TavPixelAndCommand command;
    benchmark::DoNotOptimize(drain(TavPixelBinaryOperation::create(base, red_plane_rgb(red), command, 0, 0), line));
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kColorizeWidth} * kColorizeHeight);
}
BENCHMARK(BM_SpoolMergeAndPage)->Unit(benchmark::kMillisecond);

// ---- reduction to a colormap against ImageMagick ----

constexpr std::int32_t kPageWidth = 2480;  // A4 at 300 dpi
constexpr std::int32_t kPageHeight = 3508;

std::vector<std::uint8_t> palette() {
  std::vector<std::uint8_t> p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b) {
        p.push_back(static_cast<std::uint8_t>(r * 51));
        // Seven green levels do not divide 255 evenly, so integer division gives 0, 42, 85, 127,
        // 170, 212, 255.
        p.push_back(static_cast<std::uint8_t>(g * 255 / 6));
        p.push_back(static_cast<std::uint8_t>(b * 51));
      }
  // The cube holds 6 x 7 x 6 = 252 colours; the grays 40, 100, 160 and 220 fill it up to 256.
  for (int k = 0; k < 4; ++k) p.insert(p.end(), 3, static_cast<std::uint8_t>(40 + 60 * k));
  return p;  // 256 entries
}

// A photo-like page: smooth gradients with noise.
std::vector<std::uint8_t> rgb_page() {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(kPageWidth) * kPageHeight * 3);
  std::uint32_t n = 99;
  std::size_t k = 0;
  for (std::int32_t y = 0; y < kPageHeight; ++y)
    for (std::int32_t x = 0; x < kPageWidth; ++x) {
      n = n * 1103515245u + 12345u;
      const int noise = static_cast<int>((n >> 16) & 15);
      // The mask wraps instead of clamping: at x = 2479 the gradient is 254, and noise of 15 makes
      // 269, stored as 13. All three channels of a pixel share one noise value.
      v[k++] = static_cast<std::uint8_t>((x * 255 / kPageWidth + noise) & 255);
      v[k++] = static_cast<std::uint8_t>((y * 255 / kPageHeight + noise) & 255);
      v[k++] = static_cast<std::uint8_t>(((x + y) * 127 / kPageWidth + noise) & 255);
    }
  return v;
}

void write_ppm(const std::string& path, std::int32_t w, std::int32_t h, const std::vector<std::uint8_t>& rgb) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// Tav's side of the whole-file comparison: the PPM read, reduced, and the indices written.
void tav_remap(const std::string& in, const std::string& out, const TavColormap& map) {
  std::ifstream f(in, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The header is skipped by counting back from the end, which works because write_ppm puts
  // nothing after the pixels. Here the header takes 17 bytes, so start is 17.
  const std::size_t start = data.size() - static_cast<std::size_t>(kPageWidth) * kPageHeight * 3;
  TavHeader h;
  h.width = kPageWidth;
  h.height = kPageHeight;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 3;
  h.color_type = TavColorType::s_rgb();
  TavRoot* link = TavReduceColor8xNTo8CCmap::create(
      TavReadRawFromByteArray::create(data.data() + start, h, kPageWidth * 3, false, false), &map);
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  std::ofstream o(out, std::ios::binary);
  // The indices are stored as gray samples, one byte per pixel, and the palette itself is not
  // written.
  o << "P5\n" << kPageWidth << " " << kPageHeight << "\n255\n";
  while (int n = r->read(line.data())) o.write(reinterpret_cast<const char*>(line.data()), n);
  link->end();
}

bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call; posix_spawn needs the list
  // to end with a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, so args[0] must be a full path. It reports failure by
  // returning a nonzero error number.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A child killed by a signal counts as a failure, as does a nonzero exit code.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ReduceToColormapVsImageMagickRemap(benchmark::State& state) {
  const std::string dir = "/tmp/tav_bench_remap_" + std::to_string(getpid());
  // The process id in the name keeps benchmarks running at the same time out of each other's
  // files.
  mkdir(dir.c_str(), 0700);
  const std::string page = dir + "/page.ppm", pal = dir + "/palette.ppm";
  const std::string ours = dir + "/tav.pgm", theirs = dir + "/magick.ppm";
  const auto p = palette();
  write_ppm(page, kPageWidth, kPageHeight, rgb_page());
  // The palette is also saved as a 256 x 1 image because -remap takes its colours from an image
  // file; both sides thus use the same 256 entries.
  write_ppm(pal, 256, 1, p);
  const TavColormap map(8, 3, 256, p.data());
  const std::string magick = "/usr/bin/convert";
  // Without convert the benchmark still runs and reports tav_ms alone.
  const bool peer = access(magick.c_str(), X_OK) == 0;
  double tav_s = 0, peer_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    tav_remap(page, ours, map);
    auto t1 = std::chrono::steady_clock::now();
    if (peer && !run({magick, page, "+dither", "-remap", pal, theirs})) state.SkipWithError("convert failed");
    auto t2 = std::chrono::steady_clock::now();
    tav_s += std::chrono::duration<double>(t1 - t0).count();
    peer_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  if (peer) {
    state.counters["magick_ms"] = 1e3 * peer_s / n;
    state.counters["ratio"] = tav_s / peer_s;  // Tav time over ImageMagick time
  }
  // The files go first because rmdir removes only an empty directory. Without a peer run, theirs
  // was never written and its removal simply fails.
  for (const auto& f : {page, pal, ours, theirs}) std::remove(f.c_str());
  rmdir(dir.c_str());
}
// Wall time is used because the work of convert happens in a child process, outside this process's
// own CPU time.
BENCHMARK(BM_ReduceToColormapVsImageMagickRemap)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
