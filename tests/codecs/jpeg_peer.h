// Running the libjpeg command-line tools on our streams: their exit code and messages.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace jpegpeer {

inline bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct Run {
  int code = -1;
  std::string messages;  // standard error
  std::vector<std::uint8_t> out;
};

// Runs "tool args < in > out 2> err" in the directory.
inline Run run(const tavtest::TempDir& dir, const std::string& tool, const std::string& args,
               const std::vector<std::uint8_t>& input) {
  const std::string in = dir.write("in.bin", input);
  const std::string out = dir.file("out.bin"), err = dir.file("err.txt");
  const std::string cmd = tool + " " + args + " < " + in + " > " + out + " 2> " + err;
  Run r;
  r.code = std::system(cmd.c_str());
  r.out = tavtest::read_file(out);
  const auto m = tavtest::read_file(err);
  r.messages.assign(m.begin(), m.end());
  return r;
}

// A binary PNM's samples (P5 or P6), with its size; empty when it is not one.
struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> samples;
};

inline Pnm parse_pnm(const std::vector<std::uint8_t>& b) {
  Pnm p;
  if (b.size() < 3 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return p;
  std::size_t i = 2;
  int fields[3] = {};
  for (int f = 0; f < 3; ++f) {
    while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') fields[f] = fields[f] * 10 + (b[i++] - '0');
  }
  ++i;
  const std::size_t n = static_cast<std::size_t>(fields[0]) * fields[1] * (b[1] == '5' ? 1 : 3);
  if (b.size() < i + n) return p;
  p.width = fields[0];
  p.height = fields[1];
  p.channels = b[1] == '5' ? 1 : 3;
  p.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + n));
  return p;
}

inline std::vector<std::uint8_t> make_pnm(int width, int height, int channels, const std::vector<std::uint8_t>& s) {
  const std::string head =
      std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> b(head.begin(), head.end());
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// The marker segments of a stream up to SOS: code and payload (after the length).
struct Segment {
  int marker;
  std::vector<std::uint8_t> data;
};

inline std::vector<Segment> segments(const std::vector<std::uint8_t>& b) {
  std::vector<Segment> out;
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const int m = b[i + 1];
    const std::size_t len = static_cast<std::size_t>(b[i + 2] << 8 | b[i + 3]);
    if (len < 2 || i + 2 + len > b.size()) break;
    out.push_back({m, std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                                b.begin() + static_cast<std::ptrdiff_t>(i + 2 + len))});
    i += 2 + len;
    if (m == 0xDA) break;
  }
  return out;
}

// The quantisation tables of a stream by destination, in zig-zag order.
inline std::vector<std::vector<int>> dqt_tables(const std::vector<std::uint8_t>& b) {
  std::vector<std::vector<int>> t(4);
  for (const Segment& s : segments(b)) {
    if (s.marker != 0xDB) continue;
    for (std::size_t i = 0; i + 65 <= s.data.size(); i += 65)
      t[s.data[i] & 3].assign(s.data.begin() + static_cast<std::ptrdiff_t>(i + 1),
                              s.data.begin() + static_cast<std::ptrdiff_t>(i + 65));
  }
  return t;
}

// The second bytes of the restart markers in the entropy-coded data.
inline std::vector<int> restart_markers(const std::vector<std::uint8_t>& b) {
  std::vector<int> r;
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7) r.push_back(b[i + 1]);
  return r;
}

}  // namespace jpegpeer
