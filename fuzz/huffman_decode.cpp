// Huffman tables from DHT-like counts and values of any shape, their lookup tables and the code
// reader over the rest of the input; then a sound table of the same shape, the codes of random
// values written out and read back: every value and every bit count must come back.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tav/bilevel/detail/ccitt_decode_tables.h"
#include "tav/bilevel/huffman_table.h"

namespace {
class Bits {
 public:
  Bits(const std::uint8_t* p, std::size_t bits) : p_(p), n_(bits) {}
  int look(int n, std::uint32_t& out) const {
    const std::size_t left = n_ - pos_;
    const int k = left < static_cast<std::size_t>(n) ? static_cast<int>(left) : n;
    out = 0;
    for (int i = 0; i < k; ++i) out = (out << 1) | bit(pos_ + static_cast<std::size_t>(i));
    return k;
  }
  void consume(int k) { pos_ += static_cast<std::size_t>(k); }
  int read_bit() { return pos_ < n_ ? static_cast<int>(bit(pos_++)) : -1; }
  std::size_t position() const { return pos_; }

 private:
  std::uint32_t bit(std::size_t i) const { return (p_[i / 8] >> (7 - i % 8)) & 1; }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Appends the length low bits of code, first bit highest.
void put(std::vector<std::uint8_t>& out, std::size_t& bits, std::uint32_t code, std::int32_t length) {
  for (std::int32_t i = length - 1; i >= 0; --i) {
    if (bits % 8 == 0) out.push_back(0);
    if ((code >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
    ++bits;
  }
}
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
  {
    TavHuffmanTable table(counts, values);
    TavCountedPtr<TavDecodeHuffmanTable> decode(new TavDecodeHuffmanTable(table, width, -9999));
    TavHuffmanCodeReader reader(decode, -1, -2);
    Bits bits(data + at, (size - at) * 8);
    for (int i = 0; i < 4096; ++i)
      if (reader.get_value(bits) == -1) break;
  }

  // The same counts cut to what the code space of each length still holds, so that the
  // canonical codes are a prefix code, and to 256 codes in all, so that every code has a value
  // of its own (the slow path finds a length's codes through its first value).
  std::vector<std::uint8_t> sound(counts.size());
  std::vector<std::vector<std::uint8_t>> sound_values(counts.size());
  std::uint32_t next_code = 0, total = 0;
  const std::uint8_t first_value = data[17];
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::uint32_t room = (1u << (i + 1)) - next_code;
    const std::uint32_t n = std::min<std::uint32_t>({counts[i], room, 256 - total});
    sound[i] = static_cast<std::uint8_t>(n);
    for (std::uint32_t j = 0; j < n; ++j) sound_values[i].push_back(static_cast<std::uint8_t>(first_value + total++));
    next_code = (next_code + n) << 1;
  }
  TavHuffmanTable table(sound, sound_values);
  const TavHuffmanCodeList& codes = table.codes();
  if (!table.valid() || codes.empty()) return 0;
  for (const TavHuffmanCode& c : codes) FUZZ_CHECK(c.length >= 1 && c.length <= 16 && c.code < (1u << c.length));
  TavCountedPtr<TavDecodeHuffmanTable> decode(new TavDecodeHuffmanTable(table, width, -9999));
  TavHuffmanCodeReader reader(decode, -1, -2);

  // Codes picked by the input bytes, written out and read back one by one.
  std::vector<std::uint8_t> stream;
  std::size_t bit_count = 0;
  std::vector<std::size_t> picked;
  for (std::size_t i = at; i < size && picked.size() < 2048; ++i) {
    picked.push_back(data[i] % codes.size());
    put(stream, bit_count, codes[picked.back()].code, codes[picked.back()].length);
  }
  Bits bits(stream.data(), bit_count);
  for (std::size_t p : picked) {
    const std::size_t before = bits.position();
    FUZZ_CHECK(reader.get_value(bits) == codes[p].value);
    FUZZ_CHECK(bits.position() - before == static_cast<std::size_t>(codes[p].length));
    FUZZ_CHECK(reader.length == codes[p].length);
  }
  FUZZ_CHECK(reader.get_value(bits) == -1);
  return 0;
}
