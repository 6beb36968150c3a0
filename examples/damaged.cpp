// Reads every line of a file's first page and says how that went: damaged in.any
// Exit code 0 when every line came unrepaired, 1 after a repair or an error, 2 for no file.
#include <cstdio>
#include <vector>

#include "tav/tav.h"

int main(int argc, char** argv) {
  FileInputStorage in;
  if (argc != 2 || !in.open(argv[1])) return 2;
  int lines = 0;
  try {
    TavChain chain(TavReadRaster::create(&in, 1));
    TavRead* reader = tav_as_read(chain.head());
    const TavHeader h(reader);
    std::vector<unsigned char> line(reader->line_size());
    TavStatusCenter::instance()->set_status(tav::kOk);  // what the header said is not counted
    while (reader->read(line.data()) != 0) ++lines;
    // read() answered 0 without raising: the end of the page. A warning left as the last status
    // (a code above 1) says that a reader repaired or passed over something on the way.
    const int status = TavStatusCenter::instance()->status();
    if (status == tav::kOk) {
      std::printf("%d of %d lines\n", lines, h.height);
      return 0;
    }
    std::printf("%d of %d lines, repaired: %s\n", lines, h.height, tav_status_name(status));
    return 1;
  } catch (const TavStatus& s) {
    std::printf("%d lines, then error %s (%d)\n", lines, tav_status_name(s.code), s.code);
    return 1;
  }
}
