// The T.43 stream layer over the JBIG coder: the writer and reader nodes (segments, bit-planes,
// Gray code) and the links around them.
#include "tav/codecs/jbig/jbig_t43.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "tav/bilevel/read_code.h"
#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/codecs/jbig/detail/jbig_link_steps.h"
#include "tav/codecs/jbig/detail/jbig_stream_io.h"
#include "tav/core/buffer.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/read_data.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/core/storage_buffer.h"

namespace {

constexpr std::uint32_t kMaxLines = 0x7FFFFFFF;
// The plane buffers a stream may ask of the reader (a whole 600 dpi A4 Lab page coded plane by
// plane is about 100 MB).
constexpr std::int64_t kPlaneBudget = std::int64_t{1} << 28;

constexpr std::int32_t kBadBits = -203;
constexpr std::int32_t kBadType = -204;

constexpr std::uint8_t kOptionG4 = 0x80;
constexpr std::uint8_t kOptionPlaneOrder = 0x01;

// How an image type's pixels lie on the planes.
struct Layout {
  int type = 0;
  int components = 0;
  std::uint8_t bits[4] = {};
  bool gray_code = false;
  int planes = 0;      // the sum of the component bits
  int pixel_bits = 0;  // the same, as bits of a pixel line
};

Layout make_layout(int type, int components, std::initializer_list<int> bits, bool gray) {
  Layout l;
  l.type = type;
  l.components = components;
  int i = 0;
  for (const int b : bits) {
    l.bits[i++] = static_cast<std::uint8_t>(b);
    l.planes += b;
  }
  l.gray_code = gray;
  l.pixel_bits = l.planes;
  return l;
}

// ---- planes ----

// The planes' rows, row r of every plane side by side: plane p of row r at
// (r * count + p) * plane_bytes. Rows are added as coding reaches them, so that what is held
// follows the lines the data deliver, not the lines a header announces.
struct Planes {
  TavBuffer<std::uint8_t> data;
  std::uint32_t depth = 0;  // rows the buffer may come to hold
  std::uint32_t rows = 0;   // rows it holds now
  std::uint32_t plane_bytes = 0;
  int count = 0;

  // The shape, nothing allocated; false when depth rows would pass the budget.
  bool shape(int planes, std::uint32_t max_rows, std::uint32_t bytes, std::int64_t budget) {
    data.reset();
    rows = 0;
    count = planes;
    depth = max_rows;
    plane_bytes = bytes;
    const auto n = tav::checked_mul(planes, max_rows, bytes);
    return n && *n <= budget;
  }
  // Room for row r (below depth); false when the memory cannot be had. Doubles, so that a page
  // costs a few copies of what it holds.
  bool reach(std::uint32_t r) {
    if (r < rows) return true;
    if (r >= depth) return false;
    const auto grown = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(depth, std::max<std::uint64_t>({std::uint64_t{r} + 1, 2 * std::uint64_t{rows}, 16})));
    const std::size_t row_bytes = static_cast<std::size_t>(count) * plane_bytes;
    TavBuffer<std::uint8_t> bigger;
    if (!bigger.try_allocate(tav::checked_mul(grown, count, plane_bytes))) return false;
    if (rows > 0) std::memcpy(bigger.data(), data.data(), rows * row_bytes);
    data = std::move(bigger);
    rows = grown;
    return true;
  }
  std::uint8_t* row(int plane, std::uint32_t r) {
    return data.data() + (static_cast<std::size_t>(r) * count + plane) * plane_bytes;
  }
};

std::uint32_t read_bits(const std::uint8_t* line, std::uint64_t& pos, int n) {
  std::uint32_t v = 0;
  for (int k = 0; k < n; ++k, ++pos) v = (v << 1) | ((line[pos >> 3] >> (7 - (pos & 7))) & 1u);
  return v;
}

void write_bits(std::uint8_t* line, std::uint64_t& pos, std::uint32_t v, int n) {
  for (int k = n - 1; k >= 0; --k, ++pos)
    if ((v >> k) & 1u) line[pos >> 3] |= static_cast<std::uint8_t>(0x80u >> (pos & 7));
}

std::uint32_t gray_encode(std::uint32_t v) { return v ^ (v >> 1); }
std::uint32_t gray_decode(std::uint32_t g) {
  for (std::uint32_t s = 1; s < 32; s <<= 1) g ^= g >> s;
  return g;
}

// Whether every component is 8 bits: pixels are whole bytes and go to the planes 8 at a time.
bool byte_components(const Layout& l) {
  for (int c = 0; c < l.components; ++c)
    if (l.bits[c] != 8) return false;
  return true;
}

// One pixel line into row r of every plane.
void split_line(const Layout& l, const std::uint8_t* in, std::uint32_t width, Planes& planes, std::uint32_t r) {
  for (int p = 0; p < l.planes; ++p) std::memset(planes.row(p, r), 0, planes.plane_bytes);
  if (byte_components(l)) {
    const auto n = static_cast<std::uint32_t>(l.components);
    for (std::uint32_t x0 = 0; x0 < width; x0 += 8) {
      const std::uint32_t m = std::min<std::uint32_t>(8, width - x0);
      for (std::uint32_t c = 0; c < n; ++c) {
        std::uint32_t g[8] = {};
        for (std::uint32_t i = 0; i < m; ++i) {
          const std::uint32_t v = in[(x0 + i) * n + c];
          g[i] = l.gray_code ? gray_encode(v) : v;
        }
        for (int k = 0; k < 8; ++k) {
          std::uint32_t byte = 0;
          for (int i = 0; i < 8; ++i) byte |= ((g[i] >> (7 - k)) & 1u) << (7 - i);
          planes.row(static_cast<int>(8 * c) + k, r)[x0 / 8] = static_cast<std::uint8_t>(byte);
        }
      }
    }
    return;
  }
  std::uint64_t pos = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
    int plane = 0;
    for (int c = 0; c < l.components; ++c) {
      const int nb = l.bits[c];
      std::uint32_t v = read_bits(in, pos, nb);
      if (l.gray_code) v = gray_encode(v);
      for (int k = 0; k < nb; ++k)
        if ((v >> (nb - 1 - k)) & 1u) planes.row(plane + k, r)[x >> 3] |= mask;
      plane += nb;
    }
  }
}

// Row r of every plane into one pixel line of bytes bytes.
void assemble_line(const Layout& l, Planes& planes, std::uint32_t r, std::uint32_t width, std::uint8_t* out,
                   std::uint32_t bytes) {
  std::memset(out, 0, bytes);
  if (byte_components(l)) {
    const auto n = static_cast<std::uint32_t>(l.components);
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint8_t* rows[8];
      for (int k = 0; k < 8; ++k) rows[k] = planes.row(static_cast<int>(8 * c) + k, r);
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t shift = 7 - (x & 7);
        std::uint32_t v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 1) | ((rows[k][x >> 3] >> shift) & 1u);
        out[x * n + c] = static_cast<std::uint8_t>(l.gray_code ? gray_decode(v) : v);
      }
    }
    return;
  }
  std::uint64_t pos = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t shift = 7 - (x & 7);
    int plane = 0;
    for (int c = 0; c < l.components; ++c) {
      const int nb = l.bits[c];
      std::uint32_t v = 0;
      for (int k = 0; k < nb; ++k) v = (v << 1) | ((planes.row(plane + k, r)[x >> 3] >> shift) & 1u);
      if (l.gray_code) v = gray_decode(v);
      write_bits(out, pos, v, nb);
      plane += nb;
    }
  }
}

// ---- writer node ----

struct T43WriteCoder {
  TavJBIGContext context;
  LorvenaStream* stream;
};

struct T43WriterNode : TessalyNode {
  std::int32_t bytes_per_line = 0;
  T43WriteCoder* coder = nullptr;
  std::int32_t l0 = 0;
  std::uint8_t mx = 0;
  std::uint8_t options = 0;
  Layout layout;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Planes planes;
  bool smid = false;
  std::uint32_t lines_coded = 0;
  std::uint32_t lines_received = 0;
};

void free_write_coder(T43WriterNode* n) {
  tav::detail::jbig_record_free(n->coder, sizeof(T43WriteCoder));
  n->coder = nullptr;
  n->planes.data.reset();
}

// The bytes of segments 1 to 5 of the stream.
class SegmentBytes {
 public:
  explicit SegmentBytes(bool g4) : g4_(g4) {}
  void byte(int v) { bytes_[size_++] = static_cast<std::uint8_t>(v); }
  void u16(std::uint32_t v) {
    byte(static_cast<int>(v >> 8) & 0xFF);
    byte(static_cast<int>(v) & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void id(int kind) {
    for (const char ch : {'G', g4_ ? '4' : '3', 'F', 'A', 'X'}) byte(ch);
    byte(kind);
  }
  const std::uint8_t* data() const { return bytes_; }
  int size() const { return size_; }

 private:
  bool g4_;
  std::uint8_t bytes_[128] = {};
  int size_ = 0;
};

bool put_bytes(LorvenaStream* s, const std::uint8_t* bytes, std::int32_t n) {
  return n == 0 || s->write(bytes, 1, n, s->storage) == n;
}

std::int32_t write_segments(T43WriterNode* n, std::uint32_t resolution, const std::uint8_t* palette) {
  LorvenaStream* s = n->coder->stream;
  const Layout& l = n->layout;
  SegmentBytes seg((n->options & kOptionG4) != 0);
  seg.byte(0xFF);
  seg.byte(0xA8);
  seg.byte(0xFF);
  seg.byte(0xE1);
  seg.u16(0x12);
  seg.id(0x00);
  seg.u16(0x07CD);
  seg.u16(resolution & 0xFFFF);
  seg.byte(0x00);
  seg.byte(l.type);
  static const std::uint8_t kWritten[4][4] = {{3, 0, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {8, 8, 8, 0}};
  const std::uint8_t* b = l.type <= 1    ? kWritten[0]
                          : l.type == 2  ? kWritten[1]
                          : l.type == 48 ? kWritten[3]
                                         : kWritten[2];
  for (int i = 0; i < 4; ++i) seg.byte(b[i]);
  if (l.type == 16 || l.type == 48) {
    const int c1 = 8, c2 = 8;
    seg.byte(0xFF);
    seg.byte(0xE1);
    seg.u16(0x14);
    seg.id(0x01);
    for (const std::uint32_t v : {0u, 100u, 1u << (c1 - 1), 1u, (1u << (c2 - 2)) + (1u << (c2 - 3)), 1u}) seg.u16(v);
    seg.byte(0xFF);
    seg.byte(0xE1);
    seg.u16(0x0C);
    seg.id(0x02);
    for (const char ch : {'\0', 'D', '5', '0'}) seg.byte(ch);
  }
  if (palette) {
    const std::uint32_t entries = 1u << b[0];
    seg.byte(0xFF);
    seg.byte(0xE3);
    seg.u32(16 + 3 * entries);
    seg.id(0x03);
    seg.byte(0x00);
    seg.byte(0x00);
    seg.u32(entries);
  }
  if (!put_bytes(s, seg.data(), seg.size())) return tav::kIOFailure;
  if (palette) {
    std::uint8_t entries[3 * 256];
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) entries[3 * i + c] = palette[256 * c + i];
    if (!put_bytes(s, entries, sizeof entries)) return tav::kIOFailure;
  }
  SegmentBytes end((n->options & kOptionG4) != 0);
  end.byte(0xFF);
  end.byte(0xE1);
  end.u16(0x08);
  end.id(0xFF);
  return put_bytes(s, end.data(), end.size()) ? 1 : tav::kIOFailure;
}

// The image type the writer gives lines of this colour code and depth; a status when none.
std::int32_t writer_layout(std::int32_t depth_code, bool palette, Layout& out) {
  const auto code = static_cast<std::uint16_t>(depth_code & 0xFFFF);
  const auto bits = static_cast<std::uint32_t>(depth_code) >> 16;
  switch (code) {
    case 0x0008:
      if (bits != 3) return kBadBits;
      out = make_layout(0, 3, {1, 1, 1}, false);
      break;
    case 0x0060:
      if (bits == 3)
        out = make_layout(1, 3, {1, 1, 1}, false);
      else if (bits == 4)
        out = make_layout(2, 4, {1, 1, 1, 1}, false);
      else
        return kBadBits;
      break;
    case 0x0027:
      if (bits == 8 && palette)
        out = make_layout(16, 1, {8}, false);
      else if (bits == 24)
        out = make_layout(48, 3, {8, 8, 8}, true);
      else
        return kBadBits;
      break;
    case 0x0047:
    case 0x0048:
      if (bits != 8) return kBadBits;
      out = make_layout(32, 1, {8}, true);
      break;
    default: return kBadType;
  }
  // Only a palette image carries its palette.
  if (palette && out.type != 16) return kBadBits;
  return 1;
}

std::int32_t writer_start(TessalyNode* node, void* record) {
  auto* n = static_cast<T43WriterNode*>(node);
  if (!n->coder) return tav::kBadArgument;
  const TessalyCodecHeader* h = static_cast<TessalyCodecHeader*>(record);
  const TessalyImageInfo& info = h->info;
  if (const std::int32_t s = writer_layout(info.depth_code, info.palette != nullptr, n->layout); s != 1) return s;
  if (info.width < 1 || info.height < 1) return tav::kBadArgument;
  n->width = static_cast<std::uint32_t>(info.width);
  n->height = static_cast<std::uint32_t>(info.height);
  const auto line_bytes = tav::packed_line_bytes32(info.width, 1, n->layout.pixel_bits);
  if (!line_bytes) return tav::kBadArgument;
  n->bytes_per_line = *line_bytes;

  TavJBIGContext* c = &n->coder->context;
  tavjbig_enc_init(c, 3, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_set_size(c, n->width, n->height);
  tavjbig_set_planes(c, n->layout.planes);
  tavjbig_enc_set_output(c, tav::detail::jbig_stream_output, n->coder->stream);
  if (n->l0 != 0) tavjbig_set_stripe_lines(c, static_cast<std::uint32_t>(n->l0));
  if (n->mx != 0) tavjbig_set_mx(c, n->mx);
  if (const std::uint8_t o = tavjbig_option_mask(n->options)) tavjbig_set_options(c, o);
  tavjbig_set_order(c, (n->options & kOptionPlaneOrder) ? 0x02 : 0x03);
  // The stream's parameters are refused before its first byte: the segments come before them.
  if (const int e = tavjbig_check_bih(c)) return tavjbig_map_error(e);
  if (const std::int32_t s = write_segments(n, static_cast<std::uint32_t>(h->codec_value), info.palette); s != 1)
    return s;
  tavjbig_enc_write_header(c);
  tavjbig_enc_begin(c);
  if (const int e = tavjbig_error(c)) return tavjbig_map_error(e);

  n->smid = (tavjbig_order(c) & kTavJBIGSmid) != 0;
  const std::uint32_t depth = n->smid ? std::min(tavjbig_stripe_lines(c), n->height) : n->height;
  // The writer's page is its source's: its buffers are made whole at the start.
  if (!n->planes.shape(n->layout.planes, depth, (n->width + 7) / 8, tav::kMaxAllocation) || !n->planes.reach(depth - 1))
    return tav::kNoMemory;
  n->lines_coded = 0;
  n->lines_received = 0;
  return 1;
}

// Codes the buffered rows: one stripe of every plane, or with SMID clear every plane whole.
std::int32_t code_buffered(T43WriterNode* n) {
  TavJBIGContext* c = &n->coder->context;
  const std::uint32_t first = n->lines_coded;
  const std::uint32_t count = n->smid ? std::min(n->planes.depth, n->height - first) : n->planes.depth;
  const int last = n->layout.planes - 1;
  while (tavjbig_error(c) == 0 && tavjbig_line(c) < first + count) {
    const int plane = tavjbig_plane(c);
    const std::uint32_t row = n->smid ? tavjbig_stripe_line(c) : tavjbig_line(c);
    if (row >= n->planes.depth) return tav::kBadArgument;
    if (const int e = tavjbig_enc_write_line(c, n->planes.row(plane, row))) return tavjbig_map_error(e);
    if (plane == last) ++n->lines_coded;
  }
  if (const int e = tavjbig_error(c)) return tavjbig_map_error(e);
  return 1;
}

std::int32_t writer_line(TessalyNode* node, std::uint8_t* line) {
  auto* n = static_cast<T43WriterNode*>(node);
  if (!n->coder) return 1;                             // complete: lines after the last are ignored
  if (n->planes.depth == 0) return tav::kBadArgument;  // not started
  if (n->lines_coded >= n->height) return 1;
  split_line(n->layout, line, n->width, n->planes, n->lines_received % n->planes.depth);
  ++n->lines_received;
  if (n->lines_received % n->planes.depth != 0 && n->lines_received != n->height) return 1;
  if (const std::int32_t s = code_buffered(n); s != 1) return s;
  if (n->lines_coded < n->height) return 1;
  const int e = tavjbig_enc_finish(&n->coder->context);
  static const std::uint8_t kEnd[2] = {0xFF, 0xA9};
  const bool put = e == 0 && put_bytes(n->coder->stream, kEnd, 2);
  free_write_coder(n);
  if (e) return tavjbig_map_error(e);
  return put ? 1 : tav::kIOFailure;
}

std::int32_t writer_free(TessalyNode* node) {
  auto* n = static_cast<T43WriterNode*>(node);
  int e = 0;
  if (n->coder) {
    // An incomplete stream gets no end marker.
    const std::uint32_t state = n->coder->context.state;
    if (state != 0) e = tavjbig_enc_finish(&n->coder->context);
    free_write_coder(n);
  }
  delete n;
  return e ? tavjbig_map_error(e) : 1;
}

// ---- reader node ----

struct T43ReadCoder {
  TavJBIGContext context;
  InputStorage* storage;
};

struct T43ReaderNode : TessalyNode {
  InputStorage* storage = nullptr;
  std::uint32_t count = 0;
  std::int32_t bytes_per_line = 0;
  T43ReadCoder* coder = nullptr;
  Layout layout;
  std::uint32_t xd = 0;
  std::int32_t depth_code = 0;
  TavBuffer<std::uint8_t> palette;  // 768 bytes, or empty
  Planes planes;
  TavBuffer<std::uint8_t> discard;  // rows past those delivered that plane-by-plane order still decodes
  bool smid = false;
  std::uint32_t l0 = 0;
  std::uint32_t available = 0;
  std::uint32_t delivered = 0;
  std::int32_t failure = 0;  // once decoding failed, no further line
  ReadAheadInput ahead;      // what the segments and the coder read the storage through
};

// The reader's description of a parsed type: its layout and depth code; a status when none.
std::int32_t reader_layout(int type, const std::uint8_t b[4], Layout& out, std::int32_t& depth_code) {
  switch (type) {
    case 0:
      out = make_layout(0, 3, {1, 1, 1}, false);
      depth_code = 0x00030008;
      return 1;
    case 1:
      out = make_layout(1, 3, {1, 1, 1}, false);
      depth_code = 0x00030060;
      return 1;
    case 2:
      out = make_layout(2, 4, {1, 1, 1, 1}, false);
      depth_code = 0x00040060;
      return 1;
    case 16:
    case 17:
      // Indices of other widths would not be the 8 bits per pixel described.
      if (b[0] != 8) return tav::kUnsupported;
      out = make_layout(type, 1, {b[0]}, false);
      depth_code = 0x00080027;
      return 1;
    case 32:
      out = make_layout(32, 1, {b[0]}, true);
      depth_code = (b[0] << 16) + 0x0047;
      return 1;
    case 48:
      out = make_layout(48, 3, {b[0], b[1], b[2]}, true);
      depth_code = ((b[0] + b[1] + b[2]) << 16) + 0x0027;
      return 1;
    default: return kBadType;
  }
}

struct SegmentValues {
  int type = 0;
  std::uint8_t b[4] = {};
  TavBuffer<std::uint8_t> palette;
};

std::int32_t skip_bytes(InputStorage* s, std::int64_t n) {
  while (n > 0) {
    const auto step = static_cast<std::int32_t>(std::min<std::int64_t>(n, 1 << 30));
    if (s->move(step) != step) return tav::kIOFailure;
    n -= step;
  }
  return 1;
}

// The next marker code: bytes up to a 0xFF, further 0xFF bytes skipped; -1 when the data end.
std::int32_t next_marker(InputStorage* s) {
  std::int32_t b;
  do {
    b = s->get();
    if (b < 0) return -1;
  } while (b != 0xFF);
  do {
    b = s->get();
  } while (b == 0xFF);
  return b;
}

bool read_value(InputStorage* s, int bytes, std::uint32_t& v) {
  v = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::int32_t b = s->get();
    if (b < 0) return false;
    v = (v << 8) | static_cast<std::uint32_t>(b);
  }
  return true;
}

// Segments from FF A8 to the end of the parameters; the BIH follows.
std::int32_t read_segments(InputStorage* s, SegmentValues& out) {
  if (next_marker(s) != 0xA8) return tav::kNotThisFormat;
  for (;;) {
    const std::int32_t marker = next_marker(s);
    if (marker < 0) return tav::kIOFailure;
    std::uint32_t length = 0;
    std::int64_t rest = 0;
    if (marker == 0xE1) {
      if (!read_value(s, 2, length)) return tav::kIOFailure;
      rest = std::int64_t{length} - 2;
    } else if (marker == 0xE3) {
      if (!read_value(s, 4, length)) return tav::kIOFailure;
      rest = std::int64_t{length} - 4;
    } else {
      return tav::kBadInput;
    }
    std::uint32_t id[6];
    for (auto& v : id)
      if (!read_value(s, 1, v)) return tav::kIOFailure;
    if (id[0] != 'G' || id[1] < '0' || id[1] > '9' || id[2] != 'F' || id[3] != 'A' || id[4] != 'X')
      return tav::kBadInput;
    rest -= 6;
    switch (id[5]) {
      case 0x00: {
        if (rest != 10) return tav::kBadInput;
        std::uint32_t v[10];
        for (auto& x : v)
          if (!read_value(s, 1, x)) return tav::kIOFailure;
        out.type = static_cast<int>(v[5]);
        for (int i = 0; i < 4; ++i) out.b[i] = static_cast<std::uint8_t>(v[6 + i]);
        break;
      }
      case 0x01:
      case 0x02:
        if (rest > 0 && skip_bytes(s, rest) != 1) return tav::kIOFailure;
        break;
      case 0x03: {
        std::uint32_t format = 0, entries = 0;
        if (rest < 6) return tav::kBadInput;
        if (!read_value(s, 2, format) || !read_value(s, 4, entries)) return tav::kIOFailure;
        rest -= 6;
        if (entries != 0 && (entries & 0x80000000u) == 0) {
          if (entries > 256) return tav::kUnsupported;
          const int width = format != 0 ? 2 : 1;
          // The entries must lie inside the segment, or the BIH would be taken for them.
          if (std::int64_t{entries} * 3 * width > rest) return tav::kBadInput;
          if (!out.palette.try_allocate(std::optional<tav::i64>(kTessalyPaletteBytes))) return tav::kNoMemory;
          for (std::uint32_t i = 0; i < entries; ++i) {
            for (int c = 0; c < 3; ++c) {
              std::uint32_t v = 0;
              if (!read_value(s, width, v)) return tav::kIOFailure;
              out.palette[256 * static_cast<std::size_t>(c) + i] =
                  static_cast<std::uint8_t>(width == 2 ? (v >> 4) & 0xFF : v);
            }
          }
          rest -= std::int64_t{entries} * 3 * width;
        }
        // What the count leaves unread is passed over by length.
        if (rest > 0 && skip_bytes(s, rest) != 1) return tav::kIOFailure;
        break;
      }
      case 0xFF: return 1;
      default:
        // Left to the marker search.
        break;
    }
  }
}

std::int32_t reader_info(TessalyNode* node, TessalyImageInfo* out) {
  auto* n = static_cast<T43ReaderNode*>(node);
  out->width = static_cast<std::int32_t>(n->xd);
  out->height = static_cast<std::int32_t>(n->count);
  out->depth_code = n->depth_code;
  out->layout = kTessalyDefaultLayout;
  out->palette = n->palette.empty() ? nullptr : n->palette.data();
  return 1;
}

// Decodes until more pixel lines are available: the next stripe of every plane, or with SMID
// clear every plane whole. Fewer when the coder ends early (a NEWLEN).
std::int32_t decode_more(T43ReaderNode* n) {
  TavJBIGContext* c = &n->coder->context;
  const std::uint32_t target = n->smid ? n->available + std::min(n->l0, n->count - n->available) : n->count;
  const int last = n->layout.planes - 1;
  while (n->available < target) {
    if (const int e = tavjbig_error(c)) return tavjbig_map_error(e);
    const int plane = tavjbig_plane(c);
    const std::uint32_t line = tavjbig_line(c);
    if (plane >= tavjbig_planes(c) || line >= tavjbig_height(c)) break;
    const std::uint32_t row = n->smid ? tavjbig_stripe_line(c) : line;
    std::uint8_t* dst;
    if (row < n->planes.depth) {
      if (!n->planes.reach(row)) return tav::kNoMemory;
      dst = n->planes.row(plane, row);
    } else if (!n->smid) {
      dst = n->discard.data();
    } else {
      return tav::kBadArgument;
    }
    if (const int e = tavjbig_dec_read_line(c, dst)) return tavjbig_map_error(e);
    if (plane == last && line < n->count) ++n->available;
  }
  return 1;
}

std::int32_t reader_line(TessalyNode* node, std::uint8_t* buffer) {
  auto* n = static_cast<T43ReaderNode*>(node);
  if (n->failure) return n->failure;
  if (n->delivered >= n->count) return 0;
  if (n->available == n->delivered) {
    if (const std::int32_t s = decode_more(n); s != 1) return n->failure = s;
    // The coder ends before the lines the page was described with: the data do not hold them.
    if (n->available == n->delivered) return n->failure = tav::kBadInput;
  }
  assemble_line(n->layout, n->planes, n->delivered % n->planes.depth, n->xd, buffer,
                static_cast<std::uint32_t>(n->bytes_per_line));
  ++n->delivered;
  // The end marker after the last line is taken now, while the storage is there (the node may be
  // freed after whoever owns it).
  if (n->delivered == n->count && n->coder) tav::detail::jbig_finish_if_reading(&n->coder->context);
  return 1;
}

void free_reader(T43ReaderNode* n) {
  tav::detail::jbig_record_free(n->coder, sizeof(T43ReadCoder));
  delete n;
}

std::int32_t reader_free(TessalyNode* node) {
  free_reader(static_cast<T43ReaderNode*>(node));
  return 1;
}

// A refused stream: the storage back, the status in an error node.
TessalyNode* refuse(InputStorage* storage, std::int32_t position, std::int32_t status) {
  storage->seek_from_begin(position);
  return status == tav::kNoMemory ? nullptr : tav_tessaly_error_node(status);
}

}  // namespace

TessalyNode* tavjbig_t43_writer_new(LorvenaStream* stream, std::int32_t l0, std::int32_t mx, std::int32_t options) {
  return tav::detail::jbig_writer_node_new<T43WriterNode, T43WriteCoder>(stream, l0, mx, options, writer_start,
                                                                         writer_line, writer_free);
}

TessalyNode* tavjbig_t43_reader_new(InputStorage* storage, std::uint32_t count) {
  if (!storage) return nullptr;
  const std::int32_t position = storage->tell();
  auto* node = new (std::nothrow) T43ReaderNode;
  auto* coder = node ? static_cast<T43ReadCoder*>(tav::detail::jbig_record_new(sizeof(T43ReadCoder))) : nullptr;
  // A bare file is read through a buffer of the node's own, not a system call per byte.
  if (!coder || !node->ahead.attach(storage)) {
    tav::detail::jbig_record_free(coder, sizeof(T43ReadCoder));
    delete node;
    return refuse(storage, position, tav::kNoMemory);
  }
  node->coder = coder;
  InputStorage* const input = node->ahead.input();
  coder->storage = input;
  const auto fail = [&](std::int32_t status) {
    free_reader(node);  // drops the buffer first: the storage can then be put back
    return refuse(storage, position, status);
  };
  SegmentValues seg;
  if (const std::int32_t s = read_segments(input, seg); s != 1) return fail(s);
  TavJBIGContext* c = &coder->context;
  tavjbig_dec_init(c, 3, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_dec_set_input(c, tav::detail::jbig_storage_input, input);
  if (const int e = tavjbig_dec_read_header(c))
    return fail(e == kTavJBIGBadXD && c->xd > 0 ? tav::kBadWidth : tavjbig_map_error(e));

  if (const std::int32_t s = reader_layout(seg.type, seg.b, node->layout, node->depth_code); s != 1) return fail(s);
  // The coder hands out planes by the header's count: it must be the type's.
  if (tavjbig_planes(c) != node->layout.planes) return fail(tav::kBadInput);
  node->xd = tavjbig_width(c);
  // The page as NEWLEN leaves it, not as the header may announce it.
  const std::optional<std::uint32_t> planes_height = tav::detail::jbig_scan_height(c, input);
  if (!planes_height) return fail(tav::kBadInput);
  node->count = std::min({count, *planes_height, kMaxLines});
  // Plane by plane, every plane is decoded to its own height before the next: the lines below a
  // page of fewer lines would be decoded for nothing, any number of them.
  if (!(tavjbig_order(c) & kTavJBIGSmid) && node->count != *planes_height) return fail(tav::kBadInput);
  const auto line_bytes = tav::packed_line_bytes32(node->xd, 1, node->layout.pixel_bits);
  if (!line_bytes) return fail(tav::kBadInput);
  node->bytes_per_line = *line_bytes;
  node->smid = (tavjbig_order(c) & kTavJBIGSmid) != 0;
  node->l0 = tavjbig_stripe_lines(c);
  const std::uint32_t plane_bytes = (node->xd + 7) / 8;
  const std::uint32_t depth =
      std::max<std::uint32_t>(1, node->smid ? std::min(node->l0, tavjbig_height(c)) : node->count);
  // Planes of more rows than the budget holds: a stream too tall for its width, whatever memory there is.
  if (!node->planes.shape(node->layout.planes, depth, plane_bytes, kPlaneBudget)) return fail(tav::kBadHeight);
  if (!node->smid && !node->discard.try_allocate(plane_bytes)) return fail(tav::kNoMemory);
  // Only a palette image (type 16) has its pixels index a palette: a palette segment in any other
  // stream describes nothing the lines hold, and the image is not described as indexed.
  if (seg.type == 16) node->palette = std::move(seg.palette);
  if (const int e = tavjbig_dec_begin(c)) return fail(tavjbig_map_error(e));

  node->status = tav::kOk;
  node->info = reader_info;
  node->line = reader_line;
  node->free = reader_free;
  node->storage = storage;
  return node;
}

// ---- the header ----

namespace {

// Samples, bits and colour type of the lines a depth code stands for; false for none.
bool describe(std::int32_t depth_code, TavHeader& h) {
  struct Row {
    std::int32_t code;
    std::int32_t samples, bits;
    TavColorType* (*type)();
  };
  static const Row kRows[] = {
      {0x00030008, 3, 1, &TavColorType::default_rgb},  {0x00030060, 3, 1, &TavColorType::default_cmy},
      {0x00040060, 4, 1, &TavColorType::default_cmyk}, {0x00080027, 1, 8, &TavColorType::itu_lab},
      {0x00080047, 1, 8, &TavColorType::icc_lstar},    {0x00180027, 3, 8, &TavColorType::itu_lab},
  };
  for (const Row& r : kRows) {
    if (r.code != depth_code) continue;
    h.samples_per_pixel = r.samples;
    h.bits_per_sample = r.bits;
    h.color_type = r.type();
    return true;
  }
  return false;
}

}  // namespace

TavReadJBIGT43Header::TavReadJBIGT43Header(InputStorage* storage) {
  TessalyImageInfo info;
  if (!hold(tavjbig_t43_reader_new(storage, 0xFFFFFFFFu), info)) return;
  describe(info.depth_code, header);
  if (info.palette) {
    auto* map = new (std::nothrow) TavColormapUInt8x3(256);
    if (!map || !map->data()) {
      delete map;
      tav_report(tav::kNoMemory, "");
      TessalyNode* n = take_node();
      n->free(n);
      status = tav::kNoMemory;
      return;
    }
    std::uint8_t* d = map->data();
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) d[3 * i + c] = info.palette[256 * c + i];
    header.colormap = TavCountedPtr<TavColormap>(map);
  }
}

// ---- the reader link ----

namespace {

constexpr TavReadJBIG::Kind kT43Kind{[](InputStorage* s) { return tavjbig_t43_reader_new(s, kMaxLines); },
                                     "TavReadJBIGT43::read()", "TavReadJBIGT43::reset()"};

}  // namespace

TavReadJBIGT43::TavReadJBIGT43(InputStorage* storage, TavReadJBIGT43Header& header)
    : TavReadJBIG(storage, header.header, header.take_node(), kT43Kind) {}

TavReadJBIGT43Header* TavReadJBIGT43::private_header(InputStorage* storage) {
  return tav::detail::jbig_private_header<TavReadJBIGT43Header>(storage, "TavReadJBIGT43");
}

TavReadJBIGT43* TavReadJBIGT43::create(InputStorage* storage, TavReadJBIGT43Header* header) {
  return tav::detail::jbig_create_reader<TavReadJBIGT43>(
      storage, header, "TavReadJBIGT43::create()", "TavReadJBIGT43",
      [storage](TavReadJBIGT43Header& h) { return new (std::nothrow) TavReadJBIGT43(storage, h); });
}

// ---- writing ----

TavPushWriteT43::TavPushWriteT43(OutputStorage* output, const TavHeader& header, const TavEncodeJBIGT43Option& option,
                                 bool bit_reverse)
    : TavPushWriteTessaly(output, header, bit_reverse), option_(option), tessaly_header_(header, option.header_value) {}

void TavPushWriteT43::header(TavHeader& out) const {
  TavPushWriteTessaly::header(out);
  out.encode_type = kTavJBIGColor;
}

TessalyNode* TavPushWriteT43::create_instance() {
  return tavjbig_t43_writer_new(stream(), option_.stripe_lines, option_.max_at_shift, option_.options);
}

std::int32_t TavPushWriteT43::start_instance(TessalyNode* node) {
  TessalyCodecHeader* record = tessaly_header_.codec_header();
  if (!record) return tav::kNoMemory;
  return node->start(node, record);
}

TavPushWriteT43* TavPushWriteT43::create(OutputStorage* output, const TavHeader& header,
                                         const TavEncodeJBIGT43Option* option, bool bit_reverse) {
  static const char* const kText = "TavPushWriteT43::create()";
  std::int32_t status = tav::kOk;
  const std::int64_t t = std::int64_t{header.samples_per_pixel} * header.bits_per_sample;
  const TavColorType* type = header.color_type;
  if (!output || output->is_closed()) {
    status = tav::kBadArgument;
  } else if (header.encode_type != kTavRaw || !type) {
    status = tav::kBadInput;
  } else {
    const bool taken = (type->is_rgb() && t == 3) || (type->is_cmyk() && (t == 3 || t == 4)) ||
                       (type == TavColorType::itu_lab() && (t == 8 || t == 24)) || (type->is_gray() && t == 8);
    if (!taken) status = tav::kBadInput;
  }
  if (status != tav::kOk) {
    tav_report(status, kText);
    return nullptr;
  }
  const TavEncodeJBIGT43Option defaults(128, 0, 200, 0);
  TavHolder<TavPushWriteT43> holder(new (std::nothrow)
                                        TavPushWriteT43(output, header, option ? *option : defaults, bit_reverse));
  if (holder.empty()) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  return tav_create_end(holder);
}

TavPushPullWriteBridge* TavWriteJBIGT43::create(TavRoot* link, OutputStorage* output,
                                                const TavEncodeJBIGT43Option* option, bool bit_reverse) {
  return tav::detail::jbig_write_chain<TavPushWriteT43>(link, output, option, bit_reverse, "TavWriteJBIGT43::create()");
}
