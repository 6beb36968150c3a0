// A list of prefix codes {code, length, value}, shared by the CCITT tables and the JPEG codec.
#pragma once

#include <cstdint>
#include <vector>

class TavHuffmanTable {
 public:
  struct Code {
    std::uint32_t code;
    std::int32_t length;
    std::int32_t value;
  };
  TavHuffmanTable() = default;
  std::vector<Code> codes;
};
