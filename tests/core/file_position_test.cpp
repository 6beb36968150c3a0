// A file output keeps its own position: after any sequence of operations it must be the one the
// descriptor has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "support/temp_dir.h"
#include "tav/core/file_storage.h"

namespace {

TEST(FileOutputStorage, KeptPositionFollowsTheDescriptor) {
  tavtest::TempDir dir;
  FileOutputStorage f;
  ASSERT_TRUE(f.open(dir.file("p")));
  const std::vector<std::uint8_t> bytes(100, 7);
  enum Op { Write, Put, Move, Skip, Begin, End, SeekBegin, SeekEnd, Size };
  const struct {
    Op op;
    // Begin, End and Size leave n unused.
    std::int32_t n;
  } steps[] = {{Write, 40},   {Put, 1},    {Move, -15},     {Write, 5},  {Size, 0},    {Skip, 30},
               {Put, 2},      {Begin, 0},  {Write, 3},      {End, 0},    {Move, -100}, {Put, 9},
               {SeekEnd, -4}, {Write, 10}, {SeekBegin, 12}, {Skip, 200}, {Move, 500},  {Write, 1}};
  for (const auto& s : steps) {
    switch (s.op) {
      case Write: f.write(bytes.data(), s.n); break;
      case Put: f.put(s.n); break;
      case Move: f.move(s.n); break;
      case Skip: f.skip(s.n); break;
      case Begin: f.to_begin(); break;
      case End: f.to_end(); break;
      case SeekBegin: f.seek_from_begin(s.n); break;
      case SeekEnd: f.seek_from_end(s.n); break;
      case Size: f.size(); break;
    }
    // lseek by 0 from SEEK_CUR answers the descriptor's offset without moving it, so the check
    // does not disturb the next step. The loop takes s by reference because &s - steps must point
    // into the array to give the step's index.
    EXPECT_EQ(f.tell(), ::lseek(f.descriptor(), 0, SEEK_CUR)) << "after step " << &s - steps;
  }
  // 12 + 200 + 1: SeekBegin, Skip and the last Write. The Move by 500 in between adds nothing to
  // the position.
  EXPECT_EQ(f.tell(), 213);
  f.close();
  EXPECT_EQ(f.tell(), -1);
  EXPECT_EQ(f.write(bytes.data(), 1), 0);
}

}  // namespace
