// Shared JPEG tables: quantisation tables and Huffman tables, shared through counted handles.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/coding_option.h"
#include "tav/core/counted_ptr.h"

class TavHuffmanTable;

// An 8 x 8 block of 32-bit entries in natural (row-major) order.
template <class T, int N>
class TavBlock {
 public:
  TavBlock();
  virtual ~TavBlock() = default;
  T* data() { return values_.data(); }
  const T* data() const { return values_.data(); }
  T& at(int row, int col) { return values_[static_cast<std::size_t>(row * N + col)]; }
  const T& at(int row, int col) const { return values_[static_cast<std::size_t>(row * N + col)]; }
  bool valid() const { return values_.size() == static_cast<std::size_t>(N * N); }

 private:
  std::vector<T> values_;
};

// One quantisation table in natural order.
class TavJPEGQTable : public TavBlock<unsigned int, 8> {
 public:
  ~TavJPEGQTable() override = default;
};

// n counted handles, entry t for table destination t; all empty at construction.
class TavJPEGQTableArray {
 public:
  explicit TavJPEGQTableArray(int n = 4);
  TavJPEGQTableArray(const TavJPEGQTableArray&) = default;
  TavJPEGQTableArray& operator=(const TavJPEGQTableArray&) = default;
  ~TavJPEGQTableArray();
  int size() const { return static_cast<int>(tables.size()); }
  TavCountedPtr<TavJPEGQTable>& operator[](int t) { return tables[static_cast<std::size_t>(t)]; }
  const TavCountedPtr<TavJPEGQTable>& operator[](int t) const { return tables[static_cast<std::size_t>(t)]; }
  std::vector<TavCountedPtr<TavJPEGQTable>> tables;
};

class TavHuffmanTableArray {
 public:
  explicit TavHuffmanTableArray(int n = 4);
  TavHuffmanTableArray(const TavHuffmanTableArray&);
  TavHuffmanTableArray& operator=(const TavHuffmanTableArray&);
  ~TavHuffmanTableArray();
  int size() const { return static_cast<int>(tables.size()); }
  TavCountedPtr<TavHuffmanTable>& operator[](int t) { return tables[static_cast<std::size_t>(t)]; }
  const TavCountedPtr<TavHuffmanTable>& operator[](int t) const { return tables[static_cast<std::size_t>(t)]; }
  std::vector<TavCountedPtr<TavHuffmanTable>> tables;
};

// Quantisation, AC and DC tables, in that order. The constructor takes them as
// (quantisation, DC, AC); copies hold new handles to the same tables.
class TavJPEGTableSet {
 public:
  TavJPEGTableSet(const TavJPEGQTableArray& quantization, const TavHuffmanTableArray& dc,
                  const TavHuffmanTableArray& ac);
  TavJPEGTableSet(const TavJPEGTableSet&) = default;
  TavJPEGTableSet& operator=(const TavJPEGTableSet&) = default;
  ~TavJPEGTableSet();

  TavJPEGQTableArray quantization;
  TavHuffmanTableArray ac;
  TavHuffmanTableArray dc;
};
