// The push writer's decorators: an output buffer unless the storage is in memory or buffers
// itself, and a bit reverser when asked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/push_write.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

namespace {

// Writes each line's width bytes as they come.
class LineWriter : public TavPushWrite {
 public:
  using TavPushWrite::TavPushWrite;
  // Answers the width for a full line and 0 for a short write, so a partly written line counts as
  // a failure.
  std::int32_t write(const std::uint8_t* line) override {
    return output_->write(line, header_.width) == header_.width ? header_.width : 0;
  }
};

enum class Kind { Memory, ByteArray, File, Buffered };

TEST(TavPushWrite, InitiatePutsTheDecoratorsTheStorageNeeds) {
  struct Case {
    Kind kind;
    bool bit_reverse;
    std::int32_t buffer_size;
    bool gets_buffer;
  };
  // Only a file with a nonzero buffer size gets a new buffer. Memory and byte arrays are written
  // directly, and a storage that is itself a buffer is just told the new size, 100 in place of 8.
  const Case cases[] = {
      {Kind::Memory, false, 4096, false}, {Kind::ByteArray, false, 4096, false}, {Kind::File, false, 4096, true},
      {Kind::File, false, 0, false},      {Kind::Buffered, false, 100, false},   {Kind::Memory, true, 4096, false},
      {Kind::File, true, 64, true},
  };
  const std::vector<std::uint8_t> line = {0x01, 0xF0, 0x12};
  for (const Case& c : cases) {
    // Kind and reversal are packed into one number: a file with reversal shows as 21.
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.bit_reverse);
    tavtest::TempDir dir;
    std::vector<std::uint8_t> array(16, 0);
    MemoryOutputStorage memory(8);
    ByteArrayOutputStorage bytes(array.data(), 16);
    FileOutputStorage file;
    ASSERT_TRUE(file.open(dir.file("out")));
    // Sits on the same memory storage that the Memory case writes to, so both cases are read back
    // in the same way.
    OutputStorageBuffer own_buffer(&memory, 8);
    OutputStorage* storage = nullptr;
    switch (c.kind) {
      case Kind::Memory: storage = &memory; break;
      case Kind::ByteArray: storage = &bytes; break;
      case Kind::File: storage = &file; break;
      case Kind::Buffered: storage = &own_buffer; break;
    }
    TavHeader h;
    h.width = 3;
    h.height = 1;
    auto* w = new LineWriter(storage, h, c.bit_reverse, c.buffer_size);
    ASSERT_TRUE(w->initiate_once());
    OutputStorage* under = w->output();
    // The decorators are peeled from the outside in. The reverser comes first, so bytes are
    // already reversed when they enter the buffer beneath it.
    if (c.bit_reverse) {
      auto* r = dynamic_cast<BitReverseOutput*>(under);
      ASSERT_NE(r, nullptr);
      under = r->decorated();
    }
    if (c.gets_buffer) {
      auto* b = dynamic_cast<OutputStorageBuffer*>(under);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->buffer_size(), c.buffer_size);
      EXPECT_EQ(b->decorated(), storage);
    } else {
      EXPECT_EQ(under, storage);
    }
    if (c.kind == Kind::Buffered) {
      EXPECT_EQ(own_buffer.buffer_size(), 100);  // told the size
    }
    EXPECT_EQ(w->write(line.data()), 3);
    w->end();  // the buffer writes out what it holds

    std::vector<std::uint8_t> want = line;
    // Each byte is mirrored: 0x12 is 00010010 and becomes 01001000, or 0x48.
    if (c.bit_reverse) want = {0x80, 0x0F, 0x48};
    std::vector<std::uint8_t> got;
    switch (c.kind) {
      case Kind::Memory:
      case Kind::Buffered: {
        // Closed before the memory is read, as the buffer may still hold bytes. In the Memory case
        // nothing was written through it.
        own_buffer.close();
        std::unique_ptr<InputStorage> in(memory.to_input());
        got.resize(static_cast<std::size_t>(in->size()));
        in->read(got.data(), in->size());
        break;
      }
      // Only the first 3 of the array's 16 bytes belong to the line.
      case Kind::ByteArray: got.assign(array.begin(), array.begin() + 3); break;
      case Kind::File:
        // The file is read back by its path, so the writing side is closed first.
        file.close();
        got = tavtest::read_file(dir.file("out"));
        break;
    }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
