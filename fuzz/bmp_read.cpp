// BMP files and bare DIBs through the probes and the reader chains (raw, RLE8, RLE4, 16-bit).
//  - an accepted header describes a positive size, a known depth and a palette that covers it;
//  - the chain delivers whole lines of the raw line size, exactly height of them, and resets;
//  - read top-down, the lines are the stored (bottom-up) ones in the other order.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/bmp/read_bmp.h"

namespace {

// The lines of the chain in the order asked, none past a failure.
std::vector<std::vector<std::uint8_t>> lines_of(InputStorage* storage, const TavReadDIBHeader* h, bool top_down) {
  std::vector<std::vector<std::uint8_t>> out;
  try {
    TavRoot* link = TavReadDIB::create(storage, h, top_down);
    if (!link) return out;
    TavRead* r = tav_as_read(link);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
    for (int got; (got = r->read(line.data())) > 0;) out.emplace_back(line.begin(), line.begin() + got);
    fuzz_end_link(link);
  } catch (const TavStatus&) {
  }
  return out;
}

void check_header(const TavReadDIBHeader* h) {
  FUZZ_CHECK(h->header.width > 0 && h->header.height > 0);
  const std::uint32_t bits = h->info.header.bits;
  FUZZ_CHECK(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24);
  if (bits <= 8) FUZZ_CHECK(h->info.colormap && h->info.colormap->entries() == (1 << bits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  for (int dib = 0; dib < 2; ++dib) {
    storage.to_begin();
    TavReadDIBHeader* h = nullptr;
    try {
      h = dib ? static_cast<TavReadDIBHeader*>(TavReadDIB::private_header(&storage))
              : TavReadBMP::private_header(&storage);
    } catch (const TavStatus&) {
    }
    if (!h) continue;
    check_header(h);
    TavRoot* link = nullptr;
    try {
      link = TavReadDIB::create(&storage, h, (size & 1) != 0);
    } catch (const TavStatus&) {
    }
    fuzz_check_reader(link, true, true);
    if (h->info.header.height > 0 && std::int64_t{h->header.width} * h->header.height <= kFuzzMaxPixels) {
      const auto up = lines_of(&storage, h, false);
      const auto down = lines_of(&storage, h, true);
      FUZZ_CHECK(up.size() == down.size());
      FUZZ_CHECK(std::equal(up.begin(), up.end(), down.rbegin()));
    }
    TavPrivateHeader::release(h);
  }
  return 0;
}
