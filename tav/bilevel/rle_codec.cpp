#include "tav/bilevel/rle_codec.h"

#include <array>
#include <bit>
#include <cstring>

#include "tav/bilevel/rle_line.h"

namespace {

// The runs of 1 bits of one byte, bit 7 first, as offsets 0..7 within the byte.
struct ByteRuns {
  std::uint8_t count;
  std::uint8_t first[4];
  std::uint8_t last[4];
};

constexpr std::array<ByteRuns, 256> make_byte_runs() {
  std::array<ByteRuns, 256> t{};
  for (int b = 0; b < 256; ++b) {
    ByteRuns r{};
    int open = -1;
    for (int k = 0; k < 8; ++k) {
      const bool set = (b >> (7 - k)) & 1;
      if (set && open < 0) open = k;
      if (!set && open >= 0) {
        r.first[r.count] = static_cast<std::uint8_t>(open);
        r.last[r.count] = static_cast<std::uint8_t>(k - 1);
        ++r.count;
        open = -1;
      }
    }
    if (open >= 0) {
      r.first[r.count] = static_cast<std::uint8_t>(open);
      r.last[r.count] = 7;
      ++r.count;
    }
    t[static_cast<std::size_t>(b)] = r;
  }
  return t;
}

constexpr std::array<ByteRuns, 256> kByteRuns = make_byte_runs();

// The walk of one row: e is the start of the open run, or -1.
struct Walk {
  std::int32_t* out;
  std::int32_t e = -1;

  void emit(std::int32_t f, std::int32_t l) {
    out[0] = f;
    out[1] = l;
    out += 2;
  }
  void close(std::int32_t c) {
    if (e >= 0) {
      emit(e, c - 1);
      e = -1;
    }
  }
  void open(std::int32_t c) {
    if (e < 0) e = c;
  }
  void mixed_byte(std::uint8_t b, std::int32_t c) {
    const ByteRuns& t = kByteRuns[b];
    int i = 0;
    if (e >= 0) {
      if (t.first[0] == 0) {  // the open run goes on into this byte and ends in it
        emit(e, c + t.last[0]);
        i = 1;
      } else {
        emit(e, c - 1);
      }
      e = -1;
    }
    for (; i < t.count; ++i) {
      if (t.last[i] == 7)
        e = c + t.first[i];  // reaches the byte's end: stays open
      else
        emit(c + t.first[i], c + t.last[i]);
    }
  }
  void byte(std::uint8_t b, std::int32_t c) {
    if (b == 0)
      close(c);
    else if (b == 0xFF)
      open(c);
    else
      mixed_byte(b, c);
  }
  void word(const std::uint8_t* p, std::int32_t c) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if (w == 0) {
      close(c);
    } else if (w == 0xFFFFFFFFu) {
      open(c);
    } else {
      byte(p[0], c);
      byte(p[1], c + 8);
      byte(p[2], c + 16);
      byte(p[3], c + 24);
    }
  }
};

}  // namespace

TavRLEScanner::TavRLEScanner(std::int32_t width) : width_(width) {
  scan_width_ = width > 0 && tav_rle_line_bytes(width) ? width : 0;
  const std::int64_t w = scan_width_;
  const std::int64_t row_bytes = (w + 7) / 8;
  word_bits_ = 32 * (row_bytes / 4);
  rest_bits_ = static_cast<std::int32_t>(w % 8);
  tail_bytes_ = static_cast<std::int32_t>(row_bytes % 4);
  last_mask_ = rest_bits_ == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - rest_bits_));
  last_byte_ = row_bytes - 1;
}

std::int64_t TavRLEScanner::buffer_size() const {
  const std::int64_t w = width_ < 0 ? 0 : width_;
  return (w + 1) / 2 * kTavRLEPairBytes + kTavRLEPairBytes;
}

std::int32_t TavRLEScanner::scan(const std::uint8_t* row, std::int32_t* runs) const {
  Walk walk{runs};
  if (scan_width_ > 0) {
    // The word that holds the last byte is taken from a copy whose bits past the width are
    // cleared, so the caller's row is only read.
    const std::int64_t whole = word_bits_ / 32;
    const std::int64_t plain = tail_bytes_ > 0 ? whole : whole - 1;
    const std::uint8_t* p = row;
    std::int32_t c = 0;
    for (std::int64_t i = 0; i < plain; ++i, p += 4, c += 32) walk.word(p, c);
    std::uint8_t last[4] = {0, 0, 0, 0};
    const auto n = static_cast<std::int32_t>(last_byte_ + 1 - 4 * plain);
    std::memcpy(last, p, static_cast<std::size_t>(n));
    last[n - 1] &= last_mask_;
    walk.word(last, c);
    walk.close(c + 32);
  }
  walk.emit(-1, -1);
  return static_cast<std::int32_t>((walk.out - runs) * 4);
}

std::int32_t tav_rle_encode_line(const std::uint8_t* row, std::int32_t width, std::int32_t* runs) {
  return TavRLEScanner(width).scan(row, runs);
}

namespace {

// Sets the bits of {f, l} (0 <= f <= l < width) in a row, byte by byte; any order of runs.
void or_run(std::uint8_t* row, std::int32_t f, std::int32_t l) {
  const std::int32_t bf = f >> 3;
  const std::int32_t bl = l >> 3;
  const std::uint8_t head = static_cast<std::uint8_t>(0xFF >> (f & 7));
  const std::uint8_t tail = static_cast<std::uint8_t>(0xFF << (7 - (l & 7)));
  if (bf == bl) {
    row[bf] |= head & tail;
    return;
  }
  row[bf] |= head;
  std::memset(row + bf + 1, 0xFF, static_cast<std::size_t>(bl - bf - 1));
  row[bl] |= tail;
}

constexpr std::uint64_t in_memory_order(std::uint64_t v) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// Masks over a window of two 64-bit row words, already in the row's byte order: a run {f, l}
// of the window is from[f] & to[l] in each word, and a "run" with l < f comes out empty.
struct WindowMasks {
  std::uint64_t from_lo[128], from_hi[128];  // columns a..127
  std::uint64_t to_lo[128], to_hi[128];      // columns 0..d
};

constexpr WindowMasks make_window_masks() {
  WindowMasks m{};
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  for (int c = 0; c < 128; ++c) {
    m.from_lo[c] = in_memory_order(c < 64 ? ones >> c : 0);
    m.from_hi[c] = in_memory_order(c < 64 ? ones : ones >> (c - 64));
    m.to_lo[c] = in_memory_order(c >= 63 ? ones : ~(ones >> (c + 1)));
    m.to_hi[c] = in_memory_order(c < 64 ? 0 : c == 127 ? ones : ~(ones >> (c - 63)));
  }
  return m;
}

constexpr WindowMasks kWindow = make_window_masks();

void store_word(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Runs in column order are gathered a 64-bit word at a time, in a register (acc, the word that
// starts at column cur) that is stored after every run together with the word after it, so no
// run takes a branch on where it falls: every run of a window of two words is masks and two
// stores, and two runs of one window go together. Words past cur are still clear in the row.
// The fill stops at the first run out of order or reaching the row's last word; the answer is
// where, and the gathered word, for the walk that finishes the row.
struct OrderedFill {
  std::uint8_t* row;
  std::uint32_t limit;  // windows start before it; they end inside the width (0: no fast fill)
  std::uint32_t cur = 0;
  std::uint64_t acc = 0;

  // The run of the window at base (base >= cur) from base + a to base + d, a < 64, d < 128.
  void put(std::uint32_t base, std::uint32_t a, std::uint32_t d) {
    acc = base == cur ? acc : 0;
    const std::uint64_t hi = kWindow.to_hi[d];
    acc |= kWindow.from_lo[a] & kWindow.to_lo[d];
    store_word(row + base / 8, acc);
    store_word(row + base / 8 + 8, hi);
    acc = d >= 64 ? hi : acc;
    cur = base + (d & 64);
  }

  // Answers the first pair not taken, or nullptr when the terminator was reached.
  const std::int32_t* fill(const std::int32_t* p, const std::int32_t* end, std::int32_t width) {
    for (;;) {
      // Two runs whose columns lie in the window of the first one's word.
      while (end - p >= 4) {
        const auto f0 = static_cast<std::uint32_t>(p[0]);
        const auto l0 = static_cast<std::uint32_t>(p[1]);
        const std::uint32_t base = f0 & ~63u;
        const std::uint32_t d0 = l0 - base;
        const std::uint32_t a1 = static_cast<std::uint32_t>(p[2]) - base;
        const std::uint32_t d1 = static_cast<std::uint32_t>(p[3]) - base;
        if (!(f0 < limit && (d0 | a1 | d1) < 128 && base >= cur)) break;  // one test for the three
        acc = base == cur ? acc : 0;
        acc |= (kWindow.from_lo[f0 & 63] & kWindow.to_lo[d0]) | (kWindow.from_lo[a1] & kWindow.to_lo[d1]);
        const std::uint64_t hi = kWindow.to_hi[d0] | (kWindow.from_hi[a1] & kWindow.to_hi[d1]);
        store_word(row + base / 8, acc);
        store_word(row + base / 8 + 8, hi);
        const std::uint32_t next = (d0 | d1) & 64;
        acc = next ? hi : acc;
        cur = base + next;
        p += 4;
      }
      if (p == end) return p;
      const auto f = static_cast<std::uint32_t>(p[0]);
      const std::uint32_t base = f & ~63u;
      const std::uint32_t d = static_cast<std::uint32_t>(p[1]) - base;
      if (f < limit && d < 128 && base >= cur) {
        put(base, f & 63, d);
        p += 2;
        continue;
      }
      // The terminator, a run to clip or skip, a run over more than two words, or the end.
      std::int32_t sf = p[0];
      std::int32_t sl = p[1];
      if (sf == -1 && sl == -1) return nullptr;
      if (sf < 0) sf = 0;
      if (sl >= width) sl = width - 1;
      if (sl < sf) {
        p += 2;
        continue;
      }
      auto cf = static_cast<std::uint32_t>(sf);
      const auto cl = static_cast<std::uint32_t>(sl);
      std::uint32_t cb = cf & ~63u;
      if (cl >= limit || cb < cur) return p;
      if (cl - cb >= 128) {
        acc = cb == cur ? acc : 0;
        store_word(row + cb / 8, acc | kWindow.from_lo[cf & 63]);
        const std::uint32_t lb = cl & ~63u;
        std::memset(row + cb / 8 + 8, 0xFF, (lb - cb) / 8 - 8);
        cur = lb;
        acc = 0;
        cf = cb = lb;
      }
      put(cb, cf & 63, cl - cb);
      p += 2;
    }
  }
};

}  // namespace

std::int32_t tav_rle_decode_line(const std::int32_t* runs, std::int64_t run_bytes, std::uint8_t* row,
                                 std::int32_t width) {
  auto row_bytes = tav_rle_row_bytes(width);
  if (!row_bytes || *row_bytes == 0) return 0;
  const std::int64_t n = *row_bytes;
  const std::int32_t w = width;
  const std::int64_t pairs = run_bytes > 0 ? run_bytes / kTavRLEPairBytes : 0;
  const std::int32_t* const end = runs + 2 * pairs;
  std::memset(row, 0, static_cast<std::size_t>(n));
  const std::int64_t whole = n / 8;
  // Most of the row: the ordered fill, whose windows of two words end inside the width (a row's
  // last whole word may reach past it), so inside the row's whole words.
  OrderedFill fast{row, w >= 128 ? static_cast<std::uint32_t>(64 * (w / 64 - 1)) : 0u};
  const std::int32_t* p = fast.fill(runs, end, w);
  if (!p) return static_cast<std::int32_t>(n);
  // The rest of the runs in order: the row's last, short word is gathered in tail and copied
  // at the end. Then the first run out of order sends the rest to the byte-wise path, which
  // ORs into the row.
  std::uint8_t tail[8] = {};
  auto store = [&](std::int64_t i, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(i < whole ? row + 8 * i : tail, &v, sizeof v);
  };
  std::int64_t word = fast.cur / 64;  // the word being gathered
  std::uint64_t bits = in_memory_order(fast.acc);
  for (; p != end; p += 2) {
    std::int32_t f = p[0];
    std::int32_t l = p[1];
    if (f == -1 && l == -1) break;
    if (f < 0) f = 0;
    if (l >= w) l = w - 1;
    if (l < f) continue;
    const std::int64_t fw = f >> 6;
    const std::int64_t lw = l >> 6;
    if (fw < word) break;
    bits = fw == word ? bits : 0;
    const std::uint64_t head = ~std::uint64_t{0} >> (f & 63);
    const std::uint64_t end_bits = ~std::uint64_t{0} << (63 - (l & 63));
    if (lw == fw) {
      bits |= head & end_bits;
      store(fw, bits);
    } else {
      store(fw, bits | head);
      if (lw > fw + 1) std::memset(row + 8 * (fw + 1), 0xFF, static_cast<std::size_t>(8 * (lw - fw - 1)));
      bits = end_bits;
      store(lw, bits);
    }
    word = lw;
  }
  if (n > 8 * whole) std::memcpy(row + 8 * whole, tail, static_cast<std::size_t>(n - 8 * whole));
  for (; p != end; p += 2) {
    std::int32_t f = p[0];
    std::int32_t l = p[1];
    if (f == -1 && l == -1) break;
    if (f < 0) f = 0;
    if (l >= w) l = w - 1;
    if (l < f) continue;
    or_run(row, f, l);
  }
  return static_cast<std::int32_t>(n);
}
