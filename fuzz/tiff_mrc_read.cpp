// The TIFF-FX mixed-raster-content reader over any bytes: every page whose header is an MRC
// primary is opened through TavReadTIFFMRC (with mask-guided scaling when the last byte is odd)
// and read, once with failures returning and once raising. Checks: a refused page leaves a
// failure report; the link describes the primary's size as 8-bit three-sample ITU Lab raw lines;
// every line read is a whole Lab line and no byte beyond it is written; no more lines than the
// height; a reset gives the same first lines again; every link made is freed.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_quiet.h"
#include "tav/core/color_type.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_mrc.h"
#include "tests/support/status_seam.h"

namespace {

constexpr std::uint32_t kMaxPages = 4;
constexpr std::int64_t kMaxLines = 1024;
constexpr int kCompared = 3;  // first lines compared after a reset

void read_link(TavRoot* link, const TavReadTIFFHeader& primary) {
  TavRead* r = tav_as_read(link);
  FUZZ_CHECK(r != nullptr);
  TavHeader h;
  link->header(h);
  FUZZ_CHECK(h.width == static_cast<std::int32_t>(primary.image_width));
  FUZZ_CHECK(h.height == static_cast<std::int32_t>(primary.image_length));
  FUZZ_CHECK(h.bits_per_sample == 8 && h.samples_per_pixel == 3 && h.encode_type == kTavRaw);
  FUZZ_CHECK(h.color_type == TavColorType::itu_lab());
  if (h.width > (1 << 14) || h.height > (1 << 16)) return;
  const int size = r->line_size();
  FUZZ_CHECK(size == 3 * h.width);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size) + 64, 0xA5);
  std::vector<std::vector<std::uint8_t>> first;
  std::int64_t lines = 0;
  while (lines < kMaxLines) {
    const int n = r->read(line.data());
    if (n <= 0) break;
    FUZZ_CHECK(n == size);
    for (std::size_t i = static_cast<std::size_t>(size); i < line.size(); ++i) FUZZ_CHECK(line[i] == 0xA5);
    if (lines < kCompared) first.emplace_back(line.begin(), line.begin() + n);
    ++lines;
    FUZZ_CHECK(lines <= h.height);
  }
  if (lines == 0 || lines >= kMaxLines) return;
  r->reset();
  for (const auto& want : first) {
    const int n = r->read(line.data());
    if (n <= 0) return;  // a band whose layer failed the first time fails again
    FUZZ_CHECK(std::memcmp(line.data(), want.data(), want.size()) == 0);
  }
}

void run(const std::uint8_t* data, std::size_t size, FuzzQuiet* quiet) {
  ByteArrayInputStorage s(data, static_cast<std::int32_t>(size));
  // The last byte's low bit asks for mask-guided scaling.
  const bool guided = size > 0 && (data[size - 1] & 1) != 0;
  for (std::uint32_t p = 1; p <= kMaxPages; ++p) {
    TavReadTIFFHeader* h = nullptr;
    TavRoot* link = nullptr;
    try {
      h = TavReadTIFF::private_header(&s, p, 3);
      if (!h) return;
      if (h->is_mrc_primary()) {
        const int before = quiet ? quiet->failures : 0;
        link = TavReadTIFFMRC::create(&s, h, guided ? 1 : 0);
        if (!link && quiet) FUZZ_CHECK(quiet->failures > before);
        if (link) read_link(link, *h);
      }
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
