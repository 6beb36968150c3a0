// Our encoders round-tripped through the peers: a picture made from the input is written by our
// TIFF writer (raw, PackBits, MH, MR, MMR, T.85 or JPEG strips; libtiff reads the page), as a
// T.85 stream (jbigkit's jbg85_dec_* reads it) or as a JPEG stream (libjpeg reads it). The peer
// must take what we wrote without a word and give back the picture: exactly, or for JPEG within
// jpeg_bound of the input on average.
// Input: a kind byte, width - 1 (2 bytes, 11 bits), height - 1 (1 byte), an option byte, then the
// pixels (repeated to fill the picture; a JPEG picture is made smooth from them).
extern "C" {
#include <jbig85.h>
}
#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "fuzz/diff_report.h"
#include "fuzz/diff_tiff.h"
#include "fuzz/fuzz_source.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/codecs/jpeg/write_jpeg_header.h"
#include "tav/core/color_type.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kMaxPictureBytes = 1 << 14;

// Mean absolute error a JPEG of quality q may leave on a smooth picture, more with sub-sampled
// chroma (fuzz/README.md).
double jpeg_bound(int quality, bool subsampled = false) { return 1.5 + (100 - quality) / 10.0 + (subsampled ? 4 : 0); }

Bytes storage_bytes(MemoryOutputStorage& memory) {
  std::unique_ptr<InputStorage> in(memory.to_input());
  Bytes out(static_cast<std::size_t>(in->size()));
  if (!out.empty()) in->read(out.data(), in->size());
  return out;
}

// Writes with w until it answers 0; its status after that.
int run_writer(TavRoot* link) {
  auto* w = dynamic_cast<TavWrite*>(link);
  FUZZ_CHECK(w != nullptr);
  int status = 1;
  try {
    while (w->write() > 0) {
    }
    status = w->status();
  } catch (const TavStatus& s) {
    status = s.code;
  }
  fuzz_end_link(link);
  return status;
}

int fail(const char* what) {
  std::fprintf(stderr, "difference: %s\n", what);
  diff_found();
  return 0;
}

// Whether a line of the 1-bit picture (0 black) has a run for every pixel and one more: black at
// its start (after a white run of 0) and a change at every pixel. libtiff's one-dimensional fax
// decoder holds the width rounded up to 32 runs a line, so such a line of a width that is a
// multiple of 32 overflows it ("Buffer overflow"), in libtiff's own files too (fuzz/README.md).
bool overflows_libtiffs_runs(const TavHeader& h, const Bytes& pixels) {
  if (h.width % 32 != 0) return false;
  const std::size_t line = static_cast<std::size_t>(h.raw_line_bytes());
  const auto bit = [&](int y, int x) {
    return pixels[static_cast<std::size_t>(y) * line + static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1;
  };
  for (int y = 0; y < h.height; ++y) {
    bool all = bit(y, 0) == 0;
    for (int x = 1; all && x < h.width; ++x) all = bit(y, x) != bit(y, x - 1);
    if (all) return true;
  }
  return false;
}

// The TIFF writer's codings: raw, MH, MR, MMR and PackBits for bi-level pages, raw,
// PackBits and JPEG for gray and RGB ones.
int tiff_round_trip(const TavHeader& h, const Bytes& pixels, std::uint8_t option) {
  // (libtiff has no T.85 strip decoder here: the stream round trip checks T.85.)
  static constexpr int kBilevel[] = {0, 1, 2, 3, 10};
  static constexpr int kColour[] = {0, 10, 4};
  const bool bilevel = h.bits_per_sample == 1;
  // JPEG pages of colour come back from libtiff as YCbCr: gray ones only.
  const int coding = bilevel ? kBilevel[option % 5] : kColour[option % (h.samples_per_pixel == 1 ? 3 : 2)];
  const std::uint32_t rows = (option >> 4) % 4 == 0 ? 0 : 1u + (option >> 4) * 3u;
  const TavWriteJPEGOption jpeg(200, 200, 90, 0x11101110);
  const TavWriteTIFFOption tiff(200, 200, coding, rows, coding == 4 ? &jpeg : nullptr);
  MemoryOutputStorage memory(4096);
  const int line = h.raw_line_bytes();
  TavRoot* w = TavWriteTIFF::create(FuzzSource::create(h, pixels.data(), pixels.size(), line), &memory, &tiff);
  if (!w) return fail("our TIFF writer refused a page");
  if (run_writer(w) != 1) return fail("our TIFF writer failed");
  const Bytes file = storage_bytes(memory);
  const difftiff::Peer p = difftiff::libtiff_read(file.data(), file.size(), 0);
  if (coding == 1 && p.opened && p.complaints.text.find("Buffer overflow") != std::string::npos &&
      overflows_libtiffs_runs(h, pixels))
    return 0;
  if (!p.opened || !p.clean) {
    std::fprintf(stderr, "coding %d: libtiff opened %d, said \"%s\"\n", coding, p.opened, p.complaints.text.c_str());
    return fail("libtiff does not read our TIFF page");
  }
  if (p.width != static_cast<std::uint32_t>(h.width) || p.height != static_cast<std::uint32_t>(h.height) ||
      p.row_bytes != line)
    return fail("libtiff reads another size");
  // Bi-level pages hold 0 for white (WhiteIsZero) where ours was black-is-zero gray: the bits invert.
  const bool invert = bilevel && p.photometric == PHOTOMETRIC_MINISWHITE && !h.color_type->is_gray_reverse();
  double error = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const int want = invert ? pixels[i] ^ 0xFF : pixels[i];
    if (coding == 4) {
      error += std::abs(want - int{p.rows[i]});
    } else if (bilevel && (i % static_cast<std::size_t>(line)) == static_cast<std::size_t>(line - 1)) {
      // The pad bits of the last byte are not the picture's.
      const int pad = (8 - h.width % 8) % 8;
      if (((want ^ p.rows[i]) >> pad) != 0) return fail("libtiff reads other pixels");
    } else if (want != p.rows[i]) {
      std::fprintf(stderr, "coding %d, byte %zu: ours %d, libtiff %d\n", coding, i, want, p.rows[i]);
      return fail("libtiff reads other pixels");
    }
  }
  if (coding == 4 && error / static_cast<double>(pixels.size()) > jpeg_bound(90)) return fail("JPEG page too far off");
  return 0;
}

struct JbigLines {
  std::vector<Bytes> lines;
};
int on_jbig_line(const jbg85_dec_state*, unsigned char* start, std::size_t len, unsigned long, void* file) {
  static_cast<JbigLines*>(file)->lines.emplace_back(start, start + len);
  return 0;
}

int t85_round_trip(const TavHeader& h, const Bytes& pixels, std::uint8_t option) {
  static constexpr std::int32_t kStripes[] = {0, 1, 2, 8, 35, 128};
  const TavEncodeJBIGT85Option o(kStripes[option % 6], (option >> 3) & 1 ? 8 : 0, (option >> 4) & 0x4C);
  MemoryOutputStorage memory(4096);
  const int line = h.raw_line_bytes();
  TavRoot* w = TavWriteJBIGT85::create(FuzzSource::create(h, pixels.data(), pixels.size(), line), &memory, &o, false);
  if (!w) return fail("our T.85 writer refused a picture");
  if (run_writer(w) != 1) return fail("our T.85 writer failed");
  Bytes stream = storage_bytes(memory);
  JbigLines got;
  std::vector<std::uint8_t> buffer(3 * static_cast<std::size_t>(line));
  jbg85_dec_state s;
  jbg85_dec_init(&s, buffer.data(), buffer.size(), on_jbig_line, &got);
  std::size_t used = 0;
  int r = jbg85_dec_in(&s, stream.data(), stream.size(), &used);
  if (r == JBG_EAGAIN) r = jbg85_dec_end(&s);
  if (r != JBG_EOK || got.lines.size() != static_cast<std::size_t>(h.height)) {
    std::fprintf(stderr, "jbigkit: %s, %zu lines of %d\n", jbg85_strerror(r), got.lines.size(), h.height);
    return fail("jbigkit does not read our T.85 stream");
  }
  for (std::size_t y = 0; y < got.lines.size(); ++y) {
    const Bytes want(pixels.begin() + static_cast<std::ptrdiff_t>(y) * line,
                     pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * line);
    // The stream codes the bits as the lines hold them.
    for (int i = 0; i < line; ++i) {
      const int pad = i == line - 1 ? (8 - h.width % 8) % 8 : 0;
      if (((want[static_cast<std::size_t>(i)] ^ got.lines[y][static_cast<std::size_t>(i)]) >> pad) != 0) {
        std::fprintf(stderr, "line %zu, byte %d: ours %02x, jbigkit %02x\n", y, i, want[static_cast<std::size_t>(i)],
                     got.lines[y][static_cast<std::size_t>(i)]);
        return fail("jbigkit reads other pixels");
      }
    }
  }
  return 0;
}

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool warned = false;
};
void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpeg_message(j_common_ptr c, int level) {
  if (level < 0) reinterpret_cast<JpegError*>(c->err)->warned = true;
}

// libjpeg's own stream of the picture; the caller's, so that an error's jump leaves it defined.
struct MemDest {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~MemDest() { std::free(data); }
};
bool libjpeg_encode(const TavHeader& h, const Bytes& pixels, int quality, std::int32_t sampling, MemDest& dest) {
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  jpeg_create_compress(&c);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_mem_dest(&c, &dest.data, &dest.size);
  c.image_width = static_cast<JDIMENSION>(h.width);
  c.image_height = static_cast<JDIMENSION>(h.height);
  c.input_components = h.samples_per_pixel;
  c.in_color_space = h.samples_per_pixel == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.dct_method = JDCT_ISLOW;
  // Coded as ours codes it: the samples as given, the second table set for the second and third.
  jpeg_set_colorspace(&c, c.in_color_space);
  for (int k = 1; k < c.num_components; ++k) {
    c.comp_info[k].quant_tbl_no = 1;
    c.comp_info[k].dc_tbl_no = 1;
    c.comp_info[k].ac_tbl_no = 1;
  }
  c.comp_info[0].h_samp_factor = sampling == 0x11101110 ? 1 : 2;
  c.comp_info[0].v_samp_factor = sampling == 0x12201220 ? 2 : 1;
  jpeg_start_compress(&c, TRUE);
  const std::size_t line = static_cast<std::size_t>(h.raw_line_bytes());
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * line);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// A stream's quantised coefficients, component by component, block by block, each component's
// size in blocks first; false when libjpeg cannot read them.
bool read_coefficients(const std::uint8_t* data, std::size_t size, std::vector<std::int32_t>& out) {
  jpeg_decompress_struct d;
  JpegError err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  jpeg_create_decompress(&d);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& comp = d.comp_info[c];
    out.push_back(static_cast<std::int32_t>(comp.width_in_blocks));
    out.push_back(static_cast<std::int32_t>(comp.height_in_blocks));
    for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], row, 1, FALSE);
      for (JDIMENSION b = 0; b < comp.width_in_blocks; ++b) out.insert(out.end(), blocks[0][b], blocks[0][b] + 64);
    }
  }
  jpeg_destroy_decompress(&d);
  return true;
}

// Whether each of our quantised coefficients is within one step of libjpeg's own encoder's,
// coding the picture as ours does (quality, sampling, components, tables).
bool near_libjpegs_own(const TavHeader& h, const Bytes& pixels, int quality, std::int32_t sampling, const Bytes& ours) {
  MemDest own;
  std::vector<std::int32_t> a, b;
  if (!libjpeg_encode(h, pixels, quality, sampling, own) || !read_coefficients(own.data, own.size, a) ||
      !read_coefficients(ours.data(), ours.size(), b) || a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > 1) return false;
  return true;
}

int jpeg_round_trip(const TavHeader& h, const Bytes& pixels, std::uint8_t option) {
  static constexpr std::int32_t kSampling[] = {0x11101110, 0x12201220, 0x12201110};
  const int quality = 50 + (option & 63) % 51;
  const std::int32_t sampling = h.samples_per_pixel == 1 ? 0x11101110 : kSampling[(option >> 6) % 3];
  const TavWriteJPEGOption o(200, 200, quality, sampling);
  MemoryOutputStorage memory(4096);
  const int line = h.raw_line_bytes();
  TavWrite* w = TavWriteJPEG::create(FuzzSource::create(h, pixels.data(), pixels.size(), line), &memory, &o, false);
  if (!w) return fail("our JPEG writer refused a picture");
  if (run_writer(w) != 1) return fail("our JPEG writer failed");
  Bytes stream = storage_bytes(memory);
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  err.pub.emit_message = jpeg_message;
  jpeg_create_decompress(&cinfo);
  Bytes peer(pixels.size());
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return fail("libjpeg fails on our JPEG stream");
  }
  jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Samples as coded: ours codes RGB input as it comes, and its Adobe segment says so.
  cinfo.out_color_space = h.samples_per_pixel == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != static_cast<JDIMENSION>(h.width) ||
      cinfo.output_height != static_cast<JDIMENSION>(h.height) || cinfo.output_components != h.samples_per_pixel) {
    jpeg_destroy_decompress(&cinfo);
    return fail("libjpeg reads another size");
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = peer.data() + static_cast<std::size_t>(cinfo.output_scanline) * static_cast<std::size_t>(line);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.warned) return fail("libjpeg warns on our JPEG stream");
  double error = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) error += std::abs(int{pixels[i]} - int{peer[i]});
  error /= static_cast<double>(pixels.size());
  if (error > jpeg_bound(quality, sampling != 0x11101110)) {
    // Our transform rounds between its passes: on pictures of saturated colours or of steps
    // alike in every row a coefficient near half a step rounds the other way, and the error
    // passes the bound. Coefficients each within one step of libjpeg's own, coding alike, are no
    // difference (fuzz/README.md).
    if (near_libjpegs_own(h, pixels, quality, sampling, stream)) return 0;
    std::fprintf(stderr, "quality %d, sampling %x: mean error %.2f\n", quality, static_cast<unsigned>(sampling), error);
    return fail("libjpeg reads our JPEG stream too far from the picture");
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const int kind = data[0] % 6;
  const int width = 1 + ((data[1] | data[2] << 8) & 0x7FF);
  int height = 1 + data[3];
  const std::uint8_t option = data[4];
  const std::uint8_t* src = data + 5;
  const std::size_t n = size - 5;
  // Kinds: 0-1 bi-level TIFF, 2 gray TIFF, 3 RGB TIFF, 4 T.85, 5 JPEG (gray or RGB).
  TavHeader h;
  h.width = width;
  h.height = height;
  h.samples_per_pixel = kind == 3 || (kind == 5 && (option & 0x80)) ? 3 : 1;
  h.bits_per_sample = kind <= 1 || kind == 4 ? 1 : 8;
  h.encode_type = kTavRaw;
  h.color_type = h.samples_per_pixel == 3 ? TavColorType::s_rgb() : TavColorType::s_gray();
  const std::int64_t line = h.raw_line_bytes();
  // Writing and reading back cost by the picture's bytes: the height is cut to keep it small.
  if (line > kMaxPictureBytes) return 0;
  height = static_cast<int>(std::min<std::int64_t>(height, kMaxPictureBytes / line));
  h.height = height;
  Bytes pixels(static_cast<std::size_t>(line * height));
  if (kind == 5 || kind == 2) {
    // Smooth: the input bytes are the corners of 16 x 16 cells, interpolated.
    const int cells_x = width / 16 + 2;
    const auto at = [&](int cx, int cy, int c) {
      return n ? src[((static_cast<std::size_t>(cy) * cells_x + cx) * 3 + c) % n] : 128;
    };
    const int spp = h.samples_per_pixel;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < spp; ++c) {
          const int cx = x / 16, cy = y / 16;
          const double fx = (x % 16) / 16.0, fy = (y % 16) / 16.0;
          const double v = (1 - fx) * (1 - fy) * at(cx, cy, c) + fx * (1 - fy) * at(cx + 1, cy, c) +
                           (1 - fx) * fy * at(cx, cy + 1, c) + fx * fy * at(cx + 1, cy + 1, c);
          pixels[(static_cast<std::size_t>(y) * width + x) * spp + c] = static_cast<std::uint8_t>(v + 0.5);
        }
  } else {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = n ? src[i % n] : 0;
  }
  if (kind == 4) return t85_round_trip(h, pixels, option);
  if (kind == 5) return jpeg_round_trip(h, pixels, option);
  return tiff_round_trip(h, pixels, option);
}
