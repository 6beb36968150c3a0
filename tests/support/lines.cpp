/*
 * Drains a link or a memory storage into byte vectors for comparison, and wraps such a vector as
 * an input storage.
 */
#include "support/lines.h"

#include <gtest/gtest.h>

#include "support/image_source.h"
#include "tav/core/counted_ptr.h"

namespace tavtest {

std::vector<std::vector<std::uint8_t>> take_all(TavRoot* link, std::size_t slack) {
  EXPECT_NE(link, nullptr);
  // EXPECT_NE records the failure without returning, so a null link must be stopped here.
  if (!link) return {};
  auto lines = read_lines(link, SIZE_MAX, slack, 1);
  link->end();
  return lines;
}

std::vector<std::uint8_t> contents(MemoryOutputStorage& storage) {
  std::unique_ptr<InputStorage> in(storage.to_input());
  std::vector<std::uint8_t> b(static_cast<std::size_t>(in->size()));
  // An empty vector's data() may be null, so no read is made into it.
  if (!b.empty()) in->read(b.data(), in->size());
  return b;
}

std::unique_ptr<MemoryInputStorage> storage_of(const std::vector<std::uint8_t>& bytes) {
  TavCountedPtr<MemoryBlockList> list(new MemoryBlockList(static_cast<std::int32_t>(bytes.size()), bytes.data()));
  return std::make_unique<MemoryInputStorage>(list);
}

}  // namespace tavtest
