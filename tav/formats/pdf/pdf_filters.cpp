// Stream filters of the reader core: the ASCIIHex, ASCII85, RunLength, Flate and LZW decoders,
// the PNG and TIFF predictor stage, and the compression codes recorded for image data that stays
// coded (DCT, CCITT). Every decoder lives in the arena that was current when it was put on its
// source (zlib allocates there too), so an error exit leaves nothing behind.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tav/core/detail/port.h"
#include "tav/formats/pdf/detail/pdf_internal.h"

namespace tav::detail {

namespace {

struct Input {
  void* current;
  PdfGetByte get;
  PdfReadBlock read;
  PdfReleaseOp release;
  int next() { return get(current); }
  std::size_t block(unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      std::size_t got = read(current, out + done, n - done);
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  void end() {
    if (release) release(current);
    release = nullptr;
  }
};

template <class D>
D* install(PdfSource* s) {
  auto* d = static_cast<D*>(tavpdf_alloc(sizeof(D)));
  new (d) D();
  d->in = Input{s->current, s->get, s->read, s->release};
  s->current = d;
  s->get = [](void* self) { return static_cast<D*>(self)->next(); };
  s->read = [](void* self, unsigned char* out, std::size_t n) {
    auto* dd = static_cast<D*>(self);
    std::size_t k = 0;
    for (; k < n; ++k) {
      int c = dd->next();
      if (c < 0) break;
      out[k] = static_cast<unsigned char>(c);
    }
    return k;
  };
  s->release = [](void* self) { static_cast<D*>(self)->finish(); };
  s->filtered = true;
  return d;
}

bool is_filter_white(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// ---- ASCIIHex ----

struct HexDecoder {
  Input in;
  bool ended = false;
  int digit() {
    for (;;) {
      int c = in.next();
      if (c < 0 || c == '>') return -1;
      if (is_filter_white(c)) continue;
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      tavpdf_error(kTavPdfSyntax);
    }
  }
  int next() {
    if (ended) return -1;
    int h = digit();
    if (h < 0) {
      ended = true;
      return -1;
    }
    int l = digit();
    if (l < 0) {
      ended = true;
      l = 0;
    }
    return h * 16 + l;
  }
  void finish() { in.end(); }
};

// ---- ASCII85 ----

struct A85Decoder {
  Input in;
  unsigned char bytes[4] = {};
  int count = 0;
  int position = 0;
  bool ended = false;
  int next() {
    if (position < count) return bytes[position++];
    if (ended) return -1;
    refill();
    if (position < count) return bytes[position++];
    return -1;
  }
  void refill() {
    position = count = 0;
    std::uint64_t value = 0;
    int digits = 0;
    for (;;) {
      int c = in.next();
      if (is_filter_white(c)) continue;
      if (c < 0) {
        ended = true;
        break;
      }
      if (c == '~') {
        in.next();  // the '>'
        ended = true;
        break;
      }
      if (c == 'z' && digits == 0) {
        std::memset(bytes, 0, 4);
        count = 4;
        return;
      }
      if (c < '!' || c > 'u') tavpdf_error(kTavPdfSyntax);
      value = value * 85 + static_cast<unsigned>(c - '!');
      if (++digits == 5) break;
    }
    if (digits < 2) return;
    static constexpr std::uint64_t kPad[5] = {0, 0, 614124, 7224, 84};
    static constexpr std::uint64_t kScale[5] = {0, 0, 85 * 85 * 85, 85 * 85, 85};
    if (digits < 5) value = value * kScale[digits] + kPad[digits];
    if (value > 0xFFFFFFFFu) tavpdf_error(kTavPdfSyntax);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    count = digits - 1;
  }
  void finish() { in.end(); }
};

// ---- RunLength ----

struct RunLengthDecoder {
  Input in;
  unsigned char buffer[128] = {};
  int mode = 0;  // 0 reading a length, 1 literal bytes, 2 one byte repeated
  int left = 0;
  int position = 0;
  bool ended = false;
  int next() {
    for (;;) {
      if (mode == 1) {
        if (position < left) return buffer[position++];
        mode = 0;
      }
      if (mode == 2) {
        if (left > 0) {
          --left;
          return buffer[0];
        }
        mode = 0;
      }
      if (ended) return -1;
      int length = in.next();
      if (length < 0 || length == 128) {
        ended = true;
        return -1;
      }
      if (length < 128) {
        left = static_cast<int>(in.block(buffer, static_cast<std::size_t>(length) + 1));
        position = 0;
        mode = 1;
      } else {
        int b = in.next();
        if (b < 0) {
          ended = true;
          return -1;
        }
        buffer[0] = static_cast<unsigned char>(b);
        left = 257 - length;
        mode = 2;
      }
    }
  }
  void finish() { in.end(); }
};

// ---- Flate ----

voidpf arena_zalloc(voidpf opaque, uInt items, uInt size) {
  return tavpdf_arena_alloc(static_cast<PdfArena*>(opaque), static_cast<std::size_t>(items) * size);
}
void arena_zfree(voidpf, voidpf) {}

struct FlateDecoder {
  Input in;
  z_stream z{};
  bool live = false;
  unsigned char input[4096] = {};
  unsigned char output[4096] = {};
  std::size_t position = 0;
  std::size_t fill = 0;
  bool input_ended = false;
  bool ended = false;

  void start() {
    z.zalloc = arena_zalloc;
    z.zfree = arena_zfree;
    z.opaque = tavpdf_arena_current();
    if (inflateInit(&z) != Z_OK) tavpdf_error(kTavPdfMemory);
    live = true;
  }
  void refill() {
    position = fill = 0;
    z.next_out = output;
    z.avail_out = sizeof(output);
    bool stream_end = false;
    while (z.avail_out > 0) {
      if (!input_ended && z.avail_in == 0) {
        std::size_t n = in.block(input, sizeof(input));
        if (n == 0) {
          input_ended = true;
        } else {
          z.next_in = input;
          z.avail_in = static_cast<uInt>(n);
        }
      }
      if (z.avail_in > 0) {
        int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
          stream_end = true;
          break;
        }
        if (r == Z_MEM_ERROR) tavpdf_error(kTavPdfMemory);
        // A preset dictionary cannot be supplied: inflate would never go on.
        if (r < 0 || r == Z_NEED_DICT) tavpdf_error(kTavPdfDamaged);
      } else {
        int r = inflate(&z, Z_FINISH);
        if (r == Z_STREAM_END) {
          stream_end = true;
          break;
        }
        if (r != Z_OK) {
          ended = true;
          return;  // truncated data: this buffer is dropped
        }
      }
    }
    fill = sizeof(output) - z.avail_out;
    if (stream_end) ended = true;
  }
  int next() {
    if (position < fill) return output[position++];
    if (ended) return -1;
    refill();
    if (position < fill) return output[position++];
    ended = true;
    return -1;
  }
  void finish() {
    if (live) inflateEnd(&z);
    live = false;
    in.end();
  }
};

// ---- LZW ----

struct LzwDecoder {
  Input in;
  std::uint16_t prefix[4096] = {};
  unsigned char last[4096] = {};
  unsigned char first[4096] = {};
  unsigned char stack[4096] = {};
  int top = 0;
  int previous = -1;
  int previous_first = 0;
  int next_free = 258;
  int width = 9;
  int limit = 512;
  unsigned char input[256] = {};
  std::size_t input_fill = 0;
  std::size_t input_position = 0;
  std::uint32_t bits = 0;
  int bit_count = 0;
  bool fresh = true;
  bool ended = false;

  int read_code() {
    while (bit_count < width) {
      if (input_position == input_fill) {
        input_fill = in.block(input, sizeof(input));
        input_position = 0;
        if (input_fill == 0) return -1;
      }
      bits = (bits << 8) | input[input_position++];
      bit_count += 8;
    }
    int code = static_cast<int>((bits >> (bit_count - width)) & ((1u << width) - 1));
    bit_count -= width;
    bits &= (1u << bit_count) - 1;
    return code;
  }
  void push_string(int code) {
    while (code > 257) {
      stack[top++] = last[code];
      code = prefix[code];
    }
    stack[top++] = static_cast<unsigned char>(code);
  }
  void decode() {
    for (;;) {
      int code = read_code();
      if (code < 0) {
        ended = true;
        return;
      }
      if (code == 256) {
        next_free = 258;
        width = 9;
        limit = 512;
        fresh = true;
        continue;
      }
      if (code == 257) {
        while (in.block(input, sizeof(input)) > 0) {
        }
        ended = true;
        return;
      }
      if (fresh) {
        if (code > 255) tavpdf_error(kTavPdfSyntax);
        stack[top++] = static_cast<unsigned char>(code);
        previous = previous_first = code;
        fresh = false;
        return;
      }
      // A code beyond the next free one names no string.
      if (code > next_free) tavpdf_error(kTavPdfSyntax);
      int current_first;
      if (code == next_free) {
        if (next_free >= 4096) tavpdf_error(kTavPdfSyntax);
        stack[top++] = static_cast<unsigned char>(previous_first);
        push_string(previous);
        current_first = previous_first;
      } else {
        push_string(code);
        current_first = code > 257 ? first[code] : code;
      }
      if (next_free < 4096) {
        prefix[next_free] = static_cast<std::uint16_t>(previous);
        last[next_free] = static_cast<unsigned char>(current_first);
        first[next_free] = static_cast<unsigned char>(previous_first);
        ++next_free;
        if (next_free == limit - 1 && limit < 4096) {
          limit *= 2;
          ++width;
        }
      }
      previous = code;
      previous_first = current_first;
      return;
    }
  }
  int next() {
    if (top > 0) return stack[--top];
    if (ended) return -1;
    decode();
    if (top > 0) return stack[--top];
    return -1;
  }
  void finish() { in.end(); }
};

// ---- Predictor ----

struct PredictorStage {
  Input in;
  int predictor = 1;
  std::size_t row_bytes = 0;
  std::size_t bpp = 1;
  unsigned char* row = nullptr;
  unsigned char* above = nullptr;
  std::size_t position = 0;
  std::size_t ready = 0;
  bool ended = false;

  bool next_row() {
    std::swap(row, above);
    int type = 0;
    if (predictor >= 10) {
      type = in.next();
      if (type < 0) return false;
    }
    if (in.block(row, row_bytes) < row_bytes) return false;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      int left = i >= bpp ? row[i - bpp] : 0;
      int up = above[i];
      int up_left = i >= bpp ? above[i - bpp] : 0;
      int p = 0;
      if (predictor == 2) {
        p = left;
      } else {
        switch (type) {
          case 0: p = 0; break;
          case 1: p = left; break;
          case 2: p = up; break;
          case 3: p = (left + up) / 2; break;
          case 4: {
            int e = left + up - up_left;
            int da = e > left ? e - left : left - e;
            int db = e > up ? e - up : up - e;
            int dc = e > up_left ? e - up_left : up_left - e;
            p = (da <= db && da <= dc) ? left : db <= dc ? up : up_left;
            break;
          }
          default: tavpdf_error(kTavPdfDamaged);
        }
      }
      row[i] = static_cast<unsigned char>(row[i] + p);
    }
    return true;
  }
  int next() {
    if (position < ready) return row[position++];
    if (ended) return -1;
    if (!next_row()) {
      ended = true;
      return -1;
    }
    position = 0;
    ready = row_bytes;
    return row[position++];
  }
  void finish() { in.end(); }
};

std::int32_t integer_or(PdfObject* d, const char* key, std::int32_t fallback) {
  PdfObject* o = tavpdf_dict_get(d, key);
  if (o == nullptr) return fallback;
  if (o->type != kPdfInteger) tavpdf_error(kTavPdfType);
  return o->value.integer;
}

void add_predictor(PdfSource* s, PdfObject* parms) {
  std::int32_t predictor = integer_or(parms, "Predictor", 1);
  if (predictor == 1) return;
  if (predictor != 2 && (predictor < 10 || predictor > 15)) tavpdf_error(kTavPdfUnsupported);
  std::int64_t colors = integer_or(parms, "Colors", 1);
  std::int64_t bpc = integer_or(parms, "BitsPerComponent", 8);
  std::int64_t columns = integer_or(parms, "Columns", 1);
  if (colors < 1 || bpc < 1 || columns < 1) tavpdf_error(kTavPdfValue);
  // Byte-wise differencing is only the TIFF predictor for 8-bit samples.
  if (predictor == 2 && bpc != 8) tavpdf_error(kTavPdfUnsupported);
  auto product = tav::checked_mul(bpc, columns, colors);
  if (!product || *product > (std::int64_t{1} << 27)) tavpdf_error(kTavPdfValue);
  std::int64_t bits = *product;
  auto* p = install<PredictorStage>(s);
  p->predictor = predictor;
  p->row_bytes = static_cast<std::size_t>((bits + 7) / 8);
  p->bpp = static_cast<std::size_t>(std::max<std::int64_t>(1, colors * bpc / 8));
  p->row = tavpdf_new_array<unsigned char>(static_cast<std::int64_t>(p->row_bytes));
  p->above = tavpdf_new_array<unsigned char>(static_cast<std::int64_t>(p->row_bytes));
}

PdfObject* decode_parms(PdfObject* dictionary, int index) {
  PdfObject* p = tavpdf_dict_get(dictionary, "DecodeParms");
  if (p != nullptr && p->type == kPdfArray) p = tavpdf_array_get(p, index);
  if (p != nullptr && p->type == kPdfNull) p = nullptr;
  return p;
}

void check_size(PdfObject* dictionary, bool height) {
  const char* keys[2] = {"Width", "Height"};
  for (int i = 0; i < (height ? 2 : 1); ++i) {
    PdfObject* o = tavpdf_dict_get(dictionary, keys[i]);
    if (o == nullptr) tavpdf_error(kTavPdfKeyMissing);
    if (o->type != kPdfInteger) tavpdf_error(kTavPdfType);
  }
}

}  // namespace

void tavpdf_apply_filter(PdfSource* s, const char* filter, PdfObject* dictionary, int index) {
  PdfState& st = tavpdf_state();
  if (std::strcmp(filter, "ASCIIHexDecode") == 0) {
    install<HexDecoder>(s);
  } else if (std::strcmp(filter, "ASCII85Decode") == 0) {
    install<A85Decoder>(s);
  } else if (std::strcmp(filter, "RunLengthDecode") == 0) {
    install<RunLengthDecoder>(s);
  } else if (std::strcmp(filter, "FlateDecode") == 0 || std::strcmp(filter, "LZWDecode") == 0) {
    if (filter[0] == 'F')
      install<FlateDecoder>(s)->start();
    else
      install<LzwDecoder>(s);
    if (PdfObject* parms = decode_parms(dictionary, index)) {
      if (parms->type != kPdfDictionary) tavpdf_error(kTavPdfType);
      add_predictor(s, parms);
    }
  } else if (std::strcmp(filter, "DCTDecode") == 0) {
    check_size(dictionary, false);
    st.compression = kPdfCompressionDCT;
  } else if (std::strcmp(filter, "CCITTFaxDecode") == 0) {
    check_size(dictionary, true);
    PdfObject* parms = decode_parms(dictionary, index);
    PdfObject* k = parms && parms->type == kPdfDictionary ? tavpdf_dict_get(parms, "K") : nullptr;
    int code = kPdfCompressionCCITT1D;
    if (k != nullptr && k->type == kPdfInteger) {
      if (k->value.integer > 0) tavpdf_error(kTavPdfUnsupported);
      if (k->value.integer < 0) code = kPdfCompressionCCITT2D;
    }
    if (parms && parms->type == kPdfDictionary) {
      // Byte-aligned rows are not what the fax decoders read: refused rather than misread.
      PdfObject* align = tavpdf_dict_get(parms, "EncodedByteAlign");
      if (align && align->type == kPdfBoolean && align->value.integer) tavpdf_error(kTavPdfUnsupported);
      PdfObject* black = tavpdf_dict_get(parms, "BlackIs1");
      st.ccitt_black_is_1 = black && black->type == kPdfBoolean && black->value.integer;
    }
    st.compression = code;
  } else if (std::strcmp(filter, "JBIG2Decode") == 0 || std::strcmp(filter, "JPXDecode") == 0) {
    check_size(dictionary, true);
    tavpdf_error(kTavPdfUnsupported);
  }
}

}  // namespace tav::detail
