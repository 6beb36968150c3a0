// The differential TIFF targets' two readers of the same bytes: libtiff (strip by strip, the
// decoded bytes as TIFFReadEncodedStrip gives them) and ours (TavReadTIFF's lines), and the rule
// that joins them: what libtiff decodes without a complaint we decode the same and without a
// failure; where libtiff complains, our lines equal its lines above the first line it names.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/diff_report.h"
#include "fuzz/fuzz_check.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/tiff_codecs.h"
#include "tests/support/status_seam.h"

namespace difftiff {

// Pages larger than this are not compared: their decoding only slows the search down.
inline constexpr std::int64_t kMaxBytes = 1 << 16;

struct Memory {
  const std::uint8_t* data;
  std::uint64_t size;
  std::uint64_t at = 0;
};

inline tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  const std::uint64_t left = m->at < m->size ? m->size - m->at : 0;
  const std::uint64_t k = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
  std::memcpy(buf, m->data + m->at, k);
  m->at += k;
  return static_cast<tmsize_t>(k);
}
inline tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
inline toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->size;
  m->at = base + off;
  return m->at;
}
inline int mem_close(thandle_t) { return 0; }
inline toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->size; }
inline int mem_map(thandle_t, void**, toff_t*) { return 0; }
inline void mem_unmap(thandle_t, void*, toff_t) {}

// What libtiff said while decoding: whether it complained, and the first line it named.
struct Complaints {
  bool any = false;
  std::int64_t first_line = -1;  // -1: no line named
  std::string text;
};

inline int on_message(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* c = static_cast<Complaints*>(user);
  if (!c) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  c->any = true;
  if (c->text.empty()) c->text = text;
  // "... at line 3 of strip 0", "... at scanline 3", "... at row 3"
  for (const char* key : {"line ", "row "}) {
    const char* at = std::strstr(text, key);
    unsigned line = 0;
    if (at && std::sscanf(at + std::strlen(key), "%u", &line) == 1) {
      if (c->first_line < 0 || line < c->first_line) c->first_line = line;
      break;
    }
  }
  return 1;
}

// The page as libtiff decodes it.
struct Peer {
  bool opened = false;    // libtiff took the directory and described a page we compare
  bool clean = false;     // every strip decoded, nothing said
  std::int64_t good = 0;  // lines before the first complaint or failed strip
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = 0, compression = 1, planar = 1, fill = 1;
  std::uint16_t sub_h = 1, sub_v = 1;
  std::int64_t row_bytes = 0;
  std::vector<std::uint8_t> rows;
  Complaints complaints;
};

// Reads directory `dir` (from 0) with libtiff; opened stays false for pages too large, tiled or
// in separate planes (we refuse those as the README says) and for ones libtiff will not open.
inline Peer libtiff_read(const std::uint8_t* data, std::size_t size, int dir) {
  Peer p;
  Memory m{data, size};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, 1 << 24);
  // What libtiff says while opening and choosing the directory is forgotten below.
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_message, &p.complaints);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_message, &p.complaints);
  TIFF* t = TIFFClientOpenExt("fuzz", "rm", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap,
                              options);
  TIFFOpenOptionsFree(options);
  if (!t) return p;
  const auto done = [&] {
    TIFFClose(t);
    return p;
  };
  if (dir > 0 && !TIFFSetDirectory(t, static_cast<tdir_t>(dir))) return done();
  if (TIFFIsTiled(t)) return done();
  TIFFGetFieldDefaulted(t, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetFieldDefaulted(t, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &p.fill);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric)) return done();
  if (p.photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &p.sub_h, &p.sub_v);
  // TIFF-FX sub-samples Lab as YCbCr; libtiff reads the tag there but lays the strips out in full.
  if (p.photometric == PHOTOMETRIC_CIELAB || p.photometric == PHOTOMETRIC_ICCLAB || p.photometric == PHOTOMETRIC_ITULAB)
    TIFFGetField(t, TIFFTAG_YCBCRSUBSAMPLING, &p.sub_h, &p.sub_v);
  p.row_bytes = TIFFScanlineSize64(t);
  const std::int64_t total = p.row_bytes * std::int64_t{p.height};
  if (p.planar != PLANARCONFIG_CONTIG || p.width == 0 || p.height == 0 || p.row_bytes <= 0 || total > kMaxBytes)
    return done();
  p.opened = true;
  p.rows.assign(static_cast<std::size_t>(total), 0);
  std::uint32_t rows_per_strip = p.height;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, p.height);
  const std::uint32_t strips = TIFFNumberOfStrips(t);
  p.complaints = Complaints();
  p.clean = true;
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::int64_t first = std::int64_t{s} * rows_per_strip;
    if (first >= p.height) break;
    const std::int64_t lines = std::min<std::int64_t>(rows_per_strip, p.height - first);
    const Complaints before = p.complaints;
    const tmsize_t want = static_cast<tmsize_t>(lines * p.row_bytes);
    const tmsize_t got = TIFFReadEncodedStrip(t, s, p.rows.data() + first * p.row_bytes, want);
    if (got != want || p.complaints.any) {
      // Lines above the one libtiff names (of this strip), or none of this strip.
      std::int64_t good = 0;
      if (got == want && p.complaints.first_line >= 0 && !before.any) good = std::min(lines, p.complaints.first_line);
      p.good = first + good;
      p.clean = false;
      return done();
    }
    p.good = first + lines;
  }
  if (p.good < p.height) p.clean = false;
  return done();
}

// Our reading of the same page: the lines delivered before a failure.
struct Ours {
  bool made = false;
  bool failed = false;  // refused or a read raised
  int refusal = 0;      // the status of a refusal or failure
  std::string text;
  TavHeader header;
  std::int64_t row_bytes = 0;
  std::vector<std::uint8_t> rows;
  std::int64_t lines = 0;
  std::int64_t warned_at = -1;  // lines delivered before the first warning, or -1
  int warning_code = 0;         // the first warning's code and text
  std::string warning_text;
};

// Keeps the first failure's code and text, for the report of a difference.
class FirstFailure : public TavMessager {
 public:
  void message(const void*, int& code, const std::string& text) override {
    if (code > 1 && warned_at < 0 && lines) {
      warned_at = *lines;
      warning_code = code;
      warning_text = text;
    }
    if (code <= 0 && !seen) {
      seen = true;
      first_code = code;
      first_text = text;
    }
  }
  bool seen = false;
  const std::int64_t* lines = nullptr;  // the lines read so far, while reading
  std::int64_t warned_at = -1;          // lines read when the first warning came
  int warning_code = 0;                 // and its code and text
  std::string warning_text;
  int first_code = 0;
  std::string first_text;
};

// Installs a FirstFailure for a scope.
class Listening {
 public:
  Listening() : centre_(TavStatusCenter::instance()), old_(TavStatusCenterTestAccess::messager(centre_)) {
    TavStatusCenterTestAccess::set(centre_, TavStatusCenterTestAccess::observer(centre_), &failure);
  }
  ~Listening() { TavStatusCenterTestAccess::set(centre_, TavStatusCenterTestAccess::observer(centre_), old_); }
  FirstFailure failure;

 private:
  TavStatusCenter* centre_;
  TavMessager* old_;
};

inline Ours tav_read(const std::uint8_t* data, std::size_t size, std::uint32_t page) {
  Ours o;
  Listening listening;
  ByteArrayInputStorage s(data, static_cast<std::int32_t>(size));
  TavReadTIFFHeader* h = nullptr;
  TavRoot* link = nullptr;
  try {
    h = TavReadTIFF::private_header(&s, page, 3);
    if (!h) {
      o.failed = true;
      return o;
    }
    link = TavReadTIFF::create(&s, h, 0);
    if (link) {
      o.made = true;
      // Warnings of the directory (a missing resolution) are not of a line.
      listening.failure.lines = &o.lines;
      link->header(o.header);
      TavRead* r = tav_as_read(link);
      FUZZ_CHECK(r != nullptr);
      o.row_bytes = r->line_size();
      std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max<std::int64_t>(o.row_bytes, 1)));
      for (std::int64_t y = 0; y < o.header.height && (y + 1) * o.row_bytes <= 4 * kMaxBytes; ++y) {
        const int n = r->read(line.data());
        if (n <= 0) {
          o.failed = true;
          break;
        }
        o.rows.insert(o.rows.end(), line.begin(), line.begin() + n);
        ++o.lines;
      }
    } else {
      o.failed = true;
    }
  } catch (const TavStatus&) {
    o.failed = true;
  }
  fuzz_end_link(link);
  delete h;
  o.warned_at = listening.failure.warned_at;
  o.warning_code = listening.failure.warning_code;
  o.warning_text = listening.failure.warning_text;
  if (listening.failure.seen) {
    o.refusal = listening.failure.first_code;
    o.text = listening.failure.first_text;
  }
  return o;
}

inline void report(const char* what, const Peer& p, const Ours& o) {
  std::fprintf(stderr,
               "difference: %s\n  libtiff: %ux%u bits %u samples %u photometric %u compression %u fill %u, clean %d, "
               "good %lld, said \"%s\"\n  ours: made %d failed %d status %d \"%s\", %dx%d bits %d samples %d, "
               "lines %lld\n",
               what, p.width, p.height, p.bits, p.samples, p.photometric, p.compression, p.fill, p.clean,
               static_cast<long long>(p.good), p.complaints.text.c_str(), o.made, o.failed, o.refusal, o.text.c_str(),
               o.header.width, o.header.height, o.header.bits_per_sample, o.header.samples_per_pixel,
               static_cast<long long>(o.lines));
  diff_found();
}

// Whether line y differs only where libtiff has a black run open to the end of a fax line and we
// have none: a line that ends with its last run open (a pass mode to the width, or a white run
// reaching the end in horizontal mode) loses that run with us, as fuzz/README.md lists. Lines
// below it are decoded against different references and are not compared.
inline bool open_run_dropped(const Peer& p, const Ours& o, std::int64_t y) {
  if (p.compression < 2 || p.compression > 4 || p.bits != 1 || p.samples != 1) return false;
  const std::uint8_t* a = p.rows.data() + y * p.row_bytes;
  const std::uint8_t* b = o.rows.data() + y * p.row_bytes;
  const auto bit = [](const std::uint8_t* r, std::uint32_t x) { return (r[x / 8] >> (7 - x % 8)) & 1; };
  std::uint32_t x = 0;
  while (x < p.width && bit(a, x) == bit(b, x)) ++x;
  for (std::uint32_t k = x; k < p.width; ++k)
    if (bit(a, k) != 1 || bit(b, k) != 0) return false;
  return x < p.width;
}

// Line y of both, in hex: 48 bytes from the 16 before its first difference.
inline void print_rows(const Peer& p, const Ours& o, std::int64_t y) {
  const std::uint8_t* a = p.rows.data() + y * p.row_bytes;
  const std::uint8_t* b = o.rows.data() + y * p.row_bytes;
  std::int64_t at = 0;
  while (at < p.row_bytes && a[at] == b[at]) ++at;
  const std::int64_t first = std::max<std::int64_t>(0, at / 16 * 16 - 16);
  const std::int64_t last = std::min<std::int64_t>(p.row_bytes, first + 48);
  if (first > 0) std::fprintf(stderr, "  from byte %lld:\n", static_cast<long long>(first));
  // The lines above too when surveying.
  const std::int64_t from = std::getenv("TAV_DIFF_SURVEY") ? std::max<std::int64_t>(0, y - 3) : y;
  for (std::int64_t k = from; k <= y; ++k)
    for (int who = 0; who < 2; ++who) {
      const std::uint8_t* row = (who ? o.rows.data() : p.rows.data()) + k * p.row_bytes;
      std::fprintf(stderr, "  %lld %s:", static_cast<long long>(k), who ? "ours   " : "libtiff");
      for (std::int64_t i = first; i < last; ++i) std::fprintf(stderr, " %02x", row[i]);
      std::fprintf(stderr, "\n");
    }
}

// How far apart a sample may lie: JPEG pages of 8-bit samples round apart (fuzz/README.md lists
// the tolerance of 2 that diff_jpeg applies); every other page is compared exactly.
inline int sample_tolerance(const Peer& p) {
  return (p.compression == COMPRESSION_OJPEG || p.compression == COMPRESSION_JPEG) && p.bits == 8 ? 2 : 0;
}

// The first line where the two differ within the first `lines`, or -1.
inline std::int64_t first_difference(const Peer& p, const Ours& o, std::int64_t lines) {
  const int tolerance = sample_tolerance(p);
  for (std::int64_t y = 0; y < lines; ++y) {
    const std::uint8_t* a = p.rows.data() + y * p.row_bytes;
    const std::uint8_t* b = o.rows.data() + y * p.row_bytes;
    if (tolerance == 0) {
      if (std::memcmp(a, b, static_cast<std::size_t>(p.row_bytes)) != 0) return y;
      continue;
    }
    for (std::int64_t i = 0; i < p.row_bytes; ++i)
      if (std::abs(a[i] - b[i]) > tolerance) return y;
  }
  return -1;
}

}  // namespace difftiff

namespace difftiff {

// The samples our predictor stage undoes differences of.
inline bool undiff_takes(std::uint32_t bits, std::uint32_t samples) {
  if (bits == 1) return samples == 1;
  return (bits == 8 || bits == 16) && (samples == 1 || samples == 3 || samples == 4);
}

// Refusals fuzz/README.md lists: Deflate (both codes), and directories our reader checks more
// strictly than libtiff, which drops the entry with a warning and reads the page.
inline bool listed_refusal(const Peer& p, const Ours& o) {
  if (p.compression == 8 || p.compression == 32946) return true;
  // Codings we have no coder for, which libtiff reads (LogLuv, LZMA, ZSTD, WebP): -305.
  if (o.refusal == -305 && !tav_tiff_codec(p.compression)) return true;
  static const struct {
    int code;
    const char* text;
  } kListed[] = {
      {-11, "tav_read_tiff_ifd_entry_values() - values beyond the end of the file"},
      {-11, "TavReadTIFFIFDEntry::read_values() - values beyond the end of the file"},
      {-11, "TavReadTIFFIFDEntry::read()"},
      {-11, "TavReadTIFFImageFileDirectory::read() - can't get Next IFD Offset."},
      {-11, "TavReadTIFFImageFileDirectory::read() - can't get # of IFD"},
      {-13, "TavTIFFIFDReader::check_tag_type()"},
  };
  for (const auto& l : kListed)
    if (o.refusal == l.code && o.text.rfind(l.text, 0) == 0) return true;
  // Predictor 2 over samples the differencing does not take (1 bit with more than one sample, 8 and
  // 16 bits with other than 1, 3 or 4 samples, any other depth): refused, as the README lists.
  if (o.refusal == -3 && o.text.rfind("TavUndiffHorizontal::create()", 0) == 0 && !undiff_takes(p.bits, p.samples))
    return true;
  // A PhotometricInterpretation the reader has no colours for (7, or above 10): libtiff hands out
  // the strips' samples whatever the photometric says.
  if (o.refusal == -304 && o.text == "TavReadTIFFHeader::tav_header()" && (p.photometric == 7 || p.photometric > 10))
    return true;
  // An MRC primary whose mask is not one bit a pixel as our directory reads it (an RGB photometric
  // makes it three samples): nothing to select the layers with.
  if (o.refusal == -3 && o.text == "TavReadTIFFMRC::create()") return true;
  // At check level 3 a conflict with the page's SubIFDs (photometric, resolution, size) refuses it.
  return o.text.rfind("TavTIFF6IFDReader::validate_consistency()", 0) == 0;
}

// One 12-byte entry of a directory as the file holds it.
struct RawEntry {
  std::uint32_t tag, type, count;
  std::uint32_t value;  // the single value, as our reader takes it
  const std::uint8_t* bytes;
};

// The entries of directory `dir` (from 0) that lie inside the file; none where our reader takes
// none (an entry count of 0 or above 1024, a directory past the end).
inline std::vector<RawEntry> raw_entries(const std::uint8_t* data, std::size_t size, int dir) {
  if (size < 8 || (std::memcmp(data, "II", 2) != 0 && std::memcmp(data, "MM", 2) != 0)) return {};
  const bool big = data[0] == 'M';
  const auto u16 = [&](std::uint64_t at) {
    return static_cast<std::uint32_t>(big ? data[at] << 8 | data[at + 1] : data[at + 1] << 8 | data[at]);
  };
  const auto u32 = [&](std::uint64_t at) { return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at); };
  std::uint64_t at = u32(4);
  for (int d = 0;; ++d) {
    if (at == 0 || at + 2 > size) return {};
    const std::uint32_t n = u16(at);
    if (n == 0 || n > 1024) return {};
    if (d == dir) {
      std::vector<RawEntry> out;
      for (std::uint64_t i = 0; i < n && at + 2 + 12 * (i + 1) <= size; ++i) {
        const std::uint64_t e = at + 2 + 12 * i;
        const std::uint32_t type = u16(e + 2), count = u32(e + 4);
        std::uint32_t value = u32(e + 8);
        if (count == 1 && (type == 3 || type == 8)) value = u16(e + 8);
        if (count == 1 && (type == 1 || type == 2 || type == 6 || type == 7)) value = data[e + 8];
        out.push_back({u16(e), type, count, value, data + e});
      }
      return out;
    }
    if (at + 2 + 12ull * n + 4 > size) return {};
    at = u32(at + 2 + 12ull * n);
  }
}

// Whether the directory gives a Predictor other than 1 (fuzz/README.md): on a page whose coding
// has no predictor libtiff ignores the tag and hands out the stored differences, we undo them.
inline bool predictor_given(const std::vector<RawEntry>& entries) {
  for (const RawEntry& e : entries)
    if (e.tag == 317 && e.value != 1) return true;
  return false;
}

// Whether a one-valued tag of the page's description comes with a count of two or more: our
// directory reader then takes the raw value field as its value, libtiff the first value it reads
// or none (fuzz/README.md), so the two describe different pages.
inline bool one_valued_tag_counted_more(const std::vector<RawEntry>& entries) {
  static constexpr std::uint32_t kOneValued[] = {254, 255, 256, 257, 259, 262, 263, 266, 274,
                                                 277, 278, 284, 290, 292, 293, 296, 317};
  for (const RawEntry& e : entries)
    if (e.count >= 2 && std::find(std::begin(kOneValued), std::end(kOneValued), e.tag) != std::end(kOneValued))
      return true;
  return false;
}

// Whether the entries list a tag of the page's description (the TIFF 6.0 and TIFF-FX tags, 254 to
// 559, and ImageLayer) twice with different entries: libtiff takes the first of them, our reader
// the last (fuzz/README.md), so the two describe different pages.
inline bool repeated_tag(const std::vector<RawEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t tag = entries[i].tag;
    if ((tag < 254 || tag > 559) && tag != 34732) continue;
    for (std::size_t k = i + 1; k < entries.size(); ++k)
      if (entries[k].tag == tag && std::memcmp(entries[i].bytes, entries[k].bytes, 12) != 0) return true;
  }
  return false;
}

// The lines of a page whose StripOffsets hold fewer strips than its RowsPerStrip makes, that the
// two read alike, or -1 for another page. Our strip table gives the last listed strip the rest of
// the image (one strip alone is the whole image), libtiff gives it RowsPerStrip lines and the
// missing strips offset 0 (fuzz/README.md): the lines of the listed strips are compared.
inline std::int64_t listed_strips_lines(const Peer& p, const std::vector<RawEntry>& entries) {
  std::uint32_t listed = 0, rows = 0;
  for (const RawEntry& e : entries) {
    if (e.tag == 273) listed = e.count;
    if (e.tag == 278) rows = e.value;
  }
  // The strips the file's RowsPerStrip makes (libtiff may cut a single strip into more itself).
  if (listed == 0 || rows == 0 || rows >= p.height) return -1;
  const std::int64_t strips = (std::int64_t{p.height} + rows - 1) / rows;
  return listed < strips ? std::int64_t{listed} * rows : -1;
}

// A T.4 line whose EOL comes after other bits (a strip that does not begin with one): we warn and
// go on at the next EOL the recovery takes (of a one-dimensional line, in MR); libtiff goes on
// at the next EOL of either kind without a word. The lines before our warning are compared.
inline bool listed_resync(const Peer& p, const Ours& o) {
  return p.compression == 3 && o.warning_code == 4 &&
         o.warning_text == "TavDecodeCCITT1DLine::get_eol() - can't find eol, but try to search eol.";
}

// A T.4 line whose EOL is missing fails with us (-11); libtiff decodes it when the line before
// ended cleanly. After the warning above, a strip with no EOL of a one-dimensional line left
// fails too (-4). The lines before either are compared.
inline bool listed_failure(const Peer& p, const Ours& o) {
  if (p.compression != 3 || o.text != "TavDecodeCCITT1DLine::get_eol() - can't find eol.") return false;
  return o.refusal == -11 || (o.refusal == -4 && listed_resync(p, o));
}

// Compares page `dir` (from 0) of the bytes as the two readers decode it. `left_of_a0_line`, where
// given, answers the first line of a fax page with a1 left of a0 (ccitt_scan.h), or -1:
// the lines below it are not compared (fuzz/README.md). It is asked only on a difference.
inline void check_page(const std::uint8_t* data, std::size_t size, int dir,
                       const std::function<std::int64_t()>& left_of_a0_line = {}) {
  const auto below_left_of_a0 = [&](std::int64_t y) {
    if (!left_of_a0_line) return false;
    const std::int64_t e = left_of_a0_line();
    return e >= 0 && y > e;
  };
  const std::vector<RawEntry> entries = raw_entries(data, size, dir);
  // A tag listed twice, or a one-valued tag counted more: each reader describes another page
  // (fuzz/README.md), nothing to compare.
  if (repeated_tag(entries) || one_valued_tag_counted_more(entries)) {
    if (std::getenv("TAV_DIFF_SURVEY"))
      std::fprintf(stderr, "not compared: a tag listed twice or a one-valued tag counted more\n");
    return;
  }
  Peer p = libtiff_read(data, size, dir);
  if (!p.opened) return;
  // Sub-sampled YCbCr comes from libtiff as packed blocks of samples, sub-sampled Lab as if it were
  // not sub-sampled, and both from us up-sampled to full lines: nothing to compare line by line.
  if (p.sub_h != 1 || p.sub_v != 1) return;
  // A Predictor on a page that is not LZW-coded: libtiff hands out the differences as pixels.
  if (p.compression != COMPRESSION_LZW && predictor_given(entries)) {
    if (std::getenv("TAV_DIFF_SURVEY")) std::fprintf(stderr, "not compared: a Predictor without LZW\n");
    return;
  }
  const Ours o = tav_read(data, size, static_cast<std::uint32_t>(dir + 1));
  if (!o.made) {
    if (p.clean && !listed_refusal(p, o)) return report("we refuse a page libtiff decodes", p, o);
    return;
  }
  // Lines past the strips StripOffsets lists are read another way by each: not compared.
  const std::int64_t listed = listed_strips_lines(p, entries);
  if (listed >= 0 && listed < p.height) {
    p.good = std::min(p.good, listed);
    p.clean = false;
  }
  // Pages we hand out in another form (1-bit colour widened, palettes expanded) are not compared.
  if (o.header.width != static_cast<std::int32_t>(p.width) || o.row_bytes != p.row_bytes) {
    if (std::getenv("TAV_DIFF_SURVEY"))
      std::fprintf(stderr, "not compared: libtiff rows of %lld bytes, ours of %lld (bits %d samples %d)\n",
                   static_cast<long long>(p.row_bytes), static_cast<long long>(o.row_bytes), o.header.bits_per_sample,
                   o.header.samples_per_pixel);
    return;
  }
  if (std::getenv("TAV_DIFF_SURVEY"))
    std::fprintf(stderr, "compared: clean %d, %lld lines (%s)\n", p.clean, static_cast<long long>(p.good),
                 p.complaints.text.c_str());
  if (p.photometric == PHOTOMETRIC_CIELAB && p.bits == 8 && p.samples >= 3) {
    // a* and b* as offsets from 128, as we hand them out.
    for (std::size_t i = 0; i + 2 < p.rows.size(); i += p.samples) {
      p.rows[i + 1] ^= 0x80;
      p.rows[i + 2] ^= 0x80;
    }
  }
  if (p.clean && !(o.failed && listed_failure(p, o))) {
    if (o.failed || o.lines != p.height) return report("we fail on a page libtiff decodes", p, o);
    const std::int64_t y = first_difference(p, o, listed_resync(p, o) ? o.warned_at : p.height);
    if (y >= 0 && !open_run_dropped(p, o, y) && !below_left_of_a0(y)) {
      std::fprintf(stderr, "line %lld differs\n", static_cast<long long>(y));
      print_rows(p, o, y);
      return report("lines differ", p, o);
    }
    return;
  }
  // Both recover from damage in their own ways: the lines above the first one either complains of.
  const std::int64_t y = first_difference(p, o, std::min({p.good, o.lines, o.warned_at < 0 ? o.lines : o.warned_at}));
  if (y >= 0 && !open_run_dropped(p, o, y) && !below_left_of_a0(y)) {
    std::fprintf(stderr, "line %lld differs (libtiff good to %lld)\n", static_cast<long long>(y),
                 static_cast<long long>(p.good));
    print_rows(p, o, y);
    return report("lines differ above libtiff's failure", p, o);
  }
}

}  // namespace difftiff

namespace difftiff {

// A little-endian TIFF of one page in one strip holding `strip` as it is.
struct StripPage {
  std::uint32_t width = 1, height = 1;
  std::uint16_t bits = 1, samples = 1, compression = 1, photometric = 0, fill = 1, predictor = 1;
  std::uint32_t t4 = 0;  // T4Options (compression 3 only)
};

inline std::vector<std::uint8_t> wrap_strip(const StripPage& page, const std::uint8_t* strip, std::size_t size) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  std::vector<Entry> e;
  const std::uint32_t n_entries = 10 + (page.compression == 3 || page.compression == 4) + (page.predictor != 1);
  const std::uint32_t ifd = 8;
  const std::uint32_t extra = ifd + 2 + 12 * n_entries + 4;  // the BitsPerSample array
  const std::uint32_t data_at = extra + 2 * page.samples;
  e.push_back({256, 4, 1, page.width});
  e.push_back({257, 4, 1, page.height});
  e.push_back({258, 3, page.samples,
               page.samples == 1 ? page.bits : (page.samples == 2 ? page.bits | page.bits << 16u : extra)});
  e.push_back({259, 3, 1, page.compression});
  e.push_back({262, 3, 1, page.photometric});
  e.push_back({266, 3, 1, page.fill});
  e.push_back({273, 4, 1, data_at});
  e.push_back({277, 3, 1, page.samples});
  e.push_back({278, 4, 1, page.height});
  e.push_back({279, 4, 1, static_cast<std::uint32_t>(size)});
  if (page.compression == 3) e.push_back({292, 4, 1, page.t4});
  if (page.compression == 4) e.push_back({293, 4, 1, 0});
  if (page.predictor != 1) e.push_back({317, 3, 1, page.predictor});
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  std::vector<std::uint8_t> out;
  const auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out = {'I', 'I', 42, 0};
  u32(ifd);
  u16(static_cast<std::uint32_t>(e.size()));
  for (const Entry& x : e) {
    u16(x.tag);
    u16(x.type);
    u32(x.count);
    if (x.type == 3 && x.count == 1)
      u32(x.value & 0xFFFF);
    else
      u32(x.value);
  }
  u32(0);
  for (std::uint16_t i = 0; i < page.samples; ++i) u16(page.bits);
  out.insert(out.end(), strip, strip + size);
  return out;
}

}  // namespace difftiff
