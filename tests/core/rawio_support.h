// Storages of every kind over given bytes, for the raw reader and writer tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/storage.h"

namespace rawio_test {

enum class Kind { bytes, file, memory, buffered };
const char* kind_name(Kind k);

// An input storage over the bytes, positioned at 0; buffered is a read-ahead buffer over a file.
struct Input {
  std::unique_ptr<InputStorage> under;  // what a buffered storage sits on
  std::unique_ptr<InputStorage> storage;
  std::vector<std::uint8_t> bytes;  // kept alive for byte arrays
};
Input make_input(Kind kind, const std::vector<std::uint8_t>& data, const tavtest::TempDir& dir);

// An output storage of the kind; bytes() answers what it holds after the writer ended.
class Output {
 public:
  Output(Kind kind, std::int32_t capacity, const tavtest::TempDir& dir);
  ~Output();
  OutputStorage* storage() const { return storage_.get(); }
  std::vector<std::uint8_t> bytes();

 private:
  Kind kind_;
  std::string path_;
  std::vector<std::uint8_t> array_;
  std::unique_ptr<OutputStorage> under_;
  std::unique_ptr<OutputStorage> storage_;
};

// Lines of a known image: byte x of line y is (y * 37 + x * 11 + 5) mod 256.
std::vector<std::vector<std::uint8_t>> image_lines(std::int32_t line_bytes, std::int32_t height);

}  // namespace rawio_test
