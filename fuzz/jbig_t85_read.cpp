// The T.85 reader link over bytes from outside: header, lines, reset.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

// A header may promise far more lines than its bytes hold: stop after this many bytes (262144
// pixels) or lines.
constexpr std::int64_t kByteBudget = 1 << 15;
constexpr std::size_t kLineBudget = 2048;
// After a reset the first lines show whether decoding starts afresh; decoding the rest again
// proves nothing more.
constexpr std::size_t kAgainLines = 16;

// Reads lines until 0 or the budget; answers them.
std::vector<std::vector<std::uint8_t>> read_lines(TavRead* r, std::int32_t height,
                                                  std::size_t line_budget = kLineBudget) {
  std::vector<std::vector<std::uint8_t>> rows;
  const int n = r->line_size();
  std::vector<std::uint8_t> line(static_cast<std::size_t>(n) + 1);
  std::int64_t bytes = 0;
  while (bytes < kByteBudget && rows.size() < line_budget) {
    line[static_cast<std::size_t>(n)] = 0x5A;
    int got = 0;
    try {
      got = r->read(line.data());
    } catch (const TavStatus&) {  // a decoding failure, reported once
    }
    if (line[static_cast<std::size_t>(n)] != 0x5A) std::abort();  // nothing past the line
    if (got == 0) break;
    if (got != n) std::abort();
    rows.emplace_back(line.begin(), line.begin() + n);
    if (static_cast<std::int32_t>(rows.size()) > height) std::abort();  // never more than the header says
    bytes += n;
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  TavCountedPtr<MemoryBlockList> list(new MemoryBlockList(static_cast<std::int32_t>(size), data));
  MemoryInputStorage storage(list);
  TavRoot* link = nullptr;
  try {
    link = TavReadJBIGT85::create(&storage);
  } catch (const TavStatus& s) {
    // Only a stream of another kind is refused, one whose NEWLEN comes after lines past its new
    // end (-3), and one wider than the coder's lines (-201).
    if (s.code != -12 && s.code != -3 && s.code != -201) std::abort();
  }
  if (!link) {
    if (storage.tell() != 0) std::abort();  // a refused stream leaves the storage where it was
    return 0;
  }
  TavRead* r = tav_as_read(link);
  TavHeader h;
  link->header(h);
  if (h.width < 1 || h.width > 32768 || h.height < 1 || h.bits_per_sample != 1) std::abort();
  const auto first = read_lines(r, h.height);
  try {
    r->reset();
  } catch (const TavStatus&) {
    std::abort();  // the stream parsed once, so it parses again
  }
  // The same bytes give the same first lines again.
  auto again = read_lines(r, h.height, kAgainLines);
  if (first.size() < again.size() || !std::equal(again.begin(), again.end(), first.begin())) std::abort();
  link->end();
  return 0;
}
