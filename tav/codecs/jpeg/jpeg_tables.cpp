/*
 * Builds, copies and destroys the JPEG table containers. A constructor that runs out of memory
 * reports it and, if the report returns, leaves an empty container, which valid() or size() then
 * shows. Copying a table set copies handles, so both sets refer to the same tables.
 */
#include "tav/codecs/jpeg/jpeg_tables.h"

#include <new>

#include "tav/bilevel/huffman_table.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

template <class T, int N>
TavBlock<T, N>::TavBlock() {
  try {
    values_.assign(static_cast<std::size_t>(N * N), T{});
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavBlock::TavBlock()");
  }
}
// The constructor is defined in this source file, so another element type or size needs its own
// instantiation here.
template class TavBlock<unsigned int, 8>;

TavJPEGQTableArray::TavJPEGQTableArray(int n) {
  try {
    // A negative n gives an empty array instead of a huge unsigned size.
    tables.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavJPEGQTableArray::TavJPEGQTableArray()");
  }
}
TavJPEGQTableArray::~TavJPEGQTableArray() = default;

TavHuffmanTableArray::TavHuffmanTableArray(int n) {
  try {
    tables.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavHuffmanTableArray::TavHuffmanTableArray()");
  }
}
// Defaulted here because the header only forward-declares TavHuffmanTable.
TavHuffmanTableArray::TavHuffmanTableArray(const TavHuffmanTableArray&) = default;
TavHuffmanTableArray& TavHuffmanTableArray::operator=(const TavHuffmanTableArray&) = default;
TavHuffmanTableArray::~TavHuffmanTableArray() = default;

TavJPEGTableSet::TavJPEGTableSet(const TavJPEGQTableArray& q, const TavHuffmanTableArray& dc_tables,
                                 const TavHuffmanTableArray& ac_tables)
    : quantization(q), ac(ac_tables), dc(dc_tables) {}
TavJPEGTableSet::~TavJPEGTableSet() = default;

void TavCountedDelete<TavJPEGTableSet>::destroy(TavJPEGTableSet* p) { delete p; }

TavJPEGTableSet* tav_copy_jpeg_table_set(const TavJPEGTableSet& set) {
  try {
    // Null comes back without a report, whether the object or its lists could not be allocated.
    return new (std::nothrow) TavJPEGTableSet(set);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the lists of handles could not be copied
  }
}
