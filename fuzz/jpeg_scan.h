// A walk over the Huffman-coded blocks of a sequential JPEG stream that answers whether some
// block places a coefficient past zig-zag position 63 (our decoder refuses such a block with -3,
// libjpeg stores the coefficient at position 63 without a word), and whether a DC sum leaves
// what 8-bit samples give (2^12 after its quantiser; we clamp the sum where libjpeg wraps it in
// 16 bits). Progressive streams are not walked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace jpegscan {

struct Code {
  int length;
  std::uint32_t code;
  std::uint8_t symbol;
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
        if (at_ + 1 >= n_ || d_[at_ + 1] != 0) return -1;
        at_ += 2;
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
    if (at_ + 1 < n_ && d_[at_] == 0xFF && d_[at_ + 1] >= 0xD0 && d_[at_ + 1] <= 0xD7) {
      at_ += 2;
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
inline int decode(Bits& b, const std::vector<Code>& table) {
  std::uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    const int bit = b.bit();
    if (bit < 0) return -1;
    code = code << 1 | static_cast<std::uint32_t>(bit);
    for (const Code& c : table)
      if (c.length == len && c.code == code) return c.symbol;
  }
  return -1;
}

struct Walk {
  bool past_63 = false;
  bool dc_beyond = false;
};

inline Walk walk(const std::uint8_t* d, std::size_t n) {
  Walk out;
  std::vector<Code> tables[2][4];
  long dc_quant[4] = {1, 1, 1, 1};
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
    if (m == 0xD9) return out;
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
        std::vector<Code>& t = tables[cls][id];
        t.clear();
        std::uint32_t code = 0;
        std::size_t sym = at + 17;
        for (int len2 = 1; len2 <= 16; ++len2) {
          for (int k = 0; k < s[at + len2]; ++k) t.push_back({len2, code++, s[sym++]});
          code <<= 1;
        }
        at += 17 + count;
      }
    } else if (m == 0xDB) {
      for (std::size_t at = 0; at < body;) {
        const int precision = s[at] >> 4, id = s[at] & 3;
        const std::size_t size = precision ? 129 : 65;
        if (at + size > body) break;
        dc_quant[id] = precision ? (s[at + 1] << 8 | s[at + 2]) : s[at + 1];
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
            const int cat = decode(b, tables[0][c->dc]);
            if (cat < 0 || cat > 16) return out;
            long bits = 0;
            for (int k = 0; k < cat; ++k) {
              const int bit = b.bit();
              if (bit < 0) return out;
              bits = bits << 1 | bit;
            }
            if (cat) c->pred += bits < (1L << (cat - 1)) ? bits - (1L << cat) + 1 : bits;
            if (std::labs(c->pred * dc_quant[c->tq]) >= 4096) out.dc_beyond = true;
            for (int k = 1; k < 64;) {
              const int sym = decode(b, tables[1][c->ac]);
              if (sym < 0) return out;
              const int r = sym >> 4, size = sym & 15;
              if (size == 0 && r != 15) break;
              k += r;
              if (k > 63) {
                out.past_63 = true;
                return out;
              }
              for (int q = 0; q < size; ++q)
                if (b.bit() < 0) return out;
              ++k;
            }
          }
        }
      }
      // Next marker after the scan's data.
      std::size_t at = b.at();
      while (at + 1 < n && !(d[at] == 0xFF && d[at + 1] != 0 && (d[at + 1] < 0xD0 || d[at + 1] > 0xD7))) ++at;
      i = at;
      continue;
    }
    i += 2 + len;
  }
  return out;
}

// Whether a Huffman table lists a symbol twice or an AC symbol of more than 10 additional bits
// (more than 8-bit samples need): fuzz/README.md lists our failure on such a stream as open.
inline bool odd_tables(const std::uint8_t* d, std::size_t n) {
  for (std::size_t i = 0; i + 4 < n; ++i) {
    if (d[i] != 0xFF || d[i + 1] != 0xC4) continue;
    const std::size_t len = std::size_t{d[i + 2]} << 8 | d[i + 3];
    if (i + 2 + len > n || len < 2) return false;
    const std::uint8_t* s = d + i + 4;
    for (std::size_t at = 0; at + 17 <= len - 2;) {
      std::size_t count = 0;
      for (int k = 0; k < 16; ++k) count += s[at + 1 + k];
      if (at + 17 + count > len - 2) break;
      bool seen[256] = {};
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t v = s[at + 17 + k];
        if (seen[v] || ((s[at] >> 4) == 1 && (v & 15) > 10)) return true;
        seen[v] = true;
      }
      at += 17 + count;
    }
  }
  return false;
}

}  // namespace jpegscan
