// RLC streams of any content, compared with a reference decoder line by line (also after skips
// and resets); every line must be a sound run list on its own, not only once drawn into a row.
#include <vector>

#include "fuzz/ccitt_fuzz.h"
#include "fuzz/fuzz_source.h"
#include "tav/bilevel/rlc.h"

namespace {

// The run lists of the lines: {first, last} pairs and the terminator. A line whose count or runs
// cannot be (too many runs, out of order, past the width, cut short) keeps the runs before the
// fault, and every later line is empty.
std::vector<std::vector<std::int32_t>> reference(const std::uint8_t* p, std::size_t n, std::int32_t width,
                                                 std::int32_t height) {
  std::vector<std::vector<std::int32_t>> lines;
  std::size_t at = 0;
  auto word = [&](std::int32_t& v) {
    if (at + 2 > n) return false;
    v = p[at] << 8 | p[at + 1];
    at += 2;
    return true;
  };
  bool good = true;
  for (std::int32_t y = 0; y < height; ++y) {
    std::vector<std::int32_t> runs;
    std::int32_t k = 0;
    if (good) good = word(k) && k <= (width + 1) / 2;
    for (std::int32_t r = 0, previous_end = 0; good && r < k; ++r) {
      std::int32_t first, end;
      good = word(first) && word(end) && first >= previous_end && end > first && end <= width;
      if (!good) break;
      if (!runs.empty() && first == previous_end)
        runs.back() = end - 1;  // touching runs make one
      else
        runs.insert(runs.end(), {first, end - 1});
      previous_end = end;
    }
    runs.insert(runs.end(), {-1, -1});
    lines.push_back(runs);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_decoder_with(
      data, size, kTavRLC, 1, 1, [](TavRoot* src) { return TavDecodeRLCToRLE::create(src); },
      [](TavRoot* link, const FuzzShape& s) {
        const auto lines = reference(s.data, s.size, s.width, s.height);
        auto fill = [&](std::int32_t y, std::uint8_t* out) {
          const auto& l = lines[static_cast<std::size_t>(y)];
          std::memcpy(out, l.data(), l.size() * 4);
          return static_cast<int>(l.size() * 4);
        };
        const int line_size = tav_as_read(link)->line_size();
        auto check = [&](const std::uint8_t* line, int bytes) {
          ccittfuzz::check_line(line, bytes, s.width, line_size);
        };
        fuzz_compare_lines(
            link, s.height, fill, [](std::int32_t) { return true; }, check,
            FuzzChoices(static_cast<std::uint32_t>(s.size)));
      });
  return 0;
}
