// The TIFF 6.0 tag interpreter over any bytes taken as a TIFF file, at check levels 1 to 3 with
// failures returning (so every repair runs), then at level 3 raising. Checks that a finished
// check leaves a page whose lists agree: one byte count per strip, one bit depth per sample,
// strips no taller than the image, bi-level photometric for CCITT pages.
#include <cstdint>
#include <limits>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_quiet.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tests/support/status_seam.h"
#include "tests/support/tiff_probe.h"

namespace {

using tavtest::TIFF6TagsHeader;

void check_page(TIFF6TagsHeader& p) {
  TavTIFF6Header& h = p.attrs;
  // Pages that the check left early: no entries, no strips, a sample count no SHORT holds.
  if (p.directory().entries.empty() || h.strip_offsets.empty() || h.samples_per_pixel > 0xFFFF) return;
  FUZZ_CHECK(h.strip_byte_counts.size() == h.strip_offsets.size());
  FUZZ_CHECK(h.bits_per_sample.size() == h.samples_per_pixel);
  FUZZ_CHECK(h.effective_rows_per_strip() <= h.image_length);
  if (h.strip_offsets.size() == 1) FUZZ_CHECK(h.rows_per_strip == h.image_length);
  if (h.samples_per_pixel == 1) FUZZ_CHECK(h.planar_configuration == 1);
  if (h.photometric_interpretation == 6) FUZZ_CHECK(!h.ycbcr_sub_sampling.empty());
  if (!p.interpreter().nested_info()) {
    // Fax pages keep either bi-level photometric (the codes carry bit values); others become 0.
    if (h.compression.is_ccitt()) FUZZ_CHECK(h.photometric_interpretation == 0 || h.photometric_interpretation == 1);
    if ((h.compression.is_ccitt() || h.compression.is_jbig_t85()) && !h.bits_per_sample.empty())
      FUZZ_CHECK(h.bits_per_sample[0] == 1);
  }
}

void run(const std::uint8_t* data, std::size_t size, int level, bool returning) {
  ByteArrayInputStorage s(data, static_cast<std::int32_t>(size));
  TIFF6TagsHeader h;
  try {
    h.read_chain(&s, static_cast<std::int8_t>(level));
  } catch (const TavStatus&) {
    return;
  }
  if (!returning) return;
  std::size_t pages = 0;
  for (TIFF6TagsHeader* p = &h; p; p = p->next()) {
    FUZZ_CHECK(++pages <= size + 1);
    check_page(*p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  fuzz_quiet_then_raising([&](FuzzQuiet* quiet) {
    if (quiet) {
      for (int level : {1, 2, 3}) run(data, size, level, true);
    } else {
      run(data, size, 3, false);
    }
  });
  return 0;
}
