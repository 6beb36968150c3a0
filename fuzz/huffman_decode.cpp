// Huffman tables from DHT-like counts and values of any shape, their lookup tables and the
// code reader over the rest of the input.
#include <cstdint>
#include <string>
#include <vector>

#include "tav/bilevel/ccitt_decode_tables.h"
#include "tav/bilevel/huffman_table.h"

namespace {
class Bits {
 public:
  Bits(const std::uint8_t* p, std::size_t n) : p_(p), n_(n * 8) {}
  int look(int n, std::uint32_t& out) const {
    const std::size_t left = n_ - pos_;
    const int k = left < static_cast<std::size_t>(n) ? static_cast<int>(left) : n;
    out = 0;
    for (int i = 0; i < k; ++i) out = (out << 1) | bit(pos_ + static_cast<std::size_t>(i));
    return k;
  }
  void consume(int k) { pos_ += static_cast<std::size_t>(k); }
  int read_bit() { return pos_ < n_ ? static_cast<int>(bit(pos_++)) : -1; }

 private:
  std::uint32_t bit(std::size_t i) const { return (p_[i / 8] >> (7 - i % 8)) & 1; }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 18) return 0;
  const int width = 1 + data[0] % 16;
  const std::size_t lengths = 1 + data[1] % 18;
  std::vector<std::uint8_t> counts(data + 2, data + 2 + (lengths < 16 ? lengths : 16));
  std::size_t at = 18;
  std::vector<std::vector<std::uint8_t>> values;
  for (std::size_t i = 0; i < counts.size() && at < size; ++i) {
    const std::size_t n = data[at++] % 8;
    std::vector<std::uint8_t> v;
    for (std::size_t j = 0; j < n && at < size; ++j) v.push_back(data[at++]);
    values.push_back(v);
  }
  TavHuffmanTable table(counts, values);
  TavCountedPtr<TavDecodeHuffmanTable> decode(new TavDecodeHuffmanTable(table, width, -9999));
  TavHuffmanCodeReader reader(decode, -1, -2);
  Bits bits(data + at, size - at);
  for (int i = 0; i < 4096; ++i)
    if (reader.get_value(bits) == -1) break;
  return 0;
}
