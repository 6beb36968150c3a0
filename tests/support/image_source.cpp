/*
 * Makes headers, lines and whole images for tests, reads links back into vectors, and works out
 * expected results with plain loops over bytes and pixels. Run lists travel as the bytes of 32-bit
 * integers closed by a pair of -1, and are moved in and out with memcpy or through integer
 * storage. Random content depends only on the seed or generator handed in, so a failing image can
 * be made again. Several helpers come in opposite pairs, so that a test can go to a readable form
 * and back.
 */
#include "support/image_source.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace tavtest {

TavHeader image_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                       std::int32_t encode_type, TavColorType* color_type) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode_type;
  h.color_type = color_type;
  return h;
}

// Returns an empty page when the link is not a reader. The buffer holds the larger of line_size()
// and min_line, plus slack, and is filled just once, so later reads find the bytes of earlier ones
// in it. Only the n bytes reported by each read are kept. Zero and negative results both end the
// loop, and max_lines stops a link that would never end.
Page read_lines(TavRoot* link, std::size_t max_lines, std::size_t slack, std::int32_t min_line, std::uint8_t fill) {
  auto* r = tav_as_read(link);
  Page out;
  if (!r) return out;
  Bytes buf(static_cast<std::size_t>(std::max(r->line_size(), min_line)) + slack, fill);
  while (out.size() < max_lines) {
    const int n = r->read(buf.data());
    if (n <= 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

// The generator is taken by reference and moves on, so two calls in a row give different pages
// while the whole sequence still follows from its seed.
Page random_bytes(std::mt19937& rng, std::size_t lines, std::size_t bytes) {
  Page page(lines, Bytes(bytes));
  for (auto& l : page)
    for (auto& b : l) b = static_cast<std::uint8_t>(rng());
  return page;
}

// `row` must hold at least (width + 7) / 8 bytes, and the width must be one for which
// tav_rle_line_bytes gives a value. The result is cut to the length that the encoder reports.
Bytes encode_row(const Bytes& row, std::int32_t width) {
  // Eight bytes of room past the largest line, so that an encoder writing too far shows as a
  // wrong result rather than as damage elsewhere.
  Bytes out(static_cast<std::size_t>(*tav_rle_line_bytes(width)) + 8);
  const std::int32_t n = tav_rle_encode_line(row.data(), width, reinterpret_cast<std::int32_t*>(out.data()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes decode_row(const Bytes& runs, std::int32_t width) {
  const auto row_bytes = static_cast<std::size_t>((width + 7) / 8);
  // Two integers more than the whole ones in `runs` leave room for a partial one and at least one
  // -1 after it: 10 bytes give 4 integers, of which the last stays -1. Copying also gives the
  // decoder aligned integers.
  std::vector<std::int32_t> aligned(runs.size() / 4 + 2, -1);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!runs.empty()) std::memcpy(aligned.data(), runs.data(), runs.size());
  Bytes row(row_bytes + 1);
  tav_rle_decode_line(aligned.data(), static_cast<std::int64_t>(runs.size()), row.data(), width);
  row.resize(row_bytes);
  return row;
}

// The single pair (2, 5) becomes the integers 2, 5, -1, -1, which is 16 bytes in the machine's own
// byte order. No runs at all still give the 8 closing bytes.
Bytes pairs_line(const RunPairs& runs) {
  std::vector<std::int32_t> v;
  for (auto [f, l] : runs) v.push_back(f), v.push_back(l);
  v.push_back(-1);
  v.push_back(-1);
  Bytes out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// Undoes pairs_line for runs that start at zero or above. It stops at the first negative start or
// when fewer than 8 bytes are left, so a line without a closing pair is still read up to its last
// whole pair.
RunPairs pairs_of(const Bytes& line) {
  RunPairs out;
  for (std::size_t i = 0; i + 8 <= line.size(); i += 8) {
    std::int32_t p[2];
    std::memcpy(p, line.data() + i, 8);
    if (p[0] < 0) break;
    out.emplace_back(p[0], p[1]);
  }
  return out;
}

}  // namespace tavtest

namespace geomtest {

// The width comes from the first row alone: 6 values at 3 samples make 2 pixels, so the other rows
// should be equally long. Values are narrowed to a byte, and no rows give a width of 0.
Source* gray(const std::vector<std::vector<int>>& rows, std::int32_t samples) {
  Lines lines;
  for (const auto& r : rows) lines.emplace_back(r.begin(), r.end());
  const auto width = static_cast<std::int32_t>(rows.empty() ? 0 : rows[0].size() / samples);
  return Source::create(header(width, static_cast<std::int32_t>(rows.size()), 8, samples), std::move(lines));
}

// Characters other than 0 and 1 are passed over, so digits can be grouped with spaces. "1010 0000
// 1" gives 0xA0 and 0x80, the unused low bits of the last byte staying zero.
Line bits(const std::string& s) {
  Line out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string bit_string(const Line& line, std::int32_t width) {
  std::string s;
  for (std::int32_t i = 0; i < width; ++i) s += tavtest::get_bit(line, i) ? '1' : '0';
  return s;
}

// Treats each byte as one pixel, so it suits 8-bit lines of one sample. Two lines of three become
// three lines of two, and no line may be longer than the first, which sets the number of result
// lines.
Lines transpose(const Lines& lines) {
  if (lines.empty()) return {};
  Lines t(lines[0].size(), Line(lines.size()));
  for (std::size_t y = 0; y < lines.size(); ++y)
    for (std::size_t x = 0; x < lines[y].size(); ++x) t[x][y] = lines[y][x];
  return t;
}

std::vector<Lines> planes(const Lines& lines, std::int32_t samples) {
  std::vector<Lines> p(static_cast<std::size_t>(samples));
  for (const auto& l : lines) {
    for (std::int32_t c = 0; c < samples; ++c) {
      Line plane;
      // Plane c takes every samples-th byte starting at c: 1 2 3 4 5 6 at 3 samples splits into 1
      // 4, 2 5 and 3 6.
      for (std::size_t i = static_cast<std::size_t>(c); i < l.size(); i += static_cast<std::size_t>(samples))
        plane.push_back(l[i]);
      p[static_cast<std::size_t>(c)].push_back(plane);
    }
  }
  return p;
}

// Undoes planes(). At least one plane is needed, and the others must be no smaller than the first,
// whose size drives the loops.
Lines interleave(const std::vector<Lines>& p) {
  Lines out;
  for (std::size_t y = 0; y < p[0].size(); ++y) {
    Line l;
    for (std::size_t x = 0; x < p[0][y].size(); ++x)
      for (const auto& plane : p) l.push_back(plane[y][x]);
    out.push_back(l);
  }
  return out;
}

}  // namespace geomtest

namespace pagetest {

Page random_page(std::int32_t width, std::int32_t height, std::uint32_t seed, int change) {
  Page page;
  // The shifts below would turn a state of zero into zero for ever; the added 7 gives seed 0 a
  // working start.
  std::uint32_t x = seed * 2246822519u + 7;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (std::int32_t y = 0; y < height; ++y) {
    Bytes row(static_cast<std::size_t>(row_bytes(width)), 0);
    bool set = (next() & 1) != 0;
    for (std::int32_t c = 0; c < width; ++c) {
      // Each pixel changes colour with a chance of `change` in 256, giving runs instead of noise.
      // At 0 a row keeps the one colour drawn for it, and at 256 the colour flips on every pixel.
      if (static_cast<int>(next() & 255) < change) set = !set;
      if (set) row[static_cast<std::size_t>(c / 8)] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
    }
    page.push_back(std::move(row));
  }
  return page;
}

}  // namespace pagetest

namespace rotate_test {

Image random_image(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t samples, std::uint32_t seed,
                   double density) {
  Image im = blank(w, h, bits, samples);
  std::mt19937 gen(seed);
  std::bernoulli_distribution on(density);
  for (auto& l : im.lines) {
    for (auto& b : l) b = static_cast<std::uint8_t>(gen());
    // Random bytes already have about half their bits set, so only another density needs a draw
    // for each pixel. The bits past the width keep their random values, and density has no effect
    // at other depths.
    if (bits == 1 && density != 0.5)
      for (std::int32_t x = 0; x < w; ++x) tavtest::set_bit(l, x, on(gen));
  }
  return im;
}

// Goes over the output and fetches each pixel from where it was in the source, so every output
// pixel is set exactly once. At 90 a 3 by 2 image becomes 2 by 3, with (0, 0) taken from source
// (0, 1) and (1, 0) from (0, 0), a clockwise turn. An angle other than 90, 180 or 270 gives a
// plain copy.
Image model_rotate(const Image& src, int angle) {
  const bool quarter = angle == 90 || angle == 270;
  Image out = blank(quarter ? src.height : src.width, quarter ? src.width : src.height, src.bits, src.samples);
  for (std::int32_t j = 0; j < out.height; ++j)
    for (std::int32_t k = 0; k < out.width; ++k) {
      std::int32_t x = 0, y = 0;
      if (angle == 90) {
        x = j;
        y = src.height - 1 - k;
      } else if (angle == 180) {
        x = src.width - 1 - k;
        y = src.height - 1 - j;
      } else if (angle == 270) {
        x = src.width - 1 - j;
        y = k;
      } else {
        x = k;
        y = j;
      }
      out.set(k, j, src.get(x, y));
    }
  return out;
}

TavRoot* run_source(std::int32_t w, const std::vector<std::vector<std::int32_t>>& runs, const std::string& name) {
  Lines lines;
  // Each list is copied because the closing pair is added to it, and the caller's runs must stay
  // as they were.
  for (auto r : runs) {
    r.push_back(-1);
    r.push_back(-1);
    std::vector<std::uint8_t> bytes(r.size() * 4);
    std::memcpy(bytes.data(), r.data(), bytes.size());
    lines.push_back(std::move(bytes));
  }
  return RunListReader::create(rle_header(w, static_cast<std::int32_t>(runs.size())), std::move(lines),
                               *tav_rle_line_bytes(w), name);
}

std::vector<std::vector<std::int32_t>> read_runs(TavRoot* link) {
  std::vector<std::vector<std::int32_t>> out;
  for (const auto& l : tavtest::read_all(tav_as_read(link))) {
    std::vector<std::int32_t> r(l.size() / 4);
    std::memcpy(r.data(), l.data(), r.size() * 4);
    // The closing pair is dropped only when it is there, so a line that lacks it comes back whole,
    // and a line with no runs becomes an empty list.
    if (r.size() >= 2 && r[r.size() - 2] == -1 && r.back() == -1) r.resize(r.size() - 2);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace rotate_test
