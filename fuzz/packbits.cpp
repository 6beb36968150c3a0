#include "fuzz/fuzz_source.h"
#include "tav/bilevel/packbits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_decoder(data, size, kTavPackBits, 8, 1, [](TavRoot* src) { return TavUnPackBits::create(src); });
  return 0;
}
