// A target that fails on command, for the runner's own test: "abort" aborts, "hang" never returns,
// "leak" leaks, "oob" reads past its input, "link" leaves a link alive; anything else passes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tav/core/header.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto is = [&](const char* word) { return size == std::strlen(word) && std::memcmp(data, word, size) == 0; };
  if (is("abort")) std::abort();
  if (is("hang")) {
    volatile unsigned i = 0;
    for (;;) i = i + 1u;
  }
  if (is("leak")) {
    volatile char* p = static_cast<char*>(std::malloc(64));
    p[0] = 1;
    p = nullptr;
  }
  if (is("oob")) return data[size];
  if (is("link")) {
    static std::uint8_t pixels[8];
    static ByteArrayInputStorage storage(pixels, sizeof pixels);
    TavHeader h;
    h.width = 8;
    h.height = 1;
    h.bits_per_sample = 8;
    h.samples_per_pixel = 1;
    TavReadRaw::create(&storage, h, 8, false, false);  // never ended
  }
  return 0;
}
