// A list of prefix codes {code, length, value} with an index by value; shared by the CCITT
// tables and the JPEG codec.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/counted_ptr.h"

// One code: its bits right-aligned (the first bit is the highest of `length` bits).
struct TavHuffmanCode {
  std::uint32_t code;
  std::int32_t length;
  std::int32_t value;
};

using TavHuffmanCodeList = std::vector<TavHuffmanCode>;

class TavHuffmanTable {
 public:
  // An empty table. When the code list cannot be allocated: -1, and the table has no list
  // (valid() is false) and must not be filled or used.
  TavHuffmanTable();
  // The canonical codes of a JPEG DHT segment: counts[i] codes of length i + 1, whose values
  // are values[i] in code order. Both lists are kept. Lengths past 16 are not taken, and a
  // length contributes no more codes than its value list holds.
  TavHuffmanTable(const std::vector<std::uint8_t>& counts, const std::vector<std::vector<std::uint8_t>>& values);
  // Copies share the code list.
  TavHuffmanTable(const TavHuffmanTable&) = default;
  TavHuffmanTable& operator=(const TavHuffmanTable&) = default;
  virtual ~TavHuffmanTable();

  // Appends {code, length, value} and, for a value of 0 or more, points the index at it.
  // False after a -1 report when the list or the index cannot grow.
  bool add(std::int32_t value, std::uint32_t code, std::int32_t length);

  bool valid() const { return !code_list_.empty(); }
  // Entries in list order; an empty list for a table without one.
  const TavHuffmanCodeList& codes() const;
  std::int32_t size() const { return static_cast<std::int32_t>(codes().size()); }
  const TavHuffmanCode& operator[](std::int32_t position) const { return codes()[static_cast<std::size_t>(position)]; }

  // Position of the entry last added with this value; 0 for a value never added.
  std::int32_t position_of(std::int32_t value) const {
    return value >= 0 && static_cast<std::uint32_t>(value) < index_size_ ? value_index_[static_cast<std::size_t>(value)]
                                                                         : 0;
  }
  // The entry of a value, as the encoders look codes up.
  const TavHuffmanCode& code_of(std::int32_t value) const { return (*this)[position_of(value)]; }

  // Entries made by the DHT constructor; 0 for tables built with add.
  std::int32_t entry_count() const { return entry_count_; }
  // One more than the largest value indexed.
  std::uint32_t index_size() const { return index_size_; }
  const std::vector<std::int32_t>& value_index() const { return value_index_; }
  // The DHT lists: codes per length and the values of each length; empty for add-built tables.
  const std::vector<std::uint8_t>& counts() const { return counts_; }
  const std::vector<std::vector<std::uint8_t>>& values() const { return values_; }

 protected:
  const TavCountedPtr<TavHuffmanCodeList>& code_list() const { return code_list_; }

 private:
  TavCountedPtr<TavHuffmanCodeList> code_list_;
  std::int32_t entry_count_ = 0;
  std::uint32_t index_size_ = 0;
  std::vector<std::uint8_t> counts_;
  std::vector<std::vector<std::uint8_t>> values_;
  std::vector<std::int32_t> value_index_;
};
