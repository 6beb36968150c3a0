// An A4 page at 300 dpi of a few hundred objects from an IMT list (gray images, images through
// MMR-coded masks, gray colours through MMR-coded masks), read into a canvas and composed at
// factors 1 and 0.5 line by line; the counters give lines per second and the peak RSS. A 600-dpi
// MRC page with a JPEG background is also composed by ImageMagick from the same layers as files
// (a whole process; x_faster_than_imagemagick above 1 means faster).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <cstdint>
#include <vector>

#include "bench/peak_rss.h"
#include "bench/raw_header.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/formats/canvas/compose_mrc_canvas.h"
#include "tav/formats/imt/read_imt.h"
#include "tav/geometry/scale_nn.h"
#include "tests/formats/imt_writer.h"

namespace {

constexpr std::uint32_t kCanvasComposeWidth = 2480, kCanvasComposeHeight = 3508;

TavRoot* scale_nn(TavRoot* link, int width, int height) {
  TavRoot* w = TavScaleWidthNN::create(link, width);
  return w ? TavScaleHeight0D::create(w, static_cast<unsigned>(height), false) : nullptr;
}

std::vector<std::uint8_t> gray(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed * 31 + i / w * 3) & 0xFF);
  return v;
}

// Text-like strokes as packed 1-bit rows.
std::vector<std::uint8_t> mask_bits(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t bytes = (w + 7) / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(bytes) * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if ((x / 3 + y / 5) % 4 == 0 || (x % 17) < 2)
        bits[y * bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return bits;
}

// The strokes, MMR-coded.
std::vector<std::uint8_t> mmr_mask(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t bytes = (w + 7) / 8;
  std::vector<std::uint8_t> bits = mask_bits(w, h);
  const TavHeader hd = tavbench::raw_header(w, h, 1, 1, TavColorType::s_gray_reverse());
  TavHolder<TavRoot> enc(
      TavEncodeMMR::create(TavReadRawFromByteArray::create(bits.data(), hd, static_cast<int>(bytes), false, false)));
  std::vector<std::uint8_t> out, line(2048);
  for (int n; (n = tav_as_read(enc.get())->read(line.data())) > 0;)
    out.insert(out.end(), line.begin(), line.begin() + n);
  return out;
}

struct Page {
  std::vector<std::uint8_t> list, data;
};

Page make_page(int groups) {
  imttest::List l;
  l.width = kCanvasComposeWidth;
  l.height = kCanvasComposeHeight;
  const auto mask = mmr_mask(200, 100);
  const auto text = mmr_mask(400, 48);
  for (int i = 0; i < groups; ++i) {
    const std::int32_t x = (i * 233) % 2300, y = (i * 577) % 3400;
    imttest::Record img;
    img.kind = 1, img.color = 16, img.data_width = 160, img.data_height = 120;
    img.data = gray(160, 120, static_cast<std::uint32_t>(i));
    l.records.push_back(img.place(x, y, 160, 120));
    imttest::Record m;
    m.kind = 2, m.color = 1, m.compression = 17, m.data_width = 200, m.data_height = 100, m.data = mask;
    l.records.push_back(m.place(x + 90, y + 40, 200, 100));
    imttest::Record under = img;
    under.data_width = 200, under.data_height = 100, under.data = gray(200, 100, static_cast<std::uint32_t>(i + 7));
    l.records.push_back(under);
    imttest::Record c;
    c.kind = 3, c.color = 16, c.compression = 17, c.data_width = 400, c.data_height = 48, c.data = text;
    c.components[0] = 20;
    l.records.push_back(c.place((x + 700) % 2000, (y + 300) % 3400, 400, 48));
  }
  Page p;
  p.list = imttest::write(l, 0, p.data);
  return p;
}

void BM_ComposeA4(benchmark::State& state) {
  const double factor = state.range(0) / 100.0;
  const Page page = make_page(static_cast<int>(state.range(1)));
  std::int64_t lines = 0;
  for (auto _ : state) {
    ByteArrayInputStorage ls(page.list.data(), static_cast<std::int32_t>(page.list.size()));
    ByteArrayInputStorage ds(page.data.data(), static_cast<std::int32_t>(page.data.size()));
    TavHolder<TavRoot> link(TavComposeMRCCanvas::create(TavReadIMTToMRCCanvas::create(&ls, &ds), factor, scale_nn));
    TavRead* r = tav_as_read(link.get());
    std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
    while (r->read(line.data()) > 0) ++lines;
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = peak_rss_mib();
  state.counters["objects"] = static_cast<double>(state.range(1) * 3);
}
// factor in percent, groups of three objects (image, masked image, masked colour).
BENCHMARK(BM_ComposeA4)->Args({100, 100})->Args({50, 100})->Args({100, 10})->Unit(benchmark::kMillisecond);

// A 300-dpi colour picture coded as a baseline YCbCr JPEG by our encoder (quality 75, 4:2:0).
std::vector<std::uint8_t> jpeg_rgb(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        px[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            static_cast<std::uint8_t>((x * (c + 1) / 7 + y / 5 + c * 60) & 0xFF);
  const TavHeader hd = tavbench::raw_header(w, h, 8, 3, TavColorType::s_ycbcr());
  const TavWriteJPEGOption option(300, 300, 75, 0x12201220);
  MemoryOutputStorage memory(1 << 16);
  TavHolder<TavRoot> w_link(TavWriteJPEG::create(
      TavReadRawFromByteArray::create(px.data(), hd, static_cast<int>(w * 3), false, false), &memory, &option, false));
  TavWrite* writer = dynamic_cast<TavWrite*>(w_link.get());
  while (writer && writer->write() > 0) {
  }
  w_link.reset();
  std::unique_ptr<InputStorage> in(memory.to_input());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(in->size()));
  if (!out.empty()) in->read(out.data(), in->size());
  return out;
}

// The strokes mmr_mask codes, as a raw PBM file for ImageMagick.
void write_mask_pbm(const std::string& path, std::uint32_t w, std::uint32_t h) {
  const std::vector<std::uint8_t> bits = mask_bits(w, h);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P4\n%u %u\n", w, h);
    std::fwrite(bits.data(), 1, bits.size(), f);
    std::fclose(f);
  }
}

// ImageMagick composing the same layers at the same output size: the background resized, the
// foreground through the resized mask, the text colour through its mask; seconds, or -1.
double imagemagick_seconds(const std::vector<std::uint8_t>& bg_jpeg, std::uint32_t w, std::uint32_t h) {
  if (std::system("command -v convert > /dev/null 2>&1") != 0) return -1;
  const std::string d =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tav-compose-" + std::to_string(getpid());
  if (std::system(("mkdir -p " + d).c_str()) != 0) return -1;
  if (FILE* f = std::fopen((d + "/bg.jpg").c_str(), "wb")) {
    std::fwrite(bg_jpeg.data(), 1, bg_jpeg.size(), f);
    std::fclose(f);
  }
  write_mask_pbm(d + "/mask.pbm", w, h);
  write_mask_pbm(d + "/text.pbm", 4000, 400);
  const std::string gray = "convert -size " + std::to_string(w / 4) + "x" + std::to_string(h / 4) +
                           " gradient:gray10-gray90 " + d + "/fg.pgm";
  if (std::system(gray.c_str()) != 0) return -1;
  const std::string out = std::to_string(w / 2) + "x" + std::to_string(h / 2) + "!";
  const std::string command =
      "convert " + d + "/bg.jpg -sample " + out + " \\( " + d + "/fg.pgm -sample " + out + " \\) \\( " + d +
      "/mask.pbm -sample " + out + " \\) -composite \\( -size 2000x200 xc:gray20 \\) \\( " + d +
      "/text.pbm -sample 2000x200! \\) -geometry +200+300 -composite -depth 8 rgb:" + d + "/out.rgb";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::system(("rm -rf " + d).c_str());
  return rc == 0 ? s : -1;
}

// A 600-dpi A4 MRC page at factor 0.5: a 300-dpi background (gray and raw, or a YCbCr JPEG whose
// page is composed to RGB lines), a full-page MMR mask over a 150-dpi foreground, and a line of
// gray text colour through its own MMR mask. ImageMagick composes the JPEG form's layers too.
void BM_ComposeMRC600(benchmark::State& state) {
  constexpr std::uint32_t w = 4960, h = 7016;
  const bool jpeg = state.range(0) == 1;
  const std::vector<std::uint8_t> bg_jpeg = jpeg ? jpeg_rgb(w / 2, h / 2) : std::vector<std::uint8_t>{};
  imttest::List l;
  l.width = w;
  l.height = h;
  imttest::Record bg;
  if (jpeg) {
    bg.kind = 1, bg.color = 38, bg.compression = 32, bg.data_width = w / 2, bg.data_height = h / 2, bg.data = bg_jpeg;
  } else {
    bg.kind = 1, bg.color = 16, bg.data_width = w / 2, bg.data_height = h / 2, bg.data = gray(w / 2, h / 2, 1);
  }
  l.records.push_back(bg.place(0, 0, w, h));
  imttest::Record m;
  m.kind = 2, m.color = 1, m.compression = 17, m.data_width = w, m.data_height = h, m.data = mmr_mask(w, h);
  l.records.push_back(m.place(0, 0, w, h));
  imttest::Record fg;
  fg.kind = 1, fg.color = 16, fg.data_width = w / 4, fg.data_height = h / 4, fg.data = gray(w / 4, h / 4, 2);
  l.records.push_back(fg.place(0, 0, w, h));
  imttest::Record c;
  c.kind = 3, c.color = 16, c.compression = 17, c.data_width = 4000, c.data_height = 400, c.data = mmr_mask(4000, 400);
  l.records.push_back(c.place(400, 600, 4000, 400));
  Page page;
  page.list = imttest::write(l, 0, page.data);
  std::int64_t lines = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ByteArrayInputStorage ls(page.list.data(), static_cast<std::int32_t>(page.list.size()));
    ByteArrayInputStorage ds(page.data.data(), static_cast<std::int32_t>(page.data.size()));
    TavRoot* composed = TavComposeMRCCanvas::create(TavReadIMTToMRCCanvas::create(&ls, &ds), 0.5, scale_nn);
    TavHolder<TavRoot> link(jpeg ? TavTransformColorTo::create(composed, TavColorType::s_rgb()) : composed);
    TavRead* r = tav_as_read(link.get());
    if (!r) {
      state.SkipWithError("the page was not composed");
      return;
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
    while (r->read(line.data()) > 0) ++lines;
    benchmark::DoNotOptimize(line.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = peak_rss_mib();
  if (!jpeg) return;
  const double peer = imagemagick_seconds(bg_jpeg, w, h);
  if (peer > 0)
    state.counters["x_faster_than_imagemagick"] = peer / (seconds / static_cast<double>(state.iterations()));
}
// 0: raw gray background, 1: JPEG background.
BENCHMARK(BM_ComposeMRC600)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
