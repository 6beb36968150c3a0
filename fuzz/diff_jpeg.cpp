// JPEG streams, sequential and progressive, against libjpeg-turbo: our decoder node's samples as
// coded (no colour conversion) against libjpeg's raw output with the same replicating chroma
// up-sampling, no block smoothing and the accurate integer transform, at full size or at the
// reduced scale libjpeg's scaled decoding gives. Rule, within kTolerance per sample:
//  - libjpeg decodes without an error or warning: we decode every line, the same;
//  - libjpeg warns or fails: our lines equal its lines above the row where it first complained;
//  - we refuse a stream libjpeg decodes cleanly only for the refusals fuzz/README.md lists.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz/diff_report.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/jpeg_scan.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/core/memory_storage.h"

namespace {

// Both decoders' integer transforms round alike on sound data; mutated coefficients push the
// intermediate sums where the two differ by a little more (fuzz/README.md).
constexpr int kTolerance = 2;
// Frames of more samples are not compared: decoding them three times only slows the search.
constexpr std::int64_t kMaxSamples = 1 << 16;

struct Peer {
  bool read_header = false;
  bool clean = false;
  std::int64_t good = 0;  // lines above the first complaint
  int width = 0, height = 0, components = 0;
  bool progressive = false, arithmetic = false;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int max_h = 1, max_v = 1;
  bool unusual_sampling = false;
  bool subsampled = false;
  std::vector<std::uint8_t> samples;
  char text[JMSG_LENGTH_MAX] = "";
};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  Peer* peer;
  bool complained;
  JDIMENSION at;  // output_scanline when it first complained
};

void on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (!e->complained) (*cinfo->err->format_message)(cinfo, e->peer->text);
  std::longjmp(e->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (e->complained) return;
  e->complained = true;
  (*cinfo->err->format_message)(cinfo, e->peer->text);
  e->at = cinfo->is_decompressor ? reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline : 0;
}

Peer libjpeg_decode(const std::uint8_t* data, std::size_t size, unsigned scale) {
  Peer p;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.peer = &p;
  err.complained = false;
  err.at = 0;
  jpeg_create_decompress(&cinfo);
  // Volatile across the jump: what was decoded before an error.
  volatile bool started = false;
  if (setjmp(err.jump)) {
    if (started)
      p.good = err.complained ? std::min<std::int64_t>(err.at, cinfo.output_scanline) : cinfo.output_scanline;
    jpeg_destroy_decompress(&cinfo);
    return p;
  }
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  p.read_header = true;
  p.width = static_cast<int>(cinfo.image_width);
  p.height = static_cast<int>(cinfo.image_height);
  p.components = cinfo.num_components;
  p.progressive = cinfo.progressive_mode;
  p.arithmetic = cinfo.arith_code;
  p.space = cinfo.jpeg_color_space;
  for (int c = 0; c < cinfo.num_components; ++c) {
    p.max_h = std::max(p.max_h, cinfo.comp_info[c].h_samp_factor);
    p.max_v = std::max(p.max_v, cinfo.comp_info[c].v_samp_factor);
  }
  for (int c = 0; c < cinfo.num_components; ++c)
    if (p.max_h % cinfo.comp_info[c].h_samp_factor || p.max_v % cinfo.comp_info[c].v_samp_factor)
      p.unusual_sampling = true;
  for (int c = 0; c < cinfo.num_components; ++c)
    if (cinfo.comp_info[c].h_samp_factor != p.max_h || cinfo.comp_info[c].v_samp_factor != p.max_v) p.subsampled = true;
  if (std::int64_t{p.width} * p.height * p.components > kMaxSamples) {
    jpeg_destroy_decompress(&cinfo);
    p.read_header = false;
    return p;
  }
  cinfo.out_color_space = cinfo.jpeg_color_space;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale;
  jpeg_start_decompress(&cinfo);
  started = true;
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  p.width = w;
  p.height = h;
  p.samples.resize(static_cast<std::size_t>(w) * h * cinfo.output_components);
  const std::size_t row = static_cast<std::size_t>(w) * cinfo.output_components;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = p.samples.data() + row * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  p.good = err.complained ? err.at : h;
  p.clean = !err.complained;
  jpeg_destroy_decompress(&cinfo);
  return p;
}

// Whether the stream's coefficients leave the range 8-bit samples give (|coefficient x quantiser|
// below 2^12): there we saturate at 16 bits where libjpeg wraps in its 16-bit JCOEF, and the two
// transforms overflow differently (fuzz/README.md). A point transform of 4 or more can wrap a sum
// to a small value, so those scans count as out of range too.
bool beyond_range(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 4 < size; ++i) {
    if (data[i] != 0xFF || data[i + 1] != 0xDA) continue;
    const std::size_t n = data[i + 4];
    const std::size_t at = i + 5 + 2 * n + 2;
    if (at < size && (data[at] & 0x0F) >= 4) return true;
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Peer unused;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.peer = &unused;
  err.complained = false;
  err.at = 0;
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  bool beyond = false;
  for (int c = 0; c < cinfo.num_components && !beyond; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const JQUANT_TBL* q = comp.quant_table;
    if (!q) continue;
    for (JDIMENSION row = 0; row < comp.height_in_blocks && !beyond; ++row) {
      JBLOCKARRAY blocks =
          (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, FALSE);
      for (JDIMENSION b = 0; b < comp.width_in_blocks && !beyond; ++b) {
        double f[64];
        for (int k = 0; k < DCTSIZE2; ++k) {
          f[k] = static_cast<double>(blocks[0][b][k]) * q->quantval[k];
          if (std::abs(f[k]) >= 4096) beyond = true;
        }
        if (!beyond) beyond = jpegscan::idct_leaves_range(f);
      }
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return beyond;
}

struct Ours {
  bool made = false;
  int status = 0;
  int width = 0, height = 0, bytes_per_pixel = 0;
  std::int64_t good = 0;  // lines handed out with 1
  int stopped = 1;        // what the line entry answered where it stopped
  std::vector<std::uint8_t> samples;
};

Ours our_decode(const std::uint8_t* data, std::size_t size, int scale) {
  Ours o;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  FUZZ_CHECK(s != nullptr);
  TessalyNode* n = tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, nullptr, 0xFFFF, 0xFFFF, 0, 0, 8,
                                       static_cast<std::int32_t>(size), 0, scale);
  FUZZ_CHECK(n != nullptr);
  o.status = n->status;
  if (n->status > 0) {
    o.made = true;
    TessalyImageInfo info;
    FUZZ_CHECK(n->info(n, &info) == 1);
    o.width = info.width;
    o.height = info.height;
    o.bytes_per_pixel = (info.depth_code >> 16) / 8;
    if (std::int64_t{o.width} * o.height * o.bytes_per_pixel <= kMaxSamples) {
      const std::size_t line = static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.bytes_per_pixel);
      std::vector<std::uint8_t> buffer(line);
      for (std::int32_t y = 0; y < o.height; ++y) {
        o.stopped = n->line(n, buffer.data());
        if (o.stopped != 1) break;
        o.samples.insert(o.samples.end(), buffer.begin(), buffer.end());
        ++o.good;
      }
    }
  }
  n->free(n);
  s->close(s);
  return o;
}

int report(const char* what, const Peer& p, const Ours& o, int scale) {
  std::fprintf(stderr,
               "difference: %s (scale 1/%d)\n  libjpeg: %dx%d, %d components, progressive %d, clean %d, good %lld, "
               "said \"%s\"\n  ours: made %d status %d, %dx%d, %d bytes a pixel, good %lld, stopped with %d\n",
               what, scale, p.width, p.height, p.components, p.progressive, p.clean, static_cast<long long>(p.good),
               p.text, o.made, o.status, o.width, o.height, o.bytes_per_pixel, static_cast<long long>(o.good),
               o.stopped);
  diff_found();
  return 0;
}

// Refusals fuzz/README.md lists: progressive frames at reduced scales, arithmetic coding, 2 and 4 components, a reduced
// scale of a sampling the reduced scales do not take, factors that do not divide the largest.
bool listed_refusal(const Peer& p, const Ours& o, int scale) {
  // Progressive frames refuse reduced scales.
  if (o.status == -2 && p.progressive && scale != 1) return true;
  if (o.status != -14 && o.status != -50) return false;
  if (p.arithmetic || (p.components != 1 && p.components != 3) || p.unusual_sampling) return true;
  return scale != 1;
}

// Calls visit(marker, segment body, body length) for each marker segment from the one after SOI
// to the first scan's header, passing over fill bytes; stops at EOI, at bytes that are no marker,
// at a segment that runs past the end, or when visit returns a value other than nullopt, which it
// then returns.
template <typename R, typename Visit>
R walk_segments(const std::uint8_t* d, std::size_t n, R none, Visit visit) {
  for (std::size_t i = 2; i + 4 <= n;) {
    if (d[i] != 0xFF) return none;
    const int m = d[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xD9) return none;
    const std::size_t len = std::size_t{d[i + 2]} << 8 | d[i + 3];
    if (len < 2 || i + 2 + len > n) return none;
    if (const std::optional<R> r = visit(m, d + i + 4, len - 2)) return *r;
    if (m == 0xDA) return none;
    i += 2 + len;
  }
  return none;
}

// The refusal an APP0 segment before the first scan gives (fuzz/README.md), 0 for none: -3 for a
// JFIF segment of major version 1 whose units are none of 0, 1 and 2, -12 for a JFXX segment of
// an extension code other than 0x10, 0x11 and 0x13; libjpeg reads neither field.
int app0_refusal(const std::uint8_t* d, std::size_t n) {
  return walk_segments(d, n, 0, [](int m, const std::uint8_t* s, std::size_t body) -> std::optional<int> {
    if (m != 0xE0) return std::nullopt;
    if (body >= 14 && std::memcmp(s, "JFIF", 4) == 0 && s[5] == 1 && s[7] > 2) return -3;
    if (body >= 6 && std::memcmp(s, "JFXX", 4) == 0 && s[5] != 0x10 && s[5] != 0x11 && s[5] != 0x13) return -12;
    return std::nullopt;
  });
}

// Whether the first scan selects a Huffman table no DHT before it defines: refused (-3), where
// libjpeg takes T.81's example tables for tables 0 and 1 (fuzz/README.md).
bool undefined_table_refused(const std::uint8_t* d, std::size_t n) {
  bool defined[2][4] = {};
  bool progressive = false;
  return walk_segments(d, n, false, [&](int m, const std::uint8_t* s, std::size_t body) -> std::optional<bool> {
    if (m == 0xC2) progressive = true;
    if (m == 0xC4) {
      for (std::size_t at = 0; at + 17 <= body;) {
        std::size_t count = 0;
        for (int k = 1; k <= 16; ++k) count += s[at + static_cast<std::size_t>(k)];
        if (s[at] >> 4 <= 1) defined[s[at] >> 4][s[at] & 3] = true;
        at += 17 + count;
      }
    } else if (m == 0xDA) {
      const std::size_t ns = body ? s[0] : 0;
      if (body < 1 + 2 * ns + 3) return false;
      const bool dc_only = progressive && s[1 + 2 * ns] == 0;
      for (std::size_t k = 0; k < ns; ++k) {
        const int dc = s[2 + 2 * k] >> 4, ac = s[2 + 2 * k] & 15;
        if (dc > 3 || !defined[0][dc] || (!dc_only && (ac > 3 || !defined[1][ac]))) return true;
      }
      return false;
    }
    return std::nullopt;
  });
}

// Whether a quantisation table of 16-bit values (Pq 1) stands before the first scan of a frame of
// 8-bit samples: refused (-3), as fuzz/README.md lists (T.81 has 8-bit tables at that precision);
// libjpeg takes the values.
bool wide_table_refused(const std::uint8_t* d, std::size_t n) {
  bool wide = false;
  int precision = 0;
  return walk_segments(d, n, false, [&](int m, const std::uint8_t* s, std::size_t body) -> std::optional<bool> {
    if (m == 0xDB) {
      for (std::size_t at = 0; at < body;) {
        const bool sixteen = (s[at] >> 4) != 0;
        wide = wide || sixteen;
        at += 1 + (sixteen ? 128 : 64);
      }
    } else if (m >= 0xC0 && m <= 0xC3 && body >= 1) {
      precision = s[0];
    } else if (m == 0xDA) {
      return wide && precision == 8;
    }
    return std::nullopt;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1 << 18)) return 0;
  static constexpr int kScales[] = {1, 1, 1, 2, 1, 4, 1, 8};
  const int scale = kScales[(size + data[size / 2]) % 8];
  const Peer p = libjpeg_decode(data, size, static_cast<unsigned>(scale));
  if (!p.read_header) return 0;
  const Ours o = our_decode(data, size, scale);
  if (!o.made) {
    if (p.clean && !listed_refusal(p, o, scale) && !(o.status == -3 && undefined_table_refused(data, size)) &&
        !(o.status == -3 && wide_table_refused(data, size)) && !(o.status < 0 && o.status == app0_refusal(data, size)))
      return report("we refuse a stream libjpeg decodes", p, o, scale);
    return 0;
  }
  if (p.samples.empty()) return 0;  // libjpeg failed before its first line
  // Reduced sizes: ours rounds w / scale to the nearest, libjpeg up (fuzz/README.md); the pixels
  // both have are compared.
  const int slack = scale == 1 ? 0 : 1;
  if (o.bytes_per_pixel != p.components || std::abs(o.width - p.width) > slack || std::abs(o.height - p.height) > slack)
    return report("sizes differ", p, o, scale);
  const jpegscan::Walk walk = jpegscan::walk(data, size);
  // A coefficient past position 63 is refused (-3), as fuzz/README.md lists.
  if (p.clean && o.good != o.height && !(o.stopped == -3 && walk.past_63))
    return report("we fail on a stream libjpeg decodes", p, o, scale);
  // The walk judges the sequential streams it goes through; libjpeg's coefficients the rest.
  if (walk.beyond || (!walk.finished && beyond_range(data, size))) return 0;
  std::int64_t lines = std::min({p.good, o.good, std::int64_t{p.height}, std::int64_t{o.height}});
  const std::size_t bpp = static_cast<std::size_t>(o.bytes_per_pixel);
  const std::size_t row = static_cast<std::size_t>(std::min(p.width, o.width)) * bpp;
  // At reduced scales ours decodes sub-sampled chroma larger and averages rows where libjpeg
  // replicates its scaled blocks (fuzz/README.md): the luminance is compared.
  const std::size_t step = scale > 1 && p.subsampled ? bpp : 1;
  for (std::int64_t y = 0; y < lines; ++y) {
    const std::uint8_t* a = p.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * bpp;
    const std::uint8_t* b = o.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(o.width) * bpp;
    for (std::size_t i = 0; i < row; i += step) {
      if (std::abs(int{a[i]} - int{b[i]}) > kTolerance) {
        std::fprintf(stderr, "line %lld, sample %zu: libjpeg %d, ours %d\n", static_cast<long long>(y), i, a[i], b[i]);
        return report("samples differ", p, o, scale);
      }
    }
  }
  return 0;
}
