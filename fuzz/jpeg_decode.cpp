// The JPEG decoder node and its reader link over any bytes, sequential or progressive.
//  - a node that cannot be made leaves the stream where it was; one that can describes the frame
//    (width, height, one or three 8-bit samples) and writes exactly one line's bytes per call,
//    nothing past its last line, each with 1, 3 (its data ended early) or a failure; at full size, for RGB, at a
//    reduced scale, and for the luminance alone, which equals the first sample of the full decode's lines;
//  - the scalar reference path (SIMD and shortcuts off) hands out the same bytes as the SIMD one,
//    in full, for RGB and for RGB at a reduced scale;
//  - the reader link hands out exactly the header's height in lines of its line size;
//  - a stream that starts with a table-only part (up to its first EOI) decodes its rest with those
//    tables through the link's option.
// Each input is decoded in at most two forms, chosen by its size and middle byte: every further
// decode of the same bytes runs the same entropy decoding again and proves nothing more.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

// Frames above this many pixels are only described: a few bytes can promise 65535 x 65535, and
// more rows of the same kind than 256 x 256 holds take time without reaching new code.
constexpr std::int64_t kMaxPixels = 1 << 16;
constexpr std::size_t kGuard = 64;

struct NodeLines {
  bool made = false;
  std::int32_t depth_code = 0;
  std::vector<std::uint8_t> samples;  // the lines handed out with 1, up to the first that is not
  std::int32_t good_lines = 0;
};

// The node at a scale, for the luminance alone or for RGB output.
NodeLines run_node(const std::uint8_t* data, std::size_t size, std::int32_t scale, std::int32_t luminance,
                   std::int32_t rgb) {
  NodeLines out;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  FUZZ_CHECK(s != nullptr);
  TessalyNode* n = tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, nullptr, 0xFFFF, 0xFFFF, 0, luminance, 8,
                                       static_cast<std::int32_t>(size), rgb, scale);
  FUZZ_CHECK(n != nullptr);
  if (n->status <= 0) {
    FUZZ_CHECK(storage.tell() == 0);
  } else {
    out.made = true;
    TessalyImageInfo info;
    FUZZ_CHECK(n->info(n, &info) == 1);
    out.depth_code = info.depth_code;
    const int bits = info.depth_code >> 16;
    FUZZ_CHECK(info.width >= 1 && info.width <= 65535 && info.height >= 1 && info.height <= 65535);
    FUZZ_CHECK((bits == 8 && info.layout == 0) || (bits == 24 && info.layout == 0x10200));
    FUZZ_CHECK(info.palette == nullptr);
    // The RGB flag says the node converts YCbCr to RGB: it is set exactly when RGB was asked, the
    // node hands out RGB and the stream is not coded in RGB already (components named R, G, B, or
    // an Adobe segment without a transform); luminance alone is one sample.
    const tavjpeg_context* ctx = tavjpeg_decoder_context(n);
    FUZZ_CHECK(ctx != nullptr);
    const bool coded_rgb = ctx->color_implied && ctx->frame_components == 3 && ctx->adobe_transform != 2;
    FUZZ_CHECK((tavjpeg_decoder_rgb_output(n) == 1) == (info.depth_code == (24 << 16 | 8) && rgb == 1 && !coded_rgb));
    if (luminance) FUZZ_CHECK(bits == 8 || (info.depth_code & 0xFFFF) == 8);
    if (std::int64_t{info.width} * info.height <= kMaxPixels) {
      const std::size_t line = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(bits / 8);
      std::vector<std::uint8_t> buffer(line + kGuard, 0xA5);
      std::int32_t y = 0;
      bool short_data = false;
      for (; y < info.height; ++y) {
        const std::int32_t r = n->line(n, buffer.data());
        for (std::size_t i = line; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == 0xA5);
        if (r < 0) break;
        // 3: the line is handed out, but its row's data ended early.
        FUZZ_CHECK(r == 1 || r == 3);
        if (r == 3) short_data = true;
        if (short_data) continue;
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(line));
        ++out.good_lines;
      }
      // Past the last line nothing more comes.
      if (y == info.height) FUZZ_CHECK(n->line(n, buffer.data()) < 0);
    }
  }
  FUZZ_CHECK(n->free(n) == 1);
  s->close(s);
  return out;
}

void run_link(const std::uint8_t* data, std::size_t size, const TavJPEGOption* option) {
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  try {
    TavReadJPEG23* r = TavReadJPEG23::create(&storage, 0, option);
    if (!r) return;
    TavHeader h;
    r->header(h);
    FUZZ_CHECK(h.bits_per_sample == 8 && (h.samples_per_pixel == 1 || h.samples_per_pixel == 3));
    FUZZ_CHECK(r->line_size() == h.width * h.samples_per_pixel);
    if (std::int64_t{h.width} * h.height <= kMaxPixels) {
      std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()) + kGuard, 0x5A);
      std::int32_t lines = 0;
      for (int got; (got = r->read(line.data())) > 0; ++lines) FUZZ_CHECK(got == r->line_size());
      for (std::size_t i = static_cast<std::size_t>(r->line_size()); i < line.size(); ++i) FUZZ_CHECK(line[i] == 0x5A);
      FUZZ_CHECK(lines == h.height);
    }
    r->end();
  } catch (const TavStatus&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  // The forms of an input: each pair proves something one decode alone does not.
  const auto same = [](const NodeLines& a, const NodeLines& b) {
    return a.samples == b.samples && a.good_lines == b.good_lines;
  };
  // The scalar path gives the bytes the SIMD kernels and shortcuts give.
  const auto scalar = [&](std::int32_t scale, std::int32_t rgb) {
    tav::detail::jpeg_set_simd(false);
    NodeLines r = run_node(data, size, scale, 0, rgb);
    tav::detail::jpeg_set_simd(true);
    return r;
  };
  switch ((size + data[size / 2]) % 5) {
    case 0: {
      // The luminance alone of a YCbCr or Lab stream is plane 0 of the full decode.
      const NodeLines full = run_node(data, size, 1, 0, 0);
      const NodeLines luma = run_node(data, size, 1, 1, 0);
      FUZZ_CHECK(luma.made == full.made);
      const std::uint32_t code = static_cast<std::uint32_t>(full.depth_code) & 0xFFFF;
      if (full.made && (full.depth_code >> 16) == 24 && (code == 39 || code == 40)) {
        const std::size_t lines = static_cast<std::size_t>(std::min(full.good_lines, luma.good_lines));
        const std::size_t width = lines ? luma.samples.size() / static_cast<std::size_t>(luma.good_lines) : 0;
        for (std::size_t i = 0; i < lines * width; ++i) FUZZ_CHECK(luma.samples[i] == full.samples[3 * i]);
      }
      return 0;
    }
    case 1: FUZZ_CHECK(same(run_node(data, size, 1, 0, 0), scalar(1, 0))); return 0;
    case 2: FUZZ_CHECK(same(run_node(data, size, 1, 0, 1), scalar(1, 1))); return 0;
    case 3: {
      const std::int32_t scale = 2 << (size / 3 % 3);
      FUZZ_CHECK(same(run_node(data, size, scale, 0, 1), scalar(scale, 1)));
      return 0;
    }
    default:
      // The link over the node: its own invariants (the node's are the other forms').
      run_link(data, size, nullptr);
      break;
  }
  // A table-only part in front: its tables for the rest.
  for (std::size_t i = 2; i + 2 < size; ++i) {
    if (data[i] != 0xFF || data[i + 1] != 0xD9) continue;
    ByteArrayInputStorage tables(data, static_cast<std::int32_t>(i + 2));
    try {
      TavReadJPEGHeader header(&tables, false);
      if (header.status() > 0) {
        std::unique_ptr<TavJPEGOption> option(header.create_option(nullptr));
        if (option) run_link(data + i + 2, size - i - 2, option.get());
      }
    } catch (const TavStatus&) {
    }
    break;
  }
  return 0;
}
