/*
 * Turns image lines into a JPEG stream. A node from tavjpeg_encoder_new is started with a header
 * record, fed one line at a time, then finished or freed. Start checks the record, works out the
 * MCU geometry, allocates the buffers, builds the tables and writes the headers. Lines are split
 * into component planes until an MCU row is full; the row is then down-sampled in place,
 * transformed and quantised in groups of MCUs, and entropy coded straight into the output block.
 * Unfinished bits, DC predictors and restart counters live in the node and its context, so they
 * carry over from one MCU row to the next.
 */
#include "tav/codecs/jpeg/detail/jpeg_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_encode_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_headers.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"

using tav::detail::jpeg_alloc;
using tav::detail::jpeg_free;

namespace {

// Collects bytes and hands them on in blocks; the entropy coder writes straight into the block
// through room and advance. Once a hand-over fails every later byte fails too.
class BufferedOutput final : public tav::detail::JpegByteStream {
 public:
  explicit BufferedOutput(tav::detail::JpegByteStream* inner) : inner_(inner) {}
  ~BufferedOutput() override = default;

  // The result is ok_ and not whether the byte was stored, so a failure met earlier by room also
  // shows up here.
  bool put(std::uint8_t b) {
    if (fill_ == kSize && !drain()) return false;
    data_[fill_++] = b;
    return ok_;
  }
  bool drain() {
    // A short write counts as a failure. The fill level is reset even then, so later calls still
    // get valid room to write into while ok_ stays false.
    if (ok_ && fill_ > 0 && inner_->write(data_, fill_) != fill_) ok_ = false;
    fill_ = 0;
    return ok_;
  }
  bool ok() const { return ok_; }
  // Where at least n (at most the block's size) bytes may be written, handing the block on when it
  // lacks them.
  std::uint8_t* room(int n) {
    // A failed hand-over is not reported here: the pointer is usable either way, and the caller
    // has to test ok() after advance.
    if (kSize - fill_ < n) drain();
    return data_ + fill_;
  }
  // The bytes written through room, up to end.
  void advance(const std::uint8_t* end) { fill_ = static_cast<int>(end - data_); }
  // What one coded block may take (a stuffed worst case is 432 bytes).
  static constexpr int kRoom = 1024;

  // The stream is for output; reads report the end of data.
  int getc() override { return -1; }
  int putc(int value) override { return put(static_cast<std::uint8_t>(value)) ? value & 0xFF : -1; }
  int read(std::uint8_t*, int) override { return 0; }
  int write(const std::uint8_t* src, int n) override {
    // Bytes already held must go first, or this data would overtake them. It then bypasses the
    // block.
    if (!drain()) return 0;
    return inner_->write(src, n);
  }
  // Held bytes belong at the old position, so they are handed on before moving.
  int seek(std::int64_t offset, int whence) override { return drain() ? inner_->seek(offset, whence) : -1; }
  std::int64_t tell() override {
    std::int64_t p = inner_->tell();
    // The inner stream has not seen the held bytes yet, so they are added to its position.
    return p < 0 ? p : p + fill_;
  }

 private:
  // Must hold the largest request made to room: 48 blocks in an MCU at kRoom each make 49152
  // bytes, which fits in 65536.
  static constexpr int kSize = 1 << 16;
  tav::detail::JpegByteStream* inner_;
  std::uint8_t data_[kSize];
  int fill_ = 0;
  bool ok_ = true;
};

// All state of one encoding. A non-null ctx marks a started node, and headers_written tells finish
// whether there is a stream to close.
struct EncoderNode : TessalyNode {
  LorvenaStream* stream;
  tavjpeg_context* ctx;
  std::uint16_t lines;
  std::int32_t unused;
  std::int32_t app_mode;
  std::int32_t downsampling_mode;
  // Made at start, over the stream.
  tav::detail::JpegLorvenaStream* adapter;
  BufferedOutput* out;
  bool headers_written;
  tav::detail::JpegBitWriter bits;  // its byte pointer set while a block is coded
  tav::detail::JpegEncodeKernels kernels;
  tav::detail::JpegQuantizer quantizer[2];
  // The DC and AC codes of each table in the coder's form.
  tav::detail::JpegSymbolCode dc_codes[2][16];
  tav::detail::JpegSymbolCode ac_codes[2][256];
  // The down-sampler of each component when a kernel does it, else null.
  tav::detail::JpegReduce reduce[3];
  // The blocks of an MCU in coding order, where they lie in a group's words (up to 16 a component
  // with the divisors allowed).
  tav::detail::JpegMcuBlock mcu_blocks[48];
  int mcu_block_count;
  // The words of a group of kGroup MCUs, component after component, block row after block row,
  // with their masks.
  std::uint32_t* coefficients;
  std::uint64_t* masks;
  std::int32_t first_block[3];  // of each component in them
};

// MCUs transformed together: an even count, so that single-block components pair up.
constexpr std::int32_t kGroup = 16;

// Valid for nodes that tavjpeg_encoder_new allocated as EncoderNode, not for the error node it
// returns when memory runs out.
EncoderNode* as_encoder(TessalyNode* n) { return static_cast<EncoderNode*>(n); }

// ---- bit writer ----

// Completes the pending byte with 1 bits, writes the pending bytes and clears the DC predictors.
int flush_node(EncoderNode* e) {
  // free counts the unused bits of the 64-bit accumulator, so the rest are pending in its low end.
  // With none pending the loop below writes nothing, so close_stream may flush again right after a
  // restart flush.
  int pending = 64 - e->bits.free;
  std::uint64_t acc = e->bits.acc;
  // With 13 bits pending, pad is 3: the bits move up by three, 111 fills the gap and 16 bits go
  // out as two bytes.
  if (pending % 8) {
    const int pad = 8 - pending % 8;
    acc = (acc << pad) | ((1u << pad) - 1);
    pending += pad;
  }
  // Up to 64 pending bits make 8 bytes, and each may need a stuffed zero, hence 16.
  std::uint8_t* p = e->out->room(16);
  for (int shift = pending - 8; shift >= 0; shift -= 8) {
    const auto b = static_cast<std::uint8_t>(acc >> shift);
    *p++ = b;
    // In entropy-coded data 0xFF would start a marker, so a zero byte follows it.
    if (b == 0xFF) *p++ = 0;
  }
  e->out->advance(p);
  if (!e->out->ok()) e->ctx->entropy_status = tav::kIOFailure;
  e->bits.acc = 0;
  e->bits.free = 64;
  for (auto& d : e->ctx->dc_predictor) d = 0;
  return e->ctx->entropy_status;
}

// ---- transform, quantisation, coding ----

inline std::int32_t round10(std::int32_t z) { return (z + 512) >> 10; }

// One-dimensional 8-point forward DCT in integers, the factors carrying 10 fraction bits. Results
// go step apart, so a step of 8 writes a row out as a column and two passes restore the
// orientation.
void fdct_row(const std::int32_t* x, std::int32_t* out, int step) {
  const std::int32_t s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
  const std::int32_t d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
  const std::int32_t r = 522 * d07 + 2624 * d34;
  const std::int32_t t = 615 * d16 + 921 * d25;
  const std::int32_t u = 1337 * (s16 - s25);
  const std::int32_t v = 554 * (s07 - s34);
  // A term multiplied twice is rounded back by 10 bits after the first factor, so p, q, a, w and n
  // keep the same scale as the terms multiplied once and can be added to them.
  const std::int32_t p = round10(615 * d16 - 921 * d25) * 1337;
  const std::int32_t q = round10(522 * d07 - 2624 * d34) * 554;
  const std::int32_t a = round10(v - u) * 724;
  const std::int32_t w = round10(q - p) * 724;
  const std::int32_t m = p + w + q;
  const std::int32_t n = round10(r - t) * 724;
  // The shift removes the 10 fraction bits and halves the result, with 1024 added for rounding.
  // Eight samples of 100 give 724 * 800 = 579200, plus 1024, shifted to 283.
  out[0 * step] = (724 * (s07 + s16 + s25 + s34) + 1024) >> 11;
  out[1 * step] = (t + m + r + 1024) >> 11;
  out[2 * step] = (a + u + v + 1024) >> 11;
  out[3 * step] = (m + n + 1024) >> 11;
  out[4 * step] = (724 * ((s07 + s34) - (s16 + s25)) + 1024) >> 11;
  out[5 * step] = (w + n + 1024) >> 11;
  out[6 * step] = (a + 1024) >> 11;
  out[7 * step] = (w + 1024) >> 11;
}

// ---- down-samplers, in place ----

template <int H, int V, int Shift>
int reduce_sum(tavjpeg_context* ctx, int c) {
  // Averages H x V samples into one, where H * V equals 1 << Shift. Working in place is possible
  // because output row r and column x never lie beyond the input row r * V and column x * H being
  // read, so no unread sample is overwritten. The stride stays that of the full-size plane.
  tavjpeg_plane& p = ctx->planes[c];
  const std::uint32_t cols = ctx->resampled_width[c];
  const int rows = ctx->resampled_rows[c];
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* dst = p.base + static_cast<std::size_t>(r) * p.stride;
    const std::uint8_t* src = p.base + static_cast<std::size_t>(r) * V * p.stride;
    for (std::uint32_t x = 0; x < cols; ++x) {
      std::uint32_t sum = 0;
      for (int j = 0; j < V; ++j)
        for (int i = 0; i < H; ++i) sum += src[static_cast<std::size_t>(j) * p.stride + x * H + i];
      // Truncates: samples 10, 11, 12 and 14 sum to 47, and 47 >> 2 gives 11.
      dst[x] = static_cast<std::uint8_t>(sum >> Shift);
    }
  }
  return tav::kOk;
}

template <int H, int V>
int reduce_pick(tavjpeg_context* ctx, int c) {
  // Keeps the top left sample of each H x V cell. The in-place order is the same as in reduce_sum.
  tavjpeg_plane& p = ctx->planes[c];
  const std::uint32_t cols = ctx->resampled_width[c];
  const int rows = ctx->resampled_rows[c];
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* dst = p.base + static_cast<std::size_t>(r) * p.stride;
    const std::uint8_t* src = p.base + static_cast<std::size_t>(r) * V * p.stride;
    for (std::uint32_t x = 0; x < cols; ++x) dst[x] = src[x * H];
  }
  return tav::kOk;
}

// Null means the component keeps its full size. Decimation applies to equal divisors and to purely
// horizontal ones; the remaining combinations are averaged whatever decimate says.
tavjpeg_resample_entry choose_resampler(int h, int v, bool decimate) {
  if (h == 1 && v == 1) return nullptr;
  if (h == v) {
    if (h == 2) return decimate ? reduce_pick<2, 2> : reduce_sum<2, 2, 2>;
    return decimate ? reduce_pick<4, 4> : reduce_sum<4, 4, 4>;
  }
  if (v == 1) {
    if (h == 2) return decimate ? reduce_pick<2, 1> : reduce_sum<2, 1, 1>;
    return decimate ? reduce_pick<4, 1> : reduce_sum<4, 1, 2>;
  }
  if (h == 1) return v == 2 ? reduce_sum<1, 2, 1> : reduce_sum<1, 4, 2>;
  return h == 2 ? reduce_sum<2, 4, 3> : reduce_sum<4, 2, 3>;
}

// ---- lines and MCU rows ----

void split_line(EncoderNode* e, const std::uint8_t* line) {
  tavjpeg_context* ctx = e->ctx;
  const int n = ctx->component_count;
  const std::uint32_t w = ctx->width;
  if (n == 1)
    std::memcpy(ctx->planes[0].cursor, line, w);
  else
    e->kernels.split3(line, ctx->planes[0].cursor, ctx->planes[1].cursor, ctx->planes[2].cursor, w);
  for (int c = 0; c < n; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    // The last sample is repeated up to the padded width, so blocks crossing the right edge hold
    // picture values and no stale data. The width must be at least 1, which start checks.
    std::memset(p.cursor + w, p.cursor[w - 1], p.padded_width - w);
    p.cursor += p.stride;
  }
  ++ctx->rows_in_mcu_row;
}

// The row above the cursor, repeated until the MCU row is full.
void repeat_last_row(tavjpeg_context* ctx) {
  // At least one row must have been split since the cursor was last reset, because the first copy
  // reads the row above it. A full MCU row is left as it is.
  const int mcu_height = ctx->planes[0].rows;
  while (ctx->rows_in_mcu_row < mcu_height) {
    for (int c = 0; c < ctx->component_count; ++c) {
      tavjpeg_plane& p = ctx->planes[c];
      std::memcpy(p.cursor, p.cursor - p.stride, p.padded_width);
      p.cursor += p.stride;
    }
    ++ctx->rows_in_mcu_row;
  }
}

// Codes the MCU row held in the planes and leaves them ready for the next one. The caller must
// have filled all rows first, with repeat_last_row at the bottom of the image.
int encode_mcu_row(EncoderNode* e) {
  tavjpeg_context* ctx = e->ctx;
  for (int c = 0; c < ctx->component_count; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    // Rewound for the next MCU row; the samples stay in place and are read from base below.
    p.cursor = p.base;
    if (e->reduce[c]) {
      // Rows in pairs when the divisor is vertical too (2 x 2), else one at a time (2 x 1).
      const std::size_t step = e->reduce[c] == e->kernels.reduce_2x2 ? 2 : 1;
      for (int r = 0; r < ctx->resampled_rows[c]; ++r) {
        const std::uint8_t* src = p.base + static_cast<std::size_t>(r) * step * p.stride;
        e->reduce[c](src, src + p.stride, p.base + static_cast<std::size_t>(r) * p.stride, ctx->resampled_width[c]);
      }
    } else if (ctx->resample[c]) {
      ctx->resample[c](ctx, c);
    }
  }
  ctx->rows_in_mcu_row = 0;
  // The transforms of a group of MCUs a block row at a time, then their coding in MCU order; the
  // group's words stay in the first-level cache between the two.
  const tav::detail::JpegCodeMcu code = e->kernels.code_mcu;
  // Space for a whole MCU is claimed beforehand, so the coder can write without checking the
  // block's end.
  const int room = BufferedOutput::kRoom * e->mcu_block_count;
  for (std::int32_t m = 0; m < ctx->mcus_per_row; ++m) {
    const std::int32_t g = m % kGroup;
    if (g == 0) {
      // The last group may be short: 20 MCUs in a row make groups of 16 and 4. Its block rows are
      // still spaced for kGroup MCUs, which keeps the positions in mcu_blocks valid.
      const std::int32_t n = std::min(kGroup, ctx->mcus_per_row - m);
      for (int c = 0; c < ctx->component_count; ++c) {
        const tavjpeg_plane& p = ctx->planes[c];
        const auto h = static_cast<std::size_t>(ctx->h[c]);
        for (int by = 0; by < ctx->v[c]; ++by) {
          const std::size_t first =
              static_cast<std::size_t>(e->first_block[c]) + static_cast<std::size_t>(by) * h * kGroup;
          e->kernels.fdct_quantize(
              p.base + static_cast<std::size_t>(by) * 8 * p.stride + static_cast<std::size_t>(m) * 8 * h, p.stride,
              h * static_cast<std::size_t>(n), &e->quantizer[c == 0 ? 0 : 1], e->coefficients + 64 * first,
              e->masks + first);
        }
      }
    }
    // Only the byte pointer is renewed for each MCU. The accumulator and its free count carry on,
    // as an MCU need not end on a byte boundary.
    e->bits.p = e->out->room(room);
    code(e->coefficients, e->masks, e->mcu_blocks, e->mcu_block_count, static_cast<std::uint32_t>(g), &e->bits);
    e->out->advance(e->bits.p);
    if (!e->out->ok()) {
      ctx->entropy_status = tav::kIOFailure;
      return ctx->entropy_status;
    }
    // The counter lives in the context and is not reset at the start of a row, so a restart
    // interval may span several MCU rows.
    if (++ctx->mcu_counter >= static_cast<std::int32_t>(ctx->restart_interval)) {
      if (flush_node(e) < 0) return ctx->entropy_status;
      if (e->lines < ctx->height) {
        // The marker number cycles through eight values: a counter of 9 gives 0xD1.
        if (!e->out->put(0xFF) || !e->out->put(static_cast<std::uint8_t>(0xD0 + (ctx->restart_counter & 7))))
          return tav::kIOFailure;
        ++ctx->restart_counter;
      }
      ctx->mcu_counter = 0;
    }
  }
  return tav::kOk;
}

int close_stream(EncoderNode* e) {
  // The last bits must precede the end marker, and the drain comes last so that both reach the
  // stream and a late write failure is still returned.
  if (flush_node(e) < 0) return tav::kIOFailure;
  if (tavjpeg_write_eoi(e->ctx) != tav::kOk) return tav::kIOFailure;
  return e->out->drain() ? tav::kOk : tav::kIOFailure;
}

// Also handles a node whose start failed half way. Deleting the output drops the bytes it holds,
// so finish drains it first. The pointers are cleared because tavjpeg_encoder_free runs finish,
// and so this, a second time on a node already finished.
void release(EncoderNode* e) {
  tavjpeg_context* ctx = e->ctx;
  if (ctx) {
    if (ctx->planes)
      for (int c = 0; c < 3; ++c) jpeg_free(ctx->planes[c].base);
    tavjpeg_context_free(ctx);
  }
  e->ctx = nullptr;
  jpeg_free(e->coefficients);
  e->coefficients = nullptr;
  jpeg_free(e->masks);
  e->masks = nullptr;
  delete e->out;
  e->out = nullptr;
  delete e->adapter;
  e->adapter = nullptr;
}

bool valid_divisor(int d) { return d == 1 || d == 2 || d == 4; }

// Returns at the first failure and leaves what it has allocated in the node; tavjpeg_encoder_start
// then has finish release it.
int start(EncoderNode* e, TavJPEGCodecHeader* hdr) {
  const std::int32_t bpp = hdr->depth_code >> 16;
  if (hdr->width <= 0 || hdr->width > 65535 || hdr->height < 0 || hdr->height > 65535) return tav::kBadArgument;
  if (hdr->restart_interval < 0 || hdr->restart_interval > 65535) return tav::kBadArgument;
  // The line splitter takes 8-bit samples, one or three to the pixel.
  if (bpp != 8 && bpp != 24) return tav::kBadArgument;
  // Horizontal divisors of the three components come first, then the vertical ones. With one
  // component its own divisors are copied over the others, so the checks below do not depend on
  // unused entries.
  std::uint8_t* d = hdr->divisors;
  const int comps = bpp == 8 ? 1 : 3;
  if (comps == 1) {
    d[1] = d[2] = d[0];
    d[4] = d[5] = d[3];
  }
  for (int i = 0; i < 6; ++i)
    if (!valid_divisor(d[i])) return tav::kBadArgument;
  // Component 0 carries the full resolution the MCU geometry is laid out from.
  if (d[0] != 1 || d[3] != 1) return tav::kBadArgument;

  auto* ctx = jpeg_alloc<tavjpeg_context>(1);
  if (!ctx) return tav::kNoMemory;
  e->ctx = ctx;
  e->adapter = new (std::nothrow) tav::detail::JpegLorvenaStream(e->stream);
  if (!e->adapter) return tav::kNoMemory;
  e->out = new (std::nothrow) BufferedOutput(e->adapter);
  if (!e->out) return tav::kNoMemory;

  ctx->depth_code = ctx->declared_depth_code = static_cast<std::uint32_t>(hdr->depth_code);
  ctx->layout = static_cast<std::uint32_t>(hdr->layout);
  ctx->width = static_cast<std::uint16_t>(hdr->width);
  // A height of 0 means the line count is not known yet: the largest count stands in for it, and
  // finish writes the real one into the header.
  ctx->height = static_cast<std::uint16_t>(hdr->height == 0 ? 0xFFFF : hdr->height);
  ctx->x_resolution = hdr->x_resolution;
  ctx->y_resolution = hdr->y_resolution;
  ctx->component_count = static_cast<std::int16_t>(comps);
  ctx->frame_components = static_cast<std::int16_t>(comps);
  ctx->stream = e->out;
  ctx->app_kind = e->app_mode;
  ctx->downsampling_mode = e->downsampling_mode;
  std::memcpy(ctx->divisors, d, 6);
  ctx->scale = 1;
  ctx->zigzag = tavjpeg_zigzag();

  const int hmax = comps == 1 ? 1 : std::max({d[0], d[1], d[2]});
  const int vmax = comps == 1 ? 1 : std::max({d[3], d[4], d[5]});
  const std::uint32_t unit = 8u * static_cast<std::uint32_t>(hmax);
  // Rounds up to whole MCUs: width 100 with hmax 2 gives a unit of 16 and a padded width of 112,
  // so 7 MCUs in a row.
  const std::uint32_t padded = (static_cast<std::uint32_t>(hdr->width) + unit - 1) / unit * unit;
  const int rows = 8 * vmax;
  ctx->planes = jpeg_alloc<tavjpeg_plane>(3);
  if (!ctx->planes) return tav::kNoMemory;
  for (int c = 0; c < comps; ++c) {
    tavjpeg_plane& p = ctx->planes[c];
    p.padded_width = p.stride = padded;
    p.rows = static_cast<std::uint16_t>(rows);
    p.base = p.cursor = jpeg_alloc<std::uint8_t>(static_cast<std::int64_t>(padded) * rows);
    if (!p.base) return tav::kNoMemory;
  }
  e->kernels = tav::detail::jpeg_encode_kernels();
  // Marks the accumulator as empty; flush_node would take a free count of 0 for 64 pending bits.
  e->bits.free = 64;

  for (int c = 0; c < comps; ++c) {
    // Sampling factors are the inverse of the divisors. Since these are 1, 2 or 4, the division is
    // exact. Divisors of 1, 2, 2 both ways give component 0 a 2 x 2 set of blocks and the others
    // one each, 6 blocks in an MCU.
    ctx->h[c] = comps == 1 ? 1 : hmax / d[c];
    ctx->v[c] = comps == 1 ? 1 : vmax / d[3 + c];
    ctx->block_width[c] = 8 * ctx->h[c];
    ctx->block_height[c] = 8 * ctx->v[c];
    ctx->component_blocks[c] = ctx->h[c] * ctx->v[c];
    ctx->blocks_per_mcu += ctx->component_blocks[c];
    ctx->component_id[c] = c;
  }
  ctx->mcus_per_row = static_cast<std::int32_t>(padded / (8u * static_cast<std::uint32_t>(ctx->h[0])));
  ctx->mcu_rows = (ctx->height + rows - 1) / rows;
  ctx->blocks = jpeg_alloc<tavjpeg_block>(ctx->blocks_per_mcu + 1);
  if (!ctx->blocks) return tav::kNoMemory;
  std::int32_t row_blocks = 0;
  for (int c = 0; c < comps; ++c) {
    // Each component gets room for kGroup MCUs. With 4, 1 and 1 blocks the components start at 0,
    // 64 and 80, and the group takes 96 blocks of 64 words with one mask each.
    e->first_block[c] = row_blocks;
    row_blocks += ctx->component_blocks[c] * kGroup;
  }
  e->coefficients = jpeg_alloc<std::uint32_t>(std::int64_t{64} * row_blocks);
  e->masks = jpeg_alloc<std::uint64_t>(row_blocks);
  if (!e->coefficients || !e->masks) return tav::kNoMemory;

  // The default of one MCU row is also stored in the caller's record.
  if (hdr->restart_interval == 0) hdr->restart_interval = ctx->mcus_per_row;
  ctx->restart_interval = static_cast<std::uint32_t>(hdr->restart_interval);

  int s = tavjpeg_scale_quant_tables(ctx, hdr->quality_word, false, &hdr->quant);
  if (s != tav::kOk) return s;
  // With a single quantisation table, both quantisers are built from it.
  for (int t = 0; t < 2; ++t)
    tav::detail::jpeg_make_quantizer(ctx->quant[t < ctx->quant_count ? t : 0].values, &e->quantizer[t]);
  s = tavjpeg_init_encoder_huffman(ctx);
  if (s != tav::kOk) return s;
  for (int t = 0; t < 2; ++t) {
    tav::detail::jpeg_make_symbol_codes(ctx->dc_tables[t].codes, 16, e->dc_codes[t]);
    tav::detail::jpeg_make_symbol_codes(ctx->ac_tables[t].codes, 256, e->ac_codes[t]);
  }

  const bool decimate = e->downsampling_mode == 0 || e->downsampling_mode == 2;
  for (int c = 0; c < comps; ++c) {
    // The width after down-sampling, padding included: with 7 MCUs and h of 1 this is 56 samples.
    ctx->resampled_width[c] =
        8u * static_cast<std::uint32_t>(ctx->h[c]) * static_cast<std::uint32_t>(ctx->mcus_per_row);
    ctx->resample[c] = comps == 1 ? nullptr : choose_resampler(d[c], d[3 + c], decimate);
    // Averaging by 2 x 1 or 2 x 2 has a kernel. encode_mcu_row looks at reduce first, so the entry
    // in resample is then passed over.
    if (comps == 3 && !decimate && d[c] == 2 && d[3 + c] <= 2)
      e->reduce[c] = d[3 + c] == 2 ? e->kernels.reduce_2x2 : e->kernels.reduce_2x1;
  }
  // These point into the caller's record, which must stay alive for as long as the context uses
  // them.
  for (int i = 0; i < 9; ++i) ctx->table_offsets[i] = &hdr->table_offsets[i];
  for (int c = 0; c < comps; ++c) ctx->resampled_rows[c] = static_cast<std::uint16_t>(8 * ctx->v[c]);
  // Block (by, bx) of component c in MCU g is word block first + by x h x kGroup + g x h + bx.
  e->mcu_block_count = 0;
  for (int c = 0; c < comps; ++c)
    for (int by = 0; by < ctx->v[c]; ++by)
      for (int bx = 0; bx < ctx->h[c]; ++bx)
        e->mcu_blocks[e->mcu_block_count++] = {
            // With h of 2 and first block 0, block (1, 0) is entry 32, and in MCU 3 it is found at
            // 32 + 3 * 2 = 38. The entries also point to code tables in the node and to a
            // predictor in the context, so neither may move.
            static_cast<std::uint32_t>(e->first_block[c] + by * ctx->h[c] * kGroup + bx),
            static_cast<std::uint32_t>(ctx->h[c]), e->dc_codes[ctx->dc_index[c]], e->ac_codes[ctx->ac_index[c]],
            &ctx->dc_predictor[c]};

  s = tavjpeg_write_headers(ctx);
  if (s != tav::kOk) return s;
  // Pushes the headers out now, so that a stream that cannot be written fails at start and not at
  // some later line.
  if (!e->out->drain()) return tav::kIOFailure;
  e->headers_written = true;
  return tav::kOk;
}

}  // namespace

TessalyNode* tavjpeg_encoder_new(LorvenaStream* stream, std::int32_t app_mode, std::int32_t unused,
                                 std::int32_t downsampling_mode) {
  // The braces zero the members, so ctx is null, no line is counted and the reduce entries are
  // null until start sets them.
  auto* e = new (std::nothrow) EncoderNode{};
  if (!e) return tav_tessaly_error_node(tav::kNoMemory);
  e->status = tav::kOk;
  e->start = tavjpeg_encoder_start;
  e->line = tavjpeg_encoder_write_line;
  e->free = tavjpeg_encoder_free;
  e->stream = stream;
  e->unused = unused;
  e->app_mode = app_mode;
  e->downsampling_mode = downsampling_mode;
  return e;
}

std::int32_t tavjpeg_encoder_start(TessalyNode* node, void* record) {
  if (!node || !record) return tav::kBadArgument;
  EncoderNode* e = as_encoder(node);
  // A node already started is refused, since a second start would overwrite the buffers in use.
  if (e->ctx || !e->stream) return tav::kBadArgument;
  const int s = start(e, static_cast<TavJPEGCodecHeader*>(record));
  if (s != tav::kOk) {
    // headers_written is still false here, so finish releases the memory without trying to close
    // the stream.
    tavjpeg_encoder_finish(node);
    return s;
  }
  return tav::kOk;
}

// Takes one line of width pixels. Most calls just store it; the one that fills an MCU row codes
// that row, and the one that reaches the height also closes the stream. Further lines give
// kBadStream.
std::int32_t tavjpeg_encoder_write_line(TessalyNode* node, std::uint8_t* line) {
  if (!node || !line) return tav::kBadArgument;
  EncoderNode* e = as_encoder(node);
  tavjpeg_context* ctx = e->ctx;
  if (!ctx || !e->headers_written) return tav::kBadArgument;
  if (e->lines >= ctx->height) return tav::kBadStream;
  ++e->lines;
  split_line(e, line);
  if (e->lines < ctx->height) {
    if (ctx->rows_in_mcu_row < ctx->planes[0].rows) return tav::kOk;
    return encode_mcu_row(e);
  }
  // The last MCU row is coded even when it is not full, its missing rows repeated from the last
  // line.
  repeat_last_row(ctx);
  const int s = encode_mcu_row(e);
  if (s != tav::kOk) return s;
  return close_stream(e);
}

// Ends the encoding and frees everything but the node itself. If fewer lines came than the height
// says, the rows still held are coded, the stream is closed and the line count in the header is
// corrected, which needs a stream that can seek.
std::int32_t tavjpeg_encoder_finish(TessalyNode* node) {
  if (!node) return 0;
  EncoderNode* e = as_encoder(node);
  tavjpeg_context* ctx = e->ctx;
  int s = tav::kOk;
  if (ctx && e->headers_written && e->lines < ctx->height) {
    // Set before the row is coded, because encode_mcu_row compares lines with the height to tell
    // whether more lines follow.
    ctx->height = e->lines;
    if (ctx->rows_in_mcu_row > 0) {
      repeat_last_row(ctx);
      s = encode_mcu_row(e);
    }
    if (s == tav::kOk) s = close_stream(e);
    if (s == tav::kOk) {
      // The end position is noted first and restored after the count is written, so the stream is
      // left behind the image. The seek back also hands on count bytes still held, while the
      // position is still right for them.
      const std::int64_t back = e->out->tell();
      if (back < 0 || e->out->seek(ctx->line_count_position, 0) != 0 || e->out->write16(ctx->height) < 0 ||
          e->out->seek(back, 0) != 0)
        s = tav::kIOFailure;
    }
  }
  // Failures stick in the output, so one that happened during an earlier line is reported here
  // too. An error already in s is kept.
  if (ctx && e->out && !e->out->drain() && s == tav::kOk) s = tav::kIOFailure;
  e->headers_written = false;
  release(e);
  return s;
}

std::int32_t tavjpeg_encoder_free(TessalyNode* node) {
  if (!node) return 0;
  const std::int32_t s = tavjpeg_encoder_finish(node);
  delete as_encoder(node);
  return s;
}

// Works in place on samples already centred on zero. The first pass leaves its result transposed
// in t, and the second transposes it back, so the coefficients end up in natural order.
void tavjpeg_forward_dct(std::int32_t block[64]) {
  std::int32_t t[64];
  for (int r = 0; r < 8; ++r) fdct_row(block + r * 8, t + r, 8);
  for (int r = 0; r < 8; ++r) fdct_row(t + r * 8, block + r, 8);
}

namespace tav::detail {

namespace scalar {
#include "tav/codecs/jpeg/detail/jpeg_block_coder-inl.h"
#include "tav/core/status_codes.h"
}  // namespace scalar

namespace {

// Fills one block's words in natural order and returns a mask in zigzag order: bit k is set when
// the k-th coefficient of the zigzag scan is not zero after quantisation.
std::uint64_t scalar_fdct_block(const std::uint8_t* src, std::size_t stride, const JpegQuantizer* q,
                                std::uint32_t* out) {
  std::int32_t t[64], block[64];
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* s = src + static_cast<std::size_t>(r) * stride;
    std::int32_t x[8];
    // The DCT of JPEG works on samples centred on zero, so 0 to 255 becomes -128 to 127.
    for (int i = 0; i < 8; ++i) x[i] = s[i] - 128;
    fdct_row(x, t + r, 8);  // transposed
  }
  for (int r = 0; r < 8; ++r) fdct_row(t + r * 8, block + r, 8);
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    const int natural = kJpegZigzag[k];
    const std::int32_t v = tavjpeg_quantize(block[natural], q->value[natural]);
    if (k == 0) {
      // The DC value stays a plain signed number because JPEG codes it as a difference from the
      // previous block's.
      out[0] = static_cast<std::uint32_t>(v);
    } else {
      const auto a = static_cast<std::uint32_t>(v < 0 ? -v : v);
      // The high half holds the magnitude and the low half the bits JPEG appends to the code,
      // inverted for negative values: 3 gives 0x00030003 and -3 gives 0x0003FFFC. A negative
      // coefficient quantised to zero leaves 0x0000FFFF, with its mask bit clear.
      out[natural] = a << 16 | ((a ^ (block[natural] < 0 ? 0xFFFFu : 0u)) & 0xFFFF);
    }
    if (v != 0) mask |= std::uint64_t{1} << k;
  }
  return mask;
}

void scalar_fdct_quantize(const std::uint8_t* src, std::size_t stride, std::size_t count, const JpegQuantizer* q,
                          std::uint32_t* out, std::uint64_t* masks) {
  for (std::size_t b = 0; b < count; ++b) masks[b] = scalar_fdct_block(src + 8 * b, stride, q, out + 64 * b);
}

void scalar_split3(const std::uint8_t* line, std::uint8_t* c0, std::uint8_t* c1, std::uint8_t* c2, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    c0[x] = line[3 * x];
    c1[x] = line[3 * x + 1];
    c2[x] = line[3 * x + 2];
  }
}

void scalar_reduce_2x2(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t cols) {
  for (std::size_t x = 0; x < cols; ++x)
    dst[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
}

// The second row is unused; the parameter gives both reducers the same signature.
void scalar_reduce_2x1(const std::uint8_t* r0, const std::uint8_t*, std::uint8_t* dst, std::size_t cols) {
  for (std::size_t x = 0; x < cols; ++x) dst[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1]) >> 1);
}

}  // namespace

// Prepares reciprocals so that quantising can multiply instead of divide. Each q must lie between
// 1 and 8191: zero has no reciprocal, and from 8192 on the shift 12 - s would be negative.
void jpeg_make_quantizer(const std::uint32_t* q, JpegQuantizer* out) {
  for (int k = 0; k < 64; ++k) {
    // The reciprocal in 20 fraction bits, rounded up: q of 3 gives 349526.
    out->multiplier[k] = ((1u << 20) + q[k] - 1) / q[k];
    out->half[k] = q[k] / 2;
    out->value[k] = q[k];
    // The position of the highest set bit, so the reciprocal below is at most 4096 and fits 16
    // bits. For q of 10, s is 3, the reciprocal is 32768 / 10 rounded up to 3277 and the scale is
    // 512; their product is about 2^24 / 10.
    const int s = 31 - __builtin_clz(q[k]);
    // Each row of eight entries is stored twice side by side, as for two blocks handled together:
    // entry 10 goes to 18 and 26.
    for (const int at : {16 * (k / 8) + k % 8, 16 * (k / 8) + k % 8 + 8}) {
      out->half16[at] = static_cast<std::uint16_t>(q[k] / 2);
      out->reciprocal16[at] = static_cast<std::uint16_t>(((1u << (12 + s)) + q[k] - 1) / q[k]);
      out->scale16[at] = static_cast<std::uint16_t>(1u << (12 - s));
    }
  }
}

// Makes room below each code for the value bits that follow it, so both can be emitted in one
// step. The low four bits of a symbol give their number: for symbol 0x12, a 5-bit code 11011
// becomes 1101100 with length 7. Codes of up to 16 bits plus 15 value bits still fit in 32.
void jpeg_make_symbol_codes(const tavjpeg_huffman_code* codes, int count, JpegSymbolCode* out) {
  for (int i = 0; i < count; ++i) {
    const int size = i & 15;
    out[i] = {static_cast<std::uint32_t>(codes[i].code) << size, static_cast<std::uint32_t>(codes[i].length + size)};
  }
}

JpegEncodeKernels jpeg_scalar_encode_kernels() {
  return {scalar_fdct_quantize, scalar::code_mcu, scalar_split3, scalar_reduce_2x2, scalar_reduce_2x1};
}

// Start keeps a copy of the chosen set in the node, so one encoding uses the same kernels
// throughout.
JpegEncodeKernels jpeg_encode_kernels() {
  return jpeg_simd_enabled() ? jpeg_simd_encode_kernels() : jpeg_scalar_encode_kernels();
}

}  // namespace tav::detail
