/*
 * Builds prefix-code lists, either entry by entry through add or from the counts and values of a
 * DHT segment, whose constructor numbers the codes and passes them to add as well. The list sits
 * behind a counted handle that copies share, while the index by value belongs to each table. An
 * empty handle marks a table that could not be made.
 */
#include "tav/bilevel/huffman_table.h"

#include <algorithm>
#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {
// Lets codes() return a reference even when the table has no list.
const TavHuffmanCodeList kNoCodes;
constexpr std::size_t kMaxLengths = 16;
}  // namespace

TavHuffmanTable::TavHuffmanTable() {
  code_list_ = TavCountedPtr<TavHuffmanCodeList>(new (std::nothrow) TavHuffmanCodeList);
  if (code_list_.empty()) tav_report(tav::kNoMemory, "TavHuffmanTable::TavHuffmanTable()");
}

TavHuffmanTable::TavHuffmanTable(const std::vector<std::uint8_t>& counts,
                                 const std::vector<std::vector<std::uint8_t>>& values) {
  try {
    counts_ = counts;
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavHuffmanTable::TavHuffmanTable()");
    return;
  }
  code_list_ = TavCountedPtr<TavHuffmanCodeList>(new (std::nothrow) TavHuffmanCodeList);
  if (code_list_.empty()) {
    tav_report(tav::kNoMemory, "TavHuffmanTable::TavHuffmanTable()");
    return;
  }
  try {
    values_ = values;
  } catch (const std::bad_alloc&) {
    // Dropping the list makes valid() false, so a table without its values is not taken for a
    // usable one.
    code_list_.release();
    tav_report(tav::kNoMemory, "TavHuffmanTable::TavHuffmanTable()");
    return;
  }
  // Codes of one length count upwards, and each step to the next length appends a 0 bit. Counts
  // {0, 2, 1} give 00 and 01, then 2 << 1 = 100.
  std::uint32_t code = 0;
  const std::size_t lengths = std::min(counts_.size(), kMaxLengths);
  for (std::size_t i = 0; i < lengths; ++i) {
    // A length's count comes from a file: never read past the values given for it.
    const std::size_t n = i < values_.size() ? std::min<std::size_t>(counts_[i], values_[i].size()) : 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!add(values_[i][j], code, static_cast<std::int32_t>(i + 1))) return;
      ++code;
    }
    code <<= 1;
  }
  entry_count_ = size();
}

TavHuffmanTable::~TavHuffmanTable() = default;

const TavHuffmanCodeList& TavHuffmanTable::codes() const { return code_list_.empty() ? kNoCodes : *code_list_; }

bool TavHuffmanTable::add(std::int32_t value, std::uint32_t code, std::int32_t length) {
  if (code_list_.empty()) {
    tav_report(tav::kNoMemory, "TavHuffmanTable::add()");
    return false;
  }
  TavHuffmanCodeList& list = *code_list_;
  try {
    list.push_back({code, length, value});
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavHuffmanTable::add()");
    return false;
  }
  if (value < 0) return true;  // EOL and the left vertical modes are listed but not indexed
  if (static_cast<std::uint32_t>(value) >= index_size_) {
    try {
      // Values skipped over get position 0, the same answer position_of gives for a value past the
      // index.
      value_index_.resize(static_cast<std::size_t>(value) + 1, 0);
    } catch (const std::exception&) {
      tav_report(tav::kNoMemory, "TavHuffmanTable::add()");
      return false;
    }
    index_size_ = static_cast<std::uint32_t>(value) + 1;
  }
  // A value added twice stays in the list twice, but the index follows the later entry.
  value_index_[static_cast<std::size_t>(value)] = static_cast<std::int32_t>(list.size() - 1);
  return true;
}
