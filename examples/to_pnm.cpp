// The first page of any file Tav reads, as a binary PPM: to_pnm in.any out.ppm
#include <cstdio>
#include <string>

#include "tav/tav.h"

// Stacks colormap, bit-depth and colour conversions on the page reader, then drives a raw writer
// until write() answers 0; returns 2 for bad arguments or an unopened file, 1 for a raised
// TavStatus.
int main(int argc, char** argv) try {
  FileInputStorage in;
  FileOutputStorage out;
  if (argc != 3 || !in.open(argv[1]) || !out.open(argv[2])) return 2;
  TavChain chain(TavReadRaster::create(&in, 1));
  chain.over([](TavRoot* l) { return TavApplyColormap::create(l); });
  chain.over([](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); });
  chain.over([](TavRoot* l) { return TavTransformColorTo::create(l, TavColorType::s_rgb()); });
  const TavHeader h(chain.head());
  const std::string pnm = "P6\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n255\n";
  // The text header must go out before the writer's first pixel bytes.
  out.write(pnm.data(), static_cast<int>(pnm.size()));
  // P6 rows are unpadded, three bytes per pixel: width 100 gives 300.
  auto* writer =
      dynamic_cast<TavWrite*>(chain.advance(TavWriteRaw::create(chain.head(), &out, 3 * h.width, false, false)));
  while (writer->write() != 0) {
  }
  return 0;
} catch (const TavStatus& s) {
  std::fprintf(stderr, "%s: %s\n", argv[1], tav_status_name(s.code));
  return 1;
}
