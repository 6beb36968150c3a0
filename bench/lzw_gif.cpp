// LZW and GIF decoding of a 4000 x 3000 photo-like page: one TIFF LZW strip (no predictor) through
// the LZW reader, and a 256-colour GIF through the GIF reader. When libtiff and giflib are found
// they decode the same bytes in the same run, the results are compared and the time ratio printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_clock.h"
#include "codecs/lzw_model.h"
#include "tav/codecs/gif/read_gif.h"
#include "tav/codecs/lzw/read_lzw.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"

#ifdef TAV_HAVE_LIBTIFF
#include <tiffio.h>
#endif
#ifdef TAV_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

// Codes a synthetic 8-bit page with the LZW test encoder and times how long readers take to decode
// it. Both benchmarks prepare the coded bytes before the loop, add up thread CPU time over the
// iterations, and afterwards compare the last decoded buffer with the source page. The peers get
// the same codes from memory through callbacks: libtiff from a small TIFF wrapped around the raw
// strip, giflib from the whole GIF. The strip reader is created once and reset for each pass,
// while the GIF reader is created and ended inside the timed part.
constexpr std::int32_t kLzwGifWidth = 4000;
constexpr std::int32_t kLzwGifHeight = 3000;
using Bytes = std::vector<std::uint8_t>;

// Smooth shapes with a little grain, quantised to `levels` values: it codes like a photo.
Bytes page(int levels) {
  Bytes b(std::size_t{kLzwGifWidth} * kLzwGifHeight);
  std::uint32_t seed = 1;
  for (std::int32_t y = 0; y < kLzwGifHeight; ++y)
    for (std::int32_t x = 0; x < kLzwGifWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The waves keep v within 0.05 to 0.95 and the grain adds 0 to 0.028, so with 256 levels q
      // stays within 12 to 250 and the clamp below does not act.
      const double v = 0.5 + 0.25 * std::sin(x * 0.0031 + std::cos(y * 0.0023) * 3) +
                       0.2 * std::sin((x + y) * 0.0007) * std::cos(y * 0.004) + (seed >> 29) * 0.004;
      const int q = static_cast<int>(v * levels);
      b[std::size_t{static_cast<std::size_t>(y)} * kLzwGifWidth + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(q < 0         ? 0
                                    : q >= levels ? levels - 1
                                                  : q);
    }
  return b;
}

// CPU time of this thread since t0 (from tavbench::thread_seconds).
double seconds_since(double t0) { return tavbench::thread_seconds() - t0; }

// Every line of a reader into out.
double tav_read(TavRead* r, Bytes& out) {
  const double t0 = tavbench::thread_seconds();
  // Lines are packed at the reader's own line size, so out must hold 3000 of them; the comparison
  // with the page can only succeed if that size is 4000.
  const int n = r->line_size();
  for (std::int32_t y = 0; y < kLzwGifHeight; ++y)
    r->read(out.data() + std::size_t{static_cast<std::size_t>(y)} * static_cast<std::size_t>(n));
  return seconds_since(t0);
}

// The read position of g_read over bytes it borrows, which must outlive the decoder.
struct Memory {
  const Bytes* data;
  std::size_t at = 0;
};

#ifdef TAV_HAVE_LIBTIFF
// A TIFF in memory holding the strip as it is.
struct TiffFile {
  Bytes bytes;
  // May lie past the end, since t_seek sets no limit: t_read then returns 0, and t_write fills the
  // gap with zeros.
  std::size_t at = 0;
};
tsize_t t_read(thandle_t h, tdata_t p, tsize_t n) {
  auto* f = static_cast<TiffFile*>(h);
  // The inner min stops the unsigned subtraction from wrapping. With 100 bytes, position 90 and n
  // = 20 this gives 10; at position 120 it gives 0.
  const std::size_t m =
      std::min<std::size_t>(static_cast<std::size_t>(n), f->bytes.size() - std::min(f->at, f->bytes.size()));
  std::memcpy(p, f->bytes.data() + f->at, m);
  f->at += m;
  return static_cast<tsize_t>(m);
}
tsize_t t_write(thandle_t h, tdata_t p, tsize_t n) {
  auto* f = static_cast<TiffFile*>(h);
  // Grows only when the write passes the end, so going back to patch an earlier offset keeps the
  // bytes behind it.
  if (f->bytes.size() < f->at + static_cast<std::size_t>(n)) f->bytes.resize(f->at + static_cast<std::size_t>(n));
  std::memcpy(f->bytes.data() + f->at, p, static_cast<std::size_t>(n));
  f->at += static_cast<std::size_t>(n);
  return n;
}
toff_t t_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<TiffFile*>(h);
  const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size();
  // The sum is done in signed 64 bits so that a negative offset held in an unsigned toff_t still
  // moves backwards: from the end of 100 bytes, -10 gives 90.
  f->at = static_cast<std::size_t>(static_cast<std::int64_t>(base) + static_cast<std::int64_t>(off));
  return f->at;
}
// Nothing to release: the caller owns the TiffFile, and its bytes must survive TIFFClose to be
// opened again for reading.
int t_close(thandle_t) { return 0; }
toff_t t_size(thandle_t h) { return static_cast<TiffFile*>(h)->bytes.size(); }
// Returning 0 says that no mapping is available, so libtiff fetches the data through t_read.
int t_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void t_unmap(thandle_t, tdata_t, toff_t) {}

TIFF* tiff_open(TiffFile& f, const char* mode) {
  // The same object is written and then read, so each opening starts from the first byte. libtiff
  // keeps the address of f, which must stay valid until TIFFClose.
  f.at = 0;
  return TIFFClientOpen("page", mode, &f, t_read, t_write, t_seek, t_close, t_size, t_map, t_unmap);
}

bool tiff_make(TiffFile& f, const Bytes& strip) {
  TIFF* t = tiff_open(f, "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kLzwGifWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLzwGifHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // All 3000 rows go into one strip, so strip 0 is the whole page.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kLzwGifHeight);
  // The raw call stores the bytes without coding them; the compression tag alone tells the reader
  // that they are LZW.
  const bool ok =
      TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(strip.data()), static_cast<tmsize_t>(strip.size())) >= 0;
  // Closing writes out the directory, so it has to happen before the file is opened for reading.
  TIFFClose(t);
  return ok;
}
#endif

#ifdef TAV_HAVE_GIFLIB
int g_read(GifFileType* g, GifByteType* p, int n) {
  auto* m = static_cast<Memory*>(g->UserData);
  // The position never passes the end, because each read is cut to what remains; at the end the
  // callback returns 0.
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->data->size() - m->at);
  std::memcpy(p, m->data->data() + m->at, k);
  m->at += k;
  return static_cast<int>(k);
}

// giflib's whole-image decode into out; negative on failure.
double gif_peer(const Bytes& file, Bytes& out) {
  const double t0 = tavbench::thread_seconds();
  Memory m{&file};
  int err = 0;
  GifFileType* g = DGifOpen(&m, g_read, &err);
  if (!g) return -1;
  GifRecordType type;
  // Stays negative unless every line of the first image decodes, so each early break reports
  // failure.
  double result = -1;
  while (DGifGetRecordType(g, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(g) != GIF_OK) break;
      bool ok = true;
      for (std::int32_t y = 0; y < kLzwGifHeight && ok; ++y)
        ok = DGifGetLine(g, out.data() + std::size_t{static_cast<std::size_t>(y)} * kLzwGifWidth, kLzwGifWidth) ==
             GIF_OK;
      // The time includes opening the file and reading its headers, but is taken before
      // DGifCloseFile.
      if (ok) result = seconds_since(t0);
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(g, &code, &ext) != GIF_OK) break;
      // Reads past the extension's sub-blocks, until giflib sets ext to null, so that the next
      // record can be found.
      while (ext && DGifGetExtensionNext(g, &ext) == GIF_OK) {
      }
    }
  }
  DGifCloseFile(g, &err);
  return result;
}
#endif

// Assembles a single-image GIF in the order the format requires; indices must hold one byte for
// each of the 4000 x 3000 pixels.
Bytes gif_file(const Bytes& indices) {
  Bytes g;
  g.reserve(std::size_t{1} << 20);
  for (char c : {'G', 'I', 'F', '8', '9', 'a'}) g.push_back(static_cast<std::uint8_t>(c));
  // GIF stores 16-bit values low byte first: 4000 is 0x0FA0, written as A0 0F.
  auto u16 = [&](int v) {
    g.insert(g.end(), {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  };
  u16(kLzwGifWidth);
  u16(kLzwGifHeight);
  // The low three bits of 0xF7 are 7, announcing a global colour table of 2^(7+1) = 256 entries,
  // so exactly 768 bytes must follow.
  g.insert(g.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i)
    g.insert(g.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 128});
  g.push_back(',');
  u16(0);
  u16(0);
  u16(kLzwGifWidth);
  u16(kLzwGifHeight);
  // No local colour table and no interlacing, then the LZW minimum code size, 8 bits for 256
  // colours.
  g.insert(g.end(), {0, 8});
  const Bytes coded = lzwtest::sub_blocks(lzwtest::encode(indices, {8, true, false, true, true}));
  g.insert(g.end(), coded.begin(), coded.end());
  g.push_back(';');
  return g;
}

void BM_LZWStrip4000x3000(benchmark::State& state) {
  const Bytes image = page(256);
  const Bytes strip = lzwtest::encode(image, {8, false, true, true, true});
  ByteArrayInputStorage storage(strip.data(), static_cast<std::int32_t>(strip.size()));
  TavHeader h;
  h.width = kLzwGifWidth;
  h.height = kLzwGifHeight;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.encode_type = 11;
  h.color_type = TavColorType::s_gray();
  TavReadLZW23* r = TavReadLZW23::create(&storage, h, kLzwGifWidth, 8, 0, 1);
  Bytes out(image.size());
  double tav_s = 0;
#ifdef TAV_HAVE_LIBTIFF
  TiffFile file;
  // The TIFF is made and opened ahead of the loop, so the peer's time covers only
  // TIFFReadEncodedStrip.
  if (!tiff_make(file, strip)) {
    state.SkipWithError("libtiff wrote no file");
    return;
  }
  TIFF* t = tiff_open(file, "r");
  Bytes peer(image.size());
  double peer_s = 0;
#endif
  for (auto _ : state) {
    // Takes the reader back for another pass; it is outside the measured time, since tav_read
    // starts its own clock.
    r->reset();
    tav_s += tav_read(r, out);
    // Makes the compiler treat the decoded bytes as used, so the writes cannot be dropped.
    benchmark::ClobberMemory();
#ifdef TAV_HAVE_LIBTIFF
    const double t0 = tavbench::thread_seconds();
    TIFFReadEncodedStrip(t, 0, peer.data(), static_cast<tmsize_t>(peer.size()));
    peer_s += seconds_since(t0);
    benchmark::ClobberMemory();
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  // Shown as 1 when the last pass matches the source byte for byte, else 0; checked after the loop
  // to stay out of the times.
  state.counters["same"] = out == image;
#ifdef TAV_HAVE_LIBTIFF
  TIFFClose(t);
  state.counters["libtiff_ms"] = 1e3 * peer_s / n;
  // With 30 ms for Tav and 60 ms for libtiff this is 0.5, and the inverse below is 2.
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over libtiff time
  state.counters["libtiff_time_over_ours"] = peer_s / tav_s;
  state.counters["peer_same"] = peer == image;
#endif
  r->end();
  // Counts decoded bytes, 12,000,000 an iteration, not the size of the strip.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}

void BM_GIF4000x3000(benchmark::State& state) {
  const Bytes image = page(256);
  const Bytes file = gif_file(image);
  ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
  Bytes out(image.size());
  double tav_s = 0;
#ifdef TAV_HAVE_GIFLIB
  Bytes peer(image.size());
  double peer_s = 0;
#endif
  for (auto _ : state) {
    // Started before create so that opening and ending the reader count as well; the time tav_read
    // returns is therefore not used.
    const double t0 = tavbench::thread_seconds();
    TavReadGIF23* r = TavReadGIF23::create(&storage);
    tav_read(r, out);
    r->end();
    tav_s += seconds_since(t0);
    benchmark::ClobberMemory();
#ifdef TAV_HAVE_GIFLIB
    const double s = gif_peer(file, peer);
    // A negative time is gif_peer's failure mark and must not enter the sum.
    if (s < 0) {
      state.SkipWithError("giflib could not decode");
      return;
    }
    peer_s += s;
    benchmark::ClobberMemory();
#endif
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  state.counters["same"] = out == image;
#ifdef TAV_HAVE_GIFLIB
  state.counters["giflib_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over giflib time
  state.counters["peer_same"] = peer == image;
#endif
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}

// No iteration count is fixed here, so the library chooses it, and the counters are divided by
// state.iterations().
BENCHMARK(BM_LZWStrip4000x3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
