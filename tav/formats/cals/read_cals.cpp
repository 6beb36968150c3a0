/*
 * Reads a header of fixed 128-byte text records into fields and puts links over the T.6 code
 * behind it. Parsing runs in the header's constructor, so its outcome is left in status, which
 * probing turns into an answer. The storage is read forward: a full parse takes 16 records, 2048
 * bytes, and leaves the position where the code starts. Raw lines are built on the run lines, so
 * both factories share one check of mode and size.
 */
#include "tav/formats/cals/read_cals.h"

#include <cstdlib>
#include <new>

#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/bilevel_page.h"
#include "tav/formats/detail/reader_steps.h"

namespace {

constexpr std::int32_t kRecord = 128;
constexpr const char* kUp = "This file is written by up bit ordering in a byte.";
constexpr const char* kDown = "This file is written by down bit ordering in a byte.";

// The k-th number after the record's ':' and k further ','; atoi of the record itself when a ',' is missing.
std::int32_t number(const std::string& record, int k) {
  const std::string text(record.c_str());  // up to the first NUL
  std::size_t at = text.find(':');
  at = at == std::string::npos ? 0 : at + 1;
  for (int i = 0; i < k; ++i) {
    const std::size_t comma = text.find(',', at);
    // A record that opens with a letter gives 0 here, so a missing line progression comes back as
    // 0 and parse() refuses it.
    if (comma == std::string::npos) return std::atoi(text.c_str());
    at = comma + 1;
  }
  // For "rorient: 000,270", k = 0 starts just after the ':' and gives 0; k = 1 moves past the ','
  // and gives 270. atoi skips the leading blank and stops at the ','.
  return std::atoi(text.c_str() + at);
}

// Assigns out only after a full 128 bytes, so a field passed in directly keeps its default on a
// short read.
bool read_record(InputStorage* s, std::string& out) {
  char b[kRecord];
  const std::int32_t got = s->read(b, kRecord);
  if (got != kRecord) return false;
  out.assign(b, kRecord);
  return true;
}

}  // namespace

TavHeader TavCALSRasterHeader::tav_header() const { return tav::detail::bilevel_page(width, height, kTavMMR); }

TavReadCALSRasterHeader::TavReadCALSRasterHeader(InputStorage* storage, int bit_order_mode) {
  parse(storage, bit_order_mode);
  // Sizes reach the decoders' buffers: refuse what cannot be a page.
  if (status == tav::kOk) status = tav::detail::page_size_status(width, height);
}

void TavReadCALSRasterHeader::parse(InputStorage* storage, int bit_order_mode) {
  // The second record is read only if the first came whole; each label is compared with its colon
  // and blank, 10 characters.
  if (!read_record(storage, srcdocid) || !read_record(storage, dstdocid) ||
      srcdocid.compare(0, 10, "srcdocid: ") != 0 || dstdocid.compare(0, 10, "dstdocid: ") != 0) {
    status = tav::kNotThisFormat;
    return;
  }
  // Past the two named records a short read keeps the defaults of what was not read.
  std::string r;
  std::string* texts[] = {&txtfilid, &figid, &srcgph, &doccls};
  for (std::string* t : texts)
    if (!read_record(storage, *t)) return;
  if (!read_record(storage, r)) return;
  raster_type = number(r, 0);
  if (raster_type < 1 || raster_type > 4) {
    status = tav::kMalformed;
    return;
  }
  if (!read_record(storage, r)) return;
  pel_path = number(r, 0);
  line_progression = number(r, 1);
  if ((pel_path != 0 && pel_path != 90 && pel_path != 180 && pel_path != 270) ||
      (line_progression != 90 && line_progression != 270)) {
    status = tav::kMalformed;
    return;
  }
  if (read_record(storage, r)) {
    width = number(r, 0);
    height = number(r, 1);
    if (read_record(storage, r)) density = number(r, 0);
    if (read_record(storage, notes)) {
      // A mode other than 3 overrides the notes; in mode 3, notes with neither sentence give 2.
      if (bit_order_mode != 3)
        bit_order = bit_order_mode;
      else
        bit_order = notes.find(kUp) != std::string::npos ? 1 : notes.find(kDown) != std::string::npos ? 0 : 2;
      // Eleven records have been read by now, so the 5 left, 640 bytes, bring the position to
      // 2048.
      char rest[5 * kRecord];
      storage->read(rest, sizeof rest);
    }
  }
}

TavCALSRasterHeader* TavReadCALSRaster::private_header(InputStorage* storage) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadCALSRaster");
    return nullptr;
  }
  auto* h = new (std::nothrow) TavReadCALSRasterHeader(storage, 3);
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadCALSRaster");
    return nullptr;
  }
  return tav::detail::probe_answer<TavCALSRasterHeader>(h, h->status, "TavReadCALSRaster");
}

TavRoot* TavReadCALSRaster::create(InputStorage* storage, const TavCALSRasterHeader* header, int bit_order_mode) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadCALSRaster::create()");
    return nullptr;
  }
  if (!header) {
    TavHolder<TavPrivateHeader> probed(private_header(storage));
    if (probed.empty()) {
      tav_report(tav::kNotThisFormat, "TavReadCALSRaster::create()");
      return nullptr;
    }
    // The probe's parse has moved the storage past the header, and probed keeps the fields alive
    // until the inner call returns.
    return create(storage, static_cast<TavCALSRasterHeader*>(probed.get()), bit_order_mode);
  }
  return tav::detail::raw_lines(TavReadCALSRasterAndConvertToRLE::create(storage, header, bit_order_mode));
}

TavRoot* TavReadCALSRasterAndConvertToRLE::create(InputStorage* storage, const TavCALSRasterHeader* header,
                                                  int bit_order_mode) {
  if (!tav::detail::usable(storage) || !header || (bit_order_mode != 0 && bit_order_mode != 1 && bit_order_mode != 3) ||
      tav::detail::page_size_status(header->width, header->height) != 1) {
    tav_report(tav::kBadArgument, "TavReadCALSRasterAndConvertToRLE::create()");
    return nullptr;
  }
  // In mode 3 a header value of 0 and one of 2 both leave the bytes as stored.
  const bool reverse = bit_order_mode == 1 || (bit_order_mode == 3 && header->bit_order == 1);
  return tav::detail::mmr_runs(storage, header->tav_header(), reverse);
}
