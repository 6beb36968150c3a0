// Every page of a fax TIFF (or any multi-page file) at half size, into one PackBits TIFF:
// fax_to_packbits in.tif out.tif
#include <cstdio>
#include <memory>

#include "tav/tav.h"

int main(int argc, char** argv) try {
  FileInputStorage in;
  FileOutputStorage out;
  if (argc != 3 || !in.open(argv[1]) || !out.open(argv[2])) return 2;
  std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&in, 1));
  if (!info) return 1;  // no reader takes the file
  const int pages = info->page_count();
  std::unique_ptr<TavWriteTIFFMultiPageManager> manager(TavWriteTIFFMultiPageManager::create(&out, pages, 0x4949));
  const TavWriteTIFFOption option(info->x_resolution() / 2, info->y_resolution() / 2, 10, 0, nullptr);
  for (int page = 1; page <= pages; ++page) {
    TavChain chain(TavReadRaster::create(&in, page));
    const TavHeader h(chain.head());
    chain.over([&](TavRoot* l) { return TavScale::create(l, h.width / 2, h.height / 2, TavScale::NearestNeighbor()); });
    auto* writer = dynamic_cast<TavWrite*>(
        chain.advance(tav_create_write_tiff_page(tav_as_read(chain.head()), manager.get(), &option)));
    while (writer->write() != 0) {
    }
  }
  manager.release()->finish();
  return 0;
} catch (const TavStatus& s) {
  std::fprintf(stderr, "%s: %s\n", argv[1], tav_status_name(s.code));
  return 1;
}
