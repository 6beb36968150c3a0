#include "tav/bilevel/detail/ccitt_tables.h"

#include <cstddef>
#include <new>

#include "tav/bilevel/detail/ccitt_codes.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

namespace t4_codes = tav::ccitt::codes;

void fill_run_table(TavHuffmanTable& t, const t4_codes::Code16* terminating, const t4_codes::Code16* make_up) {
  for (std::int32_t r = 0; r < 64; ++r)
    if (!t.add(r, terminating[r].code, terminating[r].length)) return;
  for (std::size_t i = 0; i < std::size(t4_codes::kMakeUpRuns); ++i)
    if (!t.add(t4_codes::kMakeUpRuns[i], make_up[i].code, make_up[i].length)) return;
  for (std::size_t i = 0; i < std::size(t4_codes::kExtendedMakeUpRuns); ++i)
    if (!t.add(t4_codes::kExtendedMakeUpRuns[i], t4_codes::kExtendedMakeUp[i].code,
               t4_codes::kExtendedMakeUp[i].length))
      return;
  t.add(kTavCCITTEOL, t4_codes::kEOL.code, t4_codes::kEOL.length);
}

// The getters' common part: build under the mutex unless built, keep the handle empty when
// the table could not be made whole. The copy is made under the mutex too, since a failed
// build leaves the handle to be assigned by a later call on another thread.
template <class Table>
TavCountedPtr<TavHuffmanTable> fetch(TavCountedPtr<TavHuffmanTable>& handle, std::int32_t entries, const char* text) {
  TavMutexLock lock(TavMutex::ccitt_tables());
  if (handle.empty()) {
    Table* t = new (std::nothrow) Table;
    TavCountedPtr<TavHuffmanTable> made(t);
    if (!made || !t->valid() || t->size() != entries) {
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
  if (valid()) fill_run_table(*this, t4_codes::kWhiteTerminating, t4_codes::kWhiteMakeUp);
}

TavMHBlackTable::TavMHBlackTable() {
  if (valid()) fill_run_table(*this, t4_codes::kBlackTerminating, t4_codes::kBlackMakeUp);
}

TavMRModeTable::TavMRModeTable() {
  if (!valid()) return;
  for (std::size_t i = 0; i < std::size(t4_codes::kModeCodes); ++i)
    if (!add(t4_codes::kModeValues[i], t4_codes::kModeCodes[i].code, t4_codes::kModeCodes[i].length)) return;
}

// Each handle is a function-local static: made on the first call, released at exit.
TavCountedPtr<TavHuffmanTable> TavCCITTBWTables::mh_white_table() {
  static TavCountedPtr<TavHuffmanTable> handle;
  return fetch<TavMHWhiteTable>(handle, kTavMHTableSize, "TavCCITTBWTables::mh_white_table()");
}

TavCountedPtr<TavHuffmanTable> TavCCITTBWTables::mh_black_table() {
  static TavCountedPtr<TavHuffmanTable> handle;
  return fetch<TavMHBlackTable>(handle, kTavMHTableSize, "TavCCITTBWTables::mh_black_table()");
}

TavCountedPtr<TavHuffmanTable> TavCCITTBWTables::mr_mode_table() {
  static TavCountedPtr<TavHuffmanTable> handle;
  return fetch<TavMRModeTable>(handle, kTavMRModeTableSize, "TavCCITTBWTables::mr_mode_table()");
}
