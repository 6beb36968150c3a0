// MH streams of any content: every line a sound run list, no read outside the data.
#include "ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ccittfuzz::Input in;
  if (!ccittfuzz::parse(data, size, in)) return 0;
  const TavMHOption option(in.flags & 1, 0, (in.flags >> 1) & 1, 0, (in.flags >> 2) & 1);
  ccittfuzz::run(in, kTavMH, [&](TavRoot* code) { return TavDecodeMH::create(code, &option); });
  return 0;
}
