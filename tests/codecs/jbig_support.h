// Shared by the JBIG tests: PBM/PGM fixtures, and the coder run over whole images in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/core/memory_storage.h"

namespace jbigtest {

using Bytes = std::vector<std::uint8_t>;

// A bi-level image: packed rows, most significant bit first, pad bits 0.
struct Bilevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Bytes> rows;
};

std::string fixture(const std::string& name);
Bytes read_bytes(const std::string& path);
Bilevel read_pbm(const std::string& path);
// The bit-planes of an 8-bit PGM, plane 0 the top bit; Gray-coded when gray is set.
std::vector<Bilevel> read_pgm_planes(const std::string& path, bool gray);
Bilevel random_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed, int percent);

// Coder parameters besides the size; 0 leaves the coder's default.
struct Params {
  std::uint32_t l0 = 0;
  int options = 0;
  int order = -1;
  int mx = 0;
  int profile = 0;
};

// Encodes planes (all of one size) in the coding order the coder asks for; error word in *error.
Bytes encode(const std::vector<Bilevel>& planes, const Params& p, int* error = nullptr);

struct Decoded {
  int error = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Bilevel> planes;
  std::size_t consumed = 0;
};
// Decodes a whole stream; the input callback sets error 4 at the end of the bytes.
Decoded decode(const Bytes& stream, int profile = 3);

// The context in a zero-filled heap block, as callers allocate it.
struct Context {
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  TavJBIGContext* get() const { return c; }
  TavJBIGContext* c;
};

// Memory input and output for the coder's callbacks.
struct MemoryIn {
  const Bytes* bytes;
  std::size_t at = 0;
  static int get(TavJBIGContext* c, void* user);
};
void append_byte(TavJBIGContext*, int byte, void* user);

// Splits a stream after the 20-byte header at each ESC SDNORM / ESC SDRST: {header, stripe...}
// where each stripe ends with its marker.
std::vector<Bytes> split_stripes(const Bytes& stream);
Bytes join(const std::vector<Bytes>& parts);

// The bytes a storage hands out, however they are asked for.
class CountingBytes : public ByteArrayInputStorage {
 public:
  explicit CountingBytes(const Bytes& b) : ByteArrayInputStorage(b.data(), static_cast<std::int32_t>(b.size())) {}
  std::int32_t get() override {
    const std::int32_t v = ByteArrayInputStorage::get();
    if (v >= 0) ++bytes;
    return v;
  }
  std::int32_t read(void* dst, std::int32_t n) override {
    const std::int32_t got = ByteArrayInputStorage::read(dst, n);
    if (got > 0) bytes += got;
    return got;
  }
  std::int64_t bytes = 0;
};

}  // namespace jbigtest
