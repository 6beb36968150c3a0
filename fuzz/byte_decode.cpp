// ByteEncode streams of any content, compared with a reference decoder line by line (also after
// skips and resets): rows, the pad byte of odd rows, and the raise where the data end.
#include <vector>

#include "fuzz/fuzz_source.h"
#include "tav/bilevel/rlc.h"

namespace {

// The bytes the whole codes of a stream stand for, in order; a code cut short gives nothing.
std::vector<std::uint8_t> reference(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < n) {
    if (p[i] != 0x80) {
      out.push_back(p[i++]);
    } else if (i + 1 < n && p[i + 1] == 0) {
      out.push_back(0x80);
      i += 2;
    } else if (i + 2 < n) {
      out.insert(out.end(), std::size_t{p[i + 1]} + 1, p[i + 2]);
      i += 3;
    } else {
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_decoder_with(
      data, size, kTavByteEncode, 8, 1, [](TavRoot* src) { return TavByteDecode::create(src); },
      [](TavRoot* link, const FuzzShape& s) {
        const std::vector<std::uint8_t> flat = reference(s.data, s.size);
        const auto w = static_cast<std::size_t>(s.width);
        // An odd row is followed by one pad byte of the stream.
        const std::size_t pitch = w + (w % 2);
        auto fill = [&](std::int32_t y, std::uint8_t* out) {
          const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * pitch);
          std::copy(flat.begin() + at, flat.begin() + at + static_cast<std::ptrdiff_t>(w), out);
          return s.width;
        };
        // The data must hold the row and its pad.
        auto ok = [&](std::int32_t y) { return (static_cast<std::size_t>(y) + 1) * pitch <= flat.size(); };
        fuzz_compare_lines(
            link, s.height, fill, ok, [](const std::uint8_t*, int) {}, FuzzChoices(static_cast<std::uint32_t>(s.size)));
      });
  return 0;
}
