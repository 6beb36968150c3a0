// Small TIFF files built in memory for the reading tests: a file header, then IFDs whose long
// values follow each IFD; next-IFD offsets are linked once the IFDs are placed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tifftest {

using Bytes = std::vector<std::uint8_t>;

class TiffBytes {
 public:
  // "MM" or "II"; the first IFD written becomes the first IFD of the file.
  explicit TiffBytes(bool big_endian) : big_(big_endian) {
    bytes_ = big_ ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    put16(42);
    put32(0);
  }

  struct Field {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes data;  // the values in file order; more than 4 bytes go after the IFD
  };

  // Values in this file's byte order, size bytes each.
  Bytes values(const std::vector<std::uint64_t>& v, int size) const {
    Bytes out;
    for (std::uint64_t x : v)
      for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(x >> (8 * (big_ ? size - 1 - i : i))));
    return out;
  }
  Field field(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint64_t>& v, int size) const {
    return {tag, type, static_cast<std::uint32_t>(v.size() / (size == 8 ? 2 : 1)), values(v, size == 8 ? 4 : size)};
  }

  // Writes an IFD at the end (even offset) with next offset 0; answers its offset.
  std::uint32_t ifd(const std::vector<Field>& fields) {
    if (bytes_.size() % 2) bytes_.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    if (next_at_.empty()) set32(4, at);
    put16(static_cast<std::uint32_t>(fields.size()));
    std::uint32_t tail = at + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
    for (const Field& f : fields) {
      put16(f.tag);
      put16(f.type);
      put32(f.count);
      if (f.data.size() > 4) {
        put32(tail);
        tail += static_cast<std::uint32_t>(f.data.size());
      } else {
        Bytes d = f.data;
        d.resize(4, 0);
        bytes_.insert(bytes_.end(), d.begin(), d.end());
      }
    }
    next_at_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    put32(0);
    for (const Field& f : fields)
      if (f.data.size() > 4) bytes_.insert(bytes_.end(), f.data.begin(), f.data.end());
    return at;
  }

  // Sets the next-IFD offset of the n-th IFD written.
  void link(std::size_t n, std::uint32_t next) { set32(next_at_[n], next); }
  void set32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (big_ ? 3 - i : i)));
  }
  void put16(std::uint32_t v) { append(values({v}, 2)); }
  void put32(std::uint32_t v) { append(values({v}, 4)); }
  void append(const Bytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }

  const Bytes& bytes() const { return bytes_; }

 private:
  bool big_;
  Bytes bytes_;
  std::vector<std::uint32_t> next_at_;
};

// Little-endian fields for the tag interpreter tests: SHORT, LONG, RATIONAL and SRATIONAL values
// (two numbers a rational), a NUL-ended text of any type, and bytes as they are.
inline TiffBytes::Field f16(std::uint16_t tag, std::vector<std::uint64_t> v) {
  return TiffBytes(false).field(tag, 3, v, 2);
}
inline TiffBytes::Field f32(std::uint16_t tag, std::vector<std::uint64_t> v) {
  return TiffBytes(false).field(tag, 4, v, 4);
}
inline TiffBytes::Field frat(std::uint16_t tag, std::vector<std::uint64_t> v) {
  return TiffBytes(false).field(tag, 5, v, 8);
}
inline TiffBytes::Field fsrat(std::uint16_t tag, std::vector<std::uint64_t> v) {
  return TiffBytes(false).field(tag, 10, v, 8);
}
inline TiffBytes::Field fstr(std::uint16_t tag, std::uint16_t type, const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return {tag, type, static_cast<std::uint32_t>(b.size()), b};
}
inline TiffBytes::Field fbytes(std::uint16_t tag, std::uint16_t type, const Bytes& b) {
  return {tag, type, static_cast<std::uint32_t>(b.size()), b};
}

}  // namespace tifftest
