// A JPEG (or any file Tav reads) coded again as a baseline JPEG at quality 80:
// jpeg_quality in.jpg out.jpg
#include <cstdio>

#include "tav/tav.h"

int main(int argc, char** argv) try {
  FileInputStorage in;
  FileOutputStorage out;
  if (argc != 3 || !in.open(argv[1]) || !out.open(argv[2])) return 2;
  TavChain chain(TavReadRaster::create(&in, 1));
  const TavWriteJPEGOption option(72, 72, 80, TavJPEGTypes::kSampling420);
  auto* writer = dynamic_cast<TavWrite*>(chain.advance(TavWriteJPEG::create(chain.head(), &out, &option, false)));
  while (writer->write() != 0) {
  }
  return 0;
} catch (const TavStatus& s) {
  std::fprintf(stderr, "%s: %s\n", argv[1], tav_status_name(s.code));
  return 1;
}
