/*
 * Loads bi-level pages from PBM files or makes them from a seed, and codes them through a chain of
 * encoder links. encode wraps the rows in a source link under the header from page_header, puts a
 * run-list link behind it if asked, adds the coder's link and reads until 0, keeping the bytes and
 * the size of each read. It then ends the chain through its last link. The option helpers pair a
 * coder with an option of the matching type, which the casts in encode depend on.
 */
#include "bilevel/ccitt_encoders_support.h"

#include <fstream>
#include <iterator>
#include <random>

#include "support/test_links.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"

namespace tavtest {

// A missing file gives an empty vector and no error, so callers have to check for that.
Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Page read_pbm(const std::string& path) {
  const Bytes d = read_bytes(path);
  Page p;
  std::size_t i = 0;
  // Stops on the whitespace behind the token without consuming it.
  auto token = [&]() {
    while (i < d.size() && std::isspace(d[i])) ++i;
    std::string t;
    while (i < d.size() && !std::isspace(d[i])) t += static_cast<char>(d[i++]);
    return t;
  };
  if (token() != "P4") return p;
  const std::int32_t w = std::stoi(token());
  const std::int32_t h = std::stoi(token());
  // Exactly one whitespace byte separates the height from the pixels. Skipping more would swallow
  // pixel bytes that happen to look like whitespace, such as 0x20.
  ++i;
  const std::size_t row = static_cast<std::size_t>((w + 7) / 8);
  // Width and height are set after this check, so a truncated file gives a page of height 0 and
  // not one with missing rows.
  if (d.size() < i + row * static_cast<std::size_t>(h)) return p;
  p.width = w;
  p.height = h;
  for (std::int32_t y = 0; y < h; ++y, i += row)
    p.rows.emplace_back(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + row));
  return p;
}

Page random_page(std::int32_t width, std::int32_t height, std::uint32_t seed, double density, double change) {
  std::mt19937 rnd(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<bool> line(static_cast<std::size_t>(width));
  for (auto&& b : line) b = u(rnd) < density;
  std::vector<std::vector<bool>> lines;
  for (std::int32_t y = 0; y < height; ++y) {
    // A pixel picked for change is flipped half of the time and otherwise takes the colour of its
    // left neighbour, which moves the edges of runs; column 0 turns white instead. The first line
    // goes through this once before it is stored.
    for (std::size_t x = 0; x < line.size(); ++x)
      if (u(rnd) < change) line[x] = u(rnd) < 0.5 ? !line[x] : (x ? bool(line[x - 1]) : false);
    lines.push_back(line);
  }
  return make_page(width, height, [&](std::int32_t x, std::int32_t y) { return lines[y][x]; });
}

TavHeader page_header(const Page& page) {
  TavHeader h = raw_header(page.width, page.height, 1, 1);
  // In the pages 1 is black, which is what this colour type says; the encoders refuse the plain
  // gray one.
  h.color_type = TavColorType::s_gray_reverse();
  return h;
}

CoderOption mh(std::uint8_t e, std::uint8_t eol, std::uint8_t align, const char* name) {
  return {Coder::mh, std::make_shared<TavMHOption>(e, 0, eol, 0, align), name};
}
CoderOption mr(std::uint8_t e, std::uint8_t align, std::int32_t k, const char* name) {
  return {Coder::mr, std::make_shared<TavMROption>(e, 0, 0, align, k), name};
}
CoderOption mmr(std::uint8_t e, const char* name) { return {Coder::mmr, std::make_shared<TavMMROption>(e, 0), name}; }

Encoded encode(const Page& page, const CoderOption& c, bool run_list_source) {
  TavRoot* src = LinesReader::create(page_header(page), page.rows);
  if (run_list_source) src = TavEncodeRLE::create(src);
  TavRoot* enc = nullptr;
  switch (c.coder) {
    case Coder::mh: enc = TavEncodeMH::create(src, static_cast<TavMHOption*>(c.option.get())); break;
    case Coder::mr: enc = TavEncodeMR::create(src, static_cast<TavMROption*>(c.option.get())); break;
    case Coder::mmr: enc = TavEncodeMMR::create(src, static_cast<TavMMROption*>(c.option.get())); break;
  }
  Encoded out;
  if (!enc) {
    // A create that fails leaves the source with the caller, so it has to be ended here.
    src->end();
    return out;
  }
  TavRead* r = tav_as_read(enc);
  out.line_size = r->line_size();
  // line_size is the most one read may write, so the buffer can be used again for every read.
  Bytes buffer(static_cast<std::size_t>(out.line_size));
  for (int n; (n = r->read(buffer.data())) != 0;) {
    out.reads.push_back(n);
    out.stream.insert(out.stream.end(), buffer.begin(), buffer.begin() + n);
  }
  enc->end();
  return out;
}

// The names are the middle part of the fixture file names, and the Ghostscript comparison singles
// out "mh-fill-e1" by its name, so a renamed row needs changes there too.
std::vector<CoderOption> fixture_rows() {
  return {
      mh(0, 0, 1, "mh-c2"),     mh(0, 0, 0, "mh-bare-e0"), mh(1, 0, 0, "mh-bare-e1"), mh(0, 1, 0, "mh-eol-e0"),
      mh(1, 1, 0, "mh-eol-e1"), mh(0, 1, 1, "mh-fill-e0"), mh(1, 1, 1, "mh-fill-e1"), mr(1, 0, 1, "mr-k1-e1"),
      mr(0, 0, 2, "mr-k2-e0"),  mr(1, 0, 2, "mr-k2-e1"),   mr(0, 0, 4, "mr-k4-e0"),   mr(1, 0, 4, "mr-k4-e1"),
      mmr(0, "mmr-e0"),         mmr(1, "mmr-e1"),
  };
}

std::string fixture(const std::string& name) { return std::string(TAV_FIXTURES) + "/ccitt-enc/" + name; }

}  // namespace tavtest
