/*
 * Builds a little-endian TIFF in one growing byte vector. For each page it appends the pixel
 * strip, then the tag values too long for a directory entry, then the directory itself, so the
 * offsets a directory holds point back to bytes already placed. The only forward link is the
 * offset of the next directory, written as zero and patched once that directory's position is
 * known.
 */
#include "support/tiff_bytes.h"

#include <algorithm>

namespace tavtest {

namespace {

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // count x type bytes, little-endian
};

// Keeps the low 16 bits and drops the rest without notice, so a SHORT value of 65536 would be
// stored as 0.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Overwrites four bytes that must already exist; the vector does not grow.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Entry shorts(std::uint16_t tag, const std::vector<std::uint32_t>& v) {
  Entry e{tag, 3, static_cast<std::uint32_t>(v.size()), {}};
  for (std::uint32_t x : v) put16(e.value, x);
  return e;
}
Entry longs(std::uint16_t tag, std::uint32_t v) {
  Entry e{tag, 4, 1, {}};
  put32(e.value, v);
  return e;
}
// Stores v over a denominator of 1, eight bytes in all, so the value always goes outside its
// entry.
Entry rational(std::uint16_t tag, std::uint32_t v) {
  Entry e{tag, 5, 1, {}};
  put32(e.value, v);
  put32(e.value, 1);
  return e;
}

}  // namespace

std::vector<std::uint8_t> tiff_bytes(const std::vector<TiffPage>& pages) {
  std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::size_t next_slot = 4;  // where the offset of the next IFD goes
  for (const TiffPage& p : pages) {
    const std::uint32_t data_offset = static_cast<std::uint32_t>(b.size());
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
    // Keeps what follows on an even offset; the pad byte is not counted in tag 279.
    if (b.size() % 2) b.push_back(0);
    // Entries are pushed in ascending tag order, as TIFF requires; a new tag must be added at its
    // sorted place.
    std::vector<Entry> e;
    e.push_back(longs(256, static_cast<std::uint32_t>(p.width)));
    e.push_back(longs(257, static_cast<std::uint32_t>(p.height)));
    // One SHORT per sample: three samples take 6 bytes and go outside the entry, one takes 2 and
    // stays inside.
    e.push_back(shorts(
        258, std::vector<std::uint32_t>(static_cast<std::size_t>(p.samples), static_cast<std::uint32_t>(p.bits))));
    e.push_back(shorts(259, {static_cast<std::uint32_t>(p.compression)}));
    e.push_back(shorts(262, {static_cast<std::uint32_t>(p.photometric)}));
    e.push_back(longs(273, data_offset));
    if (p.orientation) e.push_back(shorts(274, {static_cast<std::uint32_t>(p.orientation)}));
    e.push_back(shorts(277, {static_cast<std::uint32_t>(p.samples)}));
    e.push_back(longs(278, static_cast<std::uint32_t>(p.height)));
    e.push_back(longs(279, static_cast<std::uint32_t>(p.pixels.size())));
    if (p.x_dpi) e.push_back(rational(282, static_cast<std::uint32_t>(p.x_dpi)));
    if (p.y_dpi) e.push_back(rational(283, static_cast<std::uint32_t>(p.y_dpi)));
    if (p.x_dpi || p.y_dpi) e.push_back(shorts(296, {2}));
    if (!p.software.empty()) {
      // The count includes the closing NUL, so a three-letter string takes 4 bytes and still fits
      // the entry.
      Entry s{305, 2, static_cast<std::uint32_t>(p.software.size() + 1), {}};
      s.value.assign(p.software.begin(), p.software.end());
      s.value.push_back(0);
      e.push_back(s);
    }
    if (!p.colormap.empty()) {
      std::vector<std::uint32_t> v(p.colormap.begin(), p.colormap.end());
      e.push_back(shorts(320, v));
    }
    // Values that do not fit the entry go before the directory.
    std::vector<std::uint32_t> value_offsets(e.size(), 0);
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i].value.size() <= 4) continue;
      value_offsets[i] = static_cast<std::uint32_t>(b.size());
      b.insert(b.end(), e[i].value.begin(), e[i].value.end());
      if (b.size() % 2) b.push_back(0);
    }
    const std::uint32_t ifd = static_cast<std::uint32_t>(b.size());
    set32(b, next_slot, ifd);
    put16(b, static_cast<std::uint32_t>(e.size()));
    for (std::size_t i = 0; i < e.size(); ++i) {
      put16(b, e[i].tag);
      put16(b, e[i].type);
      put32(b, e[i].count);
      if (e[i].value.size() <= 4) {
        std::vector<std::uint8_t> v = e[i].value;
        // Short values sit at the start of the four-byte field: SHORT 1 becomes 1, 0, 0, 0.
        v.resize(4, 0);
        b.insert(b.end(), v.begin(), v.end());
      } else {
        put32(b, value_offsets[i]);
      }
    }
    // These four zero bytes end the chain unless another page patches them.
    next_slot = b.size();
    put32(b, 0);
  }
  return b;
}

}  // namespace tavtest
