/*
 * Answers questions about a TIFF-FX page from the fields held in its header: which mixed-raster
 * layer it is, how a page outside that model is coded, how many strips it has and what L*a*b*
 * range its Decode pairs mean. The layer tests come first in the logic, as each coding test is
 * false for a layer. Nothing here reads the file or changes a field, so the answers follow
 * whatever the header holds at the time of the call.
 */
#include "tav/tiff/tifffx_header.h"

#include <cmath>

#include "tav/core/detail/port.h"
#include "tav/tiff/tiff_codes.h"

bool TavTIFFGlobalParameters::operator==(const TavTIFFGlobalParameters& o) const {
  return coding_methods == o.coding_methods && mode_number == o.mode_number && fax_profile == o.fax_profile &&
         profile_type == o.profile_type && version_year == o.version_year;
}

TavTIFFFXHeader::~TavTIFFFXHeader() = default;

std::uint32_t TavTIFFFXHeader::strips_per_image(std::uint32_t width, std::uint32_t length) {
  // An empty list stands for an absent tag. With three row counts the answer is 3, whatever the
  // width and length.
  if (!strip_row_counts.empty()) return static_cast<std::uint32_t>(strip_row_counts.size());
  return TavTIFF6Header::strips_per_image(width, length);
}

TavTIFFGlobalParameters* TavTIFFFXHeader::create_global_parameters() { return nullptr; }

bool TavTIFFFXHeader::is_mrc_primary() const {
  // The layer number alone is not enough: {2, 1} counts as the primary only with bit 0x10 set in
  // new_subfile_type. The size test must precede the indexing.
  return (new_subfile_type & 0x10) != 0 && image_layer.size() >= 2 && image_layer[0] == 2;
}
bool TavTIFFFXHeader::is_mrc_background_layer() const { return image_layer.size() == 2 && image_layer[0] == 1; }
bool TavTIFFFXHeader::is_mrc_foreground_layer() const { return image_layer.size() == 2 && image_layer[0] == 3; }
bool TavTIFFFXHeader::is_mrc_layer() const {
  return is_mrc_primary() || is_mrc_background_layer() || is_mrc_foreground_layer();
}

bool TavTIFFFXHeader::is_jbig_t85_coded() const {
  return !is_mrc_layer() && compression.code() == tav::tiff::compression::kJBIGT85;
}
bool TavTIFFFXHeader::is_jbig_t43_coded() const {
  return !is_mrc_layer() && compression.code() == tav::tiff::compression::kJBIGT43;
}
bool TavTIFFFXHeader::is_jpeg_coded() const {
  return !is_mrc_layer() && compression.code() == tav::tiff::compression::kJPEG;
}
bool TavTIFFFXHeader::is_mr_or_mmr_coded() const {
  using namespace tav::tiff;
  // T4Options is looked at for compression 3 only; T.6 coding is two-dimensional without any
  // option.
  return !is_mrc_layer() && ((compression.code() == compression::kCCITTT4 && (t4_options & t4::k2D)) ||
                             compression.code() == compression::kCCITTT6);
}
bool TavTIFFFXHeader::is_mh_coded() const {
  using namespace tav::tiff;
  return !is_mrc_layer() && compression.code() == compression::kCCITTT4 && !(t4_options & t4::k2D);
}

namespace {

// Half away from zero; empty when the value is not a finite 32-bit number.
std::optional<std::int32_t> round_away(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  // Adding half and then cutting towards zero takes 2.5 to 3 and -2.5 to -3.
  return tav::checked_from_double<std::int32_t>(std::trunc(v >= 0 ? v + 0.5 : v - 0.5));
}

// The caller rules out a zero denominator first. The cast before the division keeps the fraction.
double value_of(const TavSRational& r) { return static_cast<double>(r.numerator) / r.denominator; }

}  // namespace

TavTIFFDecodeRangeValues TavTIFFFXHeader::decode_range_values() const {
  // ITU-T T.42: L* 100/0, a* 170/128, b* 200/96.
  std::int32_t v[6] = {100, 0, 170, 128, 200, 96};
  for (std::size_t c = 0; c < 3; ++c) {
    if (decode.size() <= c || bits_per_sample.size() <= c) continue;
    const DecodePair& p = decode[c];
    if (p.minimum.denominator == 0 || p.maximum.denominator == 0) continue;
    const double lo = value_of(p.minimum);
    const double range = value_of(p.maximum) - lo;
    // The largest sample value, 255 for 8 bits.
    const double m = std::ldexp(1.0, bits_per_sample[c]) - 1.0;
    const auto r = round_away(range);
    // The offset is the sample value that stands for zero. The pair -85/1, 85/1 at 8 bits gives
    // range 170 and offset 85 * 255 / 170 = 127.5, rounded to 128, which is the a* default. The
    // test for 0 keeps the division defined.
    const auto offset = range != 0 ? round_away(-(lo * m / range)) : std::nullopt;
    // Range and offset are replaced together or not at all, so a channel never mixes its own range
    // with a default offset.
    if (!r || !offset) continue;
    v[2 * c] = *r;
    v[2 * c + 1] = *offset;
  }
  return {v[0], v[1], v[2], v[3], v[4], v[5], 8};
}

bool TavTIFFFXHeader::operator==(const TavTIFFFXHeader& o) const {
  if (!TavTIFF6Header::operator==(o)) return false;
  if (decode.size() != o.decode.size()) return false;
  for (std::size_t i = 0; i < decode.size(); ++i) {
    // Pairs are compared as stored, not by value: 1/2 and 2/4 differ.
    const DecodePair& a = decode[i];
    const DecodePair& b = o.decode[i];
    if (a.minimum.numerator != b.minimum.numerator || a.minimum.denominator != b.minimum.denominator ||
        a.maximum.numerator != b.maximum.numerator || a.maximum.denominator != b.maximum.denominator)
      return false;
  }
  return default_image_color == o.default_image_color && strip_row_counts == o.strip_row_counts &&
         image_layer == o.image_layer && bad_fax_lines == o.bad_fax_lines &&
         consecutive_bad_fax_lines == o.consecutive_bad_fax_lines && clean_fax_data == o.clean_fax_data &&
         indexed == o.indexed && global_parameters() && o.global_parameters() &&
         *global_parameters() == *o.global_parameters();
}
