/*
 * Turns the TIFF-FX entries of a directory into fields of the page's header. An entry is offered
 * to the TIFF 6.0 interpreter first, then to the global-parameters reader once an offset for those
 * is known, and last to the switch over the TIFF-FX tags. After the image's directory is done,
 * read() follows the offset to the separate global-parameters directory, whose contents replace
 * those gathered so far. The global-parameters reader holds a bare pointer to its target, so it
 * must be dropped whenever that object is replaced.
 */
#include "tav/tiff/detail/tifffx_ifd_reader.h"

#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/detail/storage_bounds.h"
#include "tav/tiff/tiff_codes.h"

namespace {

using tav::detail::TiffTypeSets;

std::uint32_t checked_one(const TiffTypeSets& s, const TavReadTIFFIFDEntry& e) {
  TavTIFFIFDReader::check_tag_type(s.allowed, s.tolerated, e);
  return e.single_value();
}

// A template because the lists have elements of different widths: 8 bits for version_year, 16 for
// default_image_color and 32 for strip_row_counts.
template <class List>
void checked_list(const TiffTypeSets& s, const TavReadTIFFIFDEntry& e, DataInput& input, List& out) {
  TavTIFFIFDReader::check_tag_type(s.allowed, s.tolerated, e);
  tav_read_tiff_ifd_entry_values(e, input, out);
}

}  // namespace

// ---- global parameters ----

bool TavTIFFGlobalParameteresReader::tag(const TavReadTIFFIFDEntry& e, DataInput& input) {
  using namespace tav::tiff;
  using namespace tav::detail;
  // The target is either a TavReadTIFFGlobalParameters that is reading its own directory, or the
  // object held by a page's header when the tags stand in the image's directory.
  TavTIFFGlobalParameters& g = *target_;
  switch (e.tag) {
    case tag::kProfileType: g.profile_type = static_cast<std::int32_t>(checked_one(kD, e)); return true;
    case tag::kFaxProfile: g.fax_profile = static_cast<std::int32_t>(checked_one(kA, e)); return true;
    case tag::kCodingMethods: g.coding_methods = checked_one(kD, e); return true;
    case tag::kVersionYear: checked_list(kA, e, input, g.version_year); return true;
    case tag::kModeNumber: g.mode_number = static_cast<std::int32_t>(checked_one(kA, e)); return true;
    default: return false;
  }
}

TavReadTIFFGlobalParameters::TavReadTIFFGlobalParameters(DataInput& input, std::int32_t byte_order) {
  // The position is signed. A negative one becomes 0 here, as the plain cast would make -1 into
  // offset 4294967295.
  const std::int32_t at = input.tell();
  const std::uint32_t position = at < 0 ? 0 : static_cast<std::uint32_t>(at);
  // Any nonzero result is folded to 1, the value read_global_parameters() needs to keep the
  // object.
  status_ = read_tags(&input, byte_order, position, 2) != 0 ? 1 : 0;
}

TavTIFFIFDReader* TavReadTIFFGlobalParameters::reader() {
  if (!reader_) {
    // Made on first use and kept; it writes straight into this object.
    reader_.reset(new (std::nothrow) TavTIFFGlobalParameteresReader(&directory_, this));
    if (!reader_) tav_report(tav::kNoMemory, "TavReadTIFFGlobalParameters::reader()");
  }
  return reader_.get();
}

// ---- the TIFF-FX interpreter ----

TavTIFFFXIFDReader::~TavTIFFFXIFDReader() = default;

bool TavTIFFFXIFDReader::read(DataInput& input, std::int8_t check_level) {
  const bool ok = TavTIFF6IFDReader::read(input, check_level);
  // Fetched only after the TIFF 6.0 pass, because tag() stores it while the entries are being
  // read.
  const std::uint32_t offset = fx_header()->global_parameters_ifd;
  if (ok && offset != 0) return read_global_parameters(input, offset);
  return ok;
}

bool TavTIFFFXIFDReader::tag(const TavReadTIFFIFDEntry& e, DataInput& input) {
  using namespace tav::tiff;
  if (TavTIFF6IFDReader::tag(e, input)) return true;
  TavTIFFFXHeader& h = *fx_header();
  // Global parameters in the image's own directory are taken only once tag 400 has given an
  // offset; without one they fall through to the switch, which does not know them.
  if (h.global_parameters_ifd != 0) {
    TavTIFFGlobalParameteresReader* g = globalparam_reader();
    if (g && g->tag(e, input)) return true;
  }
  using namespace tav::detail;
  switch (e.tag) {
    case tag::kBadFaxLines: h.bad_fax_lines = static_cast<std::int32_t>(checked_one(kH, e)); return true;
    case tag::kCleanFaxData: h.clean_fax_data = static_cast<std::int32_t>(checked_one(kC, e)); return true;
    case tag::kConsecutiveBadFaxLines:
      h.consecutive_bad_fax_lines = static_cast<std::int32_t>(checked_one(kH, e));
      return true;
    case tag::kIndexed: h.indexed = static_cast<std::int32_t>(checked_one(kC, e)); return true;
    case tag::kGlobalParametersIFD: h.global_parameters_ifd = checked_one(kK, e); return true;
    case tag::kDecode:
      check_tag_type(kG.allowed, kG.tolerated, e);
      read_decode_values(input, e, h.decode);
      return true;
    case tag::kDefaultImageColor: checked_list(kC, e, input, h.default_image_color); return true;
    case tag::kStripRowCounts: checked_list(kD, e, input, h.strip_row_counts); return true;
    case tag::kImageLayer: checked_list(kH, e, input, h.image_layer); return true;
    default: return false;
  }
}

TavTIFFGlobalParameteresReader* TavTIFFFXIFDReader::globalparam_reader() {
  if (globalparam_reader_) return globalparam_reader_.get();
  TavTIFFFXHeader& h = *fx_header();
  // An object already in the header is kept, so values set earlier survive; otherwise one with the
  // default values is made for the tags to fill.
  if (!h.global_parameters_handle) {
    auto* defaults = new (std::nothrow) TavTIFFGlobalParameters;
    if (!defaults) {
      tav_report(tav::kNoMemory, "TavTIFFFXIFDReader::globalparam_reader");
      return nullptr;
    }
    h.global_parameters_handle = TavCountedPtr<TavTIFFGlobalParameters>(defaults);
  }
  globalparam_reader_.reset(new (std::nothrow) TavTIFFGlobalParameteresReader(directory_, h.global_parameters()));
  if (!globalparam_reader_) tav_report(tav::kNoMemory, "TavTIFFFXIFDReader::globalparam_reader()");
  return globalparam_reader_.get();
}

bool TavTIFFFXIFDReader::read_global_parameters(DataInput& input, std::uint32_t offset) {
  TavTIFFFXHeader& h = *fx_header();
  // The seek must come before the construction, since the constructor reads its directory from
  // wherever the input stands.
  tav::detail::tiff_seek(input, offset);
  auto* g = new (std::nothrow) TavReadTIFFGlobalParameters(input, h.byte_order);
  if (!g) {
    h.read_status = tav::kNoMemory;
    return false;
  }
  // A directory that cannot be read costs the page its global parameters, including any taken from
  // the image's directory, but not the page itself: the result is still true. Only running out of
  // memory gives false.
  if (g->status() < 1) {
    delete g;
    h.global_parameters_handle = {};
  } else {
    // From here the counted handle owns the object.
    h.global_parameters_handle = TavCountedPtr<TavTIFFGlobalParameters>(g);
  }
  // The image-IFD tag reader pointed into the object just replaced.
  globalparam_reader_.reset();
  return true;
}

bool TavTIFFFXIFDReader::read_decode_values(DataInput& input, const TavReadTIFFIFDEntry& entry,
                                            std::vector<TavTIFFFXHeader::DecodePair>& decode) {
  // An odd last rational is ignored: a count of 7 gives 3 pairs. The byte size below is worked out
  // in 64 bits, because 0x10000000 pairs times 16 would wrap to 0 in 32 bits and pass the range
  // check.
  const std::uint32_t pairs = entry.count / 2;
  // Each pair is two rationals, 16 bytes: no more pairs than the file holds are sized.
  if (pairs != 0 && !tav::detail::tiff_range_within(input, entry.value, std::uint64_t{pairs} * 16)) {
    tav_report(tav::kIOFailure, "TavTIFFFXIFDReader::read_decode_values()");
    return false;
  }
  // Pairs start as 0/1, 0/1. If a read fails partway, the ones not reached span nothing, and
  // decode_range_values() keeps the default for them.
  const TavTIFFFXHeader::DecodePair unit{{0, 1}, {0, 1}};
  decode.assign(pairs, unit);
  if (decode.size() < pairs) {
    tav_report(tav::kNoMemory, "TavTIFFFXIFDReader::read_decode_values()");
    return false;
  }
  if (pairs == 0) return true;
  // A rational takes 8 bytes and cannot fit the entry's 4-byte value field, so the value is an
  // offset.
  tav::detail::tiff_seek(input, entry.value);
  for (TavTIFFFXHeader::DecodePair& p : decode) {
    std::uint32_t v[4];
    for (std::uint32_t& x : v)
      if (!input.read(x)) return false;
    // The words are read unsigned and then taken as two's complement: 0xFFFFFFAB becomes -85.
    p.minimum = {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])};
    p.maximum = {static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
  }
  return true;
}
