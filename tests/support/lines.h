// Whole images and streams as the tests compare them: every line a link delivers, and the bytes
// a memory storage holds or serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/link.h"
#include "tav/core/memory_storage.h"

namespace tavtest {

// Every line of a link, each at the byte count its read answered, until a read answers 0 or less;
// the link is ended then. The buffer is the line size plus slack bytes. A null link (a factory that
// failed) fails the test and gives no line.
std::vector<std::vector<std::uint8_t>> take_all(TavRoot* link, std::size_t slack = 0);

// What a memory output storage holds.
std::vector<std::uint8_t> contents(MemoryOutputStorage& storage);

// A memory input storage over the bytes, which must outlive it.
std::unique_ptr<MemoryInputStorage> storage_of(const std::vector<std::uint8_t>& bytes);

}  // namespace tavtest
