#include "fuzz/fuzz_source.h"
#include "tav/bilevel/rlc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_decoder(data, size, kTavByteEncode, 8, 1, [](TavRoot* src) { return TavByteDecode::create(src); });
  return 0;
}
