// The T.43 reader link over bytes from outside: header, lines, reset, and the lines written
// again by the T.43 writer reading back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// A header may promise far more lines than its bytes hold: stop after this many bytes or lines.
constexpr std::int64_t kByteBudget = 1 << 15;
constexpr std::size_t kLineBudget = 2048;
constexpr std::int64_t kPixelBitBudget = std::int64_t{1} << 21;
// After a reset the first lines show whether decoding starts afresh; decoding the rest again
// proves nothing more.
constexpr std::size_t kAgainLines = 16;

Rows read_lines(TavRead* r, std::int32_t height, int pad_bits, std::size_t line_budget = kLineBudget) {
  Rows rows;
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
    FUZZ_CHECK(line[static_cast<std::size_t>(n)] == 0x5A);  // nothing past the line
    if (got == 0) break;
    FUZZ_CHECK(got == n);
    // The pad bits of the last byte are zero.
    FUZZ_CHECK((line[static_cast<std::size_t>(n) - 1] & ((1u << pad_bits) - 1)) == 0);
    rows.emplace_back(line.begin(), line.begin() + n);
    FUZZ_CHECK(static_cast<std::int32_t>(rows.size()) <= height);
    bytes += n;
  }
  return rows;
}

// The lines coded again by the writer under the same description.
std::vector<std::uint8_t> write_again(const TavHeader& h, const Rows& rows) {
  MemoryOutputStorage out(1024);
  TavPushWriteT43* w = TavPushWriteT43::create(&out, h, nullptr, false);
  FUZZ_CHECK(w != nullptr);
  for (const auto& row : rows) FUZZ_CHECK(w->write(row.data()) > 0);
  w->end();
  std::unique_ptr<InputStorage> in(out.to_input());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in->size()));
  in->read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  TavCountedPtr<MemoryBlockList> list(new MemoryBlockList(static_cast<std::int32_t>(size), data));
  MemoryInputStorage storage(list);
  TavRoot* link = nullptr;
  try {
    link = TavReadJBIGT43::create(&storage);
  } catch (const TavStatus& s) {
    // Only the refusals the reader names (-201 and -202: wider than the coder's lines, planes
    // past the budget).
    FUZZ_CHECK(s.code == -1 || s.code == -2 || s.code == -3 || s.code == -11 || s.code == -12 || s.code == -50 ||
               s.code == -201 || s.code == -202 || s.code == -204);
  }
  if (!link) {
    FUZZ_CHECK(storage.tell() == 0);  // a refused stream leaves the storage where it was
    return 0;
  }
  TavRead* r = tav_as_read(link);
  TavHeader h;
  link->header(h);
  const std::int64_t bits = std::int64_t{h.samples_per_pixel} * h.bits_per_sample;
  FUZZ_CHECK(h.width >= 1 && h.width <= 32768 && h.height >= 1 && h.color_type != nullptr);
  FUZZ_CHECK(bits == 3 || bits == 4 || bits == 8 || bits == 24);
  FUZZ_CHECK(r->line_size() == (h.width * bits + 7) / 8);
  if (h.colormap.get()) FUZZ_CHECK(h.colormap->entries() == 256 && bits == 8);
  // A few bytes may describe a huge image, and plane-by-plane streams decode every plane whole
  // before their first line: only the header of such images is looked at.
  if (std::int64_t{h.width} * h.height * bits > kPixelBitBudget) {
    link->end();
    return 0;
  }
  const int pad = static_cast<int>((8 - (h.width * bits) % 8) % 8);
  const Rows first = read_lines(r, h.height, pad);
  try {
    r->reset();
  } catch (const TavStatus&) {
    std::abort();  // the stream parsed once, so it parses again
  }
  const Rows again = read_lines(r, h.height, pad, kAgainLines);
  FUZZ_CHECK(again.size() <= first.size() && std::equal(again.begin(), again.end(), first.begin()));
  link->end();

  // A whole small image, coded again, reads back to the same lines. CMY has no writer form, nor
  // palette indices whose stream brought no palette.
  const bool writable = !h.color_type->is_cmy() && !(bits == 8 && h.color_type->is_lab() && !h.colormap.get());
  if (static_cast<std::int32_t>(first.size()) == h.height && first.size() * first[0].size() <= 4096 && writable) {
    const std::vector<std::uint8_t> coded = write_again(h, first);
    TavCountedPtr<MemoryBlockList> list2(new MemoryBlockList(static_cast<std::int32_t>(coded.size()), coded.data()));
    MemoryInputStorage storage2(list2);
    TavRoot* back = TavReadJBIGT43::create(&storage2);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(read_lines(tav_as_read(back), h.height, pad) == first);
    back->end();
  }
  return 0;
}
