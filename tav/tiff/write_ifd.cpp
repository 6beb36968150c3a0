#include "tav/tiff/write_ifd.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/detail/write_seek.h"
#include "tav/tiff/write_tiff_header.h"

namespace {

std::uint32_t even(std::uint64_t v) { return static_cast<std::uint32_t>((v + 1) & ~std::uint64_t{1}); }

template <class T>
T load(const void* p, std::size_t i) {
  T v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + i * sizeof(T), sizeof(T));
  return v;
}

std::uint32_t position(OutputStorage& s) { return static_cast<std::uint32_t>(s.tell()); }

// n values of T in the file's order in one write: a page of many strips has offset and count
// arrays of thousands of values, which an unbuffered file would take one system call each.
template <class T>
bool write_array(DataOutput& out, const void* values, std::size_t n) {
  constexpr std::size_t kChunk = 1024;
  T chunk[kChunk];
  for (std::size_t at = 0; at < n; at += kChunk) {
    const std::size_t k = std::min(kChunk, n - at);
    for (std::size_t i = 0; i < k; ++i) {
      chunk[i] = load<T>(values, at + i);
      out.convert(&chunk[i], sizeof(T));
    }
    const auto bytes = static_cast<std::int32_t>(k * sizeof(T));
    if (out.write(chunk, bytes) != bytes) return false;
  }
  return true;
}

}  // namespace

namespace tav::detail {

bool seek_output(OutputStorage& s, std::uint32_t target) {
  if (target > 0x7FFFFFFFu) return false;
  const auto t = static_cast<std::int32_t>(target);
  const std::int32_t size = s.size();
  if (size < 0) return false;
  if (t > size) {
    if (!s.to_end()) return false;
    return s.skip(t - size) == t - size && s.tell() == t;
  }
  if (t == 0) return s.to_begin();
  return s.seek_from_begin(t) == t;
}

}  // namespace tav::detail

// ---- entries ----

bool TavWriteTIFFIFDEntry::write(DataOutput& out, std::uint32_t& next_value_offset) {
  bool ok = out.write_value(tag) && out.write_value(type) && out.write_value(count);
  if (ok && out_of_line()) {
    value = even(next_value_offset);
    next_value_offset = static_cast<std::uint32_t>(value + value_bytes());
    ok = out.write_value(value);
  } else if (ok) {
    switch (type) {
      case kTavTIFFByte:
      case kTavTIFFAscii:
      case kTavTIFFSByte:
      case kTavTIFFUndefined: {
        std::uint8_t b[4] = {0, 0, 0, 0};
        if (values)
          std::memcpy(b, values, count);
        else
          std::memcpy(b, &value, 4);
        ok = out.write(b, 4) == 4;
        break;
      }
      case kTavTIFFShort:
      case kTavTIFFSShort: {
        std::uint16_t first = values && count > 0 ? load<std::uint16_t>(values, 0) : static_cast<std::uint16_t>(value);
        std::uint16_t second = values && count == 2 ? load<std::uint16_t>(values, 1) : 0;
        if (count == 0) first = 0;
        ok = out.write_value(first) && out.write_value(second);
        break;
      }
      case kTavTIFFLong:
      case kTavTIFFSLong:
      case kTavTIFFFloat:
        ok = out.write_value(values && count > 0 ? load<std::uint32_t>(values, 0) : (count ? value : 0u));
        break;
      default:
        return false;
    }
  }
  if (!ok) tav_report(tav::kIOFailure, "TavWriteTIFFIFDEntry::write()");
  return ok;
}

bool TavWriteTIFFIFDEntry::write_values(DataOutput& out) {
  // Values follow one another: the gap before one is a zero pad byte, written as such.
  const auto at = static_cast<std::uint32_t>(out.tell());
  bool placed = true;
  if (value >= at) {
    for (std::uint32_t i = at; i < value && placed; ++i) placed = out.put(0) == 0;
  } else {
    placed = tav::detail::seek_output(out, value);
  }
  if (!placed) {
    tav_report(tav::kIOFailure, "TavWriteTIFFIFDEntry::write_values() - can't seek.");
    return false;
  }
  const std::size_t n = count;
  switch (type) {
    case kTavTIFFByte:
    case kTavTIFFAscii:
    case kTavTIFFSByte:
    case kTavTIFFUndefined:
      return out.write(values, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
    case kTavTIFFShort:
    case kTavTIFFSShort:
      return write_array<std::uint16_t>(out, values, n);
    case kTavTIFFLong:
    case kTavTIFFSLong:
    case kTavTIFFFloat:
    case kTavTIFFIFD:
      return write_array<std::uint32_t>(out, values, n);
    case kTavTIFFRational:
    case kTavTIFFSRational:
    case kTavTIFFDouble:
      return write_array<std::uint32_t>(out, values, 2 * n);
    default:
      tav_report(tav::kUnsupported, "TavWriteTIFFIFDEntry::write_values() - tag value's type is unknown.");
      return false;
  }
}

// ---- one IFD ----

std::uint64_t TavWriteTIFFImageFileDirectory::size() const {
  std::uint64_t n = 12 * std::uint64_t{entries.size()} + 6;
  for (const TavWriteTIFFIFDEntry& e : entries)
    if (e.out_of_line()) n += (e.value_bytes() + 1) & ~std::uint64_t{1};
  return n > 0xFFFFFFFFu ? 0 : n;
}

std::uint32_t TavWriteTIFFImageFileDirectory::write(DataOutput& out, std::uint32_t* strip_offsets_slot,
                                                    std::uint32_t* byte_counts_slot, std::uint32_t* sub_ifds_position,
                                                    std::uint32_t* tag_34694_position,
                                                    std::uint32_t* jpeg_length_position) {
  const std::uint32_t p = position(out);
  std::uint32_t next_value = p + 12 * static_cast<std::uint32_t>(entries.size()) + 6;
  if (!out.write_value(static_cast<std::uint16_t>(entries.size()))) {
    tav_report(tav::kIOFailure, "TavWriteTIFFImageFileDirectory::write() - can't write # of IFD");
    return 0;
  }
  std::uint32_t written = 0;
  for (TavWriteTIFFIFDEntry& e : entries) {
    if (!e.write(out, next_value)) {
      tav_report(tav::kIOFailure, "TavWriteTIFFImageFileDirectory::write() - can't write IFD Entry");
      return written;
    }
    ++written;
    const std::uint32_t at = e.out_of_line() ? e.value : position(out) - 4;
    const auto keep = [at](std::uint32_t* slot) {
      if (slot) *slot = at;
    };
    switch (e.tag) {
      case 273:
      case 324:
        keep(strip_offsets_slot);
        break;
      case 279:
      case 325:
        keep(byte_counts_slot);
        break;
      case 330:
        keep(sub_ifds_position);
        break;
      case 34694:
        keep(tag_34694_position);
        break;
      case 514:
        keep(jpeg_length_position);
        break;
      case 257:
        image_length_position = at;
        break;
      case 278:
        rows_per_strip_position = at;
        break;
      default:
        break;
    }
  }
  next_field_position = position(out);
  if (!out.write_value(next_ifd_offset)) {
    tav_report(tav::kIOFailure, "TavWriteTIFFImageFileDirectory::write() - can't write IFD Entry");
    return written;
  }
  for (TavWriteTIFFIFDEntry& e : entries)
    if (e.out_of_line() && !e.write_values(out)) return written;
  if (position(out) % 2 && out.put(0) != 0) return written;
  return written;
}

// ---- file header ----

std::int32_t TavWriteTIFFImageFileHeader::write(OutputStorage* storage) {
  DataOutput out(storage, byte_order == 0x4D4D ? 0 : 1);
  const std::uint8_t mark[2] = {static_cast<std::uint8_t>(byte_order), static_cast<std::uint8_t>(byte_order >> 8)};
  if (out.write(mark, 2) != 2 || !out.write_value(version) || !out.write_value(first_ifd_offset)) {
    tav_report(tav::kIOFailure, "TavWriteTIFFImageFileHeader::write()");
    return 0;
  }
  return 8;
}

// ---- global parameters ----

TavWriteTIFFGlobalParameters::TavWriteTIFFGlobalParameters() { snapshot.mode_number = -12345; }

TavWriteTIFFGlobalParameters::TavWriteTIFFGlobalParameters(const TavTIFFGlobalParameters& o)
    : TavTIFFGlobalParameters(o) {
  snapshot = TavTIFFGlobalParameters();
  snapshot.mode_number = -12345;
}

TavWriteTIFFGlobalParameters::~TavWriteTIFFGlobalParameters() = default;

bool TavWriteTIFFGlobalParameters::create_ifd() {
  ifd.entries.clear();
  std::size_t built = 0;
  const auto add = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                       const void* values) {
    ++built;
    ifd.entries.emplace_back(tag, type, count, value, values);
  };
  if (profile_type != 0) add(401, kTavTIFFLong, 1, static_cast<std::uint32_t>(profile_type), nullptr);
  if (fax_profile != 0) add(402, kTavTIFFByte, 1, static_cast<std::uint8_t>(fax_profile), nullptr);
  if (coding_methods != 0) add(403, kTavTIFFLong, 1, coding_methods, nullptr);
  if (!version_year.empty()) {
    // Four bytes are always written: a shorter value is refused rather than read past its end.
    if (version_year.size() < 4) {
      tav_report(tav::kMalformed, "TavWriteTIFFGlobalParameters::create_ifd()");
      return false;
    }
    add(404, kTavTIFFByte, 4, 0, version_year.data());
  }
  if (mode_number != -1) add(405, kTavTIFFByte, 1, static_cast<std::uint8_t>(mode_number), nullptr);
  if (ifd.entries.size() < built) {
    tav_report(tav::kNoMemory, "TavWriteTIFFGlobalParameters::create_ifd()");
    return false;
  }
  snapshot = *this;
  return true;
}

bool TavWriteTIFFGlobalParameters::refresh() {
  if (snapshot == static_cast<const TavTIFFGlobalParameters&>(*this)) return true;
  return create_ifd();
}

std::uint64_t TavWriteTIFFGlobalParameters::ifd_size() { return refresh() ? ifd.size() : 0; }

std::uint32_t TavWriteTIFFGlobalParameters::write_ifd(OutputStorage* storage, std::int32_t byte_order) {
  if (!refresh()) return 0;
  const std::uint32_t p = position(*storage);
  DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
  if (ifd.write(out, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
  return position(*storage) - p;
}

// ---- the page's entry list and bytes ----

namespace {

// Attribute equality for the snapshot: two headers without global parameters are alike there.
// The offsets that the offset assignment fills are not attributes of the page either.
bool same_attributes(const TavTIFFFXHeader& a, const TavTIFFFXHeader& b) {
  TavTIFFFXHeader x = a;
  x.jpeg_interchange_format = b.jpeg_interchange_format;
  if (!a.global_parameters() && !b.global_parameters()) {
    TavTIFFFXHeader y = b;
    x.global_parameters_handle = y.global_parameters_handle =
        TavCountedPtr<TavTIFFGlobalParameters>(new (std::nothrow) TavTIFFGlobalParameters());
    return x.global_parameters() && x == y;
  }
  return x == b;
}

}  // namespace

bool TavWriteTIFFHeader::create_ifd() {
  if (!validate_attributes()) {
    tav_report(tav::kMalformed, "TavWriteTIFFHeader::create_ifd()");
    return false;
  }
  auto& list = ifd_.entries;
  list.clear();
  std::size_t built = 0;
  bool short_values = false;
  const auto add = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                       const void* values = nullptr) {
    ++built;
    list.emplace_back(tag, type, count, value, values);
  };
  // Entries of a fixed count need that many values behind them.
  const auto fixed = [&](std::uint16_t tag, std::uint16_t type, std::size_t count, std::size_t held,
                         const void* values) {
    if (held == 0) return;
    if (held < count) {
      short_values = true;
      return;
    }
    add(tag, type, static_cast<std::uint32_t>(count), 0, values);
  };
  const auto ascii = [&](std::uint16_t tag, const std::string& s) {
    if (!s.empty()) add(tag, kTavTIFFAscii, static_cast<std::uint32_t>(s.size()), 0, s.data());
  };
  const std::uint32_t spp = samples_per_pixel;
  add(254, kTavTIFFLong, 1, new_subfile_type);
  add(256, kTavTIFFLong, 1, image_width);
  add(257, kTavTIFFLong, 1, image_length);
  fixed(258, kTavTIFFShort, spp, bits_per_sample.size(), bits_per_sample.data());
  if (bits_per_sample.empty()) short_values = true;
  add(259, kTavTIFFShort, 1, compression.code());
  add(262, kTavTIFFShort, 1, static_cast<std::uint32_t>(photometric_interpretation));
  if (threshholding != 1) add(263, kTavTIFFShort, 1, static_cast<std::uint32_t>(threshholding));
  add(266, kTavTIFFShort, 1, static_cast<std::uint32_t>(fill_order));
  ascii(269, document_name);
  ascii(270, image_description);
  ascii(271, make);
  ascii(272, model);
  add(273, kTavTIFFLong, static_cast<std::uint32_t>(strip_offsets.size()), 0, strip_offsets.data());
  add(274, kTavTIFFShort, 1, static_cast<std::uint32_t>(orientation));
  add(277, kTavTIFFShort, 1, spp);
  if (strip_row_counts.empty() && rows_per_strip != 0) add(278, kTavTIFFLong, 1, rows_per_strip);
  if (!strip_byte_counts.empty())
    add(279, kTavTIFFLong, static_cast<std::uint32_t>(strip_byte_counts.size()), 0, strip_byte_counts.data());
  add(282, kTavTIFFRational, 1, 0, &x_resolution);
  add(283, kTavTIFFRational, 1, 0, &y_resolution);
  const bool layer = is_mrc_background_layer() || is_mrc_foreground_layer();
  const auto zero = [](const TavRational& r) { return r.numerator == 0 && r.denominator == 1; };
  if (!zero(x_position) || layer) add(286, kTavTIFFRational, 1, 0, &x_position);
  if (!zero(y_position) || layer) add(287, kTavTIFFRational, 1, 0, &y_position);
  if (compression.code() == 3) add(292, kTavTIFFLong, 1, t4_options);
  if (compression.code() == 4) add(293, kTavTIFFLong, 1, t6_options);
  add(296, kTavTIFFShort, 1, static_cast<std::uint32_t>(resolution_unit));
  fixed(297, kTavTIFFShort, 2, page_number.size(), page_number.data());
  ascii(305, software);
  ascii(306, date_time);
  ascii(315, artist);
  ascii(316, host_computer);
  if (!color_map.empty())
    add(320, kTavTIFFShort, static_cast<std::uint32_t>(color_map.size()), 0, color_map.data());
  if (bad_fax_lines != -1) add(326, kTavTIFFLong, 1, static_cast<std::uint32_t>(bad_fax_lines));
  if (clean_fax_data != -1) add(327, kTavTIFFShort, 1, static_cast<std::uint32_t>(clean_fax_data));
  if (consecutive_bad_fax_lines != -1)
    add(328, kTavTIFFLong, 1, static_cast<std::uint32_t>(consecutive_bad_fax_lines));
  if (!sub_ifds.empty()) add(330, kTavTIFFLong, static_cast<std::uint32_t>(sub_ifds.size()), 0, sub_ifds.data());
  ascii(337, ink_names);
  if (indexed != 0) add(346, kTavTIFFShort, 1, static_cast<std::uint32_t>(indexed));
  if (global_parameters()) add(400, kTavTIFFLong, 1, 0, &global_parameters_ifd);
  static_assert(sizeof(DecodePair) == 4 * sizeof(std::int32_t));
  fixed(433, kTavTIFFSRational, std::size_t{2} * spp, decode.size() * 2, decode.data());
  fixed(434, kTavTIFFShort, spp, default_image_color.size(), default_image_color.data());
  if (compression.code() == 6) {
    add(512, kTavTIFFShort, 1, static_cast<std::uint32_t>(jpeg_proc));
    add(513, kTavTIFFLong, 1, 0, &jpeg_interchange_format);
    add(514, kTavTIFFLong, 1, jpeg_interchange_format_length);
    add(515, kTavTIFFShort, 1, jpeg_restart_interval);
  }
  fixed(529, kTavTIFFRational, 3, ycbcr_coefficients.size(), ycbcr_coefficients.data());
  fixed(530, kTavTIFFShort, 2, ycbcr_sub_sampling.size(), ycbcr_sub_sampling.data());
  if (ycbcr_positioning != 1) add(531, kTavTIFFShort, 1, static_cast<std::uint32_t>(ycbcr_positioning));
  if (!strip_row_counts.empty())
    add(559, kTavTIFFLong, static_cast<std::uint32_t>(strip_row_counts.size()), 0, strip_row_counts.data());
  if (!rights_notice.empty())
    add(33432, kTavTIFFAscii, static_cast<std::uint32_t>(rights_notice.size() + 1), 0, rights_notice.c_str());
  if (!icc_profile.empty())
    add(34675, kTavTIFFUndefined, static_cast<std::uint32_t>(icc_profile.size()), 0, icc_profile.data());
  fixed(34732, kTavTIFFLong, 2, image_layer.size(), image_layer.data());
  if (short_values) {
    // A fixed-count entry would be read past its attribute's values.
    list.clear();
    tav_report(tav::kMalformed, "TavWriteTIFFHeader::create_ifd()");
    return false;
  }
  if (list.size() < built) {
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::create_ifd()");
    return false;
  }
  snapshot_ = *this;
  built_ = true;
  return true;
}

bool TavWriteTIFFHeader::list_is_current() const { return built_ && same_attributes(*this, snapshot_); }

bool TavWriteTIFFHeader::refresh() { return list_is_current() || create_ifd(); }

std::uint64_t TavWriteTIFFHeader::ifd_size() { return refresh() ? ifd_.size() : 0; }

void TavWriteTIFFHeader::assign_offsets(std::uint32_t p) {
  std::uint64_t a = p + ifd_.size();
  if (auto* g = writable_global_parameters()) {
    global_parameters_ifd = even(a);
    a = global_parameters_ifd + g->ifd_size();
  }
  for (std::size_t i = 0; i < children_.size() && i < sub_ifds.size(); ++i) {
    sub_ifds[i] = even(a);
    a = sub_ifds[i] + children_[i]->ifd_size();
  }
  if (is_mrc_layer()) return;
  const auto at = static_cast<std::uint32_t>(a);
  jpeg_interchange_format = at;
  if (strip_offsets.empty()) return;
  strip_offsets[0] = at;
  for (std::size_t i = 1; i < strip_offsets.size(); ++i) {
    const std::uint64_t prev = strip_offsets[i - 1];
    const std::uint64_t count = i - 1 < strip_byte_counts.size() ? strip_byte_counts[i - 1] : 0;
    const std::uint64_t next = prev + count;
    strip_offsets[i] = prev != 0 && count != 0 && next <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(next) : 0;
  }
}

std::uint32_t TavWriteTIFFHeader::write_ifd(OutputStorage* storage) {
  const std::uint32_t p = position(*storage);
  if (!refresh()) return 0;
  assign_offsets(p);
  DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
  if (ifd_.write(out, &strip_offsets_slot, &byte_counts_slot, &sub_ifds_position, &tag_34694_position,
                 &jpeg_length_position) < ifd_.entries.size())
    return position(*storage) - p;
  if (auto* g = writable_global_parameters()) {
    if (position(*storage) % 2) storage->put(0);
    g->write_ifd(storage, byte_order);
  }
  return position(*storage) - p;
}

bool TavWriteTIFFHeader::strip_start(OutputStorage* storage) {
  std::vector<std::uint32_t>& offsets = strip_offsets.empty() ? tile_offsets : strip_offsets;
  if (strip_index >= offsets.size()) {
    seek_failed_ = true;
    return false;
  }
  if (offsets[strip_index] == 0) {
    const std::uint32_t p = position(*storage);
    DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
    seek_failed_ = true;
    if (!tav::detail::seek_output(*storage, strip_offsets_slot)) return false;
    seek_failed_ = false;
    if (!out.write_value(p)) return false;
    seek_failed_ = true;
    if (!tav::detail::seek_output(*storage, p)) return false;
    seek_failed_ = false;
    offsets[strip_index] = p;
  }
  strip_offsets_slot += 4;
  return true;
}

bool TavWriteTIFFHeader::strip_end(OutputStorage* storage) {
  const std::vector<std::uint32_t>& offsets = strip_offsets.empty() ? tile_offsets : strip_offsets;
  if (strip_index >= offsets.size() || strip_index >= strip_byte_counts.size()) {
    seek_failed_ = true;
    return false;
  }
  const std::uint32_t p = position(*storage);
  DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
  const auto patch = [&](std::uint32_t slot, std::uint32_t v) {
    seek_failed_ = true;
    if (!tav::detail::seek_output(*storage, slot)) return false;
    seek_failed_ = false;
    if (!out.write_value(v)) return false;
    seek_failed_ = true;
    if (!tav::detail::seek_output(*storage, p)) return false;
    seek_failed_ = false;
    return true;
  };
  std::uint32_t& count = strip_byte_counts[strip_index];
  if (count == 0) {
    if (p < offsets[strip_index]) {
      seek_failed_ = true;
      return false;
    }
    const std::uint32_t c = p - offsets[strip_index];
    if (!patch(byte_counts_slot, c)) return false;
    count = c;
  }
  if (compression.code() == 6 && jpeg_interchange_format_length == 0) {
    jpeg_interchange_format_length = count;
    if (!patch(jpeg_length_position, count)) return false;
  }
  byte_counts_slot += 4;
  ++strip_index;
  return true;
}
