// EDMICS files through both probes (MMR, then RLC, as identification asks them) and their chains.
//  - a probe that refuses leaves no report behind for tiny or foreign files (it never throws -11 there);
//  - accepted headers have a page size within the cap; whole 1-bit lines come out, height of them.
#include <cstdint>

#include "fuzz/format_read.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/edmics/read_edmics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  TavReadEdmicsMMRHeader* m = nullptr;
  try {
    m = TavReadEdmicsMMR::private_header(&storage);
  } catch (const TavStatus&) {
    FUZZ_CHECK(size >= 4);  // a file too short for the first tag is simply not EDMICS
  }
  if (m) {
    FUZZ_CHECK(m->width() > 0 && m->height() > 0);
    TavRoot* link = nullptr;
    try {
      link = TavReadEdmicsMMR::create(&storage, m);
    } catch (const TavStatus&) {
    }
    fuzz_check_reader(link, true, true);
    TavPrivateHeader::release(m);
  }
  storage.to_begin();
  TavEdmicsRLCHeader* r = nullptr;
  try {
    r = TavReadEdmicsRLC::private_header(&storage);
  } catch (const TavStatus&) {
  }
  if (r) {
    FUZZ_CHECK(r->width > 0 && r->height > 0);
    TavRoot* link = nullptr;
    try {
      link = TavReadEdmicsRLC::create(&storage, r);
    } catch (const TavStatus&) {
    }
    fuzz_check_reader(link, true, true);
    TavPrivateHeader::release(r);
  }
  return 0;
}
