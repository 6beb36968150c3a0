// MMR and MR (K = 4) decoding of three kinds of 600-dpi A4 page (text-like strokes, a
// clustered-dot halftone of a smooth ramp, dense noise) through TavReadCode -> TavDecodeMMR /
// TavDecodeMR, to run lists and (-> TavDecodeRLE) to packed rows. With libtiff the streams are
// made by libtiff's own encoder and every case decodes its stream through TIFFReadEncodedStrip
// in the same iteration (libtiff has no run lists: the runs cases set our run lists against
// its rows, the cost of the run-list stage); the counters give libtiff's time over ours
// ("speedup", above 1 we are faster) and ours over libtiff's ("time_ratio"). Both outputs are
// checked against the page before anything is timed. Times are thread CPU times, and each case
// reports the median of five repetitions: the machine may be shared.
// The tiff_strips cases read a whole file as libtiff's tools write it (`tiffcp -c g4`, strips of
// TIFFDefaultStripSize rows, about 8 KiB of pixels each): ours through TavReadRaster over the file
// against TIFFReadEncodedStrip of every strip, so each strip's set-up is in the figure.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpu_clock.h"
#include "halftone_screen.h"
#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/formats/image_info.h"

#ifdef TAV_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

constexpr std::int32_t kCcittDecodeWidth = 4960;
constexpr std::int32_t kCcittDecodeHeight = 7016;
constexpr std::int32_t kRowBytes = (kCcittDecodeWidth + 7) / 8;

using Bits = std::vector<std::uint8_t>;  // packed rows, a set bit is black

void set_span(Bits& b, std::int32_t y, std::int32_t x0, std::int32_t x1) {
  std::uint8_t* row = b.data() + static_cast<std::size_t>(y) * kRowBytes;
  for (std::int32_t x = x0; x < x1; ++x) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

// Lines of type: glyphs of vertical and horizontal strokes, so that lines repeat their
// neighbours as printed text does.
Bits text_page() {
  std::mt19937 rng(11);
  Bits b(static_cast<std::size_t>(kRowBytes) * kCcittDecodeHeight, 0);
  for (std::int32_t top = 400; top + 70 < kCcittDecodeHeight - 400; top += 100) {
    for (std::int32_t x = 500; x < kCcittDecodeWidth - 550;) {
      const std::int32_t word_end = x + 120 + static_cast<std::int32_t>(rng() % 400);
      for (; x < word_end && x < kCcittDecodeWidth - 550;) {
        const std::int32_t gw = 22 + static_cast<std::int32_t>(rng() % 24);
        const int strokes = 2 + static_cast<int>(rng() % 3);
        for (int s = 0; s < strokes; ++s) {
          const bool vertical = rng() % 3 != 0;
          const std::int32_t t = 4 + static_cast<std::int32_t>(rng() % 5);
          if (vertical) {
            const std::int32_t sx = x + static_cast<std::int32_t>(rng() % static_cast<unsigned>(gw - t));
            const std::int32_t y0 = top + static_cast<std::int32_t>(rng() % 20);
            const std::int32_t y1 = top + 40 + static_cast<std::int32_t>(rng() % 20);
            for (std::int32_t y = y0; y < y1; ++y) set_span(b, y, sx, sx + t);
          } else {
            const std::int32_t sy = top + static_cast<std::int32_t>(rng() % 55);
            for (std::int32_t y = sy; y < sy + t; ++y) set_span(b, y, x, x + gw);
          }
        }
        x += gw + 6 + static_cast<std::int32_t>(rng() % 8);
      }
      x += 40 + static_cast<std::int32_t>(rng() % 30);
    }
  }
  return b;
}

Bits halftone_page() {
  const tavbench::HalftoneScreen screen(kCcittDecodeWidth, kCcittDecodeHeight);
  Bits b(static_cast<std::size_t>(kRowBytes) * kCcittDecodeHeight, 0);
  for (std::int32_t y = 0; y < kCcittDecodeHeight; ++y)
    screen.row(y, b.data() + static_cast<std::size_t>(y) * kRowBytes);
  return b;
}

// Every pixel black or white at random: runs of one or two pixels, no agreement between lines.
Bits noise_page() {
  std::mt19937 rng(5);
  Bits b(static_cast<std::size_t>(kRowBytes) * kCcittDecodeHeight, 0);
  for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
  // Pad bits of each row stay 0 so that every decoder's rows can be compared with the page.
  for (std::int32_t y = 0; y < kCcittDecodeHeight; ++y)
    b[static_cast<std::size_t>(y) * kRowBytes + kRowBytes - 1] &=
        static_cast<std::uint8_t>(0xFF << (8 * kRowBytes - kCcittDecodeWidth));
  return b;
}

TavHeader page_header(std::int32_t encode_type) {
  TavHeader h;
  h.width = kCcittDecodeWidth;
  h.height = kCcittDecodeHeight;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = encode_type;
  h.color_type = TavColorType::s_gray_reverse();
  return h;
}

struct Coded {
  const Bits* page = nullptr;
  std::int32_t encode_type = kTavMMR;
  std::vector<std::uint8_t> code;
#ifdef TAV_HAVE_LIBTIFF
  TIFF* tiff = nullptr;     // the same stream as one strip, open for reading
  std::string strips_path;  // the page again in strips as tiffcp writes them
  TIFF* strips = nullptr;   // that file, open for reading
#endif
};

// Decodes the page through Tav; with to_rows also into rows. Answers the bytes delivered.
std::int64_t decode(const Coded& c, bool to_rows, Bits* rows = nullptr) {
  ByteArrayInputStorage storage(c.code.data(), static_cast<std::int32_t>(c.code.size()));
  TavRoot* code = TavReadCode::create(&storage, page_header(c.encode_type), 0);
  TavRead* link = c.encode_type == kTavMMR ? static_cast<TavRead*>(TavDecodeMMR::create(code, nullptr))
                                           : static_cast<TavRead*>(TavDecodeMR::create(code, nullptr));
  if (to_rows) link = tav_as_read(TavDecodeRLE::create(link));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
  std::int64_t total = 0;
  while (int n = link->read(line.data())) {
    total += n;
    if (rows) rows->insert(rows->end(), line.begin(), line.begin() + n);
  }
  link->end();
  return total;
}

#ifdef TAV_HAVE_LIBTIFF
std::vector<std::string>& temp_files() {
  struct Files {
    std::vector<std::string> paths;
    ~Files() {
      for (const auto& p : paths) unlink(p.c_str());
    }
  };
  static Files files;
  return files.paths;
}

// libtiff codes the page as G4 or as G3 with 2-D coding (K = 4 at 600 dpi), in one strip or
// (rows_per_strip 0) in strips of the default size its tools choose.
std::string libtiff_write(const Bits& page, std::int32_t encode_type, const std::string& name,
                          std::uint32_t rows_per_strip) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path =
      std::string(dir && *dir ? dir : "/tmp") + "/tav_ccitt_" + name + std::to_string(getpid()) + ".tif";
  temp_files().push_back(path);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) std::abort();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kCcittDecodeWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kCcittDecodeHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (encode_type == kTavMMR) {
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  } else {
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  }
  const std::uint32_t rows = rows_per_strip ? rows_per_strip : TIFFDefaultStripSize(t, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  for (std::uint32_t y = 0, s = 0; y < static_cast<std::uint32_t>(kCcittDecodeHeight); y += rows, ++s) {
    const std::uint32_t n = std::min(rows, static_cast<std::uint32_t>(kCcittDecodeHeight) - y);
    if (TIFFWriteEncodedStrip(t, s, const_cast<std::uint8_t*>(page.data()) + static_cast<std::size_t>(y) * kRowBytes,
                              static_cast<tmsize_t>(n) * kRowBytes) < 0)
      std::abort();
  }
  TIFFClose(t);
  return path;
}

Coded libtiff_coded(const Bits& page, std::int32_t encode_type, const char* name) {
  const std::string path = libtiff_write(page, encode_type, name, kCcittDecodeHeight);
  Coded c;
  c.page = &page;
  c.encode_type = encode_type;
  c.tiff = TIFFOpen(path.c_str(), "r");
  if (!c.tiff) std::abort();
  c.code.resize(static_cast<std::size_t>(TIFFRawStripSize(c.tiff, 0)));
  if (TIFFReadRawStrip(c.tiff, 0, c.code.data(), static_cast<tmsize_t>(c.code.size())) !=
      static_cast<tmsize_t>(c.code.size()))
    std::abort();
  c.strips_path = libtiff_write(page, encode_type, std::string(name) + "_strips", 0);
  c.strips = TIFFOpen(c.strips_path.c_str(), "r");
  if (!c.strips) std::abort();
  return c;
}

void libtiff_decode(const Coded& c, Bits& rows) {
  rows.resize(static_cast<std::size_t>(kRowBytes) * kCcittDecodeHeight);
  if (TIFFReadEncodedStrip(c.tiff, 0, rows.data(), static_cast<tmsize_t>(rows.size())) !=
      static_cast<tmsize_t>(rows.size()))
    std::abort();
}

// Every strip of the tiffcp-like file into rows, as a reader of the file would.
void libtiff_decode_strips(const Coded& c, Bits& rows) {
  rows.resize(static_cast<std::size_t>(kRowBytes) * kCcittDecodeHeight);
  tmsize_t at = 0;
  for (tstrip_t s = 0, n = TIFFNumberOfStrips(c.strips); s < n; ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(c.strips, s, rows.data() + at, static_cast<tmsize_t>(rows.size()) - at);
    if (got < 0) std::abort();
    at += got;
  }
  if (at != static_cast<tmsize_t>(rows.size())) std::abort();
}

// Our reader of the same file, from its path, to packed rows. Answers the bytes delivered.
std::int64_t decode_file(const Coded& c, Bits* rows = nullptr) {
  FileInputStorage in;
  if (!in.open(c.strips_path.c_str())) std::abort();
  TavRoot* r = TavReadRaster::create(&in, 1);
  if (!r) std::abort();
  TavRead* link = tav_as_read(r);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(link->line_size()));
  std::int64_t total = 0;
  while (int n = link->read(line.data())) {
    total += n;
    if (rows) rows->insert(rows->end(), line.begin(), line.begin() + n);
  }
  link->end();
  return total;
}
#else
// Without libtiff our own encoders make the streams (byte-identical to libtiff's).
Coded tav_coded(const Bits& page, std::int32_t encode_type, const char*) {
  Coded c;
  c.page = &page;
  c.encode_type = encode_type;
  TavHeader h = page_header(kTavRaw);
  TavRoot* raw = TavReadRawFromByteArray::create(page.data(), h, kRowBytes, false, false);
  const TavMROption mr({.end_code = 1, .k = 4});
  TavRead* enc = encode_type == kTavMMR ? static_cast<TavRead*>(TavEncodeMMR::create(raw, nullptr))
                                        : static_cast<TavRead*>(TavEncodeMR::create(raw, &mr));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(enc->line_size()));
  for (int n; (n = enc->read(buffer.data())) > 0;) c.code.insert(c.code.end(), buffer.begin(), buffer.begin() + n);
  enc->end();
  return c;
}
#endif

Coded make(const Bits& page, std::int32_t encode_type, const char* name) {
#ifdef TAV_HAVE_LIBTIFF
  Coded c = libtiff_coded(page, encode_type, name);
  Bits peer;
  libtiff_decode(c, peer);
  if (peer != page) std::abort();
  libtiff_decode_strips(c, peer);
  if (peer != page) std::abort();
  Bits ours;
  decode_file(c, &ours);
  if (ours != page) std::abort();
#else
  Coded c = tav_coded(page, encode_type, name);
#endif
  // Our decode must give the page back bit for bit, or the numbers mean nothing.
  Bits rows;
  decode(c, true, &rows);
  if (rows != page) std::abort();
  return c;
}

const Bits& text() {
  static const Bits b = text_page();
  return b;
}
const Bits& halftone() {
  static const Bits b = halftone_page();
  return b;
}
const Bits& noise() {
  static const Bits b = noise_page();
  return b;
}

enum Kind { kText, kHalftone, kNoise };
enum Coding { kMMR, kMR };

const Coded& coded(Kind kind, Coding coding) {
  static Coded cases[3][2];
  static bool made[3][2];
  if (!made[kind][coding]) {
    static const char* names[3][2] = {{"text_g4", "text_g3"}, {"halftone_g4", "halftone_g3"}, {"noise_g4", "noise_g3"}};
    const Bits& page = kind == kText ? text() : kind == kHalftone ? halftone() : noise();
    cases[kind][coding] = make(page, coding == kMMR ? kTavMMR : kTavMR, names[kind][coding]);
    made[kind][coding] = true;
  }
  return cases[kind][coding];
}

enum Output { kRuns, kRows, kTIFFStrips };

void decode_case(benchmark::State& state, Kind kind, Coding coding, Output output) {
  const Coded& c = coded(kind, coding);
  double ours = 0;
#ifdef TAV_HAVE_LIBTIFF
  double peer = 0;
  Bits rows;
#endif
  for (auto _ : state) {
    const double t0 = tavbench::thread_seconds();
#ifdef TAV_HAVE_LIBTIFF
    benchmark::DoNotOptimize(output == kTIFFStrips ? decode_file(c) : decode(c, output == kRows));
#else
    benchmark::DoNotOptimize(decode(c, output == kRows));
#endif
    const double t = tavbench::thread_seconds() - t0;
    state.SetIterationTime(t);
    ours += t;
#ifdef TAV_HAVE_LIBTIFF
    const double t1 = tavbench::thread_seconds();
    if (output == kTIFFStrips)
      libtiff_decode_strips(c, rows);
    else
      libtiff_decode(c, rows);
    benchmark::DoNotOptimize(rows.data());
    peer += tavbench::thread_seconds() - t1;
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.code.size()));
  state.counters["coded_kB"] = static_cast<double>(c.code.size()) / 1024.0;
#ifdef TAV_HAVE_LIBTIFF
  if (ours > 0 && peer > 0) {
    state.counters["libtiff_ms"] = peer / n * 1000.0;
    state.counters["speedup"] = peer / ours;     // libtiff's time over ours
    state.counters["time_ratio"] = ours / peer;  // ours over libtiff's
  }
#endif
  (void)n;
}

// BM_CCITTDecode/<page>/<coding>/<output>, for example BM_CCITTDecode/halftone/MMR/rows; with
// libtiff also .../tiff_strips.
const bool registered = [] {
  const char* kinds[] = {"text", "halftone", "noise"};
  const char* codings[] = {"MMR", "MR_K4"};
  for (int kind : {kText, kHalftone, kNoise})
    for (int coding : {kMMR, kMR})
      for (Output output : {kRuns, kRows, kTIFFStrips}) {
#ifndef TAV_HAVE_LIBTIFF
        if (output == kTIFFStrips) continue;
#endif
        const char* outputs[] = {"/runs", "/rows", "/tiff_strips"};
        const std::string name = std::string("BM_CCITTDecode/") + kinds[kind] + "/" + codings[coding] + outputs[output];
        benchmark::RegisterBenchmark(name.c_str(), decode_case, static_cast<Kind>(kind), static_cast<Coding>(coding),
                                     output)
            ->UseManualTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace
