/*
 * Produces LZW streams with a model independent of the reader under test, and loads the files the
 * tests compare against. encode() finds the longest known byte string, emits its code and learns
 * one longer string, while also tracking how many entries a decoder would hold, since that count
 * decides the code width. Codes from encode() and pack() end up in the same bit packer, so both
 * share one bit order and padding rule. The file readers turn fixtures into plain bytes or RGB
 * triples.
 */
#include "codecs/lzw_model.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

namespace lzwtest {

namespace {

class BitWriter {
 public:
  explicit BitWriter(bool lsb) : lsb_(lsb) {}
  void put(int value, int width) {
    for (int i = 0; i < width; ++i) {
      const int bit = lsb_ ? (value >> i) & 1 : (value >> (width - 1 - i)) & 1;
      // A byte is added only when a bit is about to land in it, so no empty byte trails the stream
      // and unused bits stay zero. put(1, 3) on a fresh writer gives 0x01 least significant bit
      // first and 0x20 most significant bit first.
      if (count_ == 0) out_.push_back(0);
      if (bit) out_.back() |= static_cast<std::uint8_t>(lsb_ ? 1 << count_ : 0x80 >> count_);
      count_ = (count_ + 1) % 8;
    }
  }
  Bytes take() { return std::move(out_); }

 private:
  bool lsb_;
  int count_ = 0;
  Bytes out_;
};

}  // namespace

Bytes encode(const Bytes& data, const EncodeOptions& o) {
  const int clear = 1 << o.min_code_size;
  // With a minimum size of 1 the clear code is 2, the end code 3 and the first entry 4, which
  // already needs three bits.
  const int start_width = o.min_code_size == 1 ? 3 : o.min_code_size + 1;
  std::map<std::pair<int, int>, int> table;
  BitWriter w(o.lsb_first);
  int width = start_width;
  int next = clear + 2;          // the encoder's next entry
  int decoder_next = clear + 2;  // the decoder's, one code behind
  bool first_code = true;
  auto limit = [&](int wd) { return (1 << wd) - (o.early_change ? 1 : 0); };
  // Emits a code and follows the decoder's table so that widths stay in step.
  auto emit = [&](int code) {
    w.put(code, width);
    if (code == clear) {
      width = start_width;
      decoder_next = clear + 2;
      first_code = true;
      return;
    }
    // The first code after a clear has no predecessor to extend, so the decoder adds no entry for
    // it.
    if (first_code) {
      first_code = false;
      return;
    }
    if (decoder_next < 4096) {
      ++decoder_next;
      // With 8-bit data and normal widths the count goes from 258 to 512 on the 255th code after a
      // clear, so the 256th takes 10 bits; early change grows one code sooner.
      if (decoder_next == limit(width) && decoder_next != 4096 && width < 12) ++width;
    }
  };
  emit(clear);
  int prefix = -1;
  for (std::uint8_t b : data) {
    if (prefix < 0) {
      prefix = b;
      continue;
    }
    auto it = table.find({prefix, b});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    if (next < 4096) {
      table[{prefix, b}] = next++;
    }
    // The clear code must go out before the table is reset, and emit() packs it at the old width
    // before returning to the start width.
    if (next == 4096 && o.clear_when_full) {
      emit(clear);
      table.clear();
      next = clear + 2;
    }
    prefix = b;
  }
  if (prefix >= 0) emit(prefix);
  if (o.end_code) emit(clear + 1);
  return w.take();
}

Bytes pack(const std::vector<Code>& codes, bool lsb_first) {
  BitWriter w(lsb_first);
  for (const Code& c : codes) w.put(c.value, c.width);
  return w.take();
}

Bytes sub_blocks(const Bytes& data) {
  Bytes out;
  // 300 bytes become blocks of 255 and 45, then the zero terminator; empty data gives the
  // terminator alone.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
  return out;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Rgb read_pnm(const std::string& path) {
  const Bytes f = read_file(path);
  Rgb out;
  if (f.size() < 3 || f[0] != 'P') return out;
  const char kind = static_cast<char>(f[1]);
  std::size_t at = 2;
  auto number = [&] {
    while (at < f.size() && (f[at] == ' ' || f[at] == '\n' || f[at] == '\r' || f[at] == '\t' || f[at] == '#')) {
      if (f[at] == '#')
        while (at < f.size() && f[at] != '\n') ++at;
      else
        ++at;
    }
    int v = 0;
    while (at < f.size() && f[at] >= '0' && f[at] <= '9') v = v * 10 + (f[at++] - '0');
    return v;
  };
  out.width = number();
  out.height = number();
  // P4 has no maximum value field; P5 and P6 do, and it is read only to step past it.
  if (kind != '4') number();
  ++at;  // the one whitespace byte before the raster
  const std::size_t n = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t r, g, b;
    if (kind == '6') {
      r = f.at(at + 3 * i);
      g = f.at(at + 3 * i + 1);
      b = f.at(at + 3 * i + 2);
    } else if (kind == '5') {
      r = g = b = f.at(at + i);
    } else {
      // Bitmap rows are padded to whole bytes, so a width of 10 takes 2 bytes per row.
      const std::size_t row = (static_cast<std::size_t>(out.width) + 7) / 8;
      const std::size_t x = i % static_cast<std::size_t>(out.width), y = i / static_cast<std::size_t>(out.width);
      const bool black = (f.at(at + y * row + x / 8) >> (7 - x % 8)) & 1;
      r = g = b = black ? 0 : 255;
    }
    out.pixels.insert(out.pixels.end(), {r, g, b});
  }
  return out;
}

}  // namespace lzwtest
