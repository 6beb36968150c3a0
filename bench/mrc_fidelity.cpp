// How the viewer's Profile M export defaults keep a whole 400-dpi A4 page of the generated job:
// a text page, a bi-level halftone page and a photo page, each with black text and red marks.
// Each page is exported once (the time is the export's), composed back by our reader and by hand
// from libtiff's (tiffcp) decoding of the mask and djpeg's of the layers, and compared with the
// source: mean error per ITU Lab byte, share of clear ink or paper pixels that cross between
// them, mean hue error and colour difference on the red marks, and the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../tests/tiff/mrc_fidelity.h"

namespace {

namespace fs = std::filesystem;

void put(benchmark::State& state, const std::string& who, const mrcfidelity::Figures& f) {
  state.counters[who + "_err"] = f.mean_error;
  state.counters[who + "_flip%"] = f.flip_percent;
  state.counters[who + "_red_hue"] = f.red_hue_error;
  state.counters[who + "_red_dE"] = f.red_delta_e;
}

void BM_ProfileMFidelity(benchmark::State& state) {
  const auto kind = static_cast<mrcfidelity::Kind>(state.range(0));
  state.SetLabel(mrcfidelity::name(kind));
  const mrcfidelity::Picture page = mrcfidelity::make_page(kind, 400, 1);
  const mrcfidelity::Bytes source = mrcfidelity::source_lab(page);
  const fs::path dir = fs::temp_directory_path() / ("tav-fidelity-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "page.tif").string();
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!mrcfidelity::export_default(page, out)) state.SkipWithError("the export failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["export_s"] = seconds / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  put(state, "ours", mrcfidelity::compare(page, source, mrcfidelity::compose_ours(out)));
  if (mrcfidelity::sh("command -v tiffcp >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") == 0) {
    std::string why;
    const mrcfidelity::Bytes peers = mrcfidelity::compose_peers(out, dir.string(), &why);
    if (peers.empty()) state.SkipWithError(("the peers' composition failed: " + why).c_str());
    put(state, "peers", mrcfidelity::compare(page, source, peers));
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

BENCHMARK(BM_ProfileMFidelity)
    ->Arg(static_cast<int>(mrcfidelity::Kind::text))
    ->Arg(static_cast<int>(mrcfidelity::Kind::halftone))
    ->Arg(static_cast<int>(mrcfidelity::Kind::photo))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
