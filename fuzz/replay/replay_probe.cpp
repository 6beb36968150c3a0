// A target that fails on command, for the runner's own test: "abort" aborts, "hang" never returns,
// "leak" leaks, "oob" reads past its input; anything else passes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto is = [&](const char* word) { return size == std::strlen(word) && std::memcmp(data, word, size) == 0; };
  if (is("abort")) std::abort();
  if (is("hang"))
    for (volatile unsigned i = 0;; i = i + 1u) {
    }
  if (is("leak")) {
    volatile char* p = static_cast<char*>(std::malloc(64));
    p[0] = 1;
    p = nullptr;
  }
  if (is("oob")) return data[size];
  return 0;
}
