// A walk over the Huffman-coded blocks of a sequential JPEG stream that answers whether some
// block places a coefficient past zig-zag position 63 (our decoder refuses such a block with -3,
// libjpeg stores the coefficient at position 63 without a word), and whether a block's
// coefficients leave what 8-bit samples give (a dequantised value of 2^12 or more, or a transform
// leaving [-496, 495]: we saturate where libjpeg wraps in 16 bits). It goes as far as the data
// decode, so that damaged streams are judged by the blocks before the damage too. Progressive
// streams are not walked.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace jpegscan {

// A table as T.81 decodes it: per code length the largest code, and where its values begin.
struct Table {
  int maxcode[17];
  int mincode[17];
  int valptr[17];
  std::vector<std::uint8_t> values;
};

class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t size, std::size_t at) : d_(data), n_(size), at_(at) {}
  // -1 at a marker or the end.
  int bit() {
    if (left_ == 0) {
      if (at_ >= n_) return -1;
      std::uint8_t b = d_[at_];
      if (b == 0xFF) {
        // Fill bytes, then 0 (a stuffed 0xFF, as both decoders take it) or a marker.
        std::size_t next = at_ + 1;
        while (next < n_ && d_[next] == 0xFF) ++next;
        if (next >= n_ || d_[next] != 0) return -1;
        at_ = next + 1;
      } else {
        ++at_;
      }
      byte_ = b;
      left_ = 8;
    }
    --left_;
    return (byte_ >> left_) & 1;
  }
  // At a restart marker: skips it and starts on the next byte.
  bool restart() {
    left_ = 0;
    std::size_t code = at_ + 1;
    while (code < n_ && d_[code - 1] == 0xFF && d_[code] == 0xFF) ++code;  // fill bytes
    if (code < n_ && d_[at_] == 0xFF && d_[code] >= 0xD0 && d_[code] <= 0xD7) {
      at_ = code + 1;
      return true;
    }
    return false;
  }
  std::size_t at() const { return at_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_, at_;
  std::uint8_t byte_ = 0;
  int left_ = 0;
};

// The symbol of the next code, or -1.
inline int decode(Bits& b, const Table& t) {
  int code = 0;
  for (int len = 1; len <= 16; ++len) {
    const int bit = b.bit();
    if (bit < 0) return -1;
    code = code << 1 | bit;
    if (code <= t.maxcode[len]) return t.values[static_cast<std::size_t>(t.valptr[len] + code - t.mincode[len])];
  }
  return -1;
}

// Whether the inverse transform of a block of dequantised coefficients (natural order) leaves
// [-496, 495] somewhere: beyond [-512, 511] we write 0 and libjpeg's range table wraps, and the
// two integer transforms round apart by a few.
inline bool idct_leaves_range(const double* f) {
  static const auto basis = [] {
    std::array<std::array<double, 8>, 8> b{};
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) b[x][u] = (u ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
    return b;
  }();
  double rows[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int u = 0; u < 8; ++u) sum += basis[x][u] * f[v * 8 + u];
      rows[v * 8 + x] = sum;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) sum += basis[y][v] * rows[v * 8 + x];
      if (sum < -496 || sum > 495) return true;
    }
  return false;
}

// Natural position of zig-zag position k.
inline constexpr std::uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Walk {
  bool past_63 = false;
  bool beyond = false;
  bool finished = false;  // reached the end marker
};

inline Walk walk(const std::uint8_t* d, std::size_t n) {
  Walk out;
  Table tables[2][4] = {};
  for (auto& cls : tables)
    for (Table& t : cls) std::fill(std::begin(t.maxcode), std::end(t.maxcode), -1);
  long quant[4][64];  // zig-zag order
  std::fill(&quant[0][0], &quant[0][0] + 4 * 64, 1L);
  struct Comp {
    int id, h, v, dc, ac, tq;
    long pred;
  };
  std::vector<Comp> comps;
  int width = 0, height = 0, restart = 0;
  bool sequential = false;
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return out;
    const int m = d[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xD9) {
      out.finished = true;
      return out;
    }
    const std::size_t len = std::size_t{d[i + 2]} << 8 | d[i + 3];
    if (len < 2 || i + 2 + len > n) return out;
    const std::uint8_t* s = d + i + 4;
    const std::size_t body = len - 2;
    if (m == 0xC4) {
      for (std::size_t at = 0; at + 17 <= body;) {
        const int cls = s[at] >> 4, id = s[at] & 3;
        if (cls > 1) return out;
        std::size_t count = 0;
        for (int k = 0; k < 16; ++k) count += s[at + 1 + k];
        if (at + 17 + count > body) return out;
        Table& t = tables[cls][id];
        t.values.assign(s + at + 17, s + at + 17 + count);
        int code = 0, k = 0;
        for (int len2 = 1; len2 <= 16; ++len2) {
          const int n2 = s[at + len2];
          t.valptr[len2] = k;
          t.mincode[len2] = code;
          t.maxcode[len2] = n2 ? code + n2 - 1 : -1;
          code = (code + n2) << 1;
          k += n2;
        }
        at += 17 + count;
      }
    } else if (m == 0xDB) {
      for (std::size_t at = 0; at < body;) {
        const int precision = s[at] >> 4, id = s[at] & 3;
        const std::size_t size = precision ? 129 : 65;
        if (at + size > body) break;
        for (int k = 0; k < 64; ++k)
          quant[id][k] = precision ? (s[at + 1 + 2 * k] << 8 | s[at + 2 + 2 * k]) : s[at + 1 + k];
        at += size;
      }
    } else if (m == 0xC0 || m == 0xC1) {
      if (body < 6) return out;
      sequential = true;
      height = s[1] << 8 | s[2];
      width = s[3] << 8 | s[4];
      comps.clear();
      for (int k = 0; k < s[5] && 6u + 3u * k + 2 < body; ++k)
        comps.push_back({s[6 + 3 * k], s[7 + 3 * k] >> 4, s[7 + 3 * k] & 15, 0, 0, s[8 + 3 * k] & 3, 0});
    } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return out;
    } else if (m == 0xDD && body >= 2) {
      restart = s[0] << 8 | s[1];
    } else if (m == 0xDA) {
      if (!sequential || comps.empty() || width == 0 || height == 0) return out;
      const int ns = body ? s[0] : 0;
      if (ns < 1 || body < 1u + 2u * ns) return out;
      std::vector<Comp*> scan;
      int hmax = 1, vmax = 1;
      for (Comp& c : comps) {
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
      }
      for (int k = 0; k < ns; ++k) {
        Comp* c = nullptr;
        for (Comp& x : comps)
          if (x.id == s[1 + 2 * k]) c = &x;
        if (!c || c->h == 0 || c->v == 0) return out;
        c->pred = 0;
        c->dc = s[2 + 2 * k] >> 4 & 3;
        c->ac = s[2 + 2 * k] & 3;
        scan.push_back(c);
      }
      // Blocks per MCU and MCUs in the scan.
      long mcus;
      if (ns == 1) {
        const long cw = (static_cast<long>(width) * scan[0]->h + hmax - 1) / hmax;
        const long ch = (static_cast<long>(height) * scan[0]->v + vmax - 1) / vmax;
        mcus = ((cw + 7) / 8) * ((ch + 7) / 8);
      } else {
        mcus = ((width + 8L * hmax - 1) / (8L * hmax)) * ((height + 8L * vmax - 1) / (8L * vmax));
      }
      Bits b(d, n, i + 2 + len);
      for (long u = 0; u < mcus; ++u) {
        if (restart && u && u % restart == 0) {
          if (!b.restart()) return out;
          for (Comp* c : scan) c->pred = 0;
        }
        for (Comp* c : scan) {
          const int blocks = ns == 1 ? 1 : c->h * c->v;
          for (int blk = 0; blk < blocks; ++blk) {
            const long* q = quant[c->tq];
            double f[64] = {};
            const int cat = decode(b, tables[0][c->dc]);
            if (cat < 0 || cat > 16) return out;
            long bits = 0;
            for (int k = 0; k < cat; ++k) {
              const int bit = b.bit();
              if (bit < 0) return out;
              bits = bits << 1 | bit;
            }
            if (cat) c->pred += bits < (1L << (cat - 1)) ? bits - (1L << cat) + 1 : bits;
            f[0] = static_cast<double>(c->pred * q[0]);
            for (int k = 1; k < 64;) {
              const int sym = decode(b, tables[1][c->ac]);
              if (sym < 0) return out;
              const int r = sym >> 4, size = sym & 15;
              if (size == 0 && r != 15) break;
              // A zero run that reaches the end ends the block, in both decoders.
              if (size == 0) {
                k += 16;
                continue;
              }
              k += r;
              if (k > 63) {
                out.past_63 = true;
                return out;
              }
              long v = 0;
              for (int q2 = 0; q2 < size; ++q2) {
                const int bit = b.bit();
                if (bit < 0) return out;
                v = v << 1 | bit;
              }
              if (size) v = v < (1L << (size - 1)) ? v - (1L << size) + 1 : v;
              f[kNatural[k]] = static_cast<double>(v * q[k]);
              ++k;
            }
            if (!out.beyond) {
              for (const double x : f) out.beyond = out.beyond || std::abs(x) >= 4096;
              out.beyond = out.beyond || idct_leaves_range(f);
            }
          }
        }
      }
      // Next marker after the scan's data.
      std::size_t at = b.at();
      while (at + 1 < n) {
        if (d[at] != 0xFF) {
          ++at;
          continue;
        }
        std::size_t code = at + 1;
        while (code < n && d[code] == 0xFF) ++code;  // fill bytes
        if (code < n && d[code] != 0 && (d[code] < 0xD0 || d[code] > 0xD7)) break;
        at = code;
      }
      i = at;
      continue;
    }
    i += 2 + len;
  }
  return out;
}

}  // namespace jpegscan
