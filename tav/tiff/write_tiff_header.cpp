/*
 * Turns a page's attributes and the description of its input lines into a TIFF IFD, writes it, and
 * patches it while the strips are stored. The input description fills the image fields, the strip
 * attributes are checked and repaired, and the entry list is built and kept until an attribute
 * differs from the snapshot. write_ifd() lays out offsets from the current storage position; then
 * strip_start() and strip_end() must run in pairs, once per strip, and commit_ifd() stores the
 * entry count. A zero strip offset or byte count means "not known yet" throughout, and is what
 * makes the strip calls seek back and fill the slot.
 */
#include "tav/tiff/detail/write_tiff_header.h"

#include <new>

#include "tav/core/color_type.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/detail/write_seek.h"
#include "tav/tiff/tiff_codecs.h"
#include "tav/tiff/tiff_codes.h"

namespace {

// A page whose compression has a sibling row for the link's coding (T.4's MH and MR) takes that
// row's options.
void follow_coding(const TavTIFFCodec& row, std::int32_t encode_type, std::uint32_t& t4_options) {
  // Only the two-dimensional bit can change here. If the page's row and the link's row share a
  // compression but the link's lines are two-dimensional, the bit is set; if they are
  // one-dimensional, it is cleared. A link coding with no row, or one of another compression,
  // leaves the options as they were.
  const TavTIFFCodec* coded = tav_tiff_codec_of_coding(encode_type);
  if (!coded || coded == &row || coded->compression != row.compression) return;
  t4_options = coded->two_dimensional ? t4_options | tav::tiff::t4::k2D : t4_options & ~tav::tiff::t4::k2D;
}

// The snapshot of a header that never built its entries.
TavTIFFFXHeader initial_snapshot() {
  TavTIFFFXHeader s(0x4949);
  s.artist = "initial values";
  return s;
}

}  // namespace

TavWriteTIFFHeader::TavWriteTIFFHeader() : TavTIFFFXHeader(0x4949), snapshot_(initial_snapshot()) {}

TavWriteTIFFHeader::TavWriteTIFFHeader(const TavTIFFFXHeader& attributes)
    : TavTIFFFXHeader(attributes), snapshot_(initial_snapshot()) {
  // Caches of the source describe the source, not this page.
  tile_spec_cache = {};
  // Emptied before the copy, so a failed allocation leaves this page with no global parameters
  // instead of whatever handle the base copy brought along.
  global_parameters_handle = {};
  if (attributes.global_parameters() && !copy_global_parameters(attributes.global_parameters()))
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::TavWriteTIFFHeader()");
}

// Makes a page from an option and the link that feeds it. A constructor has no result, so a link
// that tav_header() refuses is only reported and the object is still made.
TavWriteTIFFHeader::TavWriteTIFFHeader(const TavWriteTIFFHeader& option, const TavHeader& link_header,
                                       std::int32_t order)
    : TavWriteTIFFHeader(option) {
  byte_order = order;
  tav_header(link_header, true);
  // The copied option may carry slots from an IFD it wrote itself; this page gets its own in
  // write_ifd().
  strip_offsets_slot = byte_counts_slot = sub_ifds_position = tag_34694_position = jpeg_length_position = 0;
  strip_index = 0;
}

TavWriteTIFFHeader::TavWriteTIFFHeader(const TavWriteTIFFHeader& o)
    : TavTIFFFXHeader(o.byte_order), snapshot_(initial_snapshot()) {
  copy_from(o);
}

TavWriteTIFFHeader& TavWriteTIFFHeader::operator=(const TavWriteTIFFHeader& o) {
  if (this != &o) copy_from(o);
  return *this;
}

TavWriteTIFFHeader::~TavWriteTIFFHeader() = default;

// Shared by the copy constructor and assignment. The base assignment would overwrite the global
// parameters handle, so this header's own handle is saved and put back, and the values are then
// copied into that object or a new one. The strip table is duplicated too, so the two headers do
// not work on one table.
void TavWriteTIFFHeader::copy_from(const TavWriteTIFFHeader& o) {
  const TavCountedPtr<TavTIFFGlobalParameters> own = global_parameters_handle;
  static_cast<TavTIFFFXHeader&>(*this) = o;
  global_parameters_handle = own;
  tile_spec_cache = {};
  strip_offsets_slot = o.strip_offsets_slot;
  byte_counts_slot = o.byte_counts_slot;
  sub_ifds_position = o.sub_ifds_position;
  tag_34694_position = o.tag_34694_position;
  jpeg_length_position = o.jpeg_length_position;
  strip_index = o.strip_index;
  children_ = o.children_;
  strips_ = {};
  if (o.strips_) {
    auto* copy = new (std::nothrow) TavTileSpecArray(*o.strips_);
    if (copy)
      strips_ = TavCountedPtr<TavTileSpecArray>(copy);
    else
      tav_report(tav::kNoMemory, "TavWriteTIFFHeader::TavWriteTIFFHeader()");
  }
  if (!o.global_parameters()) {
    global_parameters_handle = {};
  } else if (!copy_global_parameters(o.global_parameters())) {
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::TavWriteTIFFHeader()");
  }
  // The copy builds its own entries at its first IFD write.
  ifd_ = {};
  // With this false, list_is_current() fails whatever the snapshot holds, so refresh() must
  // rebuild the list before any use.
  built_ = false;
  snapshot_ = TavTIFFFXHeader(0x4949);
}

// Reuses this header's own object when it is of the writing type and is not the source itself,
// replacing just its base attributes. Otherwise it makes a new object from the source. False means
// the allocation failed.
bool TavWriteTIFFHeader::copy_global_parameters(const TavTIFFGlobalParameters* source) {
  if (auto* mine = writable_global_parameters(); mine && mine != source) {
    static_cast<TavTIFFGlobalParameters&>(*mine) = *source;
    return true;
  }
  auto* copy = new (std::nothrow) TavWriteTIFFGlobalParameters(*source);
  if (!copy) return false;
  global_parameters_handle = TavCountedPtr<TavTIFFGlobalParameters>(copy);
  return true;
}

// Null when there are no global parameters, and also when the held object is not of the writing
// type, so callers must test the result.
TavWriteTIFFGlobalParameters* TavWriteTIFFHeader::writable_global_parameters() const {
  return dynamic_cast<TavWriteTIFFGlobalParameters*>(global_parameters());
}

TavTIFFGlobalParameters* TavWriteTIFFHeader::create_global_parameters() {
  return new (std::nothrow) TavWriteTIFFGlobalParameters();
}

// Takes size, samples, colormap and color type from the link. With check set, the link is tested
// against the option first, which may also adjust t4_options. A failure further down returns false
// with the fields set so far left in place.
bool TavWriteTIFFHeader::tav_header(const TavHeader& h, bool check) {
  using namespace tav::tiff;
  if (check && !accepts_and_adjust(h, true)) {
    tav_report(tav::kBadInput, "TavWriteTIFFHeader::tav_header()");
    return false;
  }
  image_width = static_cast<std::uint32_t>(h.width);
  // A height of 0 stands for a length not known in advance. It becomes the largest 32-bit value,
  // which validate_attributes() and tile_specs() test for before doing arithmetic with rows.
  image_length = h.height == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(h.height);
  samples_per_pixel = static_cast<std::uint32_t>(h.samples_per_pixel);
  // This has to precede the assign below, where a negative count would turn into a huge size. With
  // 3 samples of 8 bits the vector becomes 8, 8, 8.
  if (h.samples_per_pixel < 0 || h.samples_per_pixel > 0xFFFF) {
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::tav_header()");
    return false;
  }
  bits_per_sample.assign(static_cast<std::size_t>(h.samples_per_pixel), static_cast<std::uint16_t>(h.bits_per_sample));
  if (!TavTIFF6Header::tav_colormap(h.colormap)) return false;
  if (!h.colormap) color_map.clear();
  const TavColorType* t = h.color_type;
  const auto sub_sampling = [this] {
    // Subsampling set by the option is kept; 1, 1 is just the default for a page that has none.
    if (ycbcr_sub_sampling.empty()) ycbcr_sub_sampling = {1, 1};
  };
  if (t && t->is_rgb()) {
    photometric_interpretation = h.colormap ? photometric::kPalette : photometric::kRGB;
  } else if (t && t->is_ycbcr()) {
    photometric_interpretation = photometric::kYCbCr;
    sub_sampling();
  } else if (t && t->is_lstar()) {
    photometric_interpretation = photometric::kITULab;
  } else if (t == TavColorType::itu_lab()) {
    photometric_interpretation = photometric::kITULab;
    sub_sampling();
  } else if (t == TavColorType::icc_lab()) {
    photometric_interpretation = photometric::kICCLab;
    sub_sampling();
  } else if (t && (t->is_cmyk() || t->is_cmy())) {
    photometric_interpretation = photometric::kSeparated;
  } else if (t && t->is_gray()) {
    photometric_interpretation = photometric::kMinIsBlack;
  } else if (t && t->is_gray_reverse()) {
    photometric_interpretation = photometric::kMinIsWhite;
  } else {
    tav_report(tav::kUnsupported, "TavWriteTIFFHeader::tav_header() - not supported color type.");
    return false;
  }
  // Lab pixels that are colormap indices say so, or a reader takes them for L* values.
  const bool lab =
      photometric_interpretation == photometric::kITULab || photometric_interpretation == photometric::kICCLab;
  if (lab) indexed = h.colormap ? 1 : 0;
  return true;
}

bool TavWriteTIFFHeader::accepts(const TavHeader& h) { return accepts_and_adjust(h, false); }

// Compares the link with the attributes already set; adjust lets it change t4_options, and only
// after the codec row has accepted the link. Negative sizes are refused first, because their
// unsigned forms would pass the comparisons as very large values. A compression without a codec
// row skips the coding test.
bool TavWriteTIFFHeader::accepts_and_adjust(const TavHeader& h, bool adjust) {
  const auto w = static_cast<std::uint32_t>(h.width);
  const auto ht = static_cast<std::uint32_t>(h.height);
  if (h.width < 0 || h.height < 0 || w < cell_width || w < tile_width || ht < cell_length || ht < tile_length)
    return false;
  const std::int32_t e = h.encode_type;
  if (const TavTIFFCodec* row = tav_tiff_codec(compression.code(), t4_options)) {
    if (!row->accepts_coding(e) || (row->refuses && row->refuses(h))) return false;
    if (adjust) follow_coding(*row, e, t4_options);
  }
  if (e != kTavRaw && e != kTavRLE) {
    // Lines that arrive coded are cut into strips by bytes, not rows, so a page of several strips
    // needs every byte count beforehand. For example, 100 coded rows at 50 rows per strip are
    // refused unless the option lists nonzero counts.
    const bool several = (rows_per_strip > 1 && rows_per_strip < ht) || strip_row_counts.size() > 1 ||
                         (tile_width > 1 && tile_width < w) || (tile_length > 1 && tile_length < ht);
    if (several) {
      if (strip_byte_counts.empty()) return false;
      for (std::uint32_t c : strip_byte_counts)
        if (c == 0) return false;
    }
  }
  if (h.color_type && h.color_type->is_cmyk() && h.samples_per_pixel == 1) return false;
  return true;
}

// Explicit row counts take precedence over rows_per_strip and must add up to the image length: 40,
// 40 and 20 suit 100 rows. The sum is 64-bit so it cannot wrap into a false match. False means an
// attribute was reported and changed, not that the page is unusable.
bool TavWriteTIFFHeader::validate_strip_attrs() {
  if (!strip_row_counts.empty()) {
    std::uint64_t total = 0;
    for (std::uint32_t r : strip_row_counts) total += r;
    if (total != image_length) {
      tav_report(tav::kWarnHeightMismatch,
                 "TavWriteTIFFHeader::validate_strip_attrs() - strip_row_counts' total != image_length.");
      strip_row_counts.clear();
      return false;
    }
    return true;
  }
  if (rows_per_strip == 0 || rows_per_strip > image_length) {
    // Kept before the assignment below hides the difference: a value of 0 silently becomes one
    // strip for the whole image, while a value that is too large is also reported.
    const bool above = rows_per_strip > image_length;
    rows_per_strip = image_length;
    if (above) {
      tav_report(tav::kWarnHeightMismatch,
                 "TavWriteTIFFHeader::validate_strip_attrs() -  rows_per_strip > image_length.");
      return false;
    }
  }
  return true;
}

bool TavWriteTIFFHeader::validate_attributes() {
  // The result is ignored on purpose of the repair: any bad value has already been cleared or
  // clamped, and the checks below work on what is left.
  validate_strip_attrs();
  if (image_width == 0 || image_length == 0) return false;
  const std::uint32_t strips = strips_per_image();
  if (strips == 0) return false;
  // An empty list or a single count is allowed with any number of strips, and is padded with zeros
  // below; a longer list has to match exactly.
  if (strip_byte_counts.size() > 1 && strip_byte_counts.size() != strips) return false;
  if (strips > 1 && (tile_length > 0 || tile_width > 0)) return false;
  using namespace tav::tiff;
  const std::int32_t p = photometric_interpretation;
  if (compression.code() == compression::kOJPEG &&
      !(p == photometric::kMinIsWhite || p == photometric::kMinIsBlack || p == photometric::kRGB ||
        p == photometric::kSeparated || p == photometric::kYCbCr))
    return false;
  // Cleared so that create_ifd() leaves the YCbCrSubSampling entry out for color spaces that do
  // not use it.
  if (p != photometric::kYCbCr && p != photometric::kICCLab && p != photometric::kITULab) ycbcr_sub_sampling.clear();
  if (!tav::allocatable(tav::i64{strips} * 4)) {
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::validate_attributes()");
    return false;
  }
  if (strip_byte_counts.size() < strips) {
    strip_byte_counts.resize(strips, 0);
    // Uncompressed sizes can be computed in advance. With 250 rows of 300 bytes and 100 rows per
    // strip, the counts are 30000, 30000 and, for the last 250 - 2 * 100 = 50 rows, 15000. For
    // other compressions, or an unknown length, the added counts stay 0 and strip_end() measures
    // them.
    if (compression.code() == compression::kNone && image_length != 0xFFFFFFFF) {
      // Counts that do not fit the 32-bit field cannot be written.
      const std::uint64_t row = bytes_per_row();
      const std::uint64_t r = rows_per_strip;
      // Nor can a page whose data pass the 32-bit offsets.
      if (row * image_length > 0xFFFFFFFFu) return false;
      for (std::uint32_t i = 0; i < strips; ++i) {
        std::uint64_t rows = 0;
        if (!strip_row_counts.empty())
          rows = strip_row_counts[i];
        else
          rows = i + 1 < strips ? r : image_length - std::uint64_t{strips - 1} * r;
        const std::uint64_t bytes = row * rows;
        if (row == 0 || bytes > 0xFFFFFFFFu) return false;
        strip_byte_counts[i] = static_cast<std::uint32_t>(bytes);
      }
    }
  }
  jpeg_interchange_format = 0;
  // Each validation drops the offsets assigned earlier and sizes both arrays again, so
  // assign_offsets() has to run after it.
  strip_offsets.assign(strips, 0);
  sub_ifds.assign(children_.size(), 0);
  return true;
}

// Builds the strip table once and returns the same table afterwards, so attributes changed after
// the first call do not reach it. An empty pointer means a failure that was reported.
TavCountedPtr<TavTileSpecArray> TavWriteTIFFHeader::tile_specs() {
  if (strips_) return strips_;
  if (!validate_attributes()) {
    tav_report(tav::kMalformed, "TavWriteTIFFHeader::tile_specs()");
    return {};
  }
  TavTileSpecArray* specs = nullptr;
  if (compression.code() == tav::tiff::compression::kOJPEG) {
    specs = new (std::nothrow)
        TavTileSpecArray(std::vector<std::uint32_t>{jpeg_interchange_format_length}, image_width, image_length);
  } else if (tile_width != 0) {
    tav_report(tav::kUnsupported, "TavWriteTIFFHeader::tile_specs() - writing tiled image is not supported.");
    return {};
  } else {
    const std::size_t n = strip_offsets.size();
    std::vector<std::uint32_t> heights(n);
    const std::uint64_t r = rows_per_strip;
    for (std::size_t i = 0; i < n; ++i) {
      if (!strip_row_counts.empty())
        heights[i] = strip_row_counts[i];
      else if (image_length == 0xFFFFFFFF)
        heights[i] = image_length;
      else
        heights[i] = static_cast<std::uint32_t>(i + 1 < n ? r : image_length - (n - 1) * r);
    }
    specs = new (std::nothrow) TavTileSpecArray(strip_byte_counts, image_width, heights);
  }
  if (!specs) {
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::tile_specs()");
    return {};
  }
  strips_ = TavCountedPtr<TavTileSpecArray>(specs);
  return strips_;
}

// Children take the parent's byte order. validate_attributes() sizes sub_ifds from the children,
// and the snapshot comparison does not look at them, so add them before the entry list is built.
bool TavWriteTIFFHeader::add_child(const TavHeader& child_link_header, const TavWriteTIFFHeader* child_option) {
  const TavWriteTIFFHeader fallback;
  auto* child =
      new (std::nothrow) TavWriteTIFFHeader(child_option ? *child_option : fallback, child_link_header, byte_order);
  if (!child) {
    tav_report(tav::kNoMemory, "TavWriteTIFFHeader::add_child()");
    return false;
  }
  children_.push_back(TavCountedPtr<TavWriteTIFFHeader>(child));
  return true;
}

// ---- the page's entry list and bytes ----

namespace {

// Rounds up to an even offset, since TIFF wants an IFD on a word boundary: 209 becomes 210 and 208
// stays.
std::uint32_t even(std::uint64_t v) { return static_cast<std::uint32_t>((v + 1) & ~std::uint64_t{1}); }

std::uint32_t position(OutputStorage& s) { return static_cast<std::uint32_t>(s.tell()); }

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

// Validates the attributes and lists the fields to write. Many entries receive the address of a
// member, and assign_offsets() fills some of those members only after the list exists, so the
// vectors must not be resized between this call and the write.
bool TavWriteTIFFHeader::create_ifd() {
  using namespace tav::tiff;
  if (!validate_attributes()) {
    tav_report(tav::kMalformed, "TavWriteTIFFHeader::create_ifd()");
    return false;
  }
  auto& list = ifd_.entries;
  list.clear();
  // Counts the entries asked for, to be compared with the list's size at the end.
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
    // An attribute with no values just leaves its field out, whereas one with too few fails the
    // whole list. Values beyond the count are not written.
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
  // TIFF requires the entries of an IFD in ascending tag order and nothing here sorts them, so a
  // new field must be added at its place in the sequence.
  add(tag::kNewSubfileType, kTavTIFFLong, 1, new_subfile_type);
  add(tag::kImageWidth, kTavTIFFLong, 1, image_width);
  add(tag::kImageLength, kTavTIFFLong, 1, image_length);
  fixed(tag::kBitsPerSample, kTavTIFFShort, spp, bits_per_sample.size(), bits_per_sample.data());
  // fixed() would silently skip an empty attribute, but a page must have its bits per sample, so
  // the build is made to fail.
  if (bits_per_sample.empty()) short_values = true;
  add(tag::kCompression, kTavTIFFShort, 1, compression.code());
  add(tag::kPhotometricInterpretation, kTavTIFFShort, 1, static_cast<std::uint32_t>(photometric_interpretation));
  if (threshholding != 1) add(tag::kThreshholding, kTavTIFFShort, 1, static_cast<std::uint32_t>(threshholding));
  add(tag::kFillOrder, kTavTIFFShort, 1, static_cast<std::uint32_t>(fill_order));
  ascii(tag::kDocumentName, document_name);
  ascii(tag::kImageDescription, image_description);
  ascii(tag::kMake, make);
  ascii(tag::kModel, model);
  add(tag::kStripOffsets, kTavTIFFLong, static_cast<std::uint32_t>(strip_offsets.size()), 0, strip_offsets.data());
  add(tag::kOrientation, kTavTIFFShort, 1, static_cast<std::uint32_t>(orientation));
  add(tag::kSamplesPerPixel, kTavTIFFShort, 1, spp);
  // The rows per strip are left out when individual row counts exist; those go into StripRowCounts
  // further down.
  if (strip_row_counts.empty() && rows_per_strip != 0) add(tag::kRowsPerStrip, kTavTIFFLong, 1, rows_per_strip);
  if (!strip_byte_counts.empty())
    add(tag::kStripByteCounts, kTavTIFFLong, static_cast<std::uint32_t>(strip_byte_counts.size()), 0,
        strip_byte_counts.data());
  add(tag::kXResolution, kTavTIFFRational, 1, 0, &x_resolution);
  add(tag::kYResolution, kTavTIFFRational, 1, 0, &y_resolution);
  // Mixed raster content layers state their position even when it is 0/1; other pages leave such a
  // position out.
  const bool layer = is_mrc_background_layer() || is_mrc_foreground_layer();
  const auto zero = [](const TavRational& r) { return r.numerator == 0 && r.denominator == 1; };
  if (!zero(x_position) || layer) add(tag::kXPosition, kTavTIFFRational, 1, 0, &x_position);
  if (!zero(y_position) || layer) add(tag::kYPosition, kTavTIFFRational, 1, 0, &y_position);
  if (compression.code() == compression::kCCITTT4) add(tag::kT4Options, kTavTIFFLong, 1, t4_options);
  if (compression.code() == compression::kCCITTT6) add(tag::kT6Options, kTavTIFFLong, 1, t6_options);
  add(tag::kResolutionUnit, kTavTIFFShort, 1, static_cast<std::uint32_t>(resolution_unit));
  fixed(tag::kPageNumber, kTavTIFFShort, 2, page_number.size(), page_number.data());
  ascii(tag::kSoftware, software);
  ascii(tag::kDateTime, date_time);
  ascii(tag::kArtist, artist);
  ascii(tag::kHostComputer, host_computer);
  if (!color_map.empty())
    add(tag::kColorMap, kTavTIFFShort, static_cast<std::uint32_t>(color_map.size()), 0, color_map.data());
  if (bad_fax_lines != -1) add(tag::kBadFaxLines, kTavTIFFLong, 1, static_cast<std::uint32_t>(bad_fax_lines));
  if (clean_fax_data != -1) add(tag::kCleanFaxData, kTavTIFFShort, 1, static_cast<std::uint32_t>(clean_fax_data));
  if (consecutive_bad_fax_lines != -1)
    add(tag::kConsecutiveBadFaxLines, kTavTIFFLong, 1, static_cast<std::uint32_t>(consecutive_bad_fax_lines));
  if (!sub_ifds.empty())
    add(tag::kSubIFDs, kTavTIFFLong, static_cast<std::uint32_t>(sub_ifds.size()), 0, sub_ifds.data());
  ascii(tag::kInkNames, ink_names);
  if (indexed != 0) add(tag::kIndexed, kTavTIFFShort, 1, static_cast<std::uint32_t>(indexed));
  if (global_parameters()) add(tag::kGlobalParametersIFD, kTavTIFFLong, 1, 0, &global_parameters_ifd);
  // The decode pairs are handed over as one flat run of signed rationals, so a pair must be
  // exactly two rationals with no padding. Three samples give 3 pairs, written as 6 values.
  static_assert(sizeof(DecodePair) == 4 * sizeof(std::int32_t));
  fixed(tag::kDecode, kTavTIFFSRational, std::size_t{2} * spp, decode.size() * 2, decode.data());
  fixed(tag::kDefaultImageColor, kTavTIFFShort, spp, default_image_color.size(), default_image_color.data());
  if (compression.code() == compression::kOJPEG) {
    add(tag::kJPEGProc, kTavTIFFShort, 1, static_cast<std::uint32_t>(jpeg_proc));
    add(tag::kJPEGInterchangeFormat, kTavTIFFLong, 1, 0, &jpeg_interchange_format);
    add(tag::kJPEGInterchangeFormatLength, kTavTIFFLong, 1, jpeg_interchange_format_length);
    add(tag::kJPEGRestartInterval, kTavTIFFShort, 1, jpeg_restart_interval);
  }
  fixed(tag::kYCbCrCoefficients, kTavTIFFRational, 3, ycbcr_coefficients.size(), ycbcr_coefficients.data());
  fixed(tag::kYCbCrSubSampling, kTavTIFFShort, 2, ycbcr_sub_sampling.size(), ycbcr_sub_sampling.data());
  if (ycbcr_positioning != 1)
    add(tag::kYCbCrPositioning, kTavTIFFShort, 1, static_cast<std::uint32_t>(ycbcr_positioning));
  if (!strip_row_counts.empty())
    add(tag::kStripRowCounts, kTavTIFFLong, static_cast<std::uint32_t>(strip_row_counts.size()), 0,
        strip_row_counts.data());
  if (!rights_notice.empty())
    add(tag::kRightsNotice, kTavTIFFAscii, static_cast<std::uint32_t>(rights_notice.size() + 1), 0,
        rights_notice.c_str());
  if (!icc_profile.empty())
    add(tag::kICCProfile, kTavTIFFUndefined, static_cast<std::uint32_t>(icc_profile.size()), 0, icc_profile.data());
  fixed(tag::kImageLayer, kTavTIFFLong, 2, image_layer.size(), image_layer.data());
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
  // Taken after validation has adjusted the attributes; an earlier copy would differ from them and
  // make the list look out of date at once.
  snapshot_ = *this;
  built_ = true;
  return true;
}

bool TavWriteTIFFHeader::list_is_current() const { return built_ && same_attributes(*this, snapshot_); }

bool TavWriteTIFFHeader::refresh() { return list_is_current() || create_ifd(); }

// A size of 0 means that the list could not be built.
std::uint64_t TavWriteTIFFHeader::ifd_size() { return refresh() ? ifd_.size() : 0; }

// Lays out the IFD at p, then the global parameters IFD, the child IFDs and the image data. If p
// is 8, the IFD takes 200 bytes and nothing stands between, strips of 30000, 30000 and 15000 bytes
// start at 208, 30208 and 60208.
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
  // A layer's strip offsets stay 0, so strip_start() records where each strip really begins.
  if (is_mrc_layer()) return;
  const auto at = static_cast<std::uint32_t>(a);
  jpeg_interchange_format = at;
  if (strip_offsets.empty()) return;
  strip_offsets[0] = at;
  for (std::size_t i = 1; i < strip_offsets.size(); ++i) {
    const std::uint64_t prev = strip_offsets[i - 1];
    const std::uint64_t count = i - 1 < strip_byte_counts.size() ? strip_byte_counts[i - 1] : 0;
    const std::uint64_t next = prev + count;
    // An unknown count leaves the next offset 0, and because a zero predecessor also gives 0,
    // every later strip is then located by strip_start() as well. An offset past 32 bits is
    // treated the same way.
    strip_offsets[i] = prev != 0 && count != 0 && next <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(next) : 0;
  }
}

// Returns the number of bytes the position moved, even after a partial write, so the size alone
// does not show success; ifd_whole_ turns true only when everything was stored.
std::uint32_t TavWriteTIFFHeader::write_ifd(OutputStorage* storage) {
  const std::uint32_t p = position(*storage);
  ifd_whole_ = false;
  if (!refresh()) return 0;
  // Must follow refresh(), whose validation can reset the offset arrays, and precede the write
  // that stores them.
  assign_offsets(p);
  DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
  // Besides storing the entries, the call records where the offset, count and length values lie,
  // which the strip functions later seek to.
  if (ifd_.write(out, &strip_offsets_slot, &byte_counts_slot, &sub_ifds_position, &tag_34694_position,
                 &jpeg_length_position, count_later_) < ifd_.entries.size() ||
      !ifd_.written_whole)
    return position(*storage) - p;
  if (auto* g = writable_global_parameters()) {
    // The pad byte matches even() in assign_offsets(), which has already placed the global
    // parameters at an even offset.
    if (position(*storage) % 2 && storage->put(0) != 0) return position(*storage) - p;
    g->write_ifd(storage, byte_order);
    if (!g->ifd.written_whole) return position(*storage) - p;
  }
  ifd_whole_ = true;
  return position(*storage) - p;
}

// Returns 1 on success, otherwise the code it has just reported, keeping a failed seek apart from
// a failed write.
std::int32_t TavWriteTIFFHeader::commit_ifd(OutputStorage* storage) {
  DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
  bool seek_failed = false;
  if (ifd_.commit_count(out, byte_order == 0x4949, seek_failed)) return 1;
  if (seek_failed) {
    tav_report(tav::kWriterSeek, "TavWriteTIFFHeader::commit_ifd() - can't seek.");
    return tav::kWriterSeek;
  }
  tav_report(tav::kIOFailure, "TavWriteTIFFHeader::commit_ifd() - can't write.");
  return tav::kIOFailure;
}

// Records the current position as the strip's offset if it was not known, then returns to that
// position so the strip data follow on. The strip index is left alone; strip_end() advances it.
bool TavWriteTIFFHeader::strip_start(OutputStorage* storage) {
  std::vector<std::uint32_t>& offsets = strip_offsets.empty() ? tile_offsets : strip_offsets;
  if (strip_index >= offsets.size()) {
    seek_failed_ = true;
    return false;
  }
  if (offsets[strip_index] == 0) {
    const std::uint32_t p = position(*storage);
    DataOutput out(storage, byte_order == 0x4949 ? 1 : 0);
    // Raised before each seek and lowered after it, so that when false is returned the flag tells
    // a seek failure from a write failure.
    seek_failed_ = true;
    if (!tav::detail::seek_output(*storage, strip_offsets_slot)) return false;
    seek_failed_ = false;
    if (!out.write_value(p)) return false;
    seek_failed_ = true;
    if (!tav::detail::seek_output(*storage, p)) return false;
    seek_failed_ = false;
    offsets[strip_index] = p;
  }
  // The slot moves on by one 32-bit value even when the offset was already known, keeping it in
  // step with the strip index.
  strip_offsets_slot += 4;
  return true;
}

// Closes the strip begun by strip_start(). An unknown byte count is the distance from the strip's
// offset to the current position: 30208 - 208 gives 30000. A count given beforehand is kept and
// not compared with the bytes stored.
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
    // A position before the strip's start would make the unsigned subtraction below wrap to a huge
    // count.
    if (p < offsets[strip_index]) {
      seek_failed_ = true;
      return false;
    }
    const std::uint32_t c = p - offsets[strip_index];
    if (!patch(byte_counts_slot, c)) return false;
    // Stored in memory only after the file has been patched, so a failed patch leaves the count
    // marked as unknown.
    count = c;
  }
  if (compression.code() == tav::tiff::compression::kOJPEG && jpeg_interchange_format_length == 0) {
    jpeg_interchange_format_length = count;
    if (!patch(jpeg_length_position, count)) return false;
  }
  byte_counts_slot += 4;
  ++strip_index;
  return true;
}
