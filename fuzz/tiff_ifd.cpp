// IFD reading over any bytes taken as a TIFF file: the whole chain with its SubIFDs trees and
// every value of every entry in each form, once with failures returning and once raising.
// Checks what the reader promises: bounded pages and depth, lists of exactly the entry's count,
// and a page walk that agrees with the chain.
#include <cstdint>
#include <limits>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_quiet.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tests/support/status_seam.h"
#include "tests/support/tiff_probe.h"

namespace {

using tavtest::ProbeTIFFHeader;

// Every list a value reader gave holds the entry's count (a string at most that many).
void check_values(ProbeTIFFHeader& h, InputStorage& s, int depth) {
  FUZZ_CHECK(depth <= TavReadTIFFHeaderBase::kMaxSubIFDDepth);
  const auto& entries = h.directory().entries;
  FUZZ_CHECK(entries.size() <= 1024);
  const auto& values = h.probe().values;
  FUZZ_CHECK(values.size() == entries.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& e = entries[i];
    const auto& v = values[i];
    for (std::int64_t n : {v.bytes, v.shorts, v.longs, v.rationals})
      FUZZ_CHECK(n == -1 || n == static_cast<std::int64_t>(e.count));
    FUZZ_CHECK(v.chars == -1 || (v.chars <= static_cast<std::int64_t>(e.count) && v.chars + 1 >= e.count));
    // Nothing was read from beyond the file.
    if (v.longs >= 0 || v.rationals >= 0) FUZZ_CHECK(e.values_within(s));
  }
  for (TavReadTIFFHeaderBase* c : h.children()) check_values(*static_cast<ProbeTIFFHeader*>(c), s, depth + 1);
}

void run(const std::uint8_t* data, std::size_t size) {
  ByteArrayInputStorage s(data, static_cast<std::int32_t>(size));
  ProbeTIFFHeader h(true);
  try {
    h.read_chain(&s, 3);
  } catch (const TavStatus&) {
    return;
  }
  std::size_t pages = 0;
  bool all_good = true;
  for (ProbeTIFFHeader* p = &h; p; p = p->next()) {
    ++pages;
    check_values(*p, s, 0);
    all_good = all_good && p->attrs.read_status > 0;
  }
  // Every page sits at its own offset inside the file.
  FUZZ_CHECK(pages <= size + 1);
  if (h.attrs.read_status <= 0 || pages > 64) return;
  std::size_t k = 1;
  for (ProbeTIFFHeader* p = &h; p; p = p->next(), ++k) {
    ProbeTIFFHeader one;
    try {
      one.read_page(&s, static_cast<std::uint32_t>(k), false, 3);
    } catch (const TavStatus&) {
      continue;
    }
    FUZZ_CHECK(one.attrs.read_status > 0);
    FUZZ_CHECK(one.directory().entries.size() == p->directory().entries.size());
  }
  if (all_good) {
    ProbeTIFFHeader beyond;
    try {
      beyond.read_page(&s, static_cast<std::uint32_t>(pages + 1), false, 3);
      FUZZ_CHECK(beyond.attrs.read_status == -206);
    } catch (const TavStatus&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  fuzz_quiet_then_raising([&](FuzzQuiet*) { run(data, size); });
  return 0;
}
