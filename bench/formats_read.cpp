// Reading a 2400 x 1800 RGB page from memory: a PNG through the PNG reader against libpng driven
// directly with the same transformations, and a bottom-up 24-bit BMP read top-down against a plain
// loop that copies each row from the bottom and swaps blue and red (the floor any reader has).
// Outputs are compared and the time ratio printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/core/memory_storage.h"
#include "tav/formats/bmp/read_bmp.h"
#include "tav/formats/png/read_png.h"

#ifdef TAV_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

// At 8-bit RGB a row is 2400 * 3 = 7200 bytes and the page 12,960,000; buffers and row offsets in
// both benchmarks are built from these two constants.
constexpr std::int32_t kFormatsReadWidth = 2400;
constexpr std::int32_t kFormatsReadHeight = 1800;
using Bytes = std::vector<std::uint8_t>;

// Smooth colour shapes with a little grain: it compresses like a scanned photo.
Bytes page() {
  // Interleaved RGB, rows top to bottom with no padding: this is the reference layout that each
  // reader's output is compared with.
  Bytes b(std::size_t{kFormatsReadWidth} * kFormatsReadHeight * 3);
  std::uint32_t seed = 7;
  std::size_t i = 0;
  for (std::int32_t y = 0; y < kFormatsReadHeight; ++y)
    for (std::int32_t x = 0; x < kFormatsReadWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        // A 32-bit generator that wraps on overflow; the fixed starting seed gives the same page
        // on every run, so timings of different runs refer to the same pixels.
        seed = seed * 1664525u + 1013904223u;
        // The sine swings between 0.2 and 0.8 and the top three bits of the seed (0 to 7) add at
        // most 0.07, so v stays within 0.2 to 0.87 and the bytes run from about 51 to 221. Each
        // channel has its own frequency through c + 1.
        const double v = 0.5 + 0.3 * std::sin(x * 0.004 * (c + 1) + std::cos(y * 0.003) * 2) + (seed >> 29) * 0.01;
        b[i++] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255);
      }
  return b;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reads a full page, placing line y at y * line_size(); out must hold kFormatsReadHeight such
// lines. The clock here covers the lines alone, while the benchmarks also time creating the reader
// and ending it.
double tav_read_all(TavRoot* link, Bytes& out) {
  auto* r = tav_as_read(link);
  const auto t0 = std::chrono::steady_clock::now();
  const std::size_t n = static_cast<std::size_t>(r->line_size());
  for (std::int32_t y = 0; y < kFormatsReadHeight; ++y) r->read(out.data() + static_cast<std::size_t>(y) * n);
  return seconds_since(t0);
}

Bytes bmp_file(const Bytes& rgb) {
  // BMP rows are padded to a multiple of four bytes. 7200 already is one, so (7200 + 3) / 4 * 4
  // stays 7200; a width of 2401 would turn 7203 into 7204.
  const std::size_t stride = (std::size_t{kFormatsReadWidth} * 3 + 3) / 4 * 4;
  Bytes b(54 + stride * kFormatsReadHeight);
  // BMP header fields are little-endian, so the lowest byte goes first whatever the host's byte
  // order.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  // Pixels start at byte 54, after the 14-byte file header and the 40-byte info header. Fields not
  // written here keep the vector's zeros, which for the compression field means uncompressed.
  put32(10, 54);
  put32(14, 40);
  put32(18, kFormatsReadWidth);
  // A positive height marks the rows as stored bottom-up, which the row loop below must match.
  put32(22, kFormatsReadHeight);
  b[26] = 1, b[28] = 24;
  for (std::int32_t y = 0; y < kFormatsReadHeight; ++y) {
    // Page row 0 lands in the last file row, 1799, and page row 1799 directly after the headers.
    std::uint8_t* row = b.data() + 54 + stride * static_cast<std::size_t>(kFormatsReadHeight - 1 - y);
    const std::uint8_t* src = rgb.data() + std::size_t{kFormatsReadWidth} * 3 * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < kFormatsReadWidth; ++x) {
      // BMP stores blue, green, red, so the outer two channels trade places.
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
  }
  return b;
}

void BM_BMPRead24(benchmark::State& state) {
  const Bytes image = page();
  const Bytes file = bmp_file(image);
  const std::size_t stride = (std::size_t{kFormatsReadWidth} * 3 + 3) / 4 * 4;
  Bytes out(image.size()), floor(image.size());
  double tav_s = 0, floor_s = 0;
  for (auto _ : state) {
    // A new storage for each pass, so that the reader starts at the first byte again; it is built
    // before the clock starts.
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    const auto t0 = std::chrono::steady_clock::now();
    TavRoot* r = TavReadBMP::create(&storage, nullptr, true);
    tav_read_all(r, out);
    r->end();
    // Ending the reader belongs to its cost, so it comes before the time is taken, and while the
    // storage still exists.
    tav_s += seconds_since(t0);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    for (std::int32_t y = 0; y < kFormatsReadHeight; ++y) {
      const std::uint8_t* row = file.data() + 54 + stride * static_cast<std::size_t>(kFormatsReadHeight - 1 - y);
      std::uint8_t* dst = floor.data() + std::size_t{kFormatsReadWidth} * 3 * static_cast<std::size_t>(y);
      // Copy first, then swap in place: the file buffer stays untouched for the next iteration.
      std::memcpy(dst, row, std::size_t{kFormatsReadWidth} * 3);
      for (std::int32_t x = 0; x < kFormatsReadWidth; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
    }
    floor_s += seconds_since(t1);
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  state.counters["loop_ms"] = 1e3 * floor_s / n;
  state.counters["ratio"] = tav_s / floor_s;  // Tav time over the plain loop's
  // 1 only when both outputs equal the generated page byte for byte. It looks at the last
  // iteration's buffers and is worked out after the timing.
  state.counters["same"] = out == image && floor == image;
  // Counts one page per iteration, although the framework's own time spans both readers; the
  // separate costs are in the counters above.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}

#ifdef TAV_HAVE_LIBPNG
// Read position over a buffer it does not own; the buffer must outlive the libpng read.
struct Memory {
  const Bytes* data;
  std::size_t at = 0;
};

extern "C" void mem_read(png_structp png, png_bytep out, png_size_t n) {
  auto* m = static_cast<Memory*>(png_get_io_ptr(png));
  // libpng expects exactly n bytes. png_error does not return: it jumps to the setjmp in
  // libpng_read, which then reports -1, so the copy below never passes the end.
  if (m->at + n > m->data->size()) png_error(png, "short");
  std::memcpy(out, m->data->data() + m->at, n);
  m->at += n;
}

// Appends each block libpng emits to the Bytes given to png_set_write_fn.
extern "C" void mem_write(png_structp png, png_bytep in, png_size_t n) {
  auto* b = static_cast<Bytes*>(png_get_io_ptr(png));
  b->insert(b->end(), in, in + n);
}

Bytes png_file(const Bytes& rgb) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error in any libpng call after this point lands here; the result is then an empty file
  // instead of a partial one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, mem_write, nullptr);
  png_set_IHDR(png, info, kFormatsReadWidth, kFormatsReadHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::int32_t y = 0; y < kFormatsReadHeight; ++y)
    png_write_row(png, rgb.data() + std::size_t{kFormatsReadWidth} * 3 * static_cast<std::size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng with the transformations the PNG reader sets, row by row.
double libpng_read(const Bytes& file, Bytes& out) {
  // The clock starts before the structs are created and stops after they are destroyed, to match
  // the create-to-end span timed for the PNG reader.
  const auto t0 = std::chrono::steady_clock::now();
  Memory m{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  png_set_read_fn(png, &m, mem_read);
  png_read_info(png, info);
  // Transformations go between png_read_info and png_read_update_info, which puts them into effect
  // for the rows. On this 8-bit RGB file without alpha they leave the row at 7200 bytes.
  png_set_strip_16(png);
  png_color_16 white{0, 255, 255, 255, 255};
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  // 2.2 * 0.45455 is about 1.00001, so the two gammas cancel and the samples come through
  // unchanged, as the comparison with the source page requires.
  png_set_gamma(png, 2.2, 0.45455);
  png_read_update_info(png, info);
  for (std::int32_t y = 0; y < kFormatsReadHeight; ++y)
    png_read_row(png, out.data() + std::size_t{kFormatsReadWidth} * 3 * static_cast<std::size_t>(y), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return seconds_since(t0);
}

void BM_PNGReadRGB8(benchmark::State& state) {
  const Bytes image = page();
  const Bytes file = png_file(image);
  Bytes out(image.size()), peer(image.size());
  double tav_s = 0, peer_s = 0;
  for (auto _ : state) {
    ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
    const auto t0 = std::chrono::steady_clock::now();
    TavRoot* r = TavReadPNG::create(&storage, nullptr);
    tav_read_all(r, out);
    r->end();
    tav_s += seconds_since(t0);
    benchmark::ClobberMemory();
    const double s = libpng_read(file, peer);
    // Leaves before the counters are set, so a failed decode yields no ratio.
    if (s < 0) {
      state.SkipWithError("libpng could not decode");
      return;
    }
    peer_s += s;
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tav_ms"] = 1e3 * tav_s / n;
  state.counters["libpng_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = tav_s / peer_s;  // Tav time over libpng time
  state.counters["same"] = out == image && peer == image;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
// Registered inside the libpng guard: without the library only the BMP benchmark is built.
BENCHMARK(BM_PNGReadRGB8)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_BMPRead24)->Unit(benchmark::kMillisecond);

}  // namespace
