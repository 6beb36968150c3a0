/*
 * Builds the lookup tables that decode fax codes and hands them out shared. A code table is
 * expanded into slots indexed by the next n bits, and then into a packed short table for codes of
 * few bits. TavDecodeHuffmanTable owns that lookup, and TavHuffmanCodeReader keeps a counted
 * handle on the table along with plain pointers into it. TavDecodeCCITTBWTables makes each of its
 * three tables on first use, under a mutex, and gives the same one to later callers.
 */
#include "tav/bilevel/detail/ccitt_decode_tables.h"

#include <new>

#include "tav/bilevel/detail/ccitt_lookup.h"
#include "tav/bilevel/detail/ccitt_tables.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TavDecodeHuffmanLUT::TavDecodeHuffmanLUT(std::int32_t n, const TavHuffmanTable& table, std::int32_t fill_value)
    : width_(n) {
  // A refused width or a failed allocation returns before size_ and the data pointers are set.
  if (n < 1 || n > 16) return;
  const std::uint32_t slots = 1u << n;
  try {
    // Length 0 with fill_value marks a slot that no code has claimed. The spreading below tells
    // empty slots by value alone, so fill_value must differ from every code's value.
    slots_.assign(slots, TavHuffmanSlot{0, fill_value});
    short_.assign(std::size_t{1} << short_width(), 0);
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavDecodeHuffmanLUT::TavDecodeHuffmanLUT()");
    return;
  }
  size_ = static_cast<std::int32_t>(slots);
  slot_data_ = slots_.data();
  short_data_ = short_.data();
  for (const TavHuffmanCode& e : table.codes()) {
    if (e.length <= 0 || e.length > 32) continue;
    // A code wider than its length (an over-full table from a file) has no slot of its own.
    if (e.length < 32 && (e.code >> e.length) != 0) continue;
    const auto len = static_cast<std::uint32_t>(e.length);
    // A short code is aligned left: with n = 7, the three bits 011 land in slot 0110000, which is
    // 48. A longer code goes by its first n bits, so codes sharing them share a slot and the last
    // one written stays; its length above n shows that the slot alone does not settle the code.
    const std::uint32_t s = len > static_cast<std::uint32_t>(n) ? e.code >> (len - n) : e.code << (n - len);
    slots_[s] = {len, e.value};
  }
  // Spread each short code over every slot that begins with its bits.
  bool have = false;
  std::uint32_t k = 0, keep = 0;
  TavHuffmanSlot spread{0, fill_value};
  for (std::uint32_t s = 0; s < slots; ++s) {
    TavHuffmanSlot& slot = slots_[s];
    if (slot.value != fill_value) {
      if (slot.length < static_cast<std::uint32_t>(n)) {
        have = true;
        k = s;
        spread = slot;
        // Clears the bits after the code. For slot 48 with length 3 and n = 7 the low four bits
        // are ignored, so slots 49 to 63 match and 64 does not. Slots that already hold a code are
        // not overwritten.
        keep = ~((1u << (n - slot.length)) - 1);
      }
    } else if (have && (s & keep) == k) {
      slot = spread;
    }
  }
  // Each short entry stands for 1 << shift neighbouring slots; with a shift of 2, entry s covers
  // slots 4s to 4s + 3.
  const std::int32_t shift = n - short_width();
  for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(short_.size()); ++s) {
    const TavHuffmanSlot& slot = slots_[s << shift];
    // Only a short code that every slot under these bits holds (a table from a file may
    // overlap codes), with a value that fits the packing; the rest is looked up in the slots.
    bool same = slot.length >= 1 && slot.length <= static_cast<std::uint32_t>(short_width()) &&
                slot.value >= -(1 << 23) && slot.value < (1 << 23);
    for (std::uint32_t t = 1; same && t < (1u << shift); ++t) {
      const TavHuffmanSlot& o = slots_[(s << shift) + t];
      same = o.length == slot.length && o.value == slot.value;
    }
    // The value sits above an 8-bit length: value 5 with length 4 packs to 0x504. The length is at
    // least 1, so a filled entry is never 0, and 0 is left to mean that the slots must be
    // consulted.
    if (same) short_[s] = static_cast<std::uint32_t>(slot.value) << 8 | slot.length;
  }
}

// Borrows both arrays without copying them, so they must outlive this object. slots must hold 1 <<
// n entries.
TavDecodeHuffmanLUT::TavDecodeHuffmanLUT(std::int32_t n, const TavHuffmanSlot* slots, const std::uint32_t* short_slots)
    : width_(n) {
  if (n < 1 || n > 16 || !slots || !short_slots) return;
  size_ = 1 << n;
  slot_data_ = slots;
  short_data_ = short_slots;
}

TavDecodeHuffmanLUT::~TavDecodeHuffmanLUT() = default;

TavHuffmanMinMaxCodeTable::TavHuffmanMinMaxCodeTable(const TavHuffmanTable& table) {
  const auto& counts = table.counts();
  const auto& values = table.values();
  if (counts.empty() || values.empty()) return;
  try {
    // A maximum below the minimum is an empty range, which stays wherever there are no codes.
    ranges.assign(counts.size(), Range{0, -1});
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, "TavHuffmanMinMaxCodeTable::TavHuffmanMinMaxCodeTable()");
    return;
  }
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0 || i >= values.size() || values[i].empty()) continue;
    const std::int32_t at = table.position_of(values[i][0]);
    const std::int32_t min = at < table.size() ? static_cast<std::int32_t>(table[at].code) : 0;
    // Takes the codes of one group as consecutive from its first value's code: first code 4 and
    // count 3 give the range 4 to 6.
    ranges[i] = {min, min + counts[i] - 1};
  }
}

TavDecodeHuffmanTable::TavDecodeHuffmanTable(const TavHuffmanTable& source, std::int32_t n, std::int32_t fill_value)
    : TavHuffmanTable(source), min_max_(source) {
  // A constructor cannot return the failure, so users test lut() for null, as fetch() and the code
  // reader do.
  create_lut(n, fill_value);
}

TavDecodeHuffmanTable::TavDecodeHuffmanTable(const TavHuffmanTable& source, std::int32_t n, const TavHuffmanSlot* slots,
                                             const std::uint32_t* short_slots)
    : TavHuffmanTable(source), min_max_(source) {
  lut_ = new (std::nothrow) TavDecodeHuffmanLUT(n, slots, short_slots);
  if (lut_ && !lut_->valid()) {
    delete lut_;
    lut_ = nullptr;
  }
  if (!lut_) tav_report(tav::kNoMemory, "TavDecodeHuffmanTable::TavDecodeHuffmanTable()");
}

TavDecodeHuffmanTable::~TavDecodeHuffmanTable() { delete lut_; }

// A bad width leaves the present lookup in place, but a failed allocation leaves none. Call this
// before any reader is made from the table, since readers copy pointers into the lookup.
bool TavDecodeHuffmanTable::create_lut(std::int32_t n, std::int32_t fill_value) {
  if (n <= 0 || n > 16) {
    tav_report(tav::kBadArgument, "TavDecodeHuffmanTable::create_lut()");
    return false;
  }
  delete lut_;
  lut_ = new (std::nothrow) TavDecodeHuffmanLUT(n, *this, fill_value);
  if (lut_ && !lut_->valid()) {
    delete lut_;
    lut_ = nullptr;
  }
  if (!lut_) {
    tav_report(tav::kNoMemory, "TavDecodeHuffmanTable::create_lut()");
    return false;
  }
  return true;
}

TavHuffmanCodeReader::TavHuffmanCodeReader(const TavCountedPtr<TavDecodeHuffmanTable>& table, std::int32_t end_value,
                                           std::int32_t bad_value)
    : end_of_data(end_value), bad_code(bad_value), handle_(table), table_(table.get()) {
  // Without a lookup table every look lands on an empty one-bit table.
  none_[0] = none_[1] = TavHuffmanSlot{0, bad_value};
  const TavDecodeHuffmanLUT* lut = table_ ? table_->lut() : nullptr;
  width_ = lut ? lut->width() : 1;
  slots_ = lut ? lut->slots() : none_;
  short_ = lut ? lut->short_slots() : none_short_;
  // Number of low bits to drop from a width_-bit look to index the short table; 0 when both tables
  // have the same width.
  short_shift_ = lut ? width_ - lut->short_width() : 0;
}

namespace {
// Built once under the code-table mutex, and copied under it: another thread may be building.
template <std::int32_t N>
TavCountedPtr<TavDecodeHuffmanTable> fetch(TavCountedPtr<TavDecodeHuffmanTable>& handle,
                                           TavCountedPtr<TavHuffmanTable> (*source)(),
                                           const tav::ccitt::lookup::Lookup<N>& made_before, std::int32_t fill_value,
                                           const char* text) {
  TavMutexLock lock(TavMutex::ccitt_tables());
  // The first successful call settles the table for the rest of the run; a later call with another
  // fill_value gets that same table.
  if (!handle.empty()) return handle;
  // Hold the code table while its decode table is made from it.
  TavCountedPtr<TavHuffmanTable> codes = source();
  TavDecodeHuffmanTable* t = nullptr;
  // With the usual fill value the constant arrays are used directly. run_pairs_of() compares slot
  // addresses with those arrays to choose its ready-made pairs, so copying them here would send it
  // to build its own.
  if (!codes.empty())
    t = fill_value == kTavCCITTFillValue
            ? new (std::nothrow) TavDecodeHuffmanTable(*codes, N, made_before.slots, made_before.short_codes)
            : new (std::nothrow) TavDecodeHuffmanTable(*codes, N, fill_value);
  TavCountedPtr<TavDecodeHuffmanTable> made(t);
  if (!made || !t->lut()) {
    made.release();
    // The handle stays empty after a failure, so the next call tries again.
    tav_report(tav::kNoMemory, text);
  } else {
    handle = made;
  }
  return handle;
}
}  // namespace

// The handles are function-local statics, made on the first call and released at exit.
TavCountedPtr<TavDecodeHuffmanTable> TavDecodeCCITTBWTables::mode_huffman_table(std::int32_t fill_value) {
  static TavCountedPtr<TavDecodeHuffmanTable> handle;
  // The lookup width N is deduced from the constant table passed here, also when the slots are
  // built afresh for another fill value.
  return fetch(handle, &TavCCITTBWTables::mr_mode_table, tav::ccitt::lookup::kModeLookup, fill_value,
               "TavDecodeCCITTBWTables::mode_huffman_table()");
}

TavCountedPtr<TavDecodeHuffmanTable> TavDecodeCCITTBWTables::black_huffman_table(std::int32_t fill_value) {
  static TavCountedPtr<TavDecodeHuffmanTable> handle;
  return fetch(handle, &TavCCITTBWTables::mh_black_table, tav::ccitt::lookup::kBlackLookup, fill_value,
               "TavDecodeCCITTBWTables::black_huffman_table()");
}

TavCountedPtr<TavDecodeHuffmanTable> TavDecodeCCITTBWTables::white_huffman_table(std::int32_t fill_value) {
  // Every call takes the mutex, which is why the line decoders fetch their tables in the
  // constructor and not per line.
  static TavCountedPtr<TavDecodeHuffmanTable> handle;
  return fetch(handle, &TavCCITTBWTables::mh_white_table, tav::ccitt::lookup::kWhiteLookup, fill_value,
               "TavDecodeCCITTBWTables::white_huffman_table()");
}
