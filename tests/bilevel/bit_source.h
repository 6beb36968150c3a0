// A bit reader over a string of '0' and '1' or over bytes, for driving the code readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

class BitSource {
 public:
  // Other characters are skipped, so "00 1" reads as 001.
  explicit BitSource(const std::string& bits) {
    for (char c : bits)
      if (c == '0' || c == '1') bits_.push_back(c == '1');
  }
  // The highest bit comes first: 0x80 gives a 1, then seven 0s.
  explicit BitSource(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes)
      for (int k = 7; k >= 0; --k) bits_.push_back((b >> k) & 1);
  }

  // Peeks without moving. Near the end it returns fewer bits than asked, right-aligned: look(3)
  // with "10" left returns 2 and sets out to 2.
  int look(int n, std::uint32_t& out) const {
    const std::size_t left = bits_.size() - pos_;
    const int k = left < static_cast<std::size_t>(n) ? static_cast<int>(left) : n;
    out = 0;
    for (int i = 0; i < k; ++i) out = (out << 1) | (bits_[pos_ + static_cast<std::size_t>(i)] ? 1u : 0u);
    return k;
  }
  // Expects k within left(), which is an unsigned difference.
  void consume(int k) { pos_ += static_cast<std::size_t>(k); }
  int read_bit() {
    if (pos_ >= bits_.size()) return -1;
    return bits_[pos_++] ? 1 : 0;
  }
  std::size_t position() const { return pos_; }
  std::size_t left() const { return bits_.size() - pos_; }

 private:
  std::vector<bool> bits_;
  std::size_t pos_ = 0;
};

}  // namespace tavtest
