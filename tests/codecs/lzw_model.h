// Test-side LZW: a plain reference encoder (either code order, either width rule, clearing or
// deferring when the table is full), a code packer for hand-made streams, GIF sub-blocks, and
// readers for the fixture files and giftopnm's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzwtest {

using Bytes = std::vector<std::uint8_t>;

struct EncodeOptions {
  int min_code_size = 8;
  bool lsb_first = true;        // GIF order; TIFF is most significant bit first
  bool early_change = false;    // TIFF widths: grow one code early
  bool clear_when_full = true;  // else keep coding with a full table ("deferred clear")
  bool end_code = true;
};

Bytes encode(const Bytes& data, const EncodeOptions& o);

// Codes of given widths packed in the given order (the last byte padded with zeros).
struct Code {
  int value;
  int width;
};
Bytes pack(const std::vector<Code>& codes, bool lsb_first);

// Data in GIF sub-blocks of at most 255 bytes, with the terminator.
Bytes sub_blocks(const Bytes& data);

Bytes read_file(const std::string& path);

// A P4, P5 or P6 file as 8-bit RGB triples (a P4 set bit is black).
struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
};
Rgb read_pnm(const std::string& path);

}  // namespace lzwtest
