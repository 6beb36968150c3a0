// The TIFF reader over any bytes: every page of the chain opened through TavReadTIFF (in turn
// with packed lines and with run lists kept) and every line read, once with failures returning
// and once raising. Checks: a refused page leaves a failure report; a link never answers more
// bytes than its line size nor more lines than its height; a reset gives the first line again;
// every link made is freed.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_quiet.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/tiff/read_tiff.h"
#include "tests/support/status_seam.h"

namespace {

constexpr std::uint32_t kMaxPages = 8;
constexpr std::int64_t kMaxBytes = std::int64_t{1} << 22;  // read per page at most
constexpr std::int64_t kMaxLines = 2048;

void read_link(TavRoot* link) {
  TavRead* r = tav_as_read(link);
  FUZZ_CHECK(r != nullptr);
  TavHeader h;
  link->header(h);
  // Lines of many megabytes are legal but only slow the search down (the decoders zero their buffers).
  if (h.width > (1 << 20) || h.raw_line_bytes() > (1 << 22)) return;
  const int size = r->line_size();
  if (size <= 0 || size > (1 << 22)) return;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size) + 64, 0xA5);
  std::vector<std::uint8_t> first;
  std::int64_t lines = 0, bytes = 0;
  while (bytes < kMaxBytes && lines < kMaxLines) {
    const int n = r->read(line.data());
    if (n <= 0) break;
    FUZZ_CHECK(n <= size);
    // Nothing is written beyond the line size.
    for (std::size_t i = static_cast<std::size_t>(size); i < line.size(); ++i) FUZZ_CHECK(line[i] == 0xA5);
    if (lines == 0) first.assign(line.begin(), line.begin() + n);
    ++lines;
    bytes += size;
    FUZZ_CHECK(lines <= std::max(h.height, 0));
  }
  if (lines == 0 || bytes >= kMaxBytes || lines >= kMaxLines) return;
  r->reset();
  const int n = r->read(line.data());
  if (n > 0 && static_cast<std::size_t>(n) == first.size())
    FUZZ_CHECK(std::memcmp(line.data(), first.data(), first.size()) == 0);
}

void run(const std::uint8_t* data, std::size_t size, FuzzQuiet* quiet) {
  ByteArrayInputStorage s(data, static_cast<std::int32_t>(size));
  for (std::uint32_t p = 1; p <= kMaxPages; ++p) {
    const int before = quiet ? quiet->failures : 0;
    TavReadTIFFHeader* h = nullptr;
    TavRoot* link = nullptr;
    try {
      h = TavReadTIFF::private_header(&s, p, 3);
      if (!h) return;  // no such page, or not a TIFF
      // Pages millions of pixels wide are legal, but their line and run buffers (gigabytes) only
      // make the search run out of memory.
      if (std::uint64_t{h->image_width} * std::max<std::uint32_t>(h->samples_per_pixel, 1) > (1u << 20)) {
        delete h;
        continue;
      }
      link = TavReadTIFF::create(&s, h, static_cast<int>(p % 2));
      if (!link && quiet) FUZZ_CHECK(quiet->failures > before);  // refused with a status
      if (link) read_link(link);
    } catch (const TavStatus&) {
    }
    fuzz_end_link(link);
    delete h;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  fuzz_quiet_then_raising([&](FuzzQuiet* quiet) { run(data, size, quiet); });
  return 0;
}
