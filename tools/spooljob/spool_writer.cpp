/*
 * Turns one-bit page bitmaps into T.6 code, moves them to and from raw PBM files, and packs coded
 * planes into page records. A Bitmap coded by EncodeMMR can become the code of a Plane, with chunk
 * sizes from Cuts, and AppendRecord then lays one or two planes out behind a block of marks. A
 * record grows in a local buffer and reaches the caller's bytes only when it is complete, so a
 * refused page leaves the output as it was.
 */
#include "tools/spooljob/spool_writer.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <numeric>

#include "tav/bilevel/ccitt_encoders.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"

namespace spooljob {

// Rows are rounded up to whole bytes: a page 10 wide and 3 high takes 2 bytes a row, 6 in all. The
// bytes start at 0, a page without ink.
Bitmap::Bitmap(std::int32_t w, std::int32_t h)
    : width(w), height(h), bits(static_cast<std::size_t>((w + 7) / 8) * static_cast<std::size_t>(h)) {}

// The caller must keep x and y inside the page, as only set() checks them. For x = 10 the byte is
// 1 in its row and the mask 0x80 >> 2 = 0x20.
bool Bitmap::get(std::int32_t x, std::int32_t y) const {
  return bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride()) + static_cast<std::size_t>(x / 8)] &
         (0x80 >> (x % 8));
}

void Bitmap::set(std::int32_t x, std::int32_t y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride()) + static_cast<std::size_t>(x / 8)] |=
      static_cast<std::uint8_t>(0x80 >> (x % 8));
}

// Clipping is left to set(), so a rectangle may hang over an edge; a width or height of 0 or less
// draws nothing.
void Bitmap::fill(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  for (std::int32_t j = y; j < y + h; ++j)
    for (std::int32_t i = x; i < x + w; ++i) set(i, j);
}

Bytes EncodeMMR(const Bitmap& page) {
  Bytes out;
  try {
    TavHeader h;
    h.width = page.width;
    h.height = page.height;
    h.bits_per_sample = 1;
    h.samples_per_pixel = 1;
    // A set bit is ink here, hence the reversed gray type.
    h.color_type = TavColorType::s_gray_reverse();
    TavRoot* src = TavReadRawFromByteArray::create(page.bits.data(), h, page.stride(), false, false);
    if (!src) return out;
    TavRoot* enc = TavEncodeMMR::create(src);
    if (!enc) {
      // Without an encoder the source has to be ended here; on the normal path only the encoder is
      // ended.
      src->end();
      return out;
    }
    TavRead* r = tav_as_read(enc);
    Bytes buffer(static_cast<std::size_t>(r->line_size()));
    for (int n; (n = r->read(buffer.data())) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    enc->end();
  } catch (const TavStatus&) {
    // Code gathered before the exception is dropped, so a failure part way gives the same empty
    // answer as a refusal.
    out.clear();
  }
  return out;
}

bool ReadPBM(const std::string& path, Bitmap& page) {
  std::ifstream in(path, std::ios::binary);
  const Bytes d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t i = 0;
  // Skips blanks and # comments, then takes characters up to the next blank, which it leaves
  // unread. At the end of the data it answers an empty string, which the checks below reject.
  auto token = [&]() {
    for (;;) {
      while (i < d.size() && std::isspace(d[i])) ++i;
      if (i < d.size() && d[i] == '#') {
        while (i < d.size() && d[i] != '\n') ++i;
        continue;
      }
      break;
    }
    std::string t;
    while (i < d.size() && !std::isspace(d[i])) t += static_cast<char>(d[i++]);
    return t;
  };
  if (token() != "P4") return false;
  const std::string ws = token(), hs = token();
  // Digits alone rule out signs, and at most 6 of them keep std::stoi in range (999999 at most),
  // so it cannot throw.
  if (ws.empty() || hs.empty() || ws.size() > 6 || hs.size() > 6 ||
      ws.find_first_not_of("0123456789") != std::string::npos ||
      hs.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const std::int32_t w = std::stoi(ws), h = std::stoi(hs);
  if (w <= 0 || h <= 0) return false;
  ++i;  // the one blank after the height
  Bitmap p(w, h);
  // Too few pixel bytes fail the read; bytes after the last row are ignored.
  if (d.size() < i + p.bits.size()) return false;
  std::copy(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + p.bits.size()), p.bits.begin());
  // The caller's page is replaced only after every check, so a false answer leaves it untouched.
  page = std::move(p);
  return true;
}

bool WritePBM(const std::string& path, const Bitmap& page) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P4\n" << page.width << " " << page.height << "\n";
  // P4 has the same layout as Bitmap (high bit first, padded rows, 1 is black), so the bytes go
  // out unchanged.
  out.write(reinterpret_cast<const char*>(page.bits.data()), static_cast<std::streamsize>(page.bits.size()));
  return static_cast<bool>(out);
}

std::vector<std::uint32_t> Cuts(std::size_t n, std::uint32_t max) {
  // Even n = 0 gives one chunk, of size 0, so the list is never empty.
  if (max == 0 || n == 0) return {static_cast<std::uint32_t>(n)};
  std::vector<std::uint32_t> cuts;
  // The last piece takes the rest: n = 10 and max = 4 give 4, 4, 2.
  for (std::size_t at = 0; at < n; at += max)
    cuts.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(max, n - at)));
  return cuts;
}

namespace {

// Big-endian, so 258 is stored as 00 00 01 02. The four bytes at `at` must already exist.
void put32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

bool add_up(const Plane& p) {
  if (p.chunks.empty()) return true;
  // The 64-bit start value keeps the sum of 32-bit sizes from wrapping into a false match.
  return std::accumulate(p.chunks.begin(), p.chunks.end(), std::uint64_t{0}) == p.code.size();
}

// The plane's width and height at width_at and its chunk list from list_at, growing out as needed.
void plane_fields(const Plane& p, std::size_t width_at, std::size_t list_at, Bytes& out) {
  // Growing to list_at first makes room for the two fields, so width_at + 8 must not pass list_at;
  // the gap between them stays 0.
  out.resize(list_at, 0);
  put32(out, width_at, p.width);
  put32(out, width_at + 4, p.height);
  const std::vector<std::uint32_t> cuts =
      p.chunks.empty() ? std::vector<std::uint32_t>{static_cast<std::uint32_t>(p.code.size())} : p.chunks;
  std::size_t from = 0;
  for (std::uint32_t n : cuts) {
    const std::size_t at = out.size();
    // Each chunk costs 6 bytes besides its payload, 2 of mark and 4 of size: 10 bytes cut as 4, 4,
    // 2 take 28.
    out.resize(at + 6 + n, 0);
    out[at] = 0x9B;
    out[at + 1] = 0x5C;
    put32(out, at + 2, n);
    std::copy(p.code.begin() + static_cast<long>(from), p.code.begin() + static_cast<long>(from + n),
              out.begin() + static_cast<long>(at + 6));
    from += n;
  }
}

}  // namespace

bool AppendRecord(const Page& page, Bytes& out) {
  // The second plane is checked, and later written, only for black_red; other layouts ignore it.
  if (!add_up(page.first) || (page.layout == Layout::black_red && !add_up(page.second))) return false;
  static constexpr std::uint8_t two[6] = {0x9B, 0x5E, 0x00, 0x02, 0x00, 0x01};
  static constexpr std::uint8_t black[6] = {0x9B, 0x60, 0x00, 0x02, 0x00, 0x00};
  static constexpr std::uint8_t shrt[4] = {0x9B, 0x5F, 0x00, 0x08};
  // The marks have fixed places: two planes at 0, black only at 6, short form at 12. A red-only
  // page sets neither layout mark.
  Bytes r(16, 0);
  if (page.layout == Layout::black_red) std::copy(two, two + 6, r.begin());
  if (page.layout == Layout::black_only) std::copy(black, black + 6, r.begin() + 6);
  if (page.short_form) std::copy(shrt, shrt + 4, r.begin() + 12);
  // S: width at 16 and chunks at 30; L: 24 and 50. The second plane counts from the end E of the
  // first list: S E+22 and E+36, L E+30 and E+56.
  plane_fields(page.first, page.short_form ? 16 : 24, page.short_form ? 30 : 50, r);
  if (page.layout == Layout::black_red) {
    // The end must be taken before the second plane grows r. In the short form, one chunk of 100
    // bytes ends at 30 + 6 + 100 = 136, putting the second width at 158 and its chunks at 172.
    const std::size_t e = r.size();
    plane_fields(page.second, e + (page.short_form ? 22 : 30), e + (page.short_form ? 36 : 56), r);
  }
  r.resize(r.size() + 12, 0);
  out.insert(out.end(), r.begin(), r.end());
  return true;
}

}  // namespace spooljob
