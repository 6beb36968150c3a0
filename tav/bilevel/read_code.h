// The reader at the bottom of every decoding chain: hands out the coded bytes of a storage
// window unchanged (or with each byte's bit order reversed), a fixed number per read.
#pragma once

#include <cstdint>

#include "tav/core/header.h"
#include "tav/core/read_data.h"
#include "tav/core/storage.h"

class TavReadCode : public TavReadData, public TavCodedDataReader {
 public:
  // From the storage's current position to its end, 8192 bytes per read. The header is the
  // decoded image's, with the encode type of the code. Null or closed storage: -2.
  static TavReadCode* create(InputStorage* storage, const TavHeader& header, int reverse_bits);
  // The same with piece_size bytes per read.
  static TavReadCode* create(InputStorage* storage, std::uint32_t piece_size, const TavHeader& header,
                             int reverse_bits);
  // At most length bytes from the storage's current position, 8192 per read. Null storage: -2.
  static TavReadCode* create(InputStorage* storage, const TavHeader& header, std::int32_t length, int reverse_bits);

  // Up to line_size bytes of the window; 0 once it is exhausted.
  int read(std::uint8_t* buffer) override;
  // Coded data cannot be skipped by lines: any count but 0 is refused with -5.
  int skip(int n) override;
  // Back to the window's first byte, where the storage stood when the link was made.
  void reset() override;
  int line_size() const override;

  std::uint32_t piece_size() const { return piece_size_; }

 private:
  // No read buffer: every read goes straight to the window.
  TavReadCode(InputStorage* storage, std::uint32_t piece_size, const TavHeader& header, int reverse_bits)
      : TavReadData(storage, header, reverse_bits, 0), piece_size_(piece_size) {}
  TavReadCode(InputStorage* storage, const TavHeader& header, std::int32_t length, int reverse_bits)
      : TavReadData(storage, header, length, reverse_bits, 0), piece_size_(8192) {}

  std::uint32_t piece_size_;
};

// What a reader of coded objects keeps per object to make its TavReadCode later.
class TavReadCodeCreator {
 public:
  TavReadCodeCreator() = default;
  // An object of length coded bytes (known length).
  TavReadCodeCreator(const TavHeader& h, std::int32_t length, std::uint8_t reverse_bits)
      : header(h), byte_length(length), known_length(1), bit_order(reverse_bits) {}

  // A reader of byte_length bytes from the storage's current position; without a known
  // length, one that reads to the storage's end.
  TavReadCode* create(InputStorage* storage) const;

  TavHeader header;
  std::int32_t byte_length = 0;
  std::uint8_t known_length = 0;
  std::uint8_t bit_order = 0;  // 1: the bytes are stored least significant bit first
};
