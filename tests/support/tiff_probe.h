// A header kind for the IFD reading tests and the fuzz target: its interpreter knows every tag
// but kUnknownTag, keeps SubIFDs, ImageWidth and ImageLength, and on request reads the values of
// every entry in each of the forms the value readers offer.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "tav/tiff/detail/ifd_reader.h"
#include "tav/tiff/read_ifd.h"
#include "tav/tiff/tiff6_ifd_reader.h"
#include "tav/tiff/tifffx_header.h"

namespace tavtest {

inline constexpr std::uint32_t kUnknownTag = 65000;

// Per entry, what each value reader gave; -1 when it answered false.
struct ProbeValues {
  std::int64_t bytes = -1, shorts = -1, longs = -1, chars = -1, rationals = -1;
};

class ProbeIFDReader : public TavTIFFIFDReader {
 public:
  ProbeIFDReader(TavReadTIFFImageFileDirectory* d, TavTIFFFXHeader* attributes, bool read_values)
      : TavTIFFIFDReader(d), attributes_(attributes), read_values_(read_values) {}

  bool tag(const TavReadTIFFIFDEntry& e, DataInput& input) override {
    if (read_values_) values.push_back(read_all(e, input));
    if (e.tag == kUnknownTag) return false;
    if (e.tag == 330) tav_read_tiff_ifd_entry_values(e, input, attributes_->sub_ifds);
    if (e.tag == 256) attributes_->image_width = e.single_value();
    if (e.tag == 257) attributes_->image_length = e.single_value();
    return true;
  }

  std::vector<ProbeValues> values;  // one per entry, in file order

 private:
  static ProbeValues read_all(const TavReadTIFFIFDEntry& e, DataInput& input) {
    ProbeValues v;
    std::vector<std::uint8_t> b;
    std::vector<std::uint16_t> s;
    std::vector<std::uint32_t> l;
    std::string c;
    std::vector<TavRational> r;
    if (tav_read_tiff_ifd_entry_values(e, input, b)) v.bytes = static_cast<std::int64_t>(b.size());
    if (tav_read_tiff_ifd_entry_values(e, input, s)) v.shorts = static_cast<std::int64_t>(s.size());
    if (tav_read_tiff_ifd_entry_values(e, input, l)) v.longs = static_cast<std::int64_t>(l.size());
    if (tav_read_tiff_ifd_entry_values(e, input, c)) v.chars = static_cast<std::int64_t>(c.size());
    if ((e.type == kTavTIFFRational || e.type == kTavTIFFSRational) && e.read_values(input, r))
      v.rationals = static_cast<std::int64_t>(r.size());
    return v;
  }

  TavTIFFFXHeader* attributes_;
  bool read_values_;
};

class ProbeTIFFHeader : public TavReadTIFFHeaderBase {
 public:
  explicit ProbeTIFFHeader(bool read_values = false)
      : reader_(&directory_, &attrs, read_values), read_values_(read_values) {}
  TavTIFFIFDReader* reader() override { return &reader_; }
  TavReadTIFFHeaderBase* create_child_header() override { return new (std::nothrow) ProbeTIFFHeader(read_values_); }
  TavTIFF6Header& attributes() override { return attrs; }

  ProbeIFDReader& probe() { return reader_; }
  ProbeTIFFHeader* child(std::size_t i) const { return static_cast<ProbeTIFFHeader*>(children()[i]); }
  ProbeTIFFHeader* next() const { return static_cast<ProbeTIFFHeader*>(next_page()); }

  TavTIFFFXHeader attrs{0x4949};

 private:
  ProbeIFDReader reader_;
  bool read_values_;
};

// A header kind that interprets every page and child with the TIFF 6.0 tag interpreter.
class TIFF6TagsHeader : public TavReadTIFFHeaderBase {
 public:
  TIFF6TagsHeader() : reader_(&directory_, &attrs) {}
  TavTIFFIFDReader* reader() override { return &reader_; }
  TavReadTIFFHeaderBase* create_child_header() override { return new (std::nothrow) TIFF6TagsHeader; }
  TavTIFF6Header& attributes() override { return attrs; }
  TIFF6TagsHeader* next() const { return static_cast<TIFF6TagsHeader*>(next_page()); }
  TavTIFF6IFDReader& interpreter() { return reader_; }

  TavTIFF6Header attrs{0x4949};

 private:
  TavTIFF6IFDReader reader_;
};

}  // namespace tavtest
