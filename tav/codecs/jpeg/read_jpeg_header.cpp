/*
 * Reads the marker segments of a JPEG stream up to its first scan and derives from them an image
 * header, a colour type and a coding option. The constructor runs read_markers(), which sends each
 * segment to the member that parses it and records problems in first_status_. tav_header(),
 * color_type() and create_option() work from those parsed members, so their results depend on how
 * far the scan got. create_option() fills the table kinds the stream does not define from a
 * default option.
 */
#include "tav/codecs/jpeg/read_jpeg_header.h"

#include <cstring>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"

namespace {

// A kind the stream did not define for an option: no array, or one whose every entry is empty.
template <class Array>
bool defines(const TavCountedPtr<Array>& cached) {
  // A DHT with DC tables only still makes an AC array, so the array's presence proves nothing; one
  // filled entry is enough.
  if (!cached) return false;
  for (int t = 0; t < cached->size(); ++t)
    if ((*cached)[t]) return true;
  return false;
}

}  // namespace

TavReadJPEGHeader::TavReadJPEGHeader(InputStorage* storage, bool tables_required) {
  read_markers(storage, tables_required);
}

std::int32_t TavReadJPEGHeader::read_markers(InputStorage* storage, bool tables_required) {
  if (!storage) {
    first_status_ = tav::kNotThisFormat;
    return 0;
  }
  const std::int32_t start = storage->tell();
  DataInput in(storage, 0);
  // With tables required, the first marker must be SOI. Otherwise the status says this is another
  // format, and the storage stays where the search stopped.
  if (tables_required && marker_reader.next_marker(in) != 0xFFD8) {
    first_status_ = tav::kNotThisFormat;
    return storage->tell() - start;
  }
  bool ok = true;
  for (bool more = true; more && ok;) {
    const std::uint16_t code = marker_reader.next_marker(in);
    // The low byte alone selects the segment; the full code goes to the parsers that need it.
    const int c = code & 0xFF;
    if (code == 0) {
      ok = false;
    } else if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) {
      ok = frame.read(in, code);
    } else if (c == 0xC4) {
      ok = huffman.read(in);
    } else if (c == 0xD8) {
    } else if (c == 0xD9) {
      return storage->tell() - start;  // no table test; the storage stays after the EOI
    } else if (c == 0xDA) {
      ok = scan.read(in);
      // Entropy-coded data follows the scan header, so the marker loop must end here.
      more = false;
    } else if (c == 0xDB) {
      ok = quantization.read(in);
    } else if (c == 0xDD) {
      ok = restart.read(in);
    } else if (c >= 0xE0 && c <= 0xEF) {
      ok = applications.read(in, code);
    } else if (c >= 0xF0 && c <= 0xFD) {
      // Scanning goes on after this warning, but a later failure replaces it with the malformed
      // status.
      first_status_ = tav::kWarnValueType;
    } else if (c == 0xFE) {
      ok = comment.read(in);
    } else {
      // Also reached by DAC (0xCC), the restart markers 0xD0 to 0xD7 and DNL (0xDC), none of which
      // is accepted before the first scan.
      ok = false;
    }
  }
  if (tables_required) {
    // A DHT segment that brings DC tables only still makes an AC array: progressive streams
    // bring their AC tables later, between the scans.
    if (quantization.tables().empty() || huffman.dc_tables().empty() || huffman.ac_tables().empty() || !ok)
      first_status_ = tav::kMalformed;
  } else if (!ok) {
    first_status_ = tav::kMalformed;
  }
  // Measured before the seek, which would otherwise make the difference zero.
  const std::int32_t read = storage->tell() - start;
  storage->seek_from_begin(start);
  return read;
}

// Refills and returns the same member on every call, so a later call overwrites changes made
// through the reference.
TavHeader& TavReadJPEGHeader::tav_header() {
  header_.width = frame.samples_per_line;
  header_.height = frame.lines;
  header_.bits_per_sample = frame.precision;
  header_.samples_per_pixel = frame.component_count;
  header_.sample_format = 0;
  header_.encode_type = kTavJPEG;
  header_.colormap = TavCountedPtr<TavColormap>();
  header_.color_type = color_type();
  return header_;
}

TavColorType* TavReadJPEGHeader::color_type() {
  int transform = -1;
  for (const auto& m : applications.markers) {
    const std::vector<std::uint8_t>& p = m->payload;
    // An Adobe APP14 payload has its transform byte at index 11, hence the minimum of 12 bytes.
    // With several such segments the last one wins.
    if (m->code == 0xFFEE && p.size() >= 12 && std::memcmp(p.data(), "Adobe", 5) == 0) transform = p[11];
  }
  const int n = frame.component_count;
  const auto& c = frame.components;
  if (transform == 0) return n == 3 ? TavColorType::default_rgb() : n == 4 ? TavColorType::default_cmyk() : nullptr;
  if (transform == 1 && n == 3) return TavColorType::default_ycbcr();
  if (transform < 0 && n == 3 && c.size() == 3 && c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B')
    return TavColorType::default_rgb();
  // Other cases stay undecided, such as transform 2 or three components with ids 1, 2, 3 and no
  // Adobe segment.
  return nullptr;
}

TavJPEGOption* TavReadJPEGHeader::create_option(const TavJPEGOption* default_option) {
  const TavJPEGTableSet* defaults = default_option ? default_option->tables.get() : nullptr;
  const TavJPEGQTableArray empty_q(4);
  const TavHuffmanTableArray empty_h(4);
  TavCountedPtr<TavJPEGQTableArray>& q = quantization.tables();
  TavCountedPtr<TavHuffmanTableArray>& dc = huffman.dc_tables();
  TavCountedPtr<TavHuffmanTableArray>& ac = huffman.ac_tables();
  // Each kind is chosen on its own: the stream's tables if any entry is filled, then the defaults,
  // then the stream's empty array, then four empty handles. A stream with only DC tables thus
  // takes its AC tables from the defaults.
  const TavJPEGQTableArray& q_part = defines(q) ? *q : defaults ? defaults->quantization : q ? *q : empty_q;
  const TavHuffmanTableArray& dc_part = defines(dc) ? *dc : defaults ? defaults->dc : dc ? *dc : empty_h;
  const TavHuffmanTableArray& ac_part = defines(ac) ? *ac : defaults ? defaults->ac : ac ? *ac : empty_h;
  TavJPEGOption* option = nullptr;
  try {
    const TavJPEGTableSet set(q_part, dc_part, ac_part);
    TavColorType* color = color_type();
    // The default's colour type counts only when the stream itself gives none.
    if (!color && default_option) color = default_option->color_type;
    option = new (std::nothrow) TavJPEGOption(&set, color, 0);
  } catch (const std::bad_alloc&) {
    option = nullptr;
  }
  if (!option) tav_report(tav::kNoMemory, "TavReadJPEGHeader::create_option()");
  return option;
}
