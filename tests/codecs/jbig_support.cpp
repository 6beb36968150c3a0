/*
 * Turns netpbm files and seeded noise into packed bit-planes, runs the JBIG coder over such planes
 * in memory, and cuts coded streams into stripes that can be rearranged and joined again. The
 * encode and decode loops ask the coder for the plane and line before each row, so they hold no
 * coding order of their own. Bytes pass through callbacks, and a set error word ends either loop.
 */
#include "codecs/jbig_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace jbigtest {

std::string fixture(const std::string& name) { return std::string(TAV_FIXTURES) + "/jbig/" + name; }

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Parses "P4"/"P5" and the numbers after it; answers the offset of the raster.
std::size_t parse_header(const Bytes& b, const char* magic, int numbers, std::uint32_t* out) {
  if (b.size() < 2 || b[0] != magic[0] || b[1] != magic[1]) throw std::runtime_error("not a netpbm file");
  std::size_t at = 2;
  for (int i = 0; i < numbers; ++i) {
    while (at < b.size() && std::isspace(b[at])) ++at;
    std::uint32_t v = 0;
    while (at < b.size() && std::isdigit(b[at])) v = v * 10 + (b[at++] - '0');
    out[i] = v;
  }
  // One whitespace byte ends the last number. It is skipped without a loop, because the first
  // raster bytes may themselves have whitespace values.
  return at + 1;
}

}  // namespace

Bilevel read_pbm(const std::string& path) {
  const Bytes b = read_bytes(path);
  std::uint32_t wh[2];
  std::size_t at = parse_header(b, "P4", 2, wh);
  Bilevel img{wh[0], wh[1], {}};
  // Rows fill whole bytes: a width of 37 takes (37 + 7) / 8 = 5.
  const std::size_t n = (img.width + 7) / 8;
  for (std::uint32_t y = 0; y < img.height; ++y, at += n) img.rows.emplace_back(b.begin() + at, b.begin() + at + n);
  return img;
}

std::vector<Bilevel> read_pgm_planes(const std::string& path, bool gray) {
  const Bytes b = read_bytes(path);
  std::uint32_t whm[3];
  const std::size_t at = parse_header(b, "P5", 3, whm);
  std::vector<Bilevel> planes(8);
  const std::size_t n = (whm[0] + 7) / 8;
  for (int p = 0; p < 8; ++p) {
    planes[p] = {whm[0], whm[1], std::vector<Bytes>(whm[1], Bytes(n, 0))};
    for (std::uint32_t y = 0; y < whm[1]; ++y)
      for (std::uint32_t x = 0; x < whm[0]; ++x) {
        std::uint32_t v = b[at + std::size_t{y} * whm[0] + x];
        // Binary to Gray code: 0x7F becomes 0x40 and 0x80 becomes 0xC0, so the neighbours 127 and
        // 128 differ in one plane instead of eight.
        if (gray) v ^= v >> 1;
        // Plane p takes bit 7 - p of the value. Pixel x = 10 lands in byte 1 as 0x80 >> 2 = 0x20.
        if ((v >> (7 - p)) & 1) planes[p].rows[y][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  }
  return planes;
}

Bilevel random_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed, int percent) {
  // The standard fixes the output of mt19937, and a plain modulo replaces the library-dependent
  // distributions, so a seed gives the same image on every platform.
  std::mt19937 rnd(seed);
  Bilevel img{width, height, {}};
  const std::size_t n = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row(n, 0);
    for (std::uint32_t x = 0; x < width; ++x)
      if (static_cast<int>(rnd() % 100) < percent) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    img.rows.push_back(row);
  }
  return img;
}

Context::Context() : c(static_cast<TavJBIGContext*>(std::calloc(1, sizeof(TavJBIGContext)))) {}
Context::~Context() { std::free(c); }

int MemoryIn::get(TavJBIGContext* c, void* user) {
  auto* in = static_cast<MemoryIn*>(user);
  if (in->at >= in->bytes->size()) {
    // The 0 returned below is also a valid data byte; only the error word tells the end of the
    // input from data.
    tavjbig_set_error(c, kTavJBIGIOFailure);
    return 0;
  }
  return (*in->bytes)[in->at++];
}

void append_byte(TavJBIGContext*, int byte, void* user) {
  static_cast<Bytes*>(user)->push_back(static_cast<std::uint8_t>(byte));
}

Bytes encode(const std::vector<Bilevel>& planes, const Params& p, int* error) {
  Context ctx;
  TavJBIGContext* c = ctx.get();
  Bytes out;
  tavjbig_enc_init(c, p.profile, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_set_size(c, planes[0].width, planes[0].height);
  tavjbig_set_planes(c, static_cast<int>(planes.size()));
  // A zero field skips its setter. The order uses -1 for this, since 0 is an order that can be
  // asked for.
  if (p.l0) tavjbig_set_stripe_lines(c, p.l0);
  if (p.options) tavjbig_set_options(c, p.options);
  if (p.order >= 0) tavjbig_set_order(c, p.order);
  if (p.mx) tavjbig_set_mx(c, p.mx);
  tavjbig_enc_set_output(c, append_byte, &out);
  tavjbig_enc_write_header(c);
  tavjbig_enc_begin(c);
  // One turn codes one line of one plane: 8 planes of 10 lines take 80 turns. All planes must have
  // the size of planes[0].
  const std::size_t total = planes.size() * planes[0].height;
  for (std::size_t i = 0; i < total && tavjbig_error(c) == 0; ++i) {
    const int plane = tavjbig_plane(c);
    const std::uint32_t line = tavjbig_line(c);
    tavjbig_enc_write_line(c, planes[static_cast<std::size_t>(plane)].rows[line].data());
  }
  const int e = tavjbig_enc_finish(c);
  if (error) *error = e;
  return out;
}

Decoded decode(const Bytes& stream, int profile) {
  Context ctx;
  TavJBIGContext* c = ctx.get();
  MemoryIn in{&stream};
  Decoded d;
  tavjbig_dec_init(c, profile, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_dec_set_input(c, MemoryIn::get, &in);
  tavjbig_dec_read_header(c);
  tavjbig_dec_begin(c);
  const std::uint32_t w = c->xd;
  const std::size_t n = (std::size_t{w} + 7) / 8;
  d.planes.resize(c->p);
  for (auto& pl : d.planes) pl.width = w;
  Bytes line(n);
  while (tavjbig_error(c) == 0) {
    const int plane = tavjbig_plane(c);
    const std::uint32_t y = tavjbig_line(c);
    // The height is asked for on each turn, so a change made while decoding moves the end of the
    // loop.
    if (plane >= tavjbig_planes(c) || y >= tavjbig_height(c)) break;
    if (tavjbig_dec_read_line(c, line.data())) break;
    Bilevel& img = d.planes[static_cast<std::size_t>(plane)];
    // Rows grow only as lines arrive, so a huge height in the header reserves nothing here.
    if (img.rows.size() <= y) img.rows.resize(std::size_t{y} + 1);
    img.rows[y] = line;
  }
  tavjbig_dec_finish(c);
  // Read after the finish call, so that an error set there is reported too.
  d.error = tavjbig_error(c);
  d.width = w;
  d.height = c->yd;
  // Counts the rows stored, which can be fewer than d.height when the stream ends early.
  for (auto& pl : d.planes) pl.height = static_cast<std::uint32_t>(pl.rows.size());
  d.consumed = in.at;
  return d;
}

std::vector<Bytes> split_stripes(const Bytes& s) {
  // The stream must hold at least 20 bytes. The header is set apart because its size fields may
  // contain 0xFF, which the scan would take for an escape.
  std::vector<Bytes> parts{Bytes(s.begin(), s.begin() + 20)};
  Bytes cur;
  for (std::size_t i = 20; i < s.size(); ++i) {
    cur.push_back(s[i]);
    if (s[i] == 0xFF && i + 1 < s.size()) {
      // The byte after FF is consumed with it, so it cannot start another escape. The bytes 12 FF
      // 00 34 FF 02 make one part of six bytes: FF 00 stays inside and FF 02 closes it.
      cur.push_back(s[++i]);
      if (s[i] == 0x02 || s[i] == 0x03) {
        parts.push_back(cur);
        cur.clear();
      }
    }
  }
  // Bytes behind the last marker become a final part without one, so join gives back the whole
  // stream.
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

Bytes join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace jbigtest
