// The code tables of ITU-T T.4: white and black run lengths and the two-dimensional modes.
#pragma once

#include <cstdint>

#include "tav/bilevel/huffman_table.h"
#include "tav/core/counted_ptr.h"

// Values shared by the tables, the decoders and the encoders.
inline constexpr std::int32_t kTavCCITTEOL = -1000;     // value of the EOL code
inline constexpr std::int32_t kTavCCITTHorizontal = 4;  // mode values; vertical modes are a1 - b1
inline constexpr std::int32_t kTavCCITTPass = 5;

// List layout of the run-length tables: terminating codes 0..63 at positions 0..63, make-up
// codes 64..1728 at 64..90, the shared extended make-up codes 1792..2560 at 91..103, EOL at 104.
inline constexpr std::int32_t kTavMHTableSize = 105;
inline constexpr std::int32_t kTavMHEOLPosition = 104;
// The mode table: VL3..VR3 at positions 0..6 (offset d at d + 3), horizontal, pass.
inline constexpr std::int32_t kTavMRModeTableSize = 9;

class TavMHWhiteTable : public TavHuffmanTable {
 public:
  TavMHWhiteTable();
};

class TavMHBlackTable : public TavHuffmanTable {
 public:
  TavMHBlackTable();
};

class TavMRModeTable : public TavHuffmanTable {
 public:
  TavMRModeTable();
};

// The process-wide tables, built on the first call under the code-table mutex and kept until
// exit. A handle left empty by a failed build (-1) is tried again on the next call. Each answers
// a copy of its handle, made under the mutex; callers keep it to hold the table.
class TavCCITTBWTables {
 public:
  static TavCountedPtr<TavHuffmanTable> mh_white_table();
  static TavCountedPtr<TavHuffmanTable> mh_black_table();
  static TavCountedPtr<TavHuffmanTable> mr_mode_table();
};
