// MR streams of any content: every line a sound run list, no read outside the data.
#include "ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ccittfuzz::Input in;
  if (!ccittfuzz::parse(data, size, in)) return 0;
  TavMROption option(in.flags & 1, 0, 0, 0, 4);
  option.eol = (in.flags >> 1) & 1;  // also the form without EOL search, which no constructor makes
  ccittfuzz::run(in, kTavMR, [&](TavRoot* code) { return TavDecodeMR::create(code, &option); });
  return 0;
}
