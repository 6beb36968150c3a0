// Decoding side of the code lists: a direct table on the next n bits (every CCITT code is
// found with one lookup) and, for longer codes, the smallest and largest code of each length.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/bilevel/huffman_table.h"
#include "tav/core/counted_ptr.h"

// Slot s of a lookup table: the code that begins with the n bits s. Length 0 is the fill
// value (no code begins so); a length above n marks the prefix of a longer code.
struct TavHuffmanSlot {
  std::uint32_t length;
  std::int32_t value;
};

class TavDecodeHuffmanLUT {
 public:
  // 2^n slots from the table's code list; -1 when they cannot be allocated (valid() false).
  TavDecodeHuffmanLUT(std::int32_t n, const TavHuffmanTable& table, std::int32_t fill_value);
  // Over slots and short codes made elsewhere (2^n and 2^short_width() of them), which outlive it.
  TavDecodeHuffmanLUT(std::int32_t n, const TavHuffmanSlot* slots, const std::uint32_t* short_slots);
  virtual ~TavDecodeHuffmanLUT();
  TavDecodeHuffmanLUT(const TavDecodeHuffmanLUT&) = delete;
  TavDecodeHuffmanLUT& operator=(const TavDecodeHuffmanLUT&) = delete;

  bool valid() const { return slot_data_ != nullptr; }
  std::int32_t width() const { return width_; }
  std::int32_t size() const { return size_; }
  const TavHuffmanSlot* slots() const { return slot_data_; }
  const TavHuffmanSlot& operator[](std::int32_t s) const { return slot_data_[s]; }

  // The codes of at most short_width() bits once more, under their first short_width() bits and
  // packed as value << 8 | length: a table small enough to stay in the first-level cache, for
  // the common short codes. 0 where the slots must be looked at.
  static constexpr std::int32_t kShortBits = 9;
  std::int32_t short_width() const { return width_ < kShortBits ? width_ : kShortBits; }
  const std::uint32_t* short_slots() const { return short_data_; }

 private:
  std::int32_t width_;
  std::int32_t size_ = 0;
  const TavHuffmanSlot* slot_data_ = nullptr;  // slots_, or the slots made elsewhere
  const std::uint32_t* short_data_ = nullptr;
  std::vector<TavHuffmanSlot> slots_;
  std::vector<std::uint32_t> short_;
};

// Element i: {min code, max code} of length i + 1; {0, -1} for a length without codes. Empty
// for tables without DHT counts and values (all CCITT tables).
class TavHuffmanMinMaxCodeTable {
 public:
  struct Range {
    std::int32_t min;
    std::int32_t max;
  };
  explicit TavHuffmanMinMaxCodeTable(const TavHuffmanTable& table);
  std::vector<Range> ranges;
};

class TavDecodeHuffmanTable : public TavHuffmanTable {
 public:
  // Shares the source's code list, copies its other lists, builds the min/max table and a
  // lookup table of n bits.
  TavDecodeHuffmanTable(const TavHuffmanTable& source, std::int32_t n, std::int32_t fill_value);
  // The same with a lookup table over slots made elsewhere (TavDecodeHuffmanLUT's second
  // constructor); -1 and no lookup table when it cannot be allocated.
  TavDecodeHuffmanTable(const TavHuffmanTable& source, std::int32_t n, const TavHuffmanSlot* slots,
                        const std::uint32_t* short_slots);
  ~TavDecodeHuffmanTable() override;
  TavDecodeHuffmanTable(const TavDecodeHuffmanTable&) = delete;
  TavDecodeHuffmanTable& operator=(const TavDecodeHuffmanTable&) = delete;

  // Replaces the lookup table. n = 0 or n > 16: -2, false, the old table stays. A table that
  // cannot be allocated: -1, false, and no lookup table is left.
  bool create_lut(std::int32_t n, std::int32_t fill_value);

  const TavDecodeHuffmanLUT* lut() const { return lut_; }
  const TavHuffmanMinMaxCodeTable& min_max() const { return min_max_; }

 private:
  TavDecodeHuffmanLUT* lut_ = nullptr;
  TavHuffmanMinMaxCodeTable min_max_;
};

// Reads one code at a time from a bit reader with these operations:
//   int look(int n, std::uint32_t& bits)  the next n bits (n <= 16) right-aligned without
//                                         consuming them; answers n, or the k < n bits left
//                                         at the end of the data (0 when none are left);
//   void consume(int k);
//   int read_bit()                        0 or 1, -1 at the end of the data.
class TavHuffmanCodeReader {
 public:
  // A reader on a table without a lookup table finds no code (every call answers bad_code).
  TavHuffmanCodeReader(const TavCountedPtr<TavDecodeHuffmanTable>& table, std::int32_t end_of_data,
                       std::int32_t bad_code);
  TavHuffmanCodeReader(const TavHuffmanCodeReader&) = delete;
  TavHuffmanCodeReader& operator=(const TavHuffmanCodeReader&) = delete;

  // The value of the next code, the end-of-data or bad-code value, or the lookup table's fill
  // value for bits that begin no code (nothing consumed then).
  template <class Bits>
  std::int32_t get_value(Bits& bits);

  // The lookup table, for decoders that look codes up themselves, and its table of short codes
  // (TavDecodeHuffmanLUT::short_slots) under the first lookup_width() - short_shift() bits.
  std::int32_t lookup_width() const { return width_; }
  const TavHuffmanSlot* lookup_slots() const { return slots_; }
  const std::uint32_t* short_slots() const { return short_; }
  std::int32_t short_shift() const { return short_shift_; }

  std::uint32_t code = 0;   // the bits of the last code looked up
  std::int32_t length = 0;  // the length found for them
  std::int32_t end_of_data;
  std::int32_t bad_code;

 private:
  template <class Bits>
  std::int32_t slow_path(Bits& bits);

  std::int32_t width_;
  const TavHuffmanSlot* slots_;
  const std::uint32_t* short_;
  std::int32_t short_shift_;
  TavCountedPtr<TavDecodeHuffmanTable> handle_;
  TavDecodeHuffmanTable* table_;
  TavHuffmanSlot none_[2];
  std::uint32_t none_short_[2] = {0, 0};
};

// The three process-wide decode tables of the CCITT decoders, lookup widths 7 (modes),
// 13 (black) and 12 (white), made on the first call. Every caller passes -9999, whose lookup
// tables are made at compile time; another fill value has them built. Each answers a copy of its
// handle, made under the code-table mutex.
class TavDecodeCCITTBWTables {
 public:
  static TavCountedPtr<TavDecodeHuffmanTable> mode_huffman_table(std::int32_t fill_value);
  static TavCountedPtr<TavDecodeHuffmanTable> black_huffman_table(std::int32_t fill_value);
  static TavCountedPtr<TavDecodeHuffmanTable> white_huffman_table(std::int32_t fill_value);
};

inline constexpr std::int32_t kTavCCITTFillValue = -9999;

template <class Bits>
inline std::int32_t TavHuffmanCodeReader::get_value(Bits& bits) {
  length = 0;
  std::uint32_t b = 0;
  const int k = bits.look(width_, b);
  if (k <= 0) {
    code = 0;  // no bits were looked at
    return end_of_data;
  }
  b &= (1u << k) - 1;  // never index the slots by more bits than asked for
  if (k < width_) {
    code = b << (width_ - k);
    const TavHuffmanSlot& s = slots_[code];
    length = static_cast<std::int32_t>(s.length);
    if (length > k) return bad_code;
    bits.consume(length);
    return s.value;
  }
  code = b;
  const TavHuffmanSlot& s = slots_[code];
  length = static_cast<std::int32_t>(s.length);
  if (length <= width_) {
    bits.consume(length);
    return s.value;
  }
  return slow_path(bits);
}

// Codes longer than the lookup width: one bit at a time against each length's range.
template <class Bits>
std::int32_t TavHuffmanCodeReader::slow_path(Bits& bits) {
  bits.consume(width_);
  length = width_;
  const auto& ranges = table_->min_max().ranges;
  const auto& values = table_->values();
  const auto lengths = static_cast<std::int32_t>(ranges.size());
  if (lengths <= width_) return bad_code;
  for (std::int32_t i = width_; i < lengths; ++i) {
    const int bit = bits.read_bit();
    if (bit < 0) return end_of_data;
    code = code * 2 + static_cast<std::uint32_t>(bit);
    ++length;
    const auto& r = ranges[static_cast<std::size_t>(i)];
    if (static_cast<std::int64_t>(code) <= r.max) {
      // Ranges come from a file's table: check the offset before it indexes the values.
      const std::int64_t at = static_cast<std::int64_t>(code) - r.min;
      const auto u = static_cast<std::size_t>(i);
      if (at < 0 || u >= values.size() || at >= static_cast<std::int64_t>(values[u].size())) return bad_code;
      return values[u][static_cast<std::size_t>(at)];
    }
  }
  return bad_code;
}
