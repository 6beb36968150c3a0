// Chroma up-sampling over any unit bytes, in each form: every line equals a model that reads the
// units in order (luma of the block, then Cb and Cr; 255 once the bytes run out), nothing is
// written beyond the line, and a reset gives the first line again. (Reads past the height go on
// giving lines: the tile reader above reads exactly its tile's height.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_source.h"
#include "tav/codecs/upsample_chroma.h"
#include "tav/core/color_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  struct Form {
    std::uint32_t code;
    int h, v;
  };
  static const Form forms[3] = {{0x12201110, 2, 1}, {0x14401110, 4, 1}, {0x12201220, 2, 2}};
  const Form f = forms[data[0] % 3];
  TavHeader hd;
  hd.width = 1 + data[1] % 67;
  hd.height = 1 + data[2] % 23;
  hd.bits_per_sample = 8;
  hd.samples_per_pixel = 3;
  hd.color_type = TavColorType::s_ycbcr();
  const int chunk = 1 + data[3] % 64;
  data += 4;
  size -= 4;
  const std::size_t line_bytes = static_cast<std::size_t>(hd.width) * 3;
  // The model: the unit stream laid out line by line.
  std::vector<std::uint8_t> want(line_bytes * static_cast<std::size_t>(hd.height));
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 255; };
  for (int y0 = 0; y0 < hd.height; y0 += f.v)
    for (int x0 = 0; x0 < hd.width; x0 += f.h) {
      std::uint8_t luma[8];
      for (int i = 0; i < f.h * f.v; ++i) luma[i] = next();
      const std::uint8_t cb = next(), cr = next();
      for (int r = 0; r < f.v && y0 + r < hd.height; ++r)
        for (int i = 0; i < f.h && x0 + i < hd.width; ++i) {
          std::uint8_t* p = &want[static_cast<std::size_t>(y0 + r) * line_bytes + static_cast<std::size_t>(x0 + i) * 3];
          p[0] = luma[r * f.h + i];
          p[1] = cb;
          p[2] = cr;
        }
    }
  try {
    TavRoot* link = TavUpsampleChroma::create(FuzzSource::create(hd, data, size, chunk), f.code);
    FUZZ_CHECK(link != nullptr);
    TavRead* r = tav_as_read(link);
    FUZZ_CHECK(r->line_size() == static_cast<int>(line_bytes));
    std::vector<std::uint8_t> line(line_bytes + 16);
    for (int pass = 0; pass < 2; ++pass) {
      for (int y = 0; y < hd.height; ++y) {
        std::memset(line.data(), 0xA5, line.size());
        FUZZ_CHECK(r->read(line.data()) == static_cast<int>(line_bytes));
        FUZZ_CHECK(std::memcmp(line.data(), &want[static_cast<std::size_t>(y) * line_bytes], line_bytes) == 0);
        for (std::size_t i = line_bytes; i < line.size(); ++i) FUZZ_CHECK(line[i] == 0xA5);
        if (pass == 1) break;  // after the reset, the first line is enough
      }
      r->reset();
    }
    link->end();
  } catch (const TavStatus&) {
    std::abort();  // nothing here may fail
  }
  return 0;
}
