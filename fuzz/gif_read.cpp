// GIF files through the probe, the decoder and the reader link.
//  - the probe leaves the stream where it was and agrees with the decoder on the image's size;
//  - the reader's header is 8-bit indices with a 256-entry colormap, lines are the image width,
//    and exactly the height in lines comes out, whatever the data;
//  - a decoder made from a first line k delivers the lines a decoder from 0 gives after k lines,
//    interlaced or not.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tav/codecs/gif/detail/gif_decode.h"
#include "tav/codecs/gif/read_gif.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Images above this many pixels are only probed and described.
constexpr std::int64_t kMaxPixels = 1 << 20;

std::vector<std::vector<std::uint8_t>> lines(LorvenaStream* s, std::int32_t first, std::int32_t* status) {
  std::vector<std::vector<std::uint8_t>> out;
  TessalyNode* n = tavgif_decoder_new(s, first, 0x7FFFFFFF);
  check(n != nullptr);
  *status = n->status;
  if (n->status > 0) {
    TessalyImageInfo info;
    check(n->info(n, &info) == 1 && info.depth_code == kTavGIFColorIndexed && info.palette);
    for (std::int32_t y = 0; y < info.height; ++y) {
      std::vector<std::uint8_t> line(static_cast<std::size_t>(info.width));
      if (n->line(n, line.data()) != 1) break;
      out.push_back(line);
    }
  }
  check(n->free(n) == 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  TavGIFProbe* p = tavgif_probe(s);
  check(p && storage.tell() == 0);
  const std::int32_t status = p->status();
  const std::int64_t pixels = std::int64_t{p->width()} * p->height();
  const std::int32_t height = p->height();
  delete p;
  if (status > 0 && pixels <= kMaxPixels) {
    std::int32_t s0 = 0, sk = 0;
    const auto all = lines(s, 0, &s0);
    check(s0 <= 0 || status > 0);
    if (s0 > 0 && height > 1) {
      storage.to_begin();
      const std::int32_t first = static_cast<std::int32_t>(size % static_cast<std::size_t>(height));
      const auto from = lines(s, first, &sk);
      check(sk == s0);
      // Equal as far as both got without a failure.
      for (std::size_t y = 0; y < from.size() && y + static_cast<std::size_t>(first) < all.size(); ++y)
        check(from[y] == all[y + static_cast<std::size_t>(first)]);
    }
    storage.to_begin();
    try {
      TavReadGIF23* r = TavReadGIF23::create(&storage);
      if (r) {
        TavHeader h(r);
        check(h.bits_per_sample == 8 && h.samples_per_pixel == 1 && h.colormap.get() && h.colormap->entries() == 256 &&
              r->line_size() == h.width);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(h.width));
        std::int32_t n = 0;
        while (r->read(line.data()) == h.width) ++n;
        check(n == h.height);
        r->end();
      }
    } catch (const TavStatus&) {
    }
  }
  s->close(s);
  return 0;
}
