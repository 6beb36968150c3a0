// The writer of already-coded bytes: every byte a read delivers is stored unchanged, or with its
// bit order reversed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/codecs/coded_data_write.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

// Coded pieces of 1024, 1024 and 300 bytes, as an encoder delivers them.
tavtest::CountingReader* coded_source() {
  TavHeader h = tavtest::raw_header(100, 100, 1);
  h.encode_type = kTavMMR;
  // The three pieces total 2348 bytes; their seeds 1 to 3 are repeated in all_bytes(), so the two
  // must change together.
  return tavtest::make_source(h, {tavtest::noise(1024, 1), tavtest::noise(1024, 2), tavtest::noise(300, 3)}, 1024);
}

Bytes all_bytes() {
  Bytes b;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const Bytes p = tavtest::noise(seed == 3 ? 300 : 1024, seed);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

using tavtest::contents;

Bytes reversed(Bytes b) {
  for (auto& v : b) {
    std::uint8_t r = 0;
    // Bit k moves to bit 7 - k: 0x01 becomes 0x80, and 0x0F becomes 0xF0.
    for (int k = 0; k < 8; ++k)
      if (v & (1 << k)) r = static_cast<std::uint8_t>(r | (0x80 >> k));
    v = r;
  }
  return b;
}

TEST(TavWriteCode, StoresEveryDeliveredByteInEitherBitOrder) {
  for (int reverse : {0, 1}) {
    MemoryOutputStorage memory(4096);
    TavWriteCode* w = TavWriteCode::create(coded_source(), &memory, reverse);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->own_buffer(), nullptr);  // memory is written in place
    EXPECT_EQ(w->write(), 1024);
    EXPECT_EQ(w->write(), 1024);
    EXPECT_EQ(w->write(), 300);
    // Zero here means the end of the input, and the status stays kOk. A failed write also returns
    // 0, so only the status tells the two apart.
    EXPECT_EQ(w->write(), 0);
    EXPECT_EQ(w->status(), tav::kOk);
    w->end();
    const Bytes want = reverse ? reversed(all_bytes()) : all_bytes();
    EXPECT_EQ(contents(memory), want);
  }
  // Checks the helper itself on known bytes, since the reversed case above relies on it.
  EXPECT_EQ(reversed({0x01, 0x80, 0x0F}), Bytes({0x80, 0x01, 0xF0}));
}

TEST(TavWriteCode, AFileGetsTheLastBufferedPartWithTheLastWrite) {
  tavtest::TempDir dir;
  FileOutputStorage file;
  ASSERT_TRUE(file.open(dir.file("code")));
  TavWriteCode* w = TavWriteCode::create(coded_source(), &file, 0);
  ASSERT_NE(w->own_buffer(), nullptr);
  // The buffer is larger than the 2348 coded bytes, so it never fills and nothing reaches the file
  // before the final flush.
  EXPECT_EQ(w->own_buffer()->buffer_size(), 8192);
  // The buffer holds everything until the write that finds the input's end flushes it.
  EXPECT_EQ(w->write(), 1024);
  EXPECT_EQ(file.size(), 0);
  tavtest::run_writer(w);
  EXPECT_EQ(file.size(), static_cast<std::int32_t>(all_bytes().size()));
  EXPECT_EQ(w->status(), tav::kOk);
  w->end();
  // The file is closed before it is read back by name.
  file.close();
  EXPECT_EQ(tavtest::read_file(dir.file("code")), all_bytes());
}

TEST(TavWriteCode, AShortWriteFailsWithMinus11) {
  tavtest::StatusScope scope(true);
  // After the first piece 1500 - 1024 = 476 bytes are left, too few for the second piece of 1024.
  Bytes array(1500);
  ByteArrayOutputStorage storage(array.data(), 1500);
  TavWriteCode* w = TavWriteCode::create(coded_source(), &storage, 0);
  EXPECT_EQ(w->write(), 1024);
  EXPECT_EQ(w->write(), 0);
  EXPECT_TRUE(scope.messager.has(-11, "TavWriteCode::write() - can't write."));
  EXPECT_EQ(w->status(), tav::kIOFailure);
  // The failure lasts: a further call returns 0 again.
  EXPECT_EQ(w->write(), 0);
  w->end();
}

TEST(TavWriteCode, RefusesMissingOrClosedParts) {
  tavtest::StatusScope scope(true);
  MemoryOutputStorage memory(16);
  FileOutputStorage closed;
  EXPECT_EQ(TavWriteCode::create(nullptr, &memory, 0), nullptr);
  // Neither a null storage nor a file that was never opened is accepted.
  for (OutputStorage* s : {static_cast<OutputStorage*>(nullptr), static_cast<OutputStorage*>(&closed)}) {
    tavtest::CountingReader* source = coded_source();
    EXPECT_EQ(TavWriteCode::create(source, s, 0), nullptr);
    // A refused create() does not take the source over, so the caller still has to end it.
    source->end();
  }
  // One report comes from the missing source and two from the loop's storages.
  EXPECT_EQ(scope.messager.reports.size(), 3u);
  EXPECT_TRUE(scope.messager.has(-2, "TavWriteCode::create()"));
}

}  // namespace
