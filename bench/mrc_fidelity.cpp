// How the viewer's Profile M export defaults keep a whole 400-dpi A4 page of the generated job:
// a text page, a bi-level halftone page and a photo page, each with black text and red marks.
// Each page is exported once (the time is the export's), composed back by our reader and by hand
// from libtiff's (tiffcp) decoding of the mask and djpeg's of the layers, and compared with the
// source: mean error per ITU Lab byte, share of clear ink or paper pixels that cross between
// them, mean hue error and colour difference on the red marks, and the bytes of the file and of
// its mask and colour layers.
// The same for the pages ImageMagick draws (tests/fixtures/mrc/make_fidelity_pages.sh, letter
// size, at 96, 200 and 400 dpi): a red stamp over text, screens and red screens, with the mean
// error per R, G and B byte and the share of the red pixels still red; skipped without convert.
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
  if (f.rgb_error[0] >= 0) {
    state.counters[who + "_R"] = f.rgb_error[0];
    state.counters[who + "_G"] = f.rgb_error[1];
    state.counters[who + "_B"] = f.rgb_error[2];
    state.counters[who + "_red_kept%"] = f.red_kept_percent;
  }
}

// Exports the page once and puts the figures of both compositions.
void measure(benchmark::State& state, const mrcfidelity::Picture& page) {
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
  const mrcfidelity::LayerBytes layers = mrcfidelity::layer_bytes(out);
  state.counters["mask_bytes"] = static_cast<double>(layers.mask);
  state.counters["back_bytes"] = static_cast<double>(layers.back);
  state.counters["fore_bytes"] = static_cast<double>(layers.fore);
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

void BM_ProfileMFidelity(benchmark::State& state) {
  const auto kind = static_cast<mrcfidelity::Kind>(state.range(0));
  state.SetLabel(mrcfidelity::name(kind));
  measure(state, mrcfidelity::make_page(kind, 400, 1));
}

const char* const kDrawnKinds[] = {"stamp", "halftone", "reddots"};

// The drawn pages of one resolution, made once into a folder of their own; empty without convert.
std::string drawn_pages(int dpi) {
  const fs::path dir = fs::temp_directory_path() / ("tav-fidelity-pages-" + std::to_string(::getpid()));
  const std::string made = (dir / ("stamp-" + std::to_string(dpi) + ".png")).string();
  if (fs::exists(made)) return dir.string();
  if (mrcfidelity::sh("command -v convert >/dev/null 2>&1") != 0) return {};
  const std::string script = TAV_FIDELITY_PAGES_SCRIPT;
  if (mrcfidelity::sh(script + " " + dir.string() + " 8.5 11 " + std::to_string(dpi)) != 0) return {};
  return dir.string();
}

void BM_ProfileMDrawnPages(benchmark::State& state) {
  const char* kind = kDrawnKinds[state.range(0)];
  const auto dpi = static_cast<std::int32_t>(state.range(1));
  state.SetLabel(std::string(kind) + " " + std::to_string(dpi) + " dpi");
  const std::string dir = drawn_pages(dpi);
  if (dir.empty()) {
    state.SkipWithError("ImageMagick's convert is missing or failed");
    return;
  }
  const mrcfidelity::Picture page = mrcfidelity::load_page(dir + "/" + kind + "-" + std::to_string(dpi) + ".png", dpi);
  if (page.rgb.empty()) {
    state.SkipWithError("the drawn page cannot be read");
    return;
  }
  measure(state, page);
}

BENCHMARK(BM_ProfileMFidelity)
    ->Arg(static_cast<int>(mrcfidelity::Kind::text))
    ->Arg(static_cast<int>(mrcfidelity::Kind::halftone))
    ->Arg(static_cast<int>(mrcfidelity::Kind::photo))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_ProfileMDrawnPages)
    ->ArgsProduct({{0, 1, 2}, {96, 200, 400}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
