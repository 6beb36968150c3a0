/*
 * Reads and writes the JPEG marker segments around the scan data, keeping what they say in a
 * tavjpeg_context. Reading loops over markers from SOI to the first SOS, hands each to a segment
 * reader and then settles colour and resolution; each reader checks its length before it trusts
 * the contents. Writing emits the whole header through a Writer that remembers its first failure.
 * Status values above zero let reading go on, with kOk as the plain case and others as warnings;
 * zero and below stop it. The probe runs the same reader on a temporary context and puts the
 * stream back afterwards.
 */
#include "tav/codecs/jpeg/detail/jpeg_headers.h"

#include <algorithm>
#include <cstring>

#include "tav/codecs/jpeg/detail/jpeg_alloc.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"

using tav::detail::jpeg_alloc;
using tav::detail::jpeg_free;
using tav::detail::jpeg_grow;

namespace {

// ---- writing ----

class Writer {
 public:
  explicit Writer(tavjpeg_context* ctx) : s_(ctx->stream) {}
  // Once a write has failed ok_ stays false and later calls do nothing, so callers can emit a
  // whole segment and test result() once at the end.
  void byte(int b) {
    if (ok_ && s_->putc(b & 0xFF) < 0) ok_ = false;
  }
  void word(int w) {
    if (ok_ && s_->write16(w) < 0) ok_ = false;
  }
  void bytes(const void* p, int n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (int i = 0; i < n && ok_; ++i) byte(b[i]);
  }
  // Stores the stream position of whatever is written next. A null target is skipped, and after a
  // failed write the target keeps its old value.
  void offset_to(std::uint32_t* out) {
    if (ok_ && out) *out = static_cast<std::uint32_t>(s_->tell());
  }
  int result() const { return ok_ ? tav::kOk : tav::kIOFailure; }

 private:
  tav::detail::JpegByteStream* s_;
  bool ok_ = true;
};

// ---- reading ----

int get_byte(tavjpeg_context* ctx) {
  if (!ctx->input_buffer) return ctx->stream->getc();
  if (ctx->input_position >= ctx->input_fill) {
    if (ctx->data_left <= 0) return -1;
    int got = ctx->stream->read(ctx->input_buffer, std::min(8192, ctx->data_left));
    if (got <= 0) return -1;
    ctx->data_left -= got;
    ctx->input_fill = got;
    ctx->input_position = 0;
  }
  return ctx->input_buffer[ctx->input_position++];
}

// High byte first: 0x01 then 0x02 gives 258. The result is never negative for real data, which
// leaves -1 free to mean failure.
int get_word(tavjpeg_context* ctx) {
  if (!ctx->input_buffer) return ctx->stream->read16();
  int hi = get_byte(ctx);
  if (hi < 0) return -1;
  int lo = get_byte(ctx);
  return lo < 0 ? -1 : hi << 8 | lo;
}

// A segment length or restart interval; every 16-bit value is one (0xFFFF too), the segment checks
// judge it.
int read_length(tavjpeg_context* ctx) {
  int w = get_word(ctx);
  // Turned into a status here so that callers can return any negative length as it stands.
  return w < 0 ? tav::kIOFailure : w;
}

// The stream has already moved past bytes that are buffered but unread, so these are taken off:
// tell() at 8192 with 8192 filled and 100 consumed gives 8192 - 8092 = 100.
std::int64_t position(tavjpeg_context* ctx) {
  std::int64_t p = ctx->stream->tell();
  return ctx->input_buffer ? p - (ctx->input_fill - ctx->input_position) : p;
}

int skip(tavjpeg_context* ctx, int n) {
  if (n <= 0) return tav::kOk;
  if (ctx->input_buffer) {  // the buffer cannot seek: read through it
    for (int i = 0; i < n; ++i)
      if (get_byte(ctx) < 0) return tav::kIOFailure;
    return tav::kOk;
  }
  return ctx->stream->seek(n, 1) == 0 ? tav::kOk : tav::kIOFailure;
}

// Reads n bytes of a segment whose remaining length is *rem; -3 when they lie past its end.
int take(tavjpeg_context* ctx, int* rem, std::uint8_t* dst, int n) {
  // Checked before anything is read, so a refused request consumes no input. *rem drops only after
  // all n bytes have arrived.
  if (*rem < n) return tav::kBadStream;
  for (int i = 0; i < n; ++i) {
    int b = get_byte(ctx);
    if (b < 0) return tav::kIOFailure;
    dst[i] = static_cast<std::uint8_t>(b);
  }
  *rem -= n;
  return tav::kOk;
}

// The stored length counts its own two bytes, so 67 leaves 65 bytes of payload, 2 is a valid empty
// segment and less than 2 is refused.
int segment_start(tavjpeg_context* ctx, int* rem) {
  int length = read_length(ctx);
  if (length < 0) return length;
  if (length < 2) return tav::kBadStream;
  *rem = length - 2;
  return tav::kOk;
}

// The JFXX thumbnail probe does not nest further; counted per thread, as probes run on any.
thread_local int probe_depth = 0;

// Finds the height of a frame whose header gives zero lines, by scanning ahead to the DNL marker
// and then returning to where it started. Other markers on the way, restarts included, are passed
// over; reaching EOI first means the height is nowhere to be found.
bool read_dnl_height(tavjpeg_context* ctx, int* status) {
  if (ctx->input_buffer) {
    *status = tav::kIOFailure;  // the input buffer cannot seek back
    return false;
  }
  const std::int64_t back = ctx->stream->tell();
  for (;;) {
    int m = tavjpeg_find_marker(ctx);
    if (m < 0) {
      *status = m;
      return false;
    }
    if (m == 0xD9) {
      *status = tav::kBadStream;
      return false;
    }
    if (m == 0xDC) {
      *status = tavjpeg_read_dnl(ctx);
      break;
    }
  }
  // Decoding has to resume right after the frame header, so a failed seek overrides even a height
  // that was read correctly.
  if (ctx->stream->seek(back, 0) != 0) *status = tav::kIOFailure;
  return *status == tav::kOk;
}

// Parses the frame header. The checks on sizes, component count and sampling all come before the
// first write to the context, so a header refused by them leaves the earlier frame fields as they
// were.
int read_frame(tavjpeg_context* ctx) {
  int length = read_length(ctx);
  if (length < 0) return length;
  int p = get_byte(ctx);
  int y = get_word(ctx);
  int x = get_word(ctx);
  int nf = get_byte(ctx);
  if (p < 0 || y < 0 || x < 0 || nf < 0) return tav::kIOFailure;
  if (p != 8) return tav::kBadStream;
  if (nf > 4) return tav::kUnsupportedVariant;
  // The component records hold four; a length that disagrees with Nf is refused.
  if (nf == 0 || length != 8 + 3 * nf) return tav::kBadStream;
  std::uint8_t comps[12];
  int rem = 3 * nf;
  if (int r = take(ctx, &rem, comps, 3 * nf); r != tav::kOk) return r;
  // The largest factors must be known before any component can be judged against them, hence two
  // passes. Factors 2, 1, 1 pass; 3 beside 2 does not, since 3 % 2 is 1.
  int hmax = 0, vmax = 0;
  for (int i = 0; i < nf; ++i) {
    int h = comps[3 * i + 1] >> 4, v = comps[3 * i + 1] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4) return tav::kBadStream;
    hmax = std::max(hmax, h);
    vmax = std::max(vmax, v);
  }
  for (int i = 0; i < nf; ++i) {
    int h = comps[3 * i + 1] >> 4, v = comps[3 * i + 1] & 15;
    // Up-sampling replicates samples a whole number of times.
    if (hmax % h != 0 || vmax % v != 0) return tav::kUnsupportedVariant;
  }
  ctx->frame_components = static_cast<std::int16_t>(nf);
  ctx->width = static_cast<std::uint16_t>(x);
  // Slots beyond the frame's components are cleared, so nothing from an earlier frame lingers in
  // them.
  for (int i = 0; i < 4; ++i) {
    const bool present = i < nf;
    ctx->component_id[i] = present ? comps[3 * i] : 0;
    ctx->h[i] = present ? comps[3 * i + 1] >> 4 : 0;
    ctx->v[i] = present ? comps[3 * i + 1] & 15 : 0;
    ctx->quant_index[i] = present ? comps[3 * i + 2] : 0;
  }
  // How often each sample is repeated to reach full size: horizontal factors in entries 0 to 2,
  // vertical in 3 to 5. With h of 2, 1, 1 the first three become 1, 2, 2. Absent components get 1,
  // which also avoids dividing by their zero factor.
  for (int i = 0; i < 3; ++i) {
    ctx->divisors[i] = static_cast<std::uint8_t>(i < nf ? hmax / ctx->h[i] : 1);
    ctx->divisors[3 + i] = static_cast<std::uint8_t>(i < nf ? vmax / ctx->v[i] : 1);
  }
  // Keeps the segment as it stood in the stream, length word included. When the height comes from
  // a DNL segment, the copy still holds zero lines and only ctx->height has the real count.
  std::memset(ctx->frame_header, 0, sizeof ctx->frame_header);
  const std::uint8_t head[8] = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                                static_cast<std::uint8_t>(p),           static_cast<std::uint8_t>(y >> 8),
                                static_cast<std::uint8_t>(y),           static_cast<std::uint8_t>(x >> 8),
                                static_cast<std::uint8_t>(x),           static_cast<std::uint8_t>(nf)};
  std::memcpy(ctx->frame_header, head, 8);
  std::memcpy(ctx->frame_header + 8, comps, static_cast<std::size_t>(3 * nf));
  if (y == 0) {
    int status = tav::kOk;
    if (!read_dnl_height(ctx, &status)) return status;
  } else {
    ctx->height = static_cast<std::uint16_t>(y);
  }
  // Keeps last_line inside the image: the 0xFFFF set by the probe becomes 99 for a height of 100.
  if (ctx->height > 0 && ctx->last_line > ctx->height - 1) ctx->last_line = static_cast<std::uint16_t>(ctx->height - 1);
  return tav::kOk;
}

// Own copies of adopted tables, so that stream tables never touch the caller's arrays.
int unshare_huffman(tavjpeg_context* ctx) {
  if (!ctx->huffman_shared) return tav::kOk;
  tavjpeg_huffman_table* arrays[2] = {ctx->dc_tables, ctx->ac_tables};
  const int counts[2] = {ctx->dc_count, ctx->ac_count};
  tavjpeg_huffman_table* copies[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    if (counts[k] == 0) continue;
    copies[k] = jpeg_alloc<tavjpeg_huffman_table>(counts[k]);
    bool ok = copies[k] != nullptr;
    for (int i = 0; ok && i < counts[k]; ++i) {
      const tavjpeg_huffman_table& t = arrays[k][i];
      // Tables own separate arrays through their pointers, so each is rebuilt from its counts and
      // values rather than copied as a struct. Entries that were never defined are passed over.
      if (t.codes && t.counts) ok = tavjpeg_huffman_build(&copies[k][i], t.counts, t.values, t.symbol_space) == 1;
    }
    if (!ok) {
      // Undoes both arrays up to the one that failed. The context is not touched until both copies
      // are complete, so it still refers to the shared tables, with the flag set.
      for (int j = 0; j <= k; ++j) {
        for (int i = 0; copies[j] && i < counts[j]; ++i) tavjpeg_huffman_free(&copies[j][i]);
        jpeg_free(copies[j]);
      }
      return tav::kNoMemory;
    }
  }
  ctx->dc_tables = copies[0];
  ctx->ac_tables = copies[1];
  ctx->huffman_shared = 0;
  return tav::kOk;
}

// Same idea as unshare_huffman, but the entries hold their values directly, so a plain copy is
// enough. With no tables the pointer becomes null and a later table starts a new array.
int unshare_quant(tavjpeg_context* ctx) {
  if (!ctx->quant_shared) return tav::kOk;
  tavjpeg_quant_entry* copy = nullptr;
  if (ctx->quant_count > 0) {
    copy = jpeg_alloc<tavjpeg_quant_entry>(ctx->quant_count);
    if (!copy) return tav::kNoMemory;
    for (int i = 0; i < ctx->quant_count; ++i) std::memcpy(copy[i].values, ctx->quant[i].values, sizeof copy[i].values);
  }
  ctx->quant = copy;
  ctx->quant_shared = 0;
  return tav::kOk;
}

int read_dqt(tavjpeg_context* ctx) {
  int rem = 0;
  if (int r = segment_start(ctx, &rem); r != tav::kOk) return r;
  // Each 8-bit table takes one byte of precision and index plus 64 values, so two tables make 130
  // bytes. Anything left over means a damaged segment or 16-bit tables.
  if (rem % 65 != 0) return tav::kBadStream;
  if (int r = unshare_quant(ctx); r != tav::kOk) return r;
  const std::int32_t* zz = tavjpeg_zigzag();
  while (rem > 0) {
    std::uint8_t t[65];
    if (int r = take(ctx, &rem, t, 65); r != tav::kOk) return r;
    if (t[0] >> 4) return tav::kBadStream;  // 16-bit tables are not taken
    const int index = t[0] & 15;
    if (!jpeg_grow(ctx->quant, ctx->quant_count, index + 1)) return tav::kNoMemory;
    // The stream lists values in zigzag order; zz[j] gives the place of the j-th one in the stored
    // table. tavjpeg_write_headers uses the same mapping the other way round.
    for (int j = 0; j < 64; ++j) ctx->quant[index].values[zz[j]] = t[j + 1];
  }
  return tav::kOk;
}

int read_dri(tavjpeg_context* ctx) {
  int length = read_length(ctx);
  if (length < 0) return length;
  if (length != 4) return tav::kBadStream;
  int interval = read_length(ctx);
  if (interval < 0) return interval;
  ctx->restart_interval = static_cast<std::uint32_t>(interval);
  // Restart markers count from RST0 again under the new interval.
  ctx->restart_counter = 0;
  return tav::kOk;
}

// Appends each comment segment to the text already held, with a line break between. Text of 3
// bytes followed by a segment of 4 needs 3 + 2 + 4 + 1 = 10 bytes, the last for the terminator.
int read_com(tavjpeg_context* ctx) {
  int rem = 0;
  if (int r = segment_start(ctx, &rem); r != tav::kOk) return r;
  const std::size_t old = ctx->comment ? std::strlen(ctx->comment) : 0;
  const std::size_t joint = ctx->comment ? 2 : 0;
  char* text = jpeg_alloc<char>(static_cast<std::int64_t>(old + joint + static_cast<std::size_t>(rem) + 1));
  if (!text) return tav::kNoMemory;
  if (old) std::memcpy(text, ctx->comment, old);
  if (joint) std::memcpy(text + old, "\r\n", 2);
  int r = take(ctx, &rem, reinterpret_cast<std::uint8_t*>(text + old + joint), rem);
  if (r != tav::kOk) {
    jpeg_free(text);
    return r;
  }
  // The old text goes only now that the new one has been read in full, so a truncated segment
  // leaves the earlier comment in place.
  jpeg_free(ctx->comment);
  ctx->comment = text;
  return tav::kOk;
}

// Must be called when the next unread byte is the first of the thumbnail data, because that is the
// position it records. The depth code carries the bits per pixel in its upper 16 bits and a colour
// code in the lower ones. A zero width records no position, and the probe then reports no
// thumbnail.
void set_thumbnail(tavjpeg_context* ctx, int w, int h, std::uint32_t depth, std::uint32_t layout,
                   std::uint32_t coding) {
  ctx->thumb_width = static_cast<std::uint8_t>(w);
  ctx->thumb_height = static_cast<std::uint8_t>(h);
  ctx->thumb_depth_code = depth;
  ctx->thumb_layout = layout;
  ctx->thumb_coding = coding;
  if (w) ctx->thumb_data_position = position(ctx);
}

int read_jfif(tavjpeg_context* ctx, int* rem) {
  std::uint8_t f[9];
  if (*rem < 1) return tav::kBadStream;
  if (int r = take(ctx, rem, f, 1); r != tav::kOk) return r;
  if (f[0] != 1) return tav::kOk;  // another major version: not taken
  if (int r = take(ctx, rem, f + 1, 8); r != tav::kOk) return r;
  const int units = f[2];
  const int xd = f[3] << 8 | f[4], yd = f[5] << 8 | f[6];
  int result = tav::kOk;
  // The resolution is kept per inch. Unit 2 is per centimetre and is converted with rounding: 118
  // gives 299.72, stored as 300. Unit 0 gives only an aspect ratio, so the resolution stays unset
  // and the caller gets a warning.
  if (units == 1) {
    ctx->x_resolution = xd;
    ctx->y_resolution = yd;
  } else if (units == 2) {
    ctx->x_resolution = static_cast<std::int32_t>(xd * 2.54 + 0.5);
    ctx->y_resolution = static_cast<std::int32_t>(yd * 2.54 + 0.5);
  } else if (units == 0) {
    result = tav::kWarnJpegNoResolution;
  } else {
    return tav::kBadStream;
  }
  if (f[7]) set_thumbnail(ctx, f[7], f[8], 24u << 16 | 8, 0x10200, 0);
  ctx->app_kind = 1;
  return result;
}

int read_jfxx(tavjpeg_context* ctx, int* rem) {
  std::uint8_t code = 0;
  if (int r = take(ctx, rem, &code, 1); r != tav::kOk) return r;
  std::uint8_t wh[2] = {0, 0};
  switch (code) {
    case 0x10: {
      int w = 0, h = 0;
      // The thumbnail is a JPEG stream of its own, probed for its size. That reads the stream
      // directly, so it is not possible while bytes sit in the input buffer. The depth limit stops
      // a thumbnail within a thumbnail from recursing on and on.
      if (!ctx->input_buffer && probe_depth < 2) {
        tavjpeg_probe_record* inner = tavjpeg_probe_new(ctx->stream);
        if (!inner) return tav::kNoMemory;
        // A thumbnail that cannot be read is no error for the main image; its size just stays
        // zero. The probe has returned the stream to its start, so rem still covers the embedded
        // data and read_app skips it.
        if (inner->status > 0) {
          w = inner->width;
          h = inner->height;
        }
        tavjpeg_probe_free(inner);
      }
      set_thumbnail(ctx, w, h, 24u << 16 | 40, 0, 32);
      break;
    }
    case 0x11: {
      if (int r = take(ctx, rem, wh, 2); r != tav::kOk) return r;
      if (*rem < 768) return tav::kBadStream;
      // The palette is 256 three-byte entries and lies before the pixels, so its position is noted
      // first and the 768 bytes are skipped before set_thumbnail records where the pixels begin.
      ctx->thumb_palette_position = position(ctx);
      if (int r = skip(ctx, 768); r != tav::kOk) return r;
      *rem -= 768;
      set_thumbnail(ctx, wh[0], wh[1], 8u << 16 | 8, 0, 0);
      break;
    }
    case 0x13:
      if (int r = take(ctx, rem, wh, 2); r != tav::kOk) return r;
      set_thumbnail(ctx, wh[0], wh[1], 24u << 16 | 8, 0x10200, 0);
      break;
    default: return tav::kNotThisFormat;
  }
  ctx->app_kind = 1;
  return tav::kOk;
}

// Picks out the application segments it knows by marker and identifier. Segments it does not know,
// or that are too short to hold the identifier, are skipped whole.
int read_app(tavjpeg_context* ctx, int marker) {
  int rem = 0;
  if (int r = segment_start(ctx, &rem); r != tav::kOk) return r;
  int result = tav::kOk;
  if (marker == 0xE0 && rem >= 5) {
    std::uint8_t id[5];
    if (int r = take(ctx, &rem, id, 5); r != tav::kOk) return r;
    if (std::memcmp(id, "JFIF", 4) == 0)
      result = read_jfif(ctx, &rem);
    else if (std::memcmp(id, "JFXX", 4) == 0)
      result = read_jfxx(ctx, &rem);
  } else if (marker == 0xEE && rem >= 12) {
    // "Adobe", version, two flag words, the colour transform.
    std::uint8_t a[12];
    if (int r = take(ctx, &rem, a, 12); r != tav::kOk) return r;
    // Stored one higher than in the stream, so that 0 can mean no Adobe segment: transform 0
    // becomes 1 and transform 1 becomes 2.
    if (std::memcmp(a, "Adobe", 5) == 0) ctx->adobe_transform = 1 + a[11];
  } else if (marker == 0xE1 && rem >= 6) {
    std::uint8_t id[6];
    if (int r = take(ctx, &rem, id, 6); r != tav::kOk) return r;
    if (std::memcmp(id, "G3FAX", 5) == 0 && rem >= 2) {
      std::uint8_t w[2];
      if (int r = take(ctx, &rem, w, 2); r != tav::kOk) return r;
      if ((w[0] << 8 | w[1]) == 1994) {
        if (int r = take(ctx, &rem, w, 2); r != tav::kOk) return r;
        ctx->x_resolution = ctx->y_resolution = w[0] << 8 | w[1];
        ctx->app_kind = 4;
      }
    }
  }
  if (result <= 0) return result;
  // The readers above lower rem by what they consume, so this lands on the next marker even after
  // a warning or a thumbnail.
  if (int r = skip(ctx, rem); r != tav::kOk) return r;
  return result;
}

// The colour of a stream without JFIF or G3FAX segments, as an Adobe APP14 transform says
// (0 none: RGB or CMYK by the component count, 1 YCbCr) or else component ids 'R', 'G', 'B'
// do; 0xFFFF when nothing says.
std::uint32_t implied_color(tavjpeg_context* ctx) {
  const int n = ctx->frame_components;
  const int* id = ctx->component_id;
  std::uint32_t code = 0xFFFF;
  if (ctx->adobe_transform == 1)
    code = n == 3 ? 0x08 : n == 4 ? 0x60 : 0xFFFF;
  else if (ctx->adobe_transform == 2 && n == 3)
    code = 40;
  else if (ctx->adobe_transform == 0 && n == 3 && id[0] == 'R' && id[1] == 'G' && id[2] == 'B')
    code = 0x08;
  ctx->color_implied = code != 0xFFFF;
  return code;
}

bool table_defined(const tavjpeg_huffman_table* tables, int count, int index) {
  // The index comes from the stream and may be up to 15, so it is compared with the count before
  // the array is touched.
  return index < count && tables && tables[index].codes;
}

}  // namespace

// ---- writing ----

int tavjpeg_write_soi(tavjpeg_context* ctx) {
  Writer w(ctx);
  w.byte(0xFF);
  w.byte(0xD8);
  return w.result();
}

int tavjpeg_write_eoi(tavjpeg_context* ctx) {
  Writer w(ctx);
  w.byte(0xFF);
  w.byte(0xD9);
  return w.result();
}

int tavjpeg_write_restart(tavjpeg_context* ctx) {
  Writer w(ctx);
  w.byte(0xFF);
  // Restart markers cycle through eight codes: a counter of 9 gives 0xD1. tavjpeg_check_restart
  // expects the same sequence.
  w.byte(0xD0 + (ctx->restart_counter & 7));
  ++ctx->restart_counter;
  return w.result();
}

int tavjpeg_write_headers(tavjpeg_context* ctx) {
  if (!ctx || !ctx->stream) return tav::kBadArgument;
  // Any component count other than 3 is written as a single component.
  const int comps = ctx->component_count == 3 ? 3 : 1;
  Writer w(ctx);
  w.byte(0xFF);
  w.byte(0xD8);

  const int mode = ctx->app_kind;
  const int color = static_cast<int>(ctx->declared_depth_code & 0xFFFF);
  // Modes 1 and 4 force their own segment and mode 8 suppresses both; in any other mode the
  // declared colour decides.
  const bool by_color = mode != 1 && mode != 4 && mode != 8;
  if (mode == 1 || (by_color && color == 40)) {
    w.byte(0xFF);
    w.byte(0xE0);
    // The length counts itself: 2 + 5 for the name with its zero byte + 2 for the version + 1 for
    // the unit + 4 for the resolutions + 2 for the empty thumbnail = 16.
    w.word(16);
    w.bytes("JFIF", 5);
    w.byte(1);
    w.byte(2);
    w.byte(1);
    w.word(ctx->x_resolution);
    w.word(ctx->y_resolution);
    w.byte(0);
    w.byte(0);
  } else if (mode == 4 || (by_color && (color == 39 || color == 71))) {
    w.byte(0xFF);
    w.byte(0xE1);
    w.word(12);
    w.bytes("G3FAX", 6);
    w.word(1994);
    w.word(ctx->x_resolution);
  }
  // Three components that are not YCbCr are stored as they come: the Adobe segment with
  // transform 0 (and the ids R, G, B) keeps decoders from converting them as YCbCr.
  const bool untransformed = comps == 3 && color != 40;
  if (untransformed) {
    w.byte(0xFF);
    w.byte(0xEE);
    w.word(14);
    w.bytes("Adobe", 5);
    w.word(100);
    w.word(0);
    w.word(0);
    w.byte(0);
  }

  // One DHT segment: DC 0, AC 0, then DC 1, AC 1 for colour.
  const int order[4] = {0, 2, 1, 3};
  const int classes[4] = {0x00, 0x10, 0x01, 0x11};
  const int offset_word[4] = {3, 6, 4, 7};
  const int tables = comps == 1 ? 2 : 4;
  // The length precedes the tables, so it is added up first: 17 bytes for class and counts, plus
  // as many values as the counts sum to. It must agree with what the loop below writes.
  int length = 2;
  for (int i = 0; i < tables; ++i) {
    length += 17;
    for (int l = 0; l < 16; ++l) length += tavjpeg_standard_counts(order[i])[l];
  }
  w.byte(0xFF);
  w.byte(0xC4);
  w.word(length);
  for (int i = 0; i < tables; ++i) {
    const std::uint8_t* counts = tavjpeg_standard_counts(order[i]);
    w.byte(classes[i]);
    w.offset_to(ctx->table_offsets[offset_word[i]]);
    // The second and third components share a table, so both of their slots get the same offset.
    if (offset_word[i] == 4 || offset_word[i] == 7) w.offset_to(ctx->table_offsets[offset_word[i] + 1]);
    w.bytes(counts, 16);
    w.bytes(tavjpeg_standard_values(order[i]), tavjpeg_standard_value_count(order[i]));
  }

  const int qtables = comps == 1 ? 1 : 2;
  w.byte(0xFF);
  w.byte(0xDB);
  w.word(2 + 65 * qtables);
  const std::int32_t* zz = tavjpeg_zigzag();
  for (int t = 0; t < qtables; ++t) {
    w.offset_to(ctx->table_offsets[t == 0 ? 0 : 1]);
    if (t == 1) w.offset_to(ctx->table_offsets[2]);
    w.byte(t);
    for (int j = 0; j < 64; ++j) {
      // A table the context does not have is written as all ones, which divides by nothing. Only
      // the low 8 bits of a value are written, matching the 8-bit precision declared by the table
      // byte.
      std::uint32_t v = ctx->quant && t < ctx->quant_count ? ctx->quant[t].values[zz[j]] : 1;
      w.byte(static_cast<int>(v));
    }
  }

  // Written even when the interval is zero, which tells the decoder that there are no restart
  // markers.
  w.byte(0xFF);
  w.byte(0xDD);
  w.word(4);
  w.word(static_cast<int>(ctx->restart_interval));

  w.byte(0xFF);
  w.byte(0xC0);
  w.word(8 + 3 * comps);
  w.byte(8);
  // Remembers where the line count stands in the stream, so that it can be located again after the
  // header is out.
  w.offset_to(&ctx->line_count_position);
  w.word(ctx->height);
  w.word(ctx->width);
  w.byte(comps);
  // The frame and scan headers must name components alike, because a decoder matches them by id;
  // both therefore go through this one function.
  const auto id = [untransformed](int i) { return untransformed ? "RGB"[i] : i; };
  for (int i = 0; i < comps; ++i) {
    w.byte(id(i));
    w.byte(ctx->h[i] << 4 | ctx->v[i]);
    w.byte(i == 0 ? 0 : 1);
  }
  // The scan header uses a fresh Writer, which starts without a failure, so an earlier one has to
  // be returned here or it would be lost.
  if (w.result() != tav::kOk) return w.result();

  Writer sos(ctx);
  sos.byte(0xFF);
  sos.byte(0xDA);
  sos.word(6 + 2 * comps);
  sos.byte(comps);
  for (int i = 0; i < comps; ++i) {
    sos.byte(id(i));
    sos.byte(i == 0 ? 0x00 : 0x11);
  }
  // One scan over all coefficients, 0 to 63, at full precision.
  sos.byte(0);
  sos.byte(63);
  sos.byte(0);
  return sos.result();
}

// ---- reading ----

int tavjpeg_next_marker(tavjpeg_context* ctx) {
  if (ctx->pending_marker) {
    int m = static_cast<int>(ctx->pending_marker & 0xFF);
    ctx->pending_marker = 0;
    return m;
  }
  int b = get_byte(ctx);
  if (b != 0xFF) return tav::kBadStream;
  // Any number of 0xFF fill bytes may stand before the marker code.
  do b = get_byte(ctx);
  while (b == 0xFF);
  if (b < 0) return tav::kIOFailure;
  if (b == 0) return tav::kBadStream;
  ctx->last_marker = static_cast<std::uint8_t>(b);
  return b;
}

// Searches forward for the next marker, over any bytes in between. 0xFF followed by 0 is a data
// byte of the coded image and not a marker, so the search goes on past it.
int tavjpeg_find_marker(tavjpeg_context* ctx) {
  for (;;) {
    int b = get_byte(ctx);
    if (b < 0) return tav::kIOFailure;
    if (b != 0xFF) continue;
    do b = get_byte(ctx);
    while (b == 0xFF);
    if (b < 0) return tav::kIOFailure;
    if (b != 0) {
      ctx->last_marker = static_cast<std::uint8_t>(b);
      return b;
    }
  }
}

int tavjpeg_read_dnl(tavjpeg_context* ctx) {
  int length = read_length(ctx);
  if (length < 0) return length;
  if (length != 4) return tav::kBadStream;
  int lines = get_word(ctx);
  if (lines < 0) return tav::kIOFailure;
  // DNL exists to supply a missing height, so zero lines would leave the image without one.
  if (lines == 0) return tav::kBadStream;
  ctx->height = static_cast<std::uint16_t>(lines);
  return tav::kOk;
}

int tavjpeg_read_dri(tavjpeg_context* ctx) { return read_dri(ctx); }

int tavjpeg_skip_segment(tavjpeg_context* ctx) {
  int rem = 0;
  if (int r = segment_start(ctx, &rem); r != tav::kOk) return r;
  return skip(ctx, rem);
}

int tavjpeg_check_restart(tavjpeg_context* ctx) {
  int m = tavjpeg_next_marker(ctx);
  // Only the expected number of the cycle is accepted: with a counter of 10 that is 0xD2. On a
  // mismatch the counter stays as it was.
  if (m != 0xD0 + (ctx->restart_counter & 7)) return tav::kBadStream;
  ++ctx->restart_counter;
  return tav::kOk;
}

int tavjpeg_read_dht(tavjpeg_context* ctx) {
  int rem = 0;
  if (int r = segment_start(ctx, &rem); r != tav::kOk) return r;
  if (int r = unshare_huffman(ctx); r != tav::kOk) return r;
  while (rem > 0) {
    std::uint8_t head[17];
    // A table that would cross the segment's end is refused, never read past it.
    if (int r = take(ctx, &rem, head, 1); r != tav::kOk) return r;
    const int cls = head[0] >> 4, index = head[0] & 15;
    if (cls > 1) return tav::kBadStream;
    if (int r = take(ctx, &rem, head + 1, 16); r != tav::kOk) return r;
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += head[l];
    // Sixteen counts of at most 255 add up to 4080, so this holds the values of any table before
    // its counts have been judged.
    std::uint8_t values[256 * 16];
    if (int r = take(ctx, &rem, values, total); r != tav::kOk) return r;
    // References, so that an array moved or enlarged by jpeg_grow is stored back into the context.
    tavjpeg_huffman_table*& array = cls ? ctx->ac_tables : ctx->dc_tables;
    std::int32_t& count = cls ? ctx->ac_count : ctx->dc_count;
    if (!jpeg_grow(array, count, index + 1)) return tav::kNoMemory;
    int r = tavjpeg_huffman_build(&array[index], head + 1, values, cls ? 256 : 16);
    // The arguments came from the stream, so a refused table means bad data and not a caller's
    // mistake.
    if (r == tav::kBadArgument) return tav::kBadStream;
    if (r != tav::kOk) return r;
  }
  ctx->tables_changed = 1;
  return tav::kOk;
}

int tavjpeg_read_sos(tavjpeg_context* ctx) {
  int length = read_length(ctx);
  if (length < 0) return length;
  int ns = get_byte(ctx);
  if (ns < 0) return tav::kIOFailure;
  const bool progressive = ctx->frame_type == 0xC2;
  if (ns == 0 || ns > 4 || length != 6 + 2 * ns) return tav::kBadStream;
  // Outside progressive mode one scan must carry every component of the frame.
  if (ns != ctx->frame_components && !progressive) return tav::kBadStream;
  std::uint8_t pairs[8];
  int rem = 2 * ns;
  if (int r = take(ctx, &rem, pairs, 2 * ns); r != tav::kOk) return r;
  int in_scan[4] = {0, 0, 0, 0};
  int selected[4] = {0, 0, 0, 0};
  for (int j = 0; j < ns; ++j) {
    int c = 0;
    while (c < ctx->frame_components && ctx->component_id[c] != pairs[2 * j]) ++c;
    if (c == ctx->frame_components) return tav::kBadStream;
    in_scan[c] = 1;
    selected[j] = c;
  }
  std::uint8_t tail[3];
  rem = 3;
  if (int r = take(ctx, &rem, tail, 3); r != tav::kOk) return r;
  const int ss = tail[0], se = tail[1], ah = tail[2] >> 4, al = tail[2] & 15;
  if (ah > 13 || al > 13) return tav::kBadStream;
  if (progressive) {
    // A scan codes DC alone, or one band of AC coefficients of one component.
    if (ss == 0 ? se != 0 : (se < ss || se > 63 || ns != 1)) return tav::kBadStream;
  }
  for (int j = 0; j < ns; ++j) {
    const int c = selected[j];
    ctx->dc_index[c] = pairs[2 * j + 1] >> 4;
    ctx->ac_index[c] = pairs[2 * j + 1] & 15;
  }
  if (ctx->strict) {
    for (int j = 0; j < ns; ++j) {
      const int c = selected[j];
      if (!table_defined(ctx->dc_tables, ctx->dc_count, ctx->dc_index[c])) return tav::kBadStream;
      // The first progressive scan type, DC alone, uses no AC table, so none is demanded for it.
      if (!(progressive && ss == 0) && !table_defined(ctx->ac_tables, ctx->ac_count, ctx->ac_index[c]))
        return tav::kBadStream;
    }
  }
  // Components outside this scan are cleared here, while their table indexes remain as an earlier
  // scan set them.
  for (int c = 0; c < 4; ++c) ctx->in_scan[c] = in_scan[c];
  std::memset(ctx->scan_header, 0, sizeof ctx->scan_header);
  ctx->scan_header[0] = static_cast<std::uint8_t>(length >> 8);
  ctx->scan_header[1] = static_cast<std::uint8_t>(length);
  ctx->scan_header[2] = static_cast<std::uint8_t>(ns);
  std::memcpy(ctx->scan_header + 3, pairs, static_cast<std::size_t>(2 * ns));
  // The last three bytes have fixed places whatever the component count; with fewer than four
  // components the gap before them stays zero.
  ctx->scan_header[11] = tail[0];
  ctx->scan_header[12] = tail[1];
  ctx->scan_header[13] = tail[2];
  return tav::kOk;
}

// Reads from SOI up to and including the first SOS, so that the next byte read belongs to the
// coded image. Returns early at EOI.
int tavjpeg_read_headers(tavjpeg_context* ctx) {
  if (!ctx || !ctx->stream) return tav::kBadArgument;
  ctx->restart_counter = 0;
  ctx->restart_interval = 0;
  ctx->x_resolution = ctx->y_resolution = 0;
  ctx->depth_code = 0;
  ctx->adobe_transform = 0;
  ctx->color_implied = 0;
  int m = tavjpeg_next_marker(ctx);
  if (m < 0 && m != tav::kBadStream) return m;
  // An empty stream or a foreign first byte arrives as kBadStream and is reported as not being a
  // JPEG; other read failures keep their own code.
  if (m != 0xD8) return tav::kNotThisFormat;
  int remembered = tav::kOk;
  for (;;) {
    m = tavjpeg_next_marker(ctx);
    // Stray bytes between segments are tolerated by searching on for the next marker.
    if (m < 0) m = tavjpeg_find_marker(ctx);
    if (m < 0) return m;
    int r = tav::kOk;
    switch (m) {
      case 0xC0:
      case 0xC2:
        ctx->frame_type = static_cast<std::uint32_t>(m);
        r = read_frame(ctx);
        break;
      case 0xC4: r = tavjpeg_read_dht(ctx); break;
      case 0xD9: return remembered;
      case 0xDA: r = tavjpeg_read_sos(ctx); break;
      case 0xDB: r = read_dqt(ctx); break;
      case 0xDD: r = read_dri(ctx); break;
      case 0xFE: r = read_com(ctx); break;
      default:
        if (m >= 0xE0 && m <= 0xEF)
          r = read_app(ctx, m);
        else
          r = tav::kUnsupportedVariant;
        break;
    }
    // Warnings are kept for the final return while reading continues; a later one replaces an
    // earlier one.
    if (r != tav::kOk) remembered = r;
    if (r <= 0) return r;
    if (m == 0xDA) break;
  }
  // A JFIF or G3FAX segment settles the colour by itself. Otherwise several components go by
  // implied_color: four of them with Adobe transform 0 give 32 << 16 | 0x60. A lower half of
  // 0xFFFF means the colour is not known.
  if (ctx->depth_code == 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(ctx->frame_components);
    if (n == 1)
      ctx->depth_code = ctx->app_kind == 4   ? (8u << 16 | 71)
                        : ctx->app_kind == 1 ? (8u << 16 | 72)
                                             : (8u << 16 | 0xFFFF);
    else if (ctx->app_kind == 4)
      ctx->depth_code = 24u << 16 | 39;
    else if (ctx->app_kind == 1)
      ctx->depth_code = 24u << 16 | 40;
    else
      ctx->depth_code = (8 * n) << 16 | implied_color(ctx);
  }
  // A resolution counts only when both directions are known; otherwise both are cleared and this
  // warning takes the place of any remembered one.
  if (ctx->x_resolution == 0 || ctx->y_resolution == 0) {
    ctx->x_resolution = ctx->y_resolution = 0;
    return tav::kWarnJpegNoResolution;
  }
  return remembered;
}

// ---- probe ----

tavjpeg_probe_record* tavjpeg_probe_new(tav::detail::JpegByteStream* stream) {
  auto* first = jpeg_alloc<tavjpeg_probe_record>(1);
  if (!first) return nullptr;
  first->link_kind = 6;
  first->kind = 1;
  if (!stream) {
    first->status = tav::kBadArgument;
    return first;
  }
  const std::int64_t back = stream->tell();
  tavjpeg_context* ctx = tavjpeg_tables_new();
  if (!ctx) {
    first->status = tav::kNoMemory;
    return first;
  }
  ctx->stream = stream;
  // The largest value, so that read_frame lowers it to the last line of whatever height it finds.
  ctx->last_line = 0xFFFF;
  ++probe_depth;
  first->status = tavjpeg_read_headers(ctx);
  --probe_depth;
  first->width = ctx->width;
  first->height = ctx->height;
  std::uint32_t depth = ctx->depth_code;
  // An unknown colour is replaced by a guess from the depth: 24 bits or more become 40, less
  // becomes 72.
  if ((depth & 0xFFFF) == 0xFFFF) depth = (depth & 0xFFFF0000u) | ((depth >> 16) >= 24 ? 40u : 72u);
  first->depth_code = depth;
  first->x_resolution = ctx->x_resolution;
  first->y_resolution = ctx->y_resolution;
  first->coding = 32;
  if (ctx->thumb_width) {
    auto* thumb = jpeg_alloc<tavjpeg_probe_record>(1);
    if (!thumb) {
      first->status = tav::kNoMemory;
    } else {
      thumb->link_kind = 6;
      thumb->kind = 2;
      thumb->status = tav::kOk;
      thumb->width = ctx->thumb_width;
      thumb->height = ctx->thumb_height;
      thumb->depth_code = ctx->thumb_depth_code;
      // No frame width: no resolution rather than a division by zero.
      if (ctx->width)
        thumb->x_resolution =
            static_cast<std::int32_t>(std::int64_t{ctx->thumb_width} * ctx->x_resolution / ctx->width);
      if (ctx->height)
        thumb->y_resolution =
            static_cast<std::int32_t>(std::int64_t{ctx->thumb_height} * ctx->y_resolution / ctx->height);
      thumb->coding = static_cast<std::int32_t>(ctx->thumb_coding);
      first->next = thumb;
    }
  }
  stream->seek(back, 0);
  tavjpeg_context_free(ctx);
  return first;
}

void tavjpeg_probe_free(tavjpeg_probe_record* list) {
  while (list) {
    // Taken before the record is freed, since the link lies inside it. An empty list is accepted.
    tavjpeg_probe_record* next = list->next;
    if (list->link_kind == 6)
      for (void* b : list->buffers) jpeg_free(b);
    jpeg_free(list);
    list = next;
  }
}
