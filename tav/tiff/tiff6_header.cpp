/*
 * Turns the attributes of one TIFF directory into the library's own terms, such as piece tables,
 * coder options, colour types and colormaps, and sets some of them from those terms for writing.
 * tav_header() brings the reading side together, drawing on encode_type(), color_type() and
 * tav_colormap(). The methods share the public fields and some write to them: a RowsPerStrip of 0
 * is replaced on first use. The piece table and the colormap are served from their caches once
 * built, so the fields behind them must be settled before the first call.
 */
#include "tav/tiff/tiff6_header.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/tiff_codecs.h"
#include "tav/tiff/tiff_codes.h"

namespace {

// Rational resolution in whole dots per inch: inch as given, centimetre x 2.54, rounded.
std::uint32_t dots_per_inch(const TavRational& r, std::int32_t unit) {
  using namespace tav::tiff;
  // Tested first, so the division below never meets a zero denominator.
  if (r.denominator == 0 || (unit != resolution_unit::kInch && unit != resolution_unit::kCentimetre)) return 0;
  // Divided as doubles to keep the fraction: 118 dots per centimetre give 299.72, and with the 0.5
  // added 300.22, which ends as 300.
  double v = static_cast<double>(r.numerator) / r.denominator;
  if (unit == resolution_unit::kCentimetre) v *= 2.54;
  return tav::checked_from_double<std::uint32_t>(v + 0.5).value_or(0);
}

}  // namespace

TavTIFF6Header::TavTIFF6Header(std::int32_t order) : byte_order(order) {}

TavTIFF6Header::~TavTIFF6Header() = default;

// Changes the field as well as returning it: once a 0 has been replaced, a later change of
// image_length no longer reaches rows_per_strip. Code that corrects the length has to set both, as
// validate_consistency() does.
std::uint32_t TavTIFF6Header::effective_rows_per_strip() {
  if (rows_per_strip == 0) rows_per_strip = image_length;
  return rows_per_strip;
}

std::uint32_t TavTIFF6Header::bytes_per_row() const {
  if (samples_per_pixel == 0) return 0;
  // The sample count and the depth list are separate fields and may disagree; the smaller count is
  // used, so the loop stays inside the list.
  const std::size_t n = std::min<std::size_t>(samples_per_pixel, bits_per_sample.size());
  tav::i64 bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits += bits_per_sample[i];
  // The depths are summed first and the row is rounded up once: 10 pixels of three 8-bit samples
  // make 240 bits or 30 bytes, 10 pixels of one bit make 2 bytes.
  const auto bytes = tav::packed_line_bytes(image_width, 1, bits);
  if (!bytes || *bytes > 0xFFFFFFFF) return 0;
  return static_cast<std::uint32_t>(*bytes);
}

std::uint32_t TavTIFF6Header::strips_per_image(std::uint32_t, std::uint32_t length) {
  const std::uint64_t r = effective_rows_per_strip();
  if (r == 0) return 0;
  // 100 rows at 32 per strip give 131 / 32 = 4. The sum needs 64 bits because r may be 0xFFFFFFFF,
  // where a length of 2 would already wrap in 32.
  return static_cast<std::uint32_t>((std::uint64_t{length} + r - 1) / r);
}

std::uint32_t TavTIFF6Header::strips_per_image() {
  if (image_length == 0xFFFFFFFF) return 1;
  return strips_per_image(image_width, image_length);
}

// 100 rows at 32 per strip with four offsets give the heights 32, 32, 32 and 4. A fifth offset
// would start at row 128, below the image, and get 0.
bool TavTIFF6Header::tile_specs(std::vector<std::uint32_t>& heights) {
  const std::uint64_t r = effective_rows_per_strip();
  const std::size_t n = strip_offsets.size();
  heights.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t above = r * i;
    const std::uint64_t left = image_length > above ? image_length - above : 0;
    // The last strip takes every row that is left, even more than r: with three offsets for those
    // 100 rows it gets 36. With at least one strip the heights therefore add up to image_length.
    heights[i] = static_cast<std::uint32_t>(i + 1 == n ? left : std::min(left, r));
  }
  return true;
}

TavCountedPtr<TavTileSpecArray> TavTIFF6Header::tile_specs() {
  if (tile_spec_cache) return tile_spec_cache;
  TavTileSpecArray* specs = nullptr;
  // Old-style JPEG is handled as one piece, the whole interchange stream, and the strip offsets
  // are not used. The test comes before the one for tiling, so tile_width makes no difference to
  // such a page.
  if (compression.code() == tav::tiff::compression::kOJPEG) {
    specs = new (std::nothrow) TavTileSpecArray({jpeg_interchange_format}, {jpeg_interchange_format_length},
                                                image_width, std::vector<std::uint32_t>{image_length});
  } else if (is_tiled()) {
    tav_report(tav::kUnsupported, "TavTIFF6Header::tile_specs() - tiling is not supported");
    return {};
  } else {
    std::vector<std::uint32_t> heights;
    if (!tile_specs(heights)) return {};
    specs = new (std::nothrow) TavTileSpecArray(strip_offsets, strip_byte_counts, image_width, heights);
  }
  // A failure leaves the cache empty, so the next call tries again.
  if (!specs) {
    tav_report(tav::kNoMemory, "TavTIFF6Header::tile_specs()");
    return {};
  }
  tile_spec_cache = TavCountedPtr<TavTileSpecArray>(specs);
  return tile_spec_cache;
}

std::uint32_t TavTIFF6Header::x_dpi() const { return dots_per_inch(x_resolution, resolution_unit); }
std::uint32_t TavTIFF6Header::y_dpi() const { return dots_per_inch(y_resolution, resolution_unit); }

TavCountedPtr<TavCodingOption> TavTIFF6Header::coding_option() {
  const TavTIFFCodec* codec = tav_tiff_codec(compression.code(), t4_options);
  // A codec without decode_option has no parameters to offer: the empty pointer is then a valid
  // answer and nothing is reported.
  if (codec && !codec->decode_option) {
    coding_option_cache = {};
    return coding_option_cache;
  }
  TavCodingOption* option = codec ? codec->decode_option(*this) : nullptr;
  if (!option) {
    tav_report(tav::kNoMemory, "TavTIFFHeader::coding_option()");
    return coding_option_cache;
  }
  coding_option_cache = TavCountedPtr<TavCodingOption>(option);
  return coding_option_cache;
}

TavColorType* TavTIFF6Header::color_type() const {
  using namespace tav::tiff;
  // One sample without a colour map can only carry lightness, so the Lab codes below give an L*
  // type for it.
  const bool lstar = samples_per_pixel == 1 && color_map.empty();
  switch (photometric_interpretation) {
    case photometric::kMinIsWhite: return TavColorType::default_gray_reverse();
    case photometric::kMinIsBlack:
    case photometric::kMask: return TavColorType::default_gray();
    case photometric::kRGB:
    // Palette pages count as RGB because the entries of color_map are RGB; photometric_of() tells
    // the two apart by the colormap in the header.
    case photometric::kPalette: return TavColorType::default_rgb();
    case photometric::kSeparated:
      return samples_per_pixel == 4 ? TavColorType::default_cmyk() : TavColorType::default_cmy();
    case photometric::kYCbCr: return TavColorType::default_ycbcr();
    case photometric::kCIELab:
    case photometric::kICCLab: return lstar ? TavColorType::icc_lstar() : TavColorType::icc_lab();
    case photometric::kITULab: return lstar ? TavColorType::icc_lstar() : TavColorType::itu_lab();
    default: tav_report(tav::kUnsupportedColor, "TavReadTIFFHeader::tav_header()"); return nullptr;
  }
}

TavCountedPtr<TavColormap> TavTIFF6Header::tav_colormap() {
  if (colormap_built_) return colormap_cache;
  const std::size_t n = color_map.size() / 3;
  // Fewer than three values make no entry, and the upper bound keeps the cast to a signed 32-bit
  // count exact.
  if (n == 0 || n > 0x7FFFFFFF) {
    colormap_cache = {};
    colormap_built_ = true;
    return colormap_cache;
  }
  auto* map = new (std::nothrow) TavColormapUInt8x3(static_cast<std::int32_t>(n));
  // The built flag stays false here, so a later call tries again instead of taking the empty cache
  // for the answer.
  if (!map || !map->data()) {
    delete map;
    tav_report(tav::kNoMemory, "TavTIFFHeader::tav_colormap()");
    return {};
  }
  // Gathers each entry from three planes: with 256 colours, entry 5 comes from positions 5, 261
  // and 517. Only the high byte is kept, so 0xFFFF becomes 255 and 0x8080 becomes 128.
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) map->set(static_cast<std::int32_t>(i), c, color_map[c * n + i] >> 8);
  colormap_cache = TavCountedPtr<TavColormap>(map);
  colormap_built_ = true;
  return colormap_cache;
}

bool TavTIFF6Header::tav_colormap(const TavCountedPtr<TavColormap>& colormap) {
  // The map is kept before any check: after a false result it is in the cache while color_map is
  // unchanged. A null map succeeds and leaves color_map alone.
  colormap_cache = colormap;
  colormap_built_ = true;
  if (!colormap) return true;
  if (bits_per_sample.empty()) {
    tav_report(tav::kWrongKind, "TavTIFFHeader::tav_colormap() - bits_per_sample must be set before.");
    return false;
  }
  if (colormap->bits() != 8) {
    tav_report(tav::kUnsupported, "TavTIFFHeader::tav_colormap()");
    return false;
  }
  // One table entry per sample value: 2^bits of them, which must stay an allocatable list.
  const int bits = bits_per_sample[0];
  // The size is tested before anything is allocated: 8 bits give 256 x 3 = 768 values, checked as
  // 1536 bytes since each takes two. Depths of 31 and more never reach the shift.
  const auto values = bits < 31 ? tav::checked_mul(tav::i64{1} << bits, 3) : std::nullopt;
  if (!values || !tav::allocatable(*values * 2)) {
    tav_report(tav::kNoMemory, "TavTIFFHeader::tav_colormap()");
    return false;
  }
  const std::size_t m = static_cast<std::size_t>(*values / 3);
  color_map.assign(static_cast<std::size_t>(*values), 0);
  // Channels the map lacks stay 0.
  const TavColormap& map = *colormap;
  const std::size_t channels = static_cast<std::size_t>(std::clamp(map.channels(), 0, 3));
  // The list has m entries per colour whatever the map holds: on an 8-bit page a map of 16 fills
  // the first 16 and leaves 240 at 0, and a map of 300 is cut at 256.
  const std::size_t entries =
      map.data() ? std::min<std::size_t>(m, static_cast<std::size_t>(std::max(map.entries(), 0))) : 0;
  // Spreads interleaved entries over the planes. Multiplying by 257 repeats the byte in both
  // halves, 128 becoming 0x8080, so the shift by 8 in the getter gives the same byte back.
  for (std::size_t i = 0; i < entries; ++i)
    for (std::size_t c = 0; c < channels; ++c)
      color_map[c * m + i] =
          static_cast<std::uint16_t>(map.data()[i * static_cast<std::size_t>(map.channels()) + c] * 257);
  return true;
}

std::int32_t TavTIFF6Header::encode_type() const {
  // T4Options goes into the lookup with the code, since the choice between one- and
  // two-dimensional T4 is kept there and not in the code.
  const TavTIFFCodec* codec = tav_tiff_codec(compression.code(), t4_options);
  if (!codec) {
    tav_report(tav::kUnsupportedCoding, "TavTIFFHeader::encode_type()");
    return 0;
  }
  return codec->encode_type;
}

void TavTIFF6Header::tav_header(TavHeader& h) {
  // Mixed depths are only reported: the conversion goes on and the header takes the first depth
  // for all samples.
  for (std::size_t i = 1; i < bits_per_sample.size(); ++i)
    if (bits_per_sample[i] != bits_per_sample[0])
      tav_report(tav::kUnsupportedDepth, "TavTIFFHeader::tav_header() - can't convert TIFFHeader to TavHeader");
  h.width = static_cast<std::int32_t>(image_width);
  // A length not known yet, 0xFFFFFFFF, becomes -1 here.
  h.height = static_cast<std::int32_t>(image_length);
  h.bits_per_sample = bits_per_sample.empty() ? 0 : bits_per_sample[0];
  h.samples_per_pixel = static_cast<std::int32_t>(samples_per_pixel);
  h.sample_format = 0;
  h.encode_type = encode_type();
  h.color_type = color_type();
  if (!h.color_type || h.color_type->is_gray() || h.color_type->is_gray_reverse())
    h.colormap = {};
  else
    h.colormap = tav_colormap();
}

// The reference is to a member: it lives as long as this object, and the next call overwrites what
// an earlier caller still sees.
const TavHeader& TavTIFF6Header::update_tav_header() {
  tav_header(header_cache);
  return header_cache;
}

bool TavTIFF6Header::set_compression_from_coding(std::int32_t type) {
  // GIF's LZW codes are written as TIFF's.
  const TavTIFFCodec* codec = tav_tiff_codec_of_coding(type == kTavLZW ? kTavLZW2 : type);
  if (!codec) {
    tav_report(tav::kBadArgument, "TavWriteRasterOptionTIFF");
    return false;
  }
  compression = codec->compression;
  // Both kinds of T4 share one Compression code, so the difference has to go into t4_options; its
  // other bits are kept.
  if (codec->compression == tav::tiff::compression::kCCITTT4) {
    if (codec->two_dimensional)
      t4_options |= tav::tiff::t4::k2D;
    else
      t4_options &= ~tav::tiff::t4::k2D;
  }
  return true;
}

// Not an exact inverse of color_type(): a kMask page comes back as kMinIsBlack, and kCIELab as
// kICCLab.
std::uint32_t TavTIFF6Header::photometric_of(const TavHeader& h) {
  using namespace tav::tiff;
  const TavColorType* t = h.color_type;
  if (t) {
    if (t->is_rgb()) return h.colormap ? photometric::kPalette : photometric::kRGB;
    if (t->is_cmyk() || t->is_cmy()) return photometric::kSeparated;
    if (t->is_ycbcr()) return photometric::kYCbCr;
    if (t->is_lstar()) return photometric::kITULab;
    if (t->is_gray()) return photometric::kMinIsBlack;
    if (t->is_gray_reverse()) return photometric::kMinIsWhite;
    // The Lab types are recognised by address, so only the shared instances match.
    if (t == TavColorType::itu_lab()) return photometric::kITULab;
    if (t == TavColorType::icc_lab()) return photometric::kICCLab;
  }
  tav_report(tav::kUnsupportedColor, "TavTIFFHeader::photometric_of()");
  return photometric::kRGB;
}

namespace {

// Compares the parts as stored, without reducing: 1/2 and 2/4 count as different.
bool same(const TavRational& a, const TavRational& b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}

// With both end iterators given, std::equal returns false for lists of different length instead of
// reading past the shorter one.
bool same(const std::vector<TavRational>& a, const std::vector<TavRational>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TavRational& x, const TavRational& y) { return same(x, y); });
}

}  // namespace

// A field takes part only when it is listed here, so a new member is ignored until it is added.
// ReferenceBlackWhite is compared through its whole numbers, not its fractions.
bool TavTIFF6Header::operator==(const TavTIFF6Header& o) const {
  return new_subfile_type == o.new_subfile_type && same(x_resolution, o.x_resolution) &&
         same(y_resolution, o.y_resolution) && same(x_position, o.x_position) && same(y_position, o.y_position) &&
         image_description == o.image_description && model == o.model && software == o.software && artist == o.artist &&
         rights_notice == o.rights_notice && target_printer == o.target_printer && host_computer == o.host_computer &&
         date_time == o.date_time && document_name == o.document_name && make == o.make && page_name == o.page_name &&
         same(primary_chromaticities, o.primary_chromaticities) && same(white_point, o.white_point) &&
         same(ycbcr_coefficients, o.ycbcr_coefficients) && ycbcr_sub_sampling == o.ycbcr_sub_sampling &&
         jpeg_lossless_predictors == o.jpeg_lossless_predictors && sample_format == o.sample_format &&
         dot_range == o.dot_range && color_map == o.color_map && transfer_function == o.transfer_function &&
         gray_response_curve == o.gray_response_curve && strip_byte_counts == o.strip_byte_counts &&
         s_min_sample_value == o.s_min_sample_value && reference_black_white_values == o.reference_black_white_values &&
         jpeg_point_transforms == o.jpeg_point_transforms && transfer_range == o.transfer_range &&
         extra_samples == o.extra_samples && halftone_hints == o.halftone_hints && page_number == o.page_number &&
         max_sample_value == o.max_sample_value && min_sample_value == o.min_sample_value &&
         tile_byte_counts == o.tile_byte_counts && s_max_sample_value == o.s_max_sample_value &&
         bits_per_sample == o.bits_per_sample && image_width == o.image_width && image_length == o.image_length &&
         cell_width == o.cell_width && cell_length == o.cell_length && samples_per_pixel == o.samples_per_pixel &&
         rows_per_strip == o.rows_per_strip && free_byte_counts == o.free_byte_counts &&
         gray_response_unit == o.gray_response_unit && t4_options == o.t4_options && t6_options == o.t6_options &&
         predictor == o.predictor && tile_width == o.tile_width && tile_length == o.tile_length &&
         ink_set == o.ink_set && number_of_inks == o.number_of_inks && jpeg_proc == o.jpeg_proc &&
         jpeg_interchange_format_length == o.jpeg_interchange_format_length &&
         jpeg_restart_interval == o.jpeg_restart_interval && compression == o.compression &&
         photometric_interpretation == o.photometric_interpretation && planar_configuration == o.planar_configuration &&
         orientation == o.orientation && fill_order == o.fill_order && threshholding == o.threshholding &&
         ycbcr_positioning == o.ycbcr_positioning && resolution_unit == o.resolution_unit &&
         jpeg_interchange_format == o.jpeg_interchange_format && free_offsets == o.free_offsets &&
         jpeg_tables == o.jpeg_tables;
}
