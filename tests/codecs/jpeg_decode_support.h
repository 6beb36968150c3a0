// What the JPEG decoder tests share: a photo-like picture, cjpeg and djpeg runs, and what the
// reader link, the decoder node and libjpeg's own decoder deliver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/jpeg_peer.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

#ifdef TAV_HAVE_LIBJPEG
#include <cstdio>
#include <jpeglib.h>
#endif

namespace jpegtest {

using Bytes = std::vector<std::uint8_t>;

// A photo-like picture with edges and texture, samples interleaved.
inline Bytes picture(int w, int h, int channels) {
  // Widened before multiplying, so the product is not computed in int.
  Bytes out(static_cast<std::size_t>(w) * h * channels);
  std::uint32_t seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // The seed is fixed, so equal arguments give the same picture and tests can rebuild the
        // source of a stream. The top byte gives noise from -10 to 10.
        seed = seed * 1664525u + 1013904223u;
        double v = 128 + 70 * std::sin(x * (0.09 + 0.03 * c) + y * 0.05) +
                   30 * std::cos(y * (0.11 + 0.02 * c) - x * 0.04) + static_cast<int>((seed >> 24) % 21) - 10;
        if (((x / 5) + (y / 7)) % 4 == 0) v = 255 - v;  // hard edges
        out[(static_cast<std::size_t>(y) * w + x) * channels + c] =
            static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
      }
  return out;
}

// Tests ask this first and skip themselves where either tool is absent.
inline bool have_tools() { return jpegpeer::have("cjpeg") && jpegpeer::have("djpeg"); }

inline Bytes cjpeg(int w, int h, int channels, const std::string& args) {
  tavtest::TempDir dir;
  const jpegpeer::Run r =
      jpegpeer::run(dir, "cjpeg", args, jpegpeer::make_pnm(w, h, channels, picture(w, h, channels)));
  // A failed run marks the test but does not stop it; the caller still gets whatever output there
  // was.
  EXPECT_EQ(r.code, 0) << r.messages;
  return r.out;
}

inline jpegpeer::Pnm djpeg(const Bytes& jpeg, const std::string& args) {
  tavtest::TempDir dir;
  const jpegpeer::Run r = jpegpeer::run(dir, "djpeg", args + " -pnm", jpeg);
  EXPECT_EQ(r.code, 0) << r.messages;
  return jpegpeer::parse_pnm(r.out);
}

// What the reader link delivers.
struct Decoded {
  // Stays false when no reader could be created; header and samples are then left as they started,
  // while reports still tells why.
  bool made = false;
  TavHeader header;
  Bytes samples;  // all lines
  std::vector<tavtest::Report> reports;
};

inline Decoded read_link(const Bytes& jpeg, const TavJPEGOption* option = nullptr, std::int32_t skip = 0) {
  // In place before the reader is made, so that reports from its creation are collected too.
  tavtest::StatusScope scope(true);
  Decoded d;
  ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
  storage.seek_from_begin(skip);
  TavReadJPEG23* r = TavReadJPEG23::create(&storage, 0, option);
  if (r) {
    d.made = true;
    r->header(d.header);
    // A negative line size would turn into a huge unsigned one.
    Bytes line(static_cast<std::size_t>(std::max(0, r->line_size())));
    // Only the n bytes delivered are kept, and the first result of 0 or less ends the loop.
    for (int n; (n = r->read(line.data())) > 0;) d.samples.insert(d.samples.end(), line.begin(), line.begin() + n);
    r->end();
  }
  d.reports = scope.messager.reports;
  return d;
}

// What the decoder node delivers when pulled height times (or until a line fails).
struct NodeRun {
  std::int32_t status = tav::kError;
  TessalyImageInfo info;
  Bytes samples;
  // One result per line asked for, including the failing one, whose samples are not kept.
  std::vector<std::int32_t> line_results;
  // -1 means the node was never asked because its creation failed.
  std::int32_t rgb = -1;
};

inline NodeRun run_node(const Bytes& jpeg, std::int32_t wanted = 0xFFFF, std::int32_t kinds = 0xFFFF,
                        tavjpeg_context* tables = nullptr, std::int32_t scale = 1, std::int32_t rgb = 0,
                        std::int32_t luminance = 0) {
  NodeRun out;
  ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  TessalyNode* n = tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, tables, wanted, kinds, 0, luminance, 8,
                                       static_cast<std::int32_t>(jpeg.size()), rgb, scale);
  out.status = n->status;
  if (n->status > 0) {
    n->info(n, &out.info);
    out.rgb = tavjpeg_decoder_rgb_output(n);
    // The high half of the depth code is bits per pixel: 24 << 16 | 40 gives 3 bytes.
    const int bpp = (out.info.depth_code >> 16) / 8;
    Bytes line(static_cast<std::size_t>(out.info.width) * bpp);
    for (int y = 0; y < out.info.height; ++y) {
      const std::int32_t r = n->line(n, line.data());
      out.line_results.push_back(r);
      if (r <= 0) break;  // 3: handed out, its row's data ended early
      out.samples.insert(out.samples.end(), line.begin(), line.end());
    }
  } else {
    // A failed creation leaves the stream where it was.
    EXPECT_EQ(storage.tell(), 0);
  }
  // Freed after a failed creation as well, and before the stream it was made on.
  n->free(n);
  s->close(s);
  return out;
}

inline int max_delta(const Bytes& a, const Bytes& b, std::size_t stride = 1, std::size_t offset = 0,
                     std::size_t b_stride = 1, std::size_t b_offset = 0) {
  // Only the overlap is compared, so a short picture can still give 0; check the sizes separately.
  // With stride 3 and offset 0, the first channel of interleaved samples is held against a single
  // plane.
  const std::size_t n = std::min(a.size() / stride, b.size() / b_stride);
  int m = 0;
  for (std::size_t i = 0; i < n; ++i)
    m = std::max(m, std::abs(int(a[i * stride + offset]) - int(b[i * b_stride + b_offset])));
  return m;
}

#ifdef TAV_HAVE_LIBJPEG
// libjpeg's decoder without colour conversion, without fancy up-sampling, with the fast transform.
// scale: output at 1 / scale of the size.
inline jpegpeer::Pnm libjpeg_raw(const Bytes& jpeg, J_DCT_METHOD method = JDCT_IFAST, unsigned scale = 1) {
  jpegpeer::Pnm p;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal error, so pass only streams libjpeg can
  // decode.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Reading the header sets defaults, so these choices must come after it and before decompression
  // starts. Output in the stream's own colour space means no conversion.
  cinfo.out_color_space = cinfo.jpeg_color_space;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.dct_method = method;
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale;
  jpeg_start_decompress(&cinfo);
  p.width = static_cast<int>(cinfo.output_width);
  p.height = static_cast<int>(cinfo.output_height);
  p.channels = cinfo.output_components;
  // Sized from the output dimensions, which are final only once decompression has started and
  // reflect the scale.
  p.samples.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
  // Each read advances output_scanline, which both ends the loop and places the next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p.samples.data() + static_cast<std::size_t>(cinfo.output_scanline) * p.width * p.channels;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return p;
}
#endif

}  // namespace jpegtest
