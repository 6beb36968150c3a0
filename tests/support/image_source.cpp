#include "geometry/scale_test_support.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "tav/bilevel/rle_codec.h"
#include "tav/bilevel/rle_line.h"

namespace geomtest {

TavHeader header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples,
                 std::int32_t encode_type) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode_type;
  return h;
}

Source* gray(const std::vector<std::vector<int>>& rows, std::int32_t samples) {
  Lines lines;
  for (const auto& r : rows) lines.emplace_back(r.begin(), r.end());
  const auto width = static_cast<std::int32_t>(rows.empty() ? 0 : rows[0].size() / samples);
  return Source::create(header(width, static_cast<std::int32_t>(rows.size()), 8, samples), std::move(lines));
}

Lines random_lines(std::int32_t width, std::int32_t height, std::int32_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  Lines lines(static_cast<std::size_t>(height), Line(static_cast<std::size_t>(width * samples)));
  for (auto& l : lines)
    for (auto& v : l) v = static_cast<std::uint8_t>(rng());
  return lines;
}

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
  for (std::int32_t i = 0; i < width; ++i)
    s += (line[static_cast<std::size_t>(i / 8)] & (0x80 >> (i % 8))) ? '1' : '0';
  return s;
}

Lines pull(TavRoot* link) {
  auto* r = tav_as_read(link);
  Lines lines;
  if (!r) return lines;
  Line buffer(static_cast<std::size_t>(std::max(r->line_size(), 1)) + 64, 0xEE);
  for (int n; (n = r->read(buffer.data())) != 0;) lines.emplace_back(buffer.begin(), buffer.begin() + n);
  return lines;
}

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
      for (std::size_t i = static_cast<std::size_t>(c); i < l.size(); i += static_cast<std::size_t>(samples))
        plane.push_back(l[i]);
      p[static_cast<std::size_t>(c)].push_back(plane);
    }
  }
  return p;
}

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

Line encode_runs(const Line& row, std::int32_t width) {
  std::vector<std::int32_t> runs(static_cast<std::size_t>(*tav_rle_line_bytes(width) / 4));
  const std::int32_t n = tav_rle_encode_line(row.data(), width, runs.data());
  Line out(static_cast<std::size_t>(n));
  std::memcpy(out.data(), runs.data(), out.size());
  return out;
}

Line decode_runs(const Line& runs, std::int32_t width) {
  std::vector<std::int32_t> r(runs.size() / 4 + 2, -1);
  std::memcpy(r.data(), runs.data(), runs.size());
  Line row(static_cast<std::size_t>((width + 7) / 8));
  tav_rle_decode_line(r.data(), static_cast<std::int64_t>(runs.size()), row.data(), width);
  return row;
}

}  // namespace geomtest
