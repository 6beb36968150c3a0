#include "fuzz/fuzz_source.h"
#include "tav/bilevel/rlc.h"
#include "tav/bilevel/rle_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Through the run-list decoder too, so every run list the RLC decoder hands out is used.
  fuzz_decoder(data, size, kTavRLC, 1, 1, [](TavRoot* src) -> TavRoot* {
    TavRoot* runs = TavDecodeRLCToRLE::create(src);
    return runs ? TavDecodeRLE::create(runs) : nullptr;
  });
  return 0;
}
