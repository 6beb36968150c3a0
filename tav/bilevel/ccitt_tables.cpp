#include "tav/bilevel/ccitt_tables.h"

#include <cstddef>
#include <new>

#include "tav/core/mutex.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// A code as the standard prints it, kept as {bits, length}.
struct Code16 {
  std::uint16_t code;
  std::uint16_t length;
};

template <std::size_t N>
constexpr Code16 C(const char (&bits)[N]) {
  std::uint16_t v = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) v = static_cast<std::uint16_t>((v << 1) | (bits[i] == '1' ? 1 : 0));
  return {v, static_cast<std::uint16_t>(N - 1)};
}

// ITU-T T.4, Tables 2, 3 and 4. Each group is in value order.
constexpr Code16 kEOL = C("000000000001");
constexpr Code16 kExtendedMakeUp[] = {
    C("00000001000"), C("00000001100"), C("00000001101"), C("000000010010"), C("000000010011"), C("000000010100"), C("000000010101"),
    C("000000010110"), C("000000010111"), C("000000011100"), C("000000011101"), C("000000011110"), C("000000011111"),
};
constexpr std::uint16_t kMakeUpRuns[] = {64,   128,  192,  256,  320,  384,  448,  512,  576,
                                         640,  704,  768,  832,  896,  960,  1024, 1088, 1152,
                                         1216, 1280, 1344, 1408, 1472, 1536, 1600, 1664, 1728};
constexpr std::uint16_t kExtendedMakeUpRuns[] = {1792, 1856, 1920, 1984, 2048, 2112, 2176,
                                                 2240, 2304, 2368, 2432, 2496, 2560};
constexpr Code16 kWhiteTerminating[] = {
    C("00110101"), C("000111"), C("0111"), C("1000"), C("1011"), C("1100"), C("1110"), C("1111"),
    C("10011"), C("10100"), C("00111"), C("01000"), C("001000"), C("000011"), C("110100"), C("110101"),
    C("101010"), C("101011"), C("0100111"), C("0001100"), C("0001000"), C("0010111"), C("0000011"), C("0000100"),
    C("0101000"), C("0101011"), C("0010011"), C("0100100"), C("0011000"), C("00000010"), C("00000011"), C("00011010"),
    C("00011011"), C("00010010"), C("00010011"), C("00010100"), C("00010101"), C("00010110"), C("00010111"), C("00101000"),
    C("00101001"), C("00101010"), C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"),
    C("00001011"), C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"), C("00100101"), C("01011000"),
    C("01011001"), C("01011010"), C("01011011"), C("01001010"), C("01001011"), C("00110010"), C("00110011"), C("00110100"),
};
constexpr Code16 kWhiteMakeUp[] = {
    C("11011"), C("10010"), C("010111"), C("0110111"), C("00110110"), C("00110111"), C("01100100"),
    C("01100101"), C("01101000"), C("01100111"), C("011001100"), C("011001101"), C("011010010"), C("011010011"),
    C("011010100"), C("011010101"), C("011010110"), C("011010111"), C("011011000"), C("011011001"), C("011011010"),
    C("011011011"), C("010011000"), C("010011001"), C("010011010"), C("011000"), C("010011011"),
};
constexpr Code16 kBlackTerminating[] = {
    C("0000110111"), C("010"), C("11"), C("10"), C("011"), C("0011"),
    C("0010"), C("00011"), C("000101"), C("000100"), C("0000100"), C("0000101"),
    C("0000111"), C("00000100"), C("00000111"), C("000011000"), C("0000010111"), C("0000011000"),
    C("0000001000"), C("00001100111"), C("00001101000"), C("00001101100"), C("00000110111"), C("00000101000"),
    C("00000010111"), C("00000011000"), C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"),
    C("000001101000"), C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"), C("000011010011"),
    C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"), C("000001101100"), C("000001101101"),
    C("000011011010"), C("000011011011"), C("000001010100"), C("000001010101"), C("000001010110"), C("000001010111"),
    C("000001100100"), C("000001100101"), C("000001010010"), C("000001010011"), C("000000100100"), C("000000110111"),
    C("000000111000"), C("000000100111"), C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
};
constexpr Code16 kBlackMakeUp[] = {
    C("0000001111"), C("000011001000"), C("000011001001"), C("000001011011"), C("000000110011"), C("000000110100"),
    C("000000110101"), C("0000001101100"), C("0000001101101"), C("0000001001010"), C("0000001001011"), C("0000001001100"),
    C("0000001001101"), C("0000001110010"), C("0000001110011"), C("0000001110100"), C("0000001110101"), C("0000001110110"),
    C("0000001110111"), C("0000001010010"), C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"),
    C("0000001011011"), C("0000001100100"), C("0000001100101"),
};
constexpr Code16 kModeCodes[] = {
    C("0000010"), C("000010"), C("010"), C("1"), C("011"), C("000011"), C("0000011"),  // VL3..VR3
    C("001"),                                                                          // horizontal
    C("0001"),                                                                         // pass
};
constexpr std::int32_t kModeValues[] = {-3, -2, -1, 0, 1, 2, 3, kTavCCITTHorizontal, kTavCCITTPass};

static_assert(std::size(kWhiteTerminating) == 64 && std::size(kBlackTerminating) == 64);
static_assert(std::size(kWhiteMakeUp) == 27 && std::size(kBlackMakeUp) == 27 && std::size(kMakeUpRuns) == 27);
static_assert(std::size(kExtendedMakeUp) == 13 && std::size(kExtendedMakeUpRuns) == 13);
static_assert(std::size(kModeCodes) == kTavMRModeTableSize && std::size(kModeValues) == kTavMRModeTableSize);

void fill_run_table(TavHuffmanTable& t, const Code16* terminating, const Code16* make_up) {
  for (std::int32_t r = 0; r < 64; ++r)
    if (!t.add(r, terminating[r].code, terminating[r].length)) return;
  for (std::size_t i = 0; i < std::size(kMakeUpRuns); ++i)
    if (!t.add(kMakeUpRuns[i], make_up[i].code, make_up[i].length)) return;
  for (std::size_t i = 0; i < std::size(kExtendedMakeUpRuns); ++i)
    if (!t.add(kExtendedMakeUpRuns[i], kExtendedMakeUp[i].code, kExtendedMakeUp[i].length)) return;
  t.add(kTavCCITTEOL, kEOL.code, kEOL.length);
}

// The getters' common part: build under the mutex unless built, keep the handle empty when
// the table could not be made whole.
template <class Table>
TavCountedPtr<TavHuffmanTable>& fetch(TavCountedPtr<TavHuffmanTable>& handle, std::int32_t entries,
                                      const char* text) {
  TavMutexLock lock(TavMutex::ccitt_tables());
  if (handle.empty()) {
    Table* t = new (std::nothrow) Table;
    TavCountedPtr<TavHuffmanTable> made(t);
    if (!t || !t->valid() || t->size() != entries || made.use_count() == 0) {
      if (made.use_count() == 0) delete t;  // a handle without a count never deletes
      made.release();
      tav_report(tav::kNoMemory, text);
    } else {
      handle = made;
    }
  }
  return handle;
}

}  // namespace

TavMHWhiteTable::TavMHWhiteTable() {
  if (valid()) fill_run_table(*this, kWhiteTerminating, kWhiteMakeUp);
}

TavMHBlackTable::TavMHBlackTable() {
  if (valid()) fill_run_table(*this, kBlackTerminating, kBlackMakeUp);
}

TavMRModeTable::TavMRModeTable() {
  if (!valid()) return;
  for (std::size_t i = 0; i < std::size(kModeCodes); ++i)
    if (!add(kModeValues[i], kModeCodes[i].code, kModeCodes[i].length)) return;
}

// Each handle is a function-local static: made on the first call, released at exit.
TavCountedPtr<TavHuffmanTable>& TavCCITTBWTables::mh_white_table() {
  static TavCountedPtr<TavHuffmanTable> handle;
  return fetch<TavMHWhiteTable>(handle, kTavMHTableSize, "TavCCITTBWTables::mh_white_table()");
}

TavCountedPtr<TavHuffmanTable>& TavCCITTBWTables::mh_black_table() {
  static TavCountedPtr<TavHuffmanTable> handle;
  return fetch<TavMHBlackTable>(handle, kTavMHTableSize, "TavCCITTBWTables::mh_black_table()");
}

TavCountedPtr<TavHuffmanTable>& TavCCITTBWTables::mr_mode_table() {
  static TavCountedPtr<TavHuffmanTable> handle;
  return fetch<TavMRModeTable>(handle, kTavMRModeTableSize, "TavCCITTBWTables::mr_mode_table()");
}
