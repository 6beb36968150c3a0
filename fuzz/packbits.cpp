// PackBits streams of any content, compared with a reference decoder line by line (also after
// skips and resets); and lines coded by the encoder decode back to themselves, whole or into a
// buffer too short for them.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_source.h"
#include "tav/bilevel/packbits.h"

namespace {

// The bytes a stream decodes to, up to where it ends; a literal cut short keeps the bytes it has.
std::vector<std::uint8_t> reference(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<std::int8_t>(p[i++]);
    if (c == -128) continue;
    if (c >= 0) {
      for (int k = 0; k <= c && i < n; ++k) out.push_back(p[i++]);
      continue;
    }
    if (i == n) break;
    out.insert(out.end(), static_cast<std::size_t>(1 - c), p[i++]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_decoder_with(
      data, size, kTavPackBits, 8, 1, [](TavRoot* src) { return TavUnPackBits::create(src); },
      [](TavRoot* link, const FuzzShape& s) {
        const std::vector<std::uint8_t> flat = reference(s.data, s.size);
        const auto w = static_cast<std::size_t>(s.width);
        // Line y is the decoded bytes from y x width on; what the data did not give is 0xFF.
        auto fill = [&](std::int32_t y, std::uint8_t* out) {
          for (std::size_t x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            out[x] = at < flat.size() ? flat[at] : 0xFF;
          }
          return s.width;
        };
        fuzz_compare_lines(
            link, s.height, fill, [](std::int32_t) { return true; }, [](const std::uint8_t*, int) {},
            FuzzChoices(static_cast<std::uint32_t>(s.size)));
      });

  // The stream's bytes as a line: coded within the bound, never with -128, and decoded back.
  const auto n = static_cast<std::int32_t>(size < 4096 ? size : 4096);
  const std::int64_t bound = TavPackBits::output_bound(n);
  FUZZ_CHECK(bound > 0);
  std::vector<std::uint8_t> coded(static_cast<std::size_t>(bound));
  const std::int32_t got = TavPackBits::encode_line(data, n, coded.data(), static_cast<std::int32_t>(bound));
  FUZZ_CHECK(got >= 0 && got <= bound);
  for (std::int32_t i = 0; i < got;) {
    const auto c = static_cast<std::int8_t>(coded[static_cast<std::size_t>(i)]);
    FUZZ_CHECK(c != -128);
    i += c >= 0 ? c + 2 : 2;
  }
  FUZZ_CHECK(reference(coded.data(), static_cast<std::size_t>(got)) == std::vector<std::uint8_t>(data, data + n));
  // A buffer one short of the bound takes the byte-at-a-time coder: the same bytes, cut at its end.
  if (bound > 1) {
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(bound - 1));
    const std::int32_t cut = TavPackBits::encode_line(data, n, narrow.data(), static_cast<std::int32_t>(bound - 1));
    FUZZ_CHECK(cut == (got < bound ? got : got - 1));
    FUZZ_CHECK(std::equal(narrow.begin(), narrow.begin() + cut, coded.begin()));
  }
  return 0;
}
