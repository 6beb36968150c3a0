// The run-list decoder link over hostile run lists: runs out of order, overlapping, reversed,
// past either edge, lists without a terminator or cut inside a pair, under any header width.
// Every row is compared with a reference drawing (runs clipped to the row), across skips and resets.
#include <vector>

#include "fuzz/fuzz_source.h"
#include "tav/bilevel/rle_link.h"

namespace {

// height run lists, line y being `lengths[y]` bytes of the data from where line y - 1 ended.
class RunLists : public TavRead {
 public:
  static TavRead* create(const TavHeader& h, std::vector<std::vector<std::uint8_t>> lines, int line_size) {
    TavHolder<RunLists> holder(new RunLists(h, std::move(lines), line_size));
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override {
    if (next_ >= lines_.size()) return 0;
    const auto& l = lines_[next_++];
    std::memcpy(line, l.data(), l.size());
    return static_cast<int>(l.size());
  }
  void reset() override { next_ = 0; }
  int line_size() const override { return line_size_; }

 private:
  RunLists(const TavHeader& h, std::vector<std::vector<std::uint8_t>> lines, int line_size)
      : header_(h), lines_(std::move(lines)), line_size_(line_size) {}
  TavHeader header_;
  std::vector<std::vector<std::uint8_t>> lines_;
  std::size_t next_ = 0;
  int line_size_;
};

// The row a run list draws: each run up to the terminator, clipped to 0..width - 1; a run whose
// last column is left of its first draws nothing.
std::vector<std::uint8_t> draw(const std::vector<std::uint8_t>& bytes, std::int32_t width) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>((width + 7) / 8), 0);
  std::vector<std::int32_t> v(bytes.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
  for (std::size_t i = 0; i < v.size() / 2; ++i) {
    std::int32_t f = v[2 * i], l = v[2 * i + 1];
    if (f == -1 && l == -1) break;
    f = std::max(f, 0);
    l = std::min(l, width - 1);
    for (std::int32_t x = f; x <= l; ++x)
      row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  TavHeader h;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = kTavRLE;
  // Mostly widths up to 4096; with the top bit any 32-bit width, to reach the size checks.
  const std::uint32_t w = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  h.width = data[3] & 0x80 ? static_cast<std::int32_t>(w) : static_cast<std::int32_t>(w % 4097);
  h.height = data[4] % 33;
  const int line_size = 8 + 4 * (data[5] % 128);
  data += 6;
  size -= 6;
  // Each line: a length byte, then that many 32-bit words (at least one byte, at most the line size).
  std::vector<std::vector<std::uint8_t>> lines;
  std::size_t at = 0;
  for (std::int32_t y = 0; y < h.height; ++y) {
    std::size_t n = at < size ? 1 + data[at++] * 4u : 1;
    n = std::min<std::size_t>(n, static_cast<std::size_t>(line_size));
    std::vector<std::uint8_t> l(n, 0xFF);
    for (std::size_t i = 0; i < n && at < size; ++i) l[i] = data[at++];
    lines.push_back(std::move(l));
  }
  TavRead* src = RunLists::create(h, lines, line_size);
  TavRoot* link = nullptr;
  try {
    link = TavDecodeRLE::create(src);
  } catch (const TavStatus&) {
    // Only a width that has no row, or whose run lists could not be held, is refused.
    FUZZ_CHECK(h.width < 1 || h.width > 536870908);
    src->end();
    return 0;
  }
  FUZZ_CHECK(link != nullptr && h.width >= 1);
  if (h.width > 4096) {
    // A wide row is only made, then the link is ended.
    link->end();
    return 0;
  }
  auto fill = [&](std::int32_t y, std::uint8_t* out) {
    const std::vector<std::uint8_t> row = draw(lines[static_cast<std::size_t>(y)], h.width);
    std::memcpy(out, row.data(), row.size());
    return static_cast<int>(row.size());
  };
  fuzz_compare_lines(
      link, h.height, fill, [](std::int32_t) { return true; }, [](const std::uint8_t*, int) {},
      FuzzChoices(static_cast<std::uint32_t>(size)));
  link->end();
  return 0;
}
