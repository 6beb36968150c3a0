/*
 * Turns readable run lengths into coded streams and drives them through a decoder link. Codes are
 * looked up in the library's own run-length tables, written as bit strings and packed into bytes.
 * A Chain keeps its own copy of those bytes, puts a storage and a code link over it and then the
 * decoder, and the run list of each line it reads can be compared as pairs.
 */
#include "bilevel/ccitt_decoders_support.h"

#include <cstring>

#include "tav/bilevel/detail/ccitt_tables.h"

namespace ccittdec {

std::vector<std::uint8_t> bytes_of(const std::string& bits) {
  std::vector<std::uint8_t> out;
  int k = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (k % 8 == 0) out.push_back(0);
    // The first character lands in the top bit: "101" packs to 0xA0.
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (k % 8));
    ++k;
  }
  return out;
}

namespace {
std::string code_string(const TavHuffmanTable& t, std::int32_t v) {
  const TavHuffmanCode& c = t.code_of(v);
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s += (c.code >> i) & 1 ? '1' : '0';
  return s;
}
std::string run(const TavHuffmanTable& t, std::int32_t n) {
  std::string s;
  // 5000 gives 2560, make-up 2432 and terminating 8. The terminating code is written even when it
  // is 0, as for a run of 64.
  for (; n >= 2560; n -= 2560) s += code_string(t, 2560);
  if (n >= 64) s += code_string(t, n / 64 * 64);
  return s + code_string(t, n % 64);
}
}  // namespace

std::string white(std::int32_t n) { return run(*TavCCITTBWTables::mh_white_table(), n); }
std::string black(std::int32_t n) { return run(*TavCCITTBWTables::mh_black_table(), n); }

Runs runs_of(const std::int32_t* list) {
  Runs r;
  for (; list[0] != -1 || list[1] != -1; list += 2) r.push_back({list[0], list[1]});
  return r;
}

Runs runs_of(const std::vector<std::uint8_t>& line) {
  // The -1 values past the copied bytes give the other overload its terminator even when the line
  // is empty.
  std::vector<std::int32_t> v(line.size() / 4 + 2, -1);
  std::memcpy(v.data(), line.data(), line.size());
  return runs_of(v.data());
}

std::vector<std::int32_t> list_of(const Runs& runs) {
  std::vector<std::int32_t> v;
  for (auto [f, l] : runs) v.insert(v.end(), {f, l});
  v.insert(v.end(), {-1, -1});
  return v;
}

TavHeader coded_header(std::int32_t width, std::int32_t height, std::int32_t encode_type) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.encode_type = encode_type;
  return h;
}

Chain::Chain(const std::vector<std::uint8_t>& data, std::int32_t width, std::int32_t height, std::int32_t encode_type,
             const TavCCITTBWOption* option, int reverse, std::uint32_t piece)
    : bytes(data) {
  storage = std::make_unique<ByteArrayInputStorage>(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  code = TavReadCode::create(storage.get(), piece, coded_header(width, height, encode_type), reverse);
  if (!code) return;
  // The casts are unchecked, so option must be null or of the type that belongs to encode_type.
  switch (encode_type) {
    case kTavMH: decoder = TavDecodeMH::create(code, static_cast<const TavMHOption*>(option)); break;
    case kTavMR: decoder = TavDecodeMR::create(code, static_cast<const TavMROption*>(option)); break;
    default: decoder = TavDecodeMMR::create(code, static_cast<const TavMMROption*>(option)); break;
  }
}

Chain::~Chain() {
  // Ending the decoder ends the whole chain; code is ended by itself when no decoder was made.
  if (decoder)
    decoder->end();
  else if (code)
    code->end();
}

std::vector<std::uint8_t> Chain::line() {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(decoder->line_size()));
  last_count = decoder->read(buf.data());
  buf.resize(static_cast<std::size_t>(last_count > 0 ? last_count : 0));
  return buf;
}

}  // namespace ccittdec
