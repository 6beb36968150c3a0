/*
 * Reads JPEG marker segments from a DataInput into plain structures and turns the stored
 * quantization and Huffman segments into arrays of four ready tables. next_marker yields a marker
 * code. Each segment's read then expects the stream to stand at the length field that follows.
 * Table segments are collected in stream order, and a later step walks them once to fill the
 * arrays, which are then kept. A bad_alloc from growing a list becomes a false return, so callers
 * see failure as false, zero or null.
 */
#include "tav/codecs/jpeg/detail/jpeg_markers.h"

#include <new>

#include "tav/bilevel/huffman_table.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// Gives a list n entries; false when it cannot hold them.
template <class V>
bool sized(V& list, std::size_t n) {
  try {
    list.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Empties a list and makes room for n entries; false when it cannot.
template <class V>
bool reserved(V& list, std::size_t n) {
  try {
    list.clear();
    list.reserve(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Appends by copy or by move, as the argument was passed: read_tables copies its table in, while
// the segment arrays move in a unique_ptr.
template <class V, class T>
bool appended(V& list, T&& item) {
  try {
    list.push_back(std::forward<T>(item));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A negative value from get() means no byte could be had; b then keeps its old value.
bool read_byte(DataInput& in, std::uint8_t& b) {
  std::int32_t v = in.get();
  if (v < 0) return false;
  b = static_cast<std::uint8_t>(v);
  return true;
}

// A count of zero succeeds without touching the stream, which lets empty payloads and code lengths
// without symbols pass.
bool read_bytes(DataInput& in, std::uint8_t* dst, std::int32_t n) { return n <= 0 || in.read(dst, n) == n; }

// A DQT or DHT segment: tables read one after another until they fill its length exactly.
// A table that would cross the end, or bytes left over that hold no whole table, fail it.
template <class One, class List>
bool read_tables(DataInput& in, std::uint16_t& length, List& tables, const char* text) {
  // The length counts its own two bytes, so 2 is the least possible value and gives an empty list
  // with success.
  if (!in.read(length) || length < 2) return false;
  tables.clear();
  std::int32_t remaining = length - 2;
  while (remaining > 0) {
    One table;
    // The table gets the bytes left as its limit and returns how many it took, or 0 for failure. A
    // segment of length 132 leaves 130, which two 8-bit quantization tables of 65 bytes bring to
    // exactly 0.
    std::int32_t used = table.read(in, remaining);
    if (used == 0) return false;
    std::size_t before = tables.size();
    // The size is compared too, so that a list which fails to grow without throwing also counts as
    // out of memory.
    if (!appended(tables, table) || tables.size() == before) {
      tav_report(tav::kNoMemory, text);
      return false;
    }
    remaining -= used;
  }
  return true;
}

}  // namespace

// Returns the full code, such as 0xFFD8 for the bytes FF FF D8, or 0 with status set. It does not
// search: the very next byte must be 0xFF. Status is written on failure only, so the return value
// tells success.
std::uint16_t TavReadJPEGMarker::next_marker(DataInput& in) {
  std::uint8_t b = 0;
  if (!read_byte(in, b)) {
    status = tav::kIOFailure;
    return 0;
  }
  if (b != 0xFF) {
    status = tav::kMalformed;
    return 0;
  }
  // Any number of 0xFF fill bytes may stand in front of a marker.
  do {
    if (!read_byte(in, b)) {
      status = tav::kIOFailure;
      return 0;
    }
  } while (b == 0xFF);
  // Codes below 0xC0 are refused, among them the FF 00 pair that stands for a data byte inside a
  // scan.
  if (b < 0xC0) {
    status = tav::kMalformed;
    return 0;
  }
  return static_cast<std::uint16_t>(0xFF00 | b);
}

bool TavReadJPEGMarkerFrameHeader::ReadFrameComponent::read(DataInput& in) {
  return read_byte(in, id) && read_byte(in, sampling) && read_byte(in, quant);
}

bool TavReadJPEGMarkerFrameHeader::read(DataInput& in, std::uint16_t marker) {
  code = marker;
  // Each read stands to the left of "&& ok", so it runs even after an earlier one failed; the
  // single test below then judges them all.
  bool ok = in.read(length);
  ok = read_byte(in, precision) && ok;
  ok = in.read(lines) && ok;
  ok = in.read(samples_per_line) && ok;
  ok = read_byte(in, component_count) && ok;
  if (!ok || (precision != 8 && precision != 12) || component_count < 1 || component_count > 4) return false;
  if (!reserved(components, component_count)) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerFrameHeader::read()");
    return false;
  }
  for (int i = 0; i < component_count; ++i) {
    ReadFrameComponent r;
    if (!r.read(in)) return false;
    components.push_back(r);  // room was made above
  }
  return true;
}

bool TavReadJPEGMarkerScanHeader::ReadScanComponent::read(DataInput& in) {
  if (!read_byte(in, selector) || !read_byte(in, tables)) return false;
  // Both nibbles are table numbers and must index the four-slot arrays built further down.
  return (tables >> 4) < 4 && (tables & 15) < 4;
}

bool TavReadJPEGMarkerScanHeader::read(DataInput& in) {
  bool ok = in.read(length);
  ok = read_byte(in, component_count) && ok;
  if (!ok || component_count > 4) return false;
  if (!reserved(components, component_count)) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerScanHeader::read()");
    return false;
  }
  // A bad component ends the loop but not the read: the next three bytes are still taken, and the
  // failure is returned at the end.
  bool components_ok = true;
  for (int i = 0; i < component_count; ++i) {
    ReadScanComponent r;
    if (!r.read(in)) {
      components_ok = false;
      break;
    }
    components.push_back(r);
  }
  ok = read_byte(in, ss);
  ok = read_byte(in, se) && ok;
  ok = read_byte(in, ahal) && ok;
  // The band must run forwards within 0 to 63: 0 to 63 passes, 5 to 1 does not. The mask looks at
  // the high nibble alone, so 0xD0 passes and 0xE0 fails.
  return ok && components_ok && ss <= 63 && ss <= se && se <= 63 && (ahal & 0xF0) <= 0xD0;
}

// Returns the bytes taken, 65 or 129, or 0 after moving the stream back to where the table began.
// read_tables relies on 0 meaning failure.
std::int32_t TavReadJPEGMarkerQuantizationTable::ReadQTableData::read(DataInput& in, std::int32_t limit) {
  const std::int32_t start = in.tell();
  auto fail = [&] {
    in.seek_from_begin(start);
    return 0;
  };
  if (!read_byte(in, pq_tq)) return fail();
  const std::int32_t pq = pq_tq >> 4;
  // One leading byte plus 64 entries of one or two bytes: 65 for pq 0, 129 for pq 1. Testing this
  // before reading the entries keeps a table from running into the next segment.
  if (pq >= 2 || 1 + 64 * (pq + 1) > limit) return fail();
  if (pq == 0) {
    if (!sized(values8, 64)) {
      tav_report(tav::kNoMemory, "TavReadJPEGMarkerQuantizationTable::ReadQTableData::read()");
      return fail();
    }
    // Just one of the two lists may hold 64 entries, as quantization_table() tells the entry width
    // by their sizes.
    values16.clear();
    if (!read_bytes(in, values8.data(), 64)) return fail();
    return 65;
  }
  if (!sized(values16, 64)) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerQuantizationTable::ReadQTableData::read()");
    return fail();
  }
  values8.clear();
  std::uint8_t raw[128];
  if (!read_bytes(in, raw, 128)) return fail();
  // Wide entries are stored high byte first: 0x01 0x2C becomes 300.
  for (int i = 0; i < 64; ++i)
    values16[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
  return 129;
}

bool TavReadJPEGMarkerQuantizationTable::read(DataInput& in) {
  return read_tables<ReadQTableData>(in, length, tables, "TavReadJPEGMarkerQuantizationTable::read()");
}

// The caller owns the new table. Null means either that neither list holds 64 entries, which is
// not reported, or that memory ran out, which is.
TavJPEGQTable* TavJPEGMarkerQuantizationTable::QTableData::quantization_table() const {
  if (values8.size() != 64 && values16.size() != 64) return nullptr;
  auto* t = new (std::nothrow) TavJPEGQTable;
  // The object can exist while its own storage does not, hence the valid() check; delete accepts
  // null.
  if (!t || !t->valid()) {
    delete t;
    tav_report(tav::kNoMemory, "TavJPEGMarkerQuantizationTable::QTableData::quantization_table()");
    return nullptr;
  }
  // The segment lists its values in zig-zag order and the table wants natural order: the third
  // value, i = 2, goes to position 8, the start of the second row.
  const std::int32_t* zz = tavjpeg_zigzag();
  for (int i = 0; i < 64; ++i)
    t->data()[zz[i]] =
        values8.size() == 64 ? values8[static_cast<std::size_t>(i)] : values16[static_cast<std::size_t>(i)];
  return t;
}

TavJPEGMarkerHuffmanTable::HuffmanTableData& TavJPEGMarkerHuffmanTable::HuffmanTableData::operator=(
    const HuffmanTableData& o) {
  if (this == &o) return *this;
  tc_th = o.tc_th;
  // Every list gets its final size first, so the assignments below fit into room already made.
  bool ok = sized(counts, o.counts.size()) && sized(values, o.values.size());
  for (std::size_t i = 0; ok && i < o.values.size(); ++i) ok = sized(values[i], o.values[i].size());
  if (!ok) {
    tav_report(tav::kNoMemory, "TavJPEGMarkerHuffmanTable::HuffmanTableData()::operator=()");
    return *this;
  }
  counts = o.counts;
  for (std::size_t i = 0; i < o.values.size(); ++i) values[i] = o.values[i];
  return *this;
}

TavHuffmanTable* TavJPEGMarkerHuffmanTable::HuffmanTableData::huffman_table() const {
  TavHuffmanTable* t = nullptr;
  // The nothrow form covers only the object's own memory; a bad_alloc thrown inside the
  // constructor still comes out and is caught here.
  try {
    t = new (std::nothrow) TavHuffmanTable(counts, values);
  } catch (const std::bad_alloc&) {
    t = nullptr;
  }
  if (!t) tav_report(tav::kNoMemory, "TavJPEGMarkerHuffmanTable::HuffmanTableData::huffman_table()");
  return t;
}

// Follows the same contract as the quantization table's read: bytes taken, or 0 with the stream
// back at the start.
std::int32_t TavReadJPEGMarkerHuffmanTable::read(DataInput& in, std::int32_t limit) {
  const std::int32_t start = in.tell();
  auto fail = [&] {
    in.seek_from_begin(start);
    return 0;
  };
  if (!read_byte(in, tc_th)) return fail();
  if (!sized(counts, 16)) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerHuffmanTable::read()");
    return fail();
  }
  if (!read_bytes(in, counts.data(), 16)) return fail();
  // 17 is the class and number byte plus the 16 counts. With counts adding up to 12 the table
  // takes 29 bytes. The total is held against the limit before any symbol list is sized, so the
  // segment length bounds the memory asked for.
  std::int32_t total = 17;
  for (std::uint8_t n : counts) total += n;
  if (total > limit) return fail();
  if (!sized(values, 16)) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerHuffmanTable::read()");
    return fail();
  }
  // List n holds the symbols whose codes are n + 1 bits long.
  for (int n = 0; n < 16; ++n) {
    auto& list = values[static_cast<std::size_t>(n)];
    if (!sized(list, counts[static_cast<std::size_t>(n)])) {
      tav_report(tav::kNoMemory, "TavReadJPEGMarkerHuffmanTable::read()");
      return fail();
    }
    if (!read_bytes(in, list.data(), static_cast<std::int32_t>(list.size()))) return fail();
  }
  return total;
}

bool TavReadJPEGMarkerRestartInterval::read(DataInput& in) {
  bool ok = in.read(length);
  return in.read(interval) && ok;
}

namespace {

// A null text keeps a failed payload allocation out of the reports; the application markers use
// this. A length of 2 gives an empty payload and succeeds.
bool read_payload(DataInput& in, TavJPEGAppMarker& m, const char* text) {
  if (!in.read(m.length) || m.length < 2) return false;
  if (!sized(m.payload, static_cast<std::size_t>(m.length - 2))) {
    if (text) tav_report(tav::kNoMemory, text);
    return false;
  }
  return read_bytes(in, m.payload.data(), static_cast<std::int32_t>(m.payload.size()));
}

}  // namespace

bool TavReadJPEGMarkerComment::read(DataInput& in) {
  return read_payload(in, *this, "TavReadJPEGMarkerComment::read()");
}

bool TavReadJPEGMarkerApplicationArray::read(DataInput& in, std::uint16_t marker) {
  auto m = std::unique_ptr<TavJPEGAppMarker>(new (std::nothrow) TavJPEGAppMarker);
  if (!m) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerApplicationArray::read()");
    return false;
  }
  m->code = marker;
  if (!read_payload(in, *m, nullptr)) return false;
  // The marker joins the list only once it is completely read; on an earlier return the unique_ptr
  // frees it and the list is unchanged.
  if (!appended(markers, std::move(m))) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerApplicationArray::read()");
    return false;
  }
  return true;
}

bool TavReadJPEGMarkerQuantizationTableArray::read(DataInput& in) {
  auto s = std::unique_ptr<TavReadJPEGMarkerQuantizationTable>(new (std::nothrow) TavReadJPEGMarkerQuantizationTable);
  if (!s) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerQuantizationTableArray::read()");
    return false;
  }
  if (!s->read(in)) return false;
  if (!appended(segments, std::move(s))) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerQuantizationTableArray::read()");
    return false;
  }
  return true;
}

// Builds the array on the first call that finds segments and returns the same one afterwards, so
// segments read while the cache is set do not show up in it. The result is null when there are no
// segments or the array could not be made.
TavCountedPtr<TavJPEGQTableArray>& TavReadJPEGMarkerQuantizationTableArray::tables() {
  if (cache_ || segments.empty()) return cache_;
  TavCountedPtr<TavJPEGQTableArray> made = tav_make_counted<TavJPEGQTableArray>(4);
  TavJPEGQTableArray* array = made.get();
  if (!array || array->size() != 4) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerQuantizationTableArray::tables()");
    return cache_;
  }
  // The move hands over ownership only; the raw pointer taken above still reaches the array, which
  // is filled in place.
  cache_ = std::move(made);
  for (const auto& segment : segments) {
    for (const auto& table : segment->tables) {
      // The low nibble picks the slot, and a later table with the same number replaces the earlier
      // one. A number above 3 is reported and skipped while the other tables are kept.
      const int t = table.pq_tq & 15;
      if (t >= 4) {
        tav_report(tav::kBadData, "TavReadJPEGMarkerQuantizationTableArray::tables()");
        continue;
      }
      (*array)[t] = TavCountedPtr<TavJPEGQTable>(table.quantization_table());
    }
  }
  return cache_;
}

bool TavReadJPEGMarkerHuffmanTableArray::read(DataInput& in) {
  auto s = std::unique_ptr<TavJPEGMarkerHuffmanTable>(new (std::nothrow) TavJPEGMarkerHuffmanTable);
  if (!s) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerHuffmanTableArray::read()");
    return false;
  }
  // Tables are parsed through the reading type, then stored in the plain segment's list.
  if (!read_tables<TavReadJPEGMarkerHuffmanTable>(in, s->length, s->tables,
                                                  "TavReadJPEGMarkerHuffmanTableArray::read()"))
    return false;
  if (!appended(segments, std::move(s))) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerHuffmanTableArray::read()");
    return false;
  }
  return true;
}

void TavReadJPEGMarkerHuffmanTableArray::make_huffman_tables() {
  if (dc_cache_ || ac_cache_ || segments.empty()) return;
  TavCountedPtr<TavHuffmanTableArray> dc_made = tav_make_counted<TavHuffmanTableArray>(4);
  TavCountedPtr<TavHuffmanTableArray> ac_made = tav_make_counted<TavHuffmanTableArray>(4);
  TavHuffmanTableArray* dc = dc_made.get();
  TavHuffmanTableArray* ac = ac_made.get();
  // Both arrays must be complete before any work starts, so the two caches are either set together
  // or both left empty.
  if (!dc || !ac || dc->size() != 4 || ac->size() != 4) {
    tav_report(tav::kNoMemory, "TavReadJPEGMarkerHuffmanTableArray::make_huffman_tables()");
    return;
  }
  for (const auto& segment : segments) {
    for (const auto& table : segment->tables) {
      const int t = table.tc_th & 15;
      if (t >= 4) continue;
      // A nonzero high nibble selects the AC array: 0x11 goes to AC slot 1, 0x01 to DC slot 1. As
      // above, the last table for a slot wins.
      TavHuffmanTableArray& into = table.tc_th >= 16 ? *ac : *dc;
      into[t] = TavCountedPtr<TavHuffmanTable>(table.huffman_table());
    }
  }
  // Published last, when each slot has had its final table.
  dc_cache_ = std::move(dc_made);
  ac_cache_ = std::move(ac_made);
}
