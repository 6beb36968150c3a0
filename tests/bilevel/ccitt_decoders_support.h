// Helpers of the CCITT decoder tests: streams written as bit strings, and decoding chains.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/core/coding_option.h"
#include "tav/core/memory_storage.h"

namespace ccittdec {

// Bytes of a string of '0' and '1' (other characters ignored), the last byte padded with 0.
std::vector<std::uint8_t> bytes_of(const std::string& bits);

// Codes of the T.4 tables as bit strings: a run of n pixels of one colour (make-up codes
// first), and the modes.
std::string white(std::int32_t n);
std::string black(std::int32_t n);
inline const std::string kEOL = "000000000001";
inline const std::string kV0 = "1", kVR1 = "011", kVR2 = "000011", kVR3 = "0000011";
inline const std::string kVL1 = "010", kVL2 = "000010", kVL3 = "0000010";
inline const std::string kH = "001", kP = "0001";

// A run list as pairs, without the terminator.
using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;
Runs runs_of(const std::int32_t* list);
Runs runs_of(const std::vector<std::uint8_t>& line);
// A run list with its terminator, as a reference line buffer.
std::vector<std::int32_t> list_of(const Runs& runs);

TavHeader coded_header(std::int32_t width, std::int32_t height, std::int32_t encode_type);

// A storage, a TavReadCode over it and a decoder; ends the chain when it goes.
struct Chain {
  Chain(const std::vector<std::uint8_t>& data, std::int32_t width, std::int32_t height, std::int32_t encode_type,
        const TavCCITTBWOption* option, int reverse = 0, std::uint32_t piece = 8192);
  ~Chain();
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // The next line's run list; empty vector when read returned 0.
  std::vector<std::uint8_t> line();
  int last_count = 0;

  std::vector<std::uint8_t> bytes;
  std::unique_ptr<ByteArrayInputStorage> storage;
  TavReadCode* code = nullptr;
  TavRead* decoder = nullptr;  // null when creation failed
};

}  // namespace ccittdec
