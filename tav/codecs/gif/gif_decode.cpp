#include "tav/codecs/gif/detail/gif_decode.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/codecs/lzw/detail/lzw_decode.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

namespace {

constexpr std::int32_t kInterlaced = 0x40;

struct GifNode {
  TessalyNode head;
  TessalyNode* lzw = nullptr;
  LorvenaStream* stream = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t color_word = 0;
  std::int32_t row_bytes = 0;
  std::int32_t lines = 0;
  std::uint16_t interlace = 0;
  std::int32_t table_size = -1;  // size field of the table in force; -1 without one
  std::uint8_t* palette = nullptr;
  // The even rows of an interlaced image, in the order they were decoded, and where each even row
  // r / 2 sits among them (-1: never decoded, read as 0).
  std::uint8_t* even_rows = nullptr;
  std::int32_t* even_at = nullptr;
  std::int32_t even_count = 0;
  std::int32_t even_capacity = 0;
  std::int32_t next_even = 0;
  bool odd_next = false;
};

GifNode* of(TessalyNode* n) { return reinterpret_cast<GifNode*>(n); }

// Reads a colour table of 2^(size+1) entries into a new zero-filled planar palette; the bytes a
// short stream does not give stay 0. Null without memory.
std::uint8_t* read_table(LorvenaStream* s, std::int32_t size) {
  auto* p = new (std::nothrow) std::uint8_t[kTessalyPaletteBytes]();
  if (!p) return nullptr;
  const std::int32_t n = 1 << (size + 1);
  std::uint8_t rgb[3 * 256];
  if (s->read(rgb, 3 * n, 1, s->storage) == 1) {
    for (std::int32_t i = 0; i < n; ++i) {
      p[i] = rgb[3 * i];
      p[256 + i] = rgb[3 * i + 1];
      p[512 + i] = rgb[3 * i + 2];
    }
  }
  return p;
}

std::int32_t read_u16(LorvenaStream* s) {
  const std::int32_t v = s->read16(s->storage);
  return v < 0 ? 0 : (v & 0xFFFF);
}

std::int32_t parse(LorvenaStream* s, GifNode* g) {
  const std::int32_t order = s->set_little_endian(s, 1);
  std::int32_t status = tav::kOk;
  char sig[6];
  if (s->read(sig, 6, 1, s->storage) != 1 ||
      (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0)) {
    s->set_little_endian(s, order);
    return tav::kNotThisFormat;
  }
  read_u16(s);
  read_u16(s);
  std::int32_t flags = s->getc(s->storage);
  if (flags < 0) flags = 0;
  s->getc(s->storage);
  s->getc(s->storage);
  if (flags & 0x80) {
    g->palette = read_table(s, flags & 7);
    if (!g->palette) status = tav::kNoMemory;
    g->table_size = flags & 7;
  }
  while (status != tav::kNoMemory) {
    const std::int32_t c = s->getc(s->storage);
    if (c < 0 || c == ';') break;
    if (c == 0) continue;
    if (c == '!') {
      s->getc(s->storage);
      std::uint8_t skip[255];
      for (;;) {
        const std::int32_t n = s->getc(s->storage);
        if (n <= 0 || s->read(skip, n, 1, s->storage) != 1) break;
      }
      continue;
    }
    if (c == ',') {
      read_u16(s);
      read_u16(s);
      g->width = read_u16(s);
      g->height = read_u16(s);
      std::int32_t f = s->getc(s->storage);
      if (f < 0) f = 0;
      if (f & 0x80) {
        delete[] g->palette;
        g->palette = read_table(s, f & 7);
        g->table_size = f & 7;
        if (!g->palette) {
          status = tav::kNoMemory;
          break;
        }
      }
      if (!g->palette)
        status = tav::kBadInput;
      else
        g->interlace = static_cast<std::uint16_t>(f & kInterlaced);
      break;
    }
    status = tav::kBadInput;
  }
  g->color_word = kTavGIFColorIndexed;
  if (g->palette && g->table_size == 0)
    g->color_word =
        g->palette[0] == 0 && g->palette[256] == 0 && g->palette[512] == 0 ? kTavGIFColorGray : kTavGIFColorGrayReverse;
  s->set_little_endian(s, order);
  return status;
}

std::int32_t gif_info(TessalyNode* node, TessalyImageInfo* out) {
  if (!node || !out) return tav::kBadArgument;
  GifNode* g = of(node);
  const std::int32_t r = g->lzw->info(g->lzw, out);
  out->height = g->lines;
  return r;
}

std::int32_t gif_line(TessalyNode* node, std::uint8_t* buffer) {
  GifNode* g = of(node);
  return g->lzw->line(g->lzw, buffer);
}

// Room for one more even row: the store doubles, so that it grows with the rows the data gives,
// never ahead of them to the size the header claims.
bool room_for_even_row(GifNode* g) {
  if (g->even_count < g->even_capacity) return true;
  const std::int32_t most = g->height / 2 + 1;
  const std::int32_t grown = std::min(most, std::max(16, g->even_capacity * 2));
  const auto bytes = tav::checked_mul(grown, g->row_bytes);
  if (!bytes || !tav::allocatable(*bytes)) return false;
  auto* rows = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(*bytes)];
  if (!rows) return false;
  if (g->even_count > 0)
    std::memcpy(rows, g->even_rows, static_cast<std::size_t>(g->even_count) * static_cast<std::size_t>(g->row_bytes));
  delete[] g->even_rows;
  g->even_rows = rows;
  g->even_capacity = grown;
  return true;
}

// Passes 1 to 3 of an interlaced image into the even-row store; they stop where the data does
// (the row it ends in is kept as far as it came).
std::int32_t buffer_even_rows(GifNode* g) {
  const std::int32_t most = g->height / 2 + 1;
  g->even_at = new (std::nothrow) std::int32_t[static_cast<std::size_t>(most)];
  if (!g->even_at) return tav::kNoMemory;
  std::fill(g->even_at, g->even_at + most, -1);
  const std::size_t row = static_cast<std::size_t>(g->row_bytes);
  static constexpr std::int32_t kStart[3] = {0, 4, 2};
  static constexpr std::int32_t kStep[3] = {8, 8, 4};
  for (int p = 0; p < 3; ++p)
    for (std::int32_t r = kStart[p]; r < g->height; r += kStep[p]) {
      if (!room_for_even_row(g)) return tav::kNoMemory;
      std::uint8_t* dst = g->even_rows + static_cast<std::size_t>(g->even_count) * row;
      std::memset(dst, 0, row);
      const std::int32_t got = g->lzw->line(g->lzw, dst);
      if (got == tav::kNoMemory) return got;
      g->even_at[r / 2] = g->even_count++;
      if (got != 1) return 1;
    }
  return 1;
}

// Even row k from the store, or zeros where the data ended before it.
void copy_even_row(const GifNode* g, std::int32_t k, std::uint8_t* buffer) {
  const std::size_t row = static_cast<std::size_t>(g->row_bytes);
  const std::int32_t at = g->even_at[k];
  if (at < 0)
    std::memset(buffer, 0, row);
  else
    std::memcpy(buffer, g->even_rows + static_cast<std::size_t>(at) * row, row);
}

// An interlaced image: the even rows (passes 1 to 3) are buffered on the first call; then odd rows
// come straight from pass 4, each followed by the next even row from the buffer.
std::int32_t gif_line_interlaced(TessalyNode* node, std::uint8_t* buffer) {
  GifNode* g = of(node);
  if (!g->even_at) {
    const std::int32_t r = buffer_even_rows(g);
    if (r <= 0) {
      // Nothing half-buffered is taken for the image.
      delete[] g->even_at;
      g->even_at = nullptr;
      g->even_count = 0;
      return r;
    }
    copy_even_row(g, 0, buffer);
    g->next_even = 1;
    g->odd_next = true;
    return 1;
  }
  if (g->odd_next) {
    g->odd_next = false;
    return g->lzw->line(g->lzw, buffer);
  }
  g->odd_next = true;
  if (g->next_even > g->height / 2) return tav::kBadArgument;  // past the last row
  copy_even_row(g, g->next_even++, buffer);
  return 1;
}

std::int32_t gif_free(TessalyNode* node) {
  if (!node) return tav::kBadArgument;
  GifNode* g = of(node);
  std::int32_t r = 1;
  if (g->lzw) r = g->lzw->free(g->lzw);
  delete[] g->palette;
  delete[] g->even_rows;
  delete[] g->even_at;
  delete g;
  return r;
}

}  // namespace

TavGIFProbe* tavgif_probe(LorvenaStream* stream) {
  auto* p = new (std::nothrow) TavGIFProbe;
  if (!p) return nullptr;
  if (!stream) {
    p->words[1] = tav::kBadArgument;
    return p;
  }
  const std::int32_t at = stream->tell(stream->storage);
  GifNode g;
  const std::int32_t status = parse(stream, &g);
  delete[] g.palette;
  p->words[1] = status;
  if (status > 0) {
    p->words[3] = g.width;
    p->words[4] = g.height;
    p->words[5] = g.color_word;
    p->words[8] = 0x800;
    p->words[9] = 7;
  }
  stream->seek(stream->storage, at, 0);
  return p;
}

TessalyNode* tavgif_decoder_new(LorvenaStream* stream, std::int32_t first_line, std::int32_t count) {
  if (!stream) return tav_tessaly_error_node(tav::kBadArgument);
  const std::int32_t at = stream->tell(stream->storage);
  auto* g = new (std::nothrow) GifNode;
  if (!g) return tav_tessaly_error_node(tav::kNoMemory);
  g->stream = stream;
  g->head.info = gif_info;
  g->head.free = gif_free;
  std::int32_t status = parse(stream, g);
  if (status > 0) {
    g->head.line = g->interlace ? gif_line_interlaced : gif_line;
    if (first_line < 0) first_line = 0;
    if (first_line >= g->height) first_line = g->height - 1;
    if (count > g->height - first_line) count = g->height - first_line;
    g->row_bytes = g->width;
    g->lines = count;
    const std::int32_t size = g->width > 0 && g->height > 0 ? stream->getc(stream->storage) : 0;
    if (g->width <= 0 || g->height <= 0) {
      status = tav::kBadArgument;  // no image
    } else if (size < 2 || size > 8) {
      status = tav::kBadInput;
    } else {
      TessalyImageInfo info{g->width, g->height, kTavGIFColorIndexed, 0, g->palette};
      g->lzw = g->interlace
                   ? tavlzw_decoder_new(stream, 0, g->height, &info, g->row_bytes, size, kTavLZWVariantGIF, 1)
                   : tavlzw_decoder_new(stream, first_line, count, &info, g->row_bytes, size, kTavLZWVariantGIF, 1);
      if (!g->lzw)
        status = tav::kNoMemory;
      else if (g->lzw->status <= 0)
        status = g->lzw->status;
    }
  }
  if (status > 0 && g->interlace) {
    auto* scratch = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(g->row_bytes)];
    if (!scratch) {
      status = tav::kNoMemory;
    } else {
      for (std::int32_t i = 0; i < first_line && status > 0; ++i) {
        const std::int32_t r = gif_line_interlaced(&g->head, scratch);
        if (r == tav::kNoMemory) status = r;
      }
      delete[] scratch;
    }
  }
  if (status <= 0) {
    stream->seek(stream->storage, at, 0);
    gif_free(&g->head);
    return tav_tessaly_error_node(status);
  }
  g->head.status = tav::kOk;
  return &g->head;
}
