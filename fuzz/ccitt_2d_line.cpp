// The two-dimensional line decoder against its two kinds of reference: run lists read through
// a TavCPList and changing elements. Input: width (2 bytes, little-endian, 13 bits), the
// reference row's packed bytes, then the code stream. Up to eight lines are decoded, each the
// reference of the next while they succeed; both forms must agree on every status, position,
// run list, failure record and the bits they leave unread, and the changing elements one
// decodes into must be what its run list makes of them. A line with an empty run is the last
// compared: the changing elements keep it for the next line's b1, a run list cannot.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tav/bilevel/detail/ccitt_decode2d.h"
#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t width = ((data[0] | (data[1] << 8)) & 0x1FFF) + 1;
  data += 2;
  size -= 2;
  const std::size_t row_bytes = static_cast<std::size_t>(width + 7) / 8;
  std::vector<std::uint8_t> row(row_bytes, 0);
  const std::size_t taken = size < row_bytes ? size : row_bytes;
  if (taken) std::memcpy(row.data(), data, taken);
  data += taken;
  size -= taken;

  const std::size_t list_ints = static_cast<std::size_t>((width + 1) / 2 * 2 + 2);
  std::vector<std::int32_t> reference(list_ints);
  const std::int32_t bytes = tav_rle_encode_line(row.data(), width, reference.data());
  // b decodes into changing elements, each line the reference of the next as the links keep it;
  // a mark past each buffer's room shows a write beyond it.
  const std::size_t change_room = static_cast<std::size_t>(width) + tav::ccitt::kChangeLead + 2 +
                                  tav::ccitt::tav_ccitt_empty_run_room(width) + tav::ccitt::kChangeSentinels;
  std::vector<std::int32_t> changes(change_room + 1, 0x5A5A5A5A), decoded(change_room + 1, 0x5A5A5A5A);
  std::vector<std::int32_t> expected(change_room);
  tav::ccitt::tav_ccitt_changes_of(reference.data(), bytes / 4 - 2, changes.data(), width);

  TavBitsGettableBytes bits_a(data, static_cast<std::int64_t>(size));
  TavBitsGettableBytes bits_b(data, static_cast<std::int64_t>(size));
  TavDecodeCCITT2DLine a(width), b(width);
  // Marks past the list show writes past its closing pair.
  std::vector<std::int32_t> out_a(list_ints + 2, 0x5A5A5A5A), out_b(list_ints + 2, 0x5A5A5A5A);
  for (int line = 0; line < 8; ++line) {
    TavCPList list(reference.data(), width);
    const TavCCITTStatus sa = a.decode_line(bits_a, out_a.data(), list);
    // The references compared hold no empty runs (see below): decoded as the links decode them.
    const TavCCITTStatus sb = b.decode_changes(bits_b, changes.data(), decoded.data(), false);
    if (decoded[change_room] != 0x5A5A5A5A) std::abort();
    // A line of more empty runs than the changing elements keep room for fails there.
    if (b.empty_runs == tav::ccitt::tav_ccitt_empty_run_room(width)) break;
    if (tav::ccitt::tav_ccitt_runs_of(decoded.data(), b.change_count, out_b.data(), b.empty_runs > 0) != b.line_bytes)
      std::abort();
    // The changes rise, and without empty runs they are what the run list makes of them,
    // sentinels included.
    for (std::int32_t i = 1; i < b.change_count; ++i)
      if (decoded[tav::ccitt::kChangeLead + i] < decoded[tav::ccitt::kChangeLead + i - 1]) std::abort();
    tav::ccitt::tav_ccitt_changes_of(out_b.data(), b.line_bytes / 4 - 2, expected.data(), width);
    if (b.empty_runs == 0 &&
        std::memcmp(
            expected.data(), decoded.data(),
            static_cast<std::size_t>(tav::ccitt::kChangeLead + b.change_count + tav::ccitt::kChangeSentinels) * 4))
      std::abort();
    if (sa.status != sb.status || sa.position != sb.position || a.line_bytes != b.line_bytes) std::abort();
    if (a.line_bytes < 8 || a.line_bytes % 8 || static_cast<std::size_t>(a.line_bytes) > list_ints * 4) std::abort();
    if (std::memcmp(out_a.data(), out_b.data(), static_cast<std::size_t>(a.line_bytes)) != 0) std::abort();
    if (out_a[list_ints] != 0x5A5A5A5A || out_a[list_ints + 1] != 0x5A5A5A5A) std::abort();
    if (out_b[list_ints] != 0x5A5A5A5A || out_b[list_ints + 1] != 0x5A5A5A5A) std::abort();
    if (sa.status < 1 &&
        (a.failed_code != b.failed_code || a.failed_length != b.failed_length || a.failed_eol != b.failed_eol))
      std::abort();
    // The same bits unread (the readers may hold them buffered differently).
    if (bits_a.bit_count() + 8 * bits_a.bytes.held() != bits_b.bit_count() + 8 * bits_b.bytes.held()) std::abort();
    if (sa.status != 1 || b.empty_runs > 0) break;
    // Runs inside the line, in order and apart: the line is a sound reference for the next.
    const std::int32_t pairs = a.line_bytes / 8 - 1;
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < pairs; ++i) {
      if (out_a[2 * i] < next || out_a[2 * i + 1] < out_a[2 * i] || out_a[2 * i + 1] >= width) std::abort();
      next = out_a[2 * i + 1] + 2;
    }
    std::memcpy(reference.data(), out_a.data(), static_cast<std::size_t>(a.line_bytes));
    std::swap(changes, decoded);
  }
  return 0;
}
