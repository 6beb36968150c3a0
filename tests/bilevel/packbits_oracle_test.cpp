// PackBits against libtiff: libtiff's strips decode in ours, and ours decode in libtiff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/bilevel/packbits.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened comes back as an empty vector, so callers check the size before
// they trust the contents.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A little-endian one-strip 8-bit gray TIFF around a PackBits strip.
Bytes packbits_tiff(std::uint32_t width, std::uint32_t height, const Bytes& strip) {
  const std::uint16_t entries = 9;
  // The strip follows directly after the file header, the entry count, the entries and the closing
  // offset: 8 + 2 + 9 * 12 + 4 = 122. A tag added below needs entries raised with it, or this
  // offset points into the directory.
  const std::uint32_t data_at = 8 + 2 + entries * 12 + 4;
  Bytes b{'I', 'I', 42, 0};
  put32(b, 8);
  put16(b, entries);
  // Each call appends 2 + 2 + 4 + 4 = 12 bytes, the entry size data_at counts on. TIFF wants the
  // entries in ascending tag order, so the calls below keep that order.
  auto tag = [&](unsigned id, unsigned type, std::uint32_t value) {
    put16(b, id);
    put16(b, type);
    put32(b, 1);
    put32(b, value);  // SHORT values sit in the low half
  };
  tag(256, 4, width);
  tag(257, 4, height);
  tag(258, 3, 8);
  tag(259, 3, 32773);
  tag(262, 3, 1);
  tag(273, 4, data_at);
  tag(277, 3, 1);
  tag(278, 4, height);
  tag(279, 4, static_cast<std::uint32_t>(strip.size()));
  // A next-directory offset of 0 ends the chain; these are the last 4 bytes before data_at.
  put32(b, 0);
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// Cuts the stream into pieces of chunk bytes, the last one possibly shorter, and joins the decoded
// lines into one buffer. The chunk must not be 0, or the loop would never advance.
Bytes decode_stream(const Bytes& stream, int width, int height, std::size_t chunk) {
  std::vector<Bytes> chunks;
  for (std::size_t i = 0; i < stream.size(); i += chunk)
    chunks.emplace_back(stream.begin() + static_cast<long>(i),
                        stream.begin() + static_cast<long>(std::min(stream.size(), i + chunk)));
  TavHeader h = tavtest::raw_header(width, height);
  h.encode_type = kTavPackBits;
  TavRoot* dec = TavUnPackBits::create(tavtest::LinesReader::create(h, chunks));
  Bytes out;
  for (const auto& l : tavtest::read_all(tav_as_read(dec))) out.insert(out.end(), l.begin(), l.end());
  dec->end();
  return out;
}

}  // namespace

TEST(PackBitsOracle, LibtiffStripsDecodeInOurs) {
  const std::string dir = std::string(TAV_FIXTURES) + "/packbits/";
  const Bytes raw = file_bytes(dir + "gray_300_7.raw");
  const Bytes strip = file_bytes(dir + "gray_300_7.pb");
  // 300 * 7 = 2100; this also stops the test when the fixture did not load.
  ASSERT_EQ(raw.size(), 2100u);
  // Chunks of 1 byte part every count byte from its data, so the decoder has to carry its state
  // from one chunk to the next.
  for (std::size_t chunk : {1u, 5u, 300u, 4096u}) EXPECT_EQ(decode_stream(strip, 300, 7, chunk), raw) << chunk;
}

TEST(PackBitsOracle, OurStripsDecodeInLibtiff) {
  std::mt19937 rng(5);
  const int width = 333, height = 9;
  std::vector<Bytes> page;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    while (row.size() < static_cast<std::size_t>(width)) {
      // Stretches of 1 to 150 bytes go past the 128 that one code can hold, so some must be split;
      // the row's end cuts the last one short.
      const int n = 1 + static_cast<int>(rng() % 150);
      const bool same = rng() & 1;
      const auto v = static_cast<std::uint8_t>(rng());
      for (int k = 0; k < n && row.size() < static_cast<std::size_t>(width); ++k)
        row.push_back(same ? v : static_cast<std::uint8_t>(rng()));
    }
    page.push_back(row);
  }
  TavRoot* enc = TavPackBits::create(tavtest::LinesReader::create(tavtest::raw_header(width, height), page));
  Bytes strip;
  // Rows are coded one by one, and TIFF lets no code cross a row, so joining the coded lines gives
  // a valid strip.
  for (const auto& l : tavtest::read_all(tav_as_read(enc))) strip.insert(strip.end(), l.begin(), l.end());
  enc->end();

  tavtest::TempDir dir;
  const std::string tif = dir.path() + "/ours.tif", pgm = dir.path() + "/ours.pgm";
  {
    // The inner scope closes the stream, so the whole file is on disk before tifftopnm opens it.
    std::ofstream out(tif, std::ios::binary);
    Bytes file = packbits_tiff(width, height, strip);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  ASSERT_EQ(std::system(("tifftopnm " + tif + " > " + pgm + " 2>/dev/null").c_str()), 0) << "tifftopnm failed";
  const Bytes pnm = file_bytes(pgm);
  const std::string head = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  // The size check comes first because the next line builds a range of head.size() bytes, 13 here,
  // from the start of the file.
  ASSERT_GE(pnm.size(), head.size());
  ASSERT_EQ(std::string(pnm.begin(), pnm.begin() + static_cast<long>(head.size())), head);
  Bytes want;
  for (const auto& r : page) want.insert(want.end(), r.begin(), r.end());
  // Everything after the header is compared, so missing or surplus pixel bytes fail as well as
  // wrong ones.
  EXPECT_EQ(Bytes(pnm.begin() + static_cast<long>(head.size()), pnm.end()), want);
}
