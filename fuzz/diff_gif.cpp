// GIF files against giflib: the first image's colour indices, ours as the reader link delivers
// them (interlaced rows in place) against giflib's DGifGetLine rows put in place. Rule: when
// giflib reads every row of the first image without an error, our rows are the same; when it
// fails, our rows equal the rows it gave.
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/diff_report.h"
#include "fuzz/fuzz_check.h"
#include "tav/codecs/gif/read_gif.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

constexpr std::int64_t kMaxPixels = 1 << 16;

struct Memory {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

int peer_read(GifFileType* gif, GifByteType* out, int n) {
  auto* m = static_cast<Memory*>(gif->UserData);
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->size - m->at);
  std::memcpy(out, m->data + m->at, k);
  m->at += k;
  return static_cast<int>(k);
}

// The pixels the first image's LZW data give before a code that is neither in the table nor the
// next one: giflib decodes such a code as the string before it plus a guessed character and goes
// on, we stop there (fuzz/README.md). data points at the minimum code size byte.
std::int64_t strict_pixels(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || data[0] < 1 || data[0] > 11) return 0;
  const int min = data[0];
  const int clear = 1 << min;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i < size && data[i];) {
    const std::size_t n = std::min<std::size_t>(data[i], size - i - 1);
    bytes.insert(bytes.end(), data + i + 1, data + i + 1 + n);
    i += 1 + data[i];
  }
  std::vector<int> length(4096, 0);
  int next = 0, width = 0, prev = -1;
  const auto reset = [&] {
    for (int c = 0; c < clear; ++c) length[static_cast<std::size_t>(c)] = 1;
    next = clear + 2;
    width = min + 1;
    prev = -1;
  };
  reset();
  std::int64_t pixels = 0;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t at = 0;
  for (;;) {
    while (bits < width && at < bytes.size()) {
      acc |= std::uint32_t{bytes[at++]} << bits;
      bits += 8;
    }
    if (bits < width) return pixels;
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    bits -= width;
    if (code == clear) {
      reset();
      continue;
    }
    if (code == clear + 1) return pixels;
    if (prev < 0) {
      if (code >= clear) return pixels;
      pixels += 1;
      prev = code;
      continue;
    }
    if (code > next || (code == next && next >= 4096)) return pixels;
    const int len = code < next ? length[static_cast<std::size_t>(code)] : length[static_cast<std::size_t>(prev)] + 1;
    pixels += len;
    if (next < 4096) {
      length[static_cast<std::size_t>(next)] = length[static_cast<std::size_t>(prev)] + 1;
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    prev = code;
  }
}

struct Peer {
  bool image = false;  // an image descriptor was read
  bool clean = false;
  int width = 0, height = 0, error = 0;
  bool interlaced = false;
  int code_size = -1;
  bool no_colormap = false;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<bool> got;
};

Peer giflib_read(const std::uint8_t* data, std::size_t size) {
  Peer p;
  Memory m{data, size};
  int error = 0;
  GifFileType* gif = DGifOpen(&m, peer_read, &error);
  if (!gif) return p;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) break;
      }
      if (gif->Error) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    p.width = gif->Image.Width;
    p.height = gif->Image.Height;
    p.interlaced = gif->Image.Interlace;
    if (p.width <= 0 || p.height <= 0 || std::int64_t{p.width} * p.height > kMaxPixels) break;
    // giflib has read the code size byte too.
    const std::int64_t sound = m.at >= 1 ? strict_pixels(data + m.at - 1, size - m.at + 1) : 0;
    p.code_size = m.at >= 1 && m.at <= size ? data[m.at - 1] : -1;
    p.no_colormap = !gif->Image.ColorMap && !gif->SColorMap;
    p.image = true;
    p.rows.assign(static_cast<std::size_t>(p.height), std::vector<std::uint8_t>(static_cast<std::size_t>(p.width)));
    p.got.assign(static_cast<std::size_t>(p.height), false);
    // Rows in the order they are coded: the four passes when interlaced.
    std::vector<int> order;
    if (p.interlaced) {
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < p.height; y += kStep[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < p.height; ++y) order.push_back(y);
    }
    bool ok = true;
    std::int64_t done = 0;
    for (const int y : order) {
      if (DGifGetLine(gif, p.rows[static_cast<std::size_t>(y)].data(), p.width) == GIF_ERROR) {
        ok = false;
        break;
      }
      // Rows giflib decoded through a code we stop at are its guess: not compared.
      done += p.width;
      p.got[static_cast<std::size_t>(y)] = done <= sound;
    }
    p.clean = ok;
    break;
  }
  p.error = gif->Error;
  DGifCloseFile(gif, &error);
  return p;
}

struct Ours {
  bool made = false;
  bool failed = false;
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> rows;
};

Ours our_read(const std::uint8_t* data, std::size_t size) {
  Ours o;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavReadGIF23* r = nullptr;
  try {
    r = TavReadGIF23::create(&storage);
    if (!r) return o;
    o.made = true;
    const TavHeader h(r);
    o.width = h.width;
    o.height = h.height;
    o.failed = !diff_read_rows(r, h.height, o.rows);
  } catch (const TavStatus&) {
    o.failed = true;
  }
  fuzz_end_link(r);
  return o;
}

int report(const char* what, const Peer& p, const Ours& o, int row) {
  std::fprintf(stderr,
               "difference: %s at row %d\n  giflib: %dx%d, interlaced %d, clean %d, error %d (%s)\n"
               "  ours: made %d failed %d, %dx%d, %zu rows\n",
               what, row, p.width, p.height, p.interlaced, p.clean, p.error, GifErrorString(p.error), o.made, o.failed,
               o.width, o.height, o.rows.size());
  diff_found();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 18)) return 0;
  const Peer p = giflib_read(data, size);
  if (!p.image) return 0;
  const Ours o = our_read(data, size);
  // Refusals fuzz/README.md lists: a signature other than GIF87a and GIF89a (giflib reads the
  // first three bytes), a minimum code size outside 2 to 11, an image without any colour table.
  const bool listed = size < 6 || std::memcmp(data, "GIF8", 4) != 0 || (data[4] != '7' && data[4] != '9') ||
                      data[5] != 'a' || p.code_size < 2 || p.code_size > 11 || p.no_colormap;
  if (!o.made) {
    if (p.clean && !listed) return report("we refuse a file giflib reads", p, o, 0);
    return 0;
  }
  if (o.width != p.width || o.height != p.height) return report("sizes differ", p, o, 0);
  for (std::size_t y = 0; y < o.rows.size(); ++y)
    if (p.got[y] && p.rows[y] != o.rows[y]) {
      for (int who = 0; who < 2; ++who) {
        std::fprintf(stderr, "  %s:", who ? "ours  " : "giflib");
        for (const std::uint8_t v : who ? o.rows[y] : p.rows[y]) std::fprintf(stderr, " %d", v);
        std::fprintf(stderr, "\n");
      }
      return report("rows differ", p, o, static_cast<int>(y));
    }
  if (p.clean && (o.failed || static_cast<int>(o.rows.size()) != p.height))
    return report("we fail on a file giflib reads", p, o, 0);
  return 0;
}
