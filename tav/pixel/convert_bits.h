// Bit-depth widening: packed 1- and 4-bit samples to one byte per sample.
#pragma once

#include <cstdint>
#include <cstring>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

namespace tav {

// 256 entries of 8 output bytes, one entry per input byte, most significant bit first.
using ExpandTable = std::uint8_t[256][8];

// Byte j of entry b is level1 when bit 7 - j of b is set, else level0.
inline void build_expand_table(ExpandTable& table, std::uint8_t level0, std::uint8_t level1) {
  for (int b = 0; b < 256; ++b)
    for (int j = 0; j < 8; ++j) table[b][j] = (b >> (7 - j)) & 1 ? level1 : level0;
}

// n packed 1-bit samples become n bytes, a whole input byte at a time.
inline void widen_1_to_8_line(const std::uint8_t* in, std::uint32_t n, const ExpandTable& table, std::uint8_t* out) {
  const std::uint32_t whole = n / 8;
  std::uint32_t i = 0;
  // 64 samples of one level (paper, mostly) are filled at once.
  for (; i + 8 <= whole; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, in + i, 8);
    if (w == 0 || w == ~std::uint64_t{0}) {
      std::memset(out + 8 * std::size_t{i}, table[in[i]][0], 64);
      continue;
    }
    for (std::uint32_t k = i; k < i + 8; ++k) std::memcpy(out + 8 * std::size_t{k}, table[in[k]], 8);
  }
  for (; i < whole; ++i) std::memcpy(out + 8 * std::size_t{i}, table[in[i]], 8);
  if (const std::uint32_t rest = n % 8) std::memcpy(out + 8 * std::size_t{whole}, table[in[whole]], rest);
}

// n packed 4-bit samples become n bytes of the values 0 to 15; an odd n ends with a high nibble.
inline void widen_4_to_8_line(const std::uint8_t* in, std::uint32_t n, std::uint8_t* out) {
  const std::uint32_t whole = n / 2;
  for (std::uint32_t i = 0; i < whole; ++i) {
    out[2 * std::size_t{i}] = static_cast<std::uint8_t>(in[i] >> 4);
    out[2 * std::size_t{i} + 1] = static_cast<std::uint8_t>(in[i] & 0x0F);
  }
  if (n % 2) out[2 * std::size_t{whole}] = static_cast<std::uint8_t>(in[whole] >> 4);
}

}  // namespace tav

// 1-bit samples to bytes of two caller-chosen levels; colour type and colormap are kept.
class TavConvertBits1To8 : public TavProcess {
 public:
  // An 8-bit input comes back itself; with a colormap the levels must stay indices 0 and 1.
  static TavRoot* create(TavRoot* link, unsigned char level0, unsigned char level1);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return static_cast<int>(n_); }

 protected:
  TavConvertBits1To8(TavRead* input, std::uint8_t level0, std::uint8_t level1)
      : TavProcess(input), level0_(level0), level1_(level1) {}
  ~TavConvertBits1To8() override;

  std::uint8_t level0_;
  std::uint8_t level1_;
  std::uint32_t n_ = 0;  // samples per line
  std::uint32_t whole_ = 0;
  std::uint32_t rest_ = 0;
  TavBuffer<std::uint8_t> input_line_;
  std::int32_t input_line_size_ = 0;
  tav::ExpandTable table_{};  // built by initiate
};

// 4-bit samples to bytes holding the same values, so palette indices stay indices.
class TavConvertBits4To8NoRangeConversion : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return static_cast<int>(n_); }

 protected:
  explicit TavConvertBits4To8NoRangeConversion(TavRead* input) : TavProcess(input) {}

  std::uint32_t n_ = 0;  // samples per line
  std::uint32_t whole_ = 0;
  bool odd_ = false;
  TavBuffer<std::uint8_t> input_line_;
  std::int32_t input_line_size_ = 0;
};
