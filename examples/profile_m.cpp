// The first page of a file as a TIFF-FX Profile M file (an MMR mask and JPEG foreground and
// background layers), read back and compared with the page: profile_m in.any out.tif
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tav/tav.h"

// The page as 8-bit RGB lines, whatever its bits, colormap or colour type.
TavRoot* rgb_page(InputStorage* storage) {
  TavChain chain(TavReadRaster::create(storage, 1));
  chain.over([](TavRoot* l) { return TavApplyColormap::create(l); });
  chain.over([](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); });
  chain.over([](TavRoot* l) { return TavTransformColorTo::create(l, TavColorType::s_rgb()); });
  return chain.release();
}

int main(int argc, char** argv) try {
  FileInputStorage in;
  FileOutputStorage out;
  if (argc != 3 || !in.open(argv[1]) || !out.open(argv[2])) return 2;
  {
    TavChain chain(rgb_page(&in));
    const TavMMROption mask(TavCCITTFlags{});
    const TavEncodeJPEGOption layers(75, TavJPEGTypes::kSampling444);
    TavWriteTIFFMRCOption option(0, 200, 200, 0, &mask, &layers, &layers, 1, 1);
    auto* writer =
        dynamic_cast<TavWrite*>(chain.advance(TavWriteTIFFMRC::create(tav_as_read(chain.head()), &out, &option)));
    while (writer->write() != 0) {
    }
  }  // the writer and the chain under it ended
  out.close();
  FileInputStorage written;
  if (!written.open(argv[2]) || !in.to_begin()) return 2;  // a reader reads from where the storage stands
  TavChain original(rgb_page(&in)), back(rgb_page(&written));
  TavRead *a = tav_as_read(original.head()), *b = tav_as_read(back.head());
  std::vector<unsigned char> la(a->line_size()), lb(b->line_size());
  long long lines = 0, difference = 0;
  for (; a->read(la.data()) != 0 && b->read(lb.data()) != 0; ++lines)
    for (std::size_t i = 0; i < la.size(); ++i) difference += std::abs(la[i] - lb[i]);
  const double mean = lines ? static_cast<double>(difference) / static_cast<double>(lines * la.size()) : 255;
  std::printf("%lld lines read back, mean difference %.2f\n", lines, mean);
  return lines == TavHeader(a).height && mean < 8 ? 0 : 1;
} catch (const TavStatus& s) {
  std::fprintf(stderr, "%s: %s\n", argv[1], tav_status_name(s.code));
  return 1;
}
