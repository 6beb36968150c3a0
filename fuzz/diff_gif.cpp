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

constexpr std::int64_t kMaxPixels = 1 << 18;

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

struct Peer {
  bool image = false;  // an image descriptor was read
  bool clean = false;
  int width = 0, height = 0, error = 0;
  bool interlaced = false;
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
    for (const int y : order) {
      if (DGifGetLine(gif, p.rows[static_cast<std::size_t>(y)].data(), p.width) == GIF_ERROR) {
        ok = false;
        break;
      }
      p.got[static_cast<std::size_t>(y)] = true;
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
               what, row, p.width, p.height, p.interlaced, p.clean, p.error, GifErrorString(p.error), o.made,
               o.failed, o.width, o.height, o.rows.size());
  diff_found();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 18)) return 0;
  const Peer p = giflib_read(data, size);
  if (!p.image) return 0;
  const Ours o = our_read(data, size);
  if (!o.made) {
    if (p.clean) return report("we refuse a file giflib reads", p, o, 0);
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
  if (p.clean && (o.failed || static_cast<int>(o.rows.size()) != p.height)) return report("we fail on a file giflib reads", p, o, 0);
  return 0;
}
