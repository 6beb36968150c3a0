/*
 * Builds the input and output storages that the raw reader and writer tests run over, so that one
 * test body can cover a byte array, a file, memory and a buffered file. An input is filled with
 * the given bytes up front; an output is handed to a writer and read back afterwards through
 * bytes(). The buffered kinds keep the file storage beside the buffer that points to it.
 */
#include "core/rawio_support.h"

#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage_buffer.h"

namespace rawio_test {

std::uint8_t reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  // Bit k moves to bit 7 - k: 0x35 is 00110101 and gives 10101100, or 0xAC.
  for (int k = 0; k < 8; ++k)
    if (b & (1 << k)) r = static_cast<std::uint8_t>(r | (0x80 >> k));
  return r;
}

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::bytes: return "bytes";
    case Kind::file: return "file";
    case Kind::memory: return "memory";
    case Kind::buffered: return "buffered";
  }
  return "?";
}

Input make_input(Kind kind, const std::vector<std::uint8_t>& data, const tavtest::TempDir& dir) {
  Input in;
  const auto n = static_cast<std::int32_t>(data.size());
  switch (kind) {
    case Kind::bytes:
      // The storage points into this copy, not into the caller's data. Returning the Input keeps
      // the pointer good, since moving a vector hands over its buffer.
      in.bytes = data;
      in.storage = std::make_unique<ByteArrayInputStorage>(in.bytes.data(), n);
      break;
    case Kind::memory: {
      MemoryOutputStorage out(100);
      out.write(data.data(), n);
      // The input made here is used after the output storage has gone out of scope.
      in.storage.reset(out.to_input());
      break;
    }
    case Kind::file:
    case Kind::buffered: {
      auto f = std::make_unique<FileInputStorage>();
      f->open(dir.write("input", data));
      if (kind == Kind::file) {
        in.storage = std::move(f);
      } else {
        in.under = std::move(f);
        // The buffer holds a bare pointer to the file storage. under is declared before storage,
        // so it is destroyed after the buffer.
        in.storage = std::make_unique<InputStorageBuffer>(in.under.get(), 32);
      }
      break;
    }
  }
  return in;
}

Output::Output(Kind kind, std::int32_t capacity, const tavtest::TempDir& dir) : kind_(kind) {
  switch (kind) {
    case Kind::bytes:
      // The filler makes untouched bytes visible: bytes() returns the whole capacity, so a test
      // sees 0xEE wherever the writer did not write.
      array_.assign(static_cast<std::size_t>(capacity), 0xEE);
      storage_ = std::make_unique<ByteArrayOutputStorage>(array_.data(), capacity);
      break;
    case Kind::memory: storage_ = std::make_unique<MemoryOutputStorage>(100); break;
    case Kind::file:
    case Kind::buffered: {
      path_ = dir.file("output");
      auto f = std::make_unique<FileOutputStorage>();
      f->open(path_);
      if (kind == Kind::file) {
        storage_ = std::move(f);
      } else {
        under_ = std::move(f);
        storage_ = std::make_unique<OutputStorageBuffer>(under_.get(), 32);
      }
      break;
    }
  }
}

Output::~Output() = default;

std::vector<std::uint8_t> Output::bytes() {
  switch (kind_) {
    case Kind::bytes: return array_;
    case Kind::memory: {
      std::unique_ptr<InputStorage> in(storage_->to_input());
      std::vector<std::uint8_t> b(static_cast<std::size_t>(in->size()));
      b.resize(static_cast<std::size_t>(in->read(b.data(), static_cast<std::int32_t>(b.size()))));
      return b;
    }
    case Kind::file:
    case Kind::buffered:
      // Pushes bytes still held in the buffer into the file before it is read by path; a storage
      // that is not Bufferable skips this.
      if (auto* b = dynamic_cast<Bufferable*>(storage_.get())) b->flush();
      return tavtest::read_file(path_);
  }
  return {};
}

std::vector<std::vector<std::uint8_t>> image_lines(std::int32_t line_bytes, std::int32_t height) {
  std::vector<std::vector<std::uint8_t>> lines(static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    auto& l = lines[static_cast<std::size_t>(y)];
    l.resize(static_cast<std::size_t>(line_bytes));
    for (std::int32_t x = 0; x < line_bytes; ++x)
      l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(y * 37 + x * 11 + 5);
  }
  return lines;
}

}  // namespace rawio_test
