// A constant-colour page, mirrored, read back: the installed library links and runs, and the
// umbrella header is all a caller includes.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tav/tav.h"

int main() {
  TavHeader h;
  h.width = 5;
  h.height = 3;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.color_type = TavColorType::s_gray();
  const std::uint8_t colour = 77;
  TavRoot* chain = TavMirrorY::create(TavGenerateConstantColorRasterRaw::create(h, &colour));
  TavRead* r = tav_as_read(chain);
  if (r == nullptr) return 1;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  int lines = 0;
  while (r->read(line.data()) == 5) {
    for (std::uint8_t v : line)
      if (v != colour) return 2;
    ++lines;
  }
  chain->end();
  std::printf("consumer: %d lines\n", lines);
  return lines == 3 ? 0 : 3;
}
