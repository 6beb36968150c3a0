// The encoders against independent coders. Ghostscript's CCITTFaxEncode made the fixture
// streams (libtiff's tiffcp agrees with it wherever it can write the layout, the fixture script
// checks that); libtiff decodes our streams, wrapped in TIFF files, back to the pages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <string>

#include "bilevel/ccitt_encoders_support.h"

namespace {

using namespace tavtest;

// Each name stands for a page, name.pbm, and for one stream per fixture row, name.row.bin. A name
// added here needs both, or the Ghostscript comparison stops at the missing file.
const char* const kPages[] = {"runs",     "long",     "random1",  "random7",    "random8", "random9",
                              "random31", "random32", "random33", "random1728", "text"};

std::string page_path(const char* name) { return fixture(std::string(name) + ".pbm"); }

// Bit i in stream order, where bit 0 is the high bit of byte 0: i = 10 reads byte 1 shifted right
// by 5. There is no range check, so i must be below 8 * size.
bool bit(const Bytes& b, std::size_t i) { return (b[i / 8] >> (7 - i % 8)) & 1; }

// Ghostscript fills to a byte boundary before the RTC when EOLs are aligned; we write the RTC
// right after the last line. Both streams end with the RTC and at most 7 zero bits: ours must
// equal Ghostscript's once the RTC is cut off, the rest padded to a byte.
void expect_same_but_rtc_fill(const Bytes& ours, const Bytes& gs, const std::string& what) {
  // Splits a stream into the bits before its last 72 and those 72 as text. The RTC ends in a 1, so
  // the last 1 bit of the stream marks its end and the zeros behind it are padding.
  auto cut = [](const Bytes& s, Bytes& head, std::string& rtc) {
    std::size_t end = s.size() * 8;
    while (end > 0 && !bit(s, end - 1)) --end;
    // Six EOLs of 12 bits make 72. A shorter stream must leave here, because end - 72 is unsigned
    // and would wrap around.
    if (end < 72) return false;
    for (std::size_t i = end - 72; i < end; ++i) rtc += bit(s, i) ? '1' : '0';
    // The head is copied bit by bit into zeroed bytes, so that fill before the RTC no longer
    // shows: a head of 20 bits and the same head filled to 24 both give three bytes.
    head.assign((end - 72 + 7) / 8, 0);
    for (std::size_t i = 0; i < end - 72; ++i)
      if (bit(s, i)) head[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return s.size() * 8 - end < 8;
  };
  Bytes ours_head, gs_head;
  std::string ours_rtc, gs_rtc;
  // A failed ASSERT returns from this helper alone; the calling test goes on with its next row.
  ASSERT_TRUE(cut(ours, ours_head, ours_rtc)) << what;
  ASSERT_TRUE(cut(gs, gs_head, gs_rtc)) << what;
  std::string eols;
  for (int i = 0; i < 6; ++i) eols += "000000000001";
  EXPECT_EQ(ours_rtc, eols) << what;
  EXPECT_EQ(gs_rtc, eols) << what;
  EXPECT_EQ(ours_head, gs_head) << what;
}

TEST(CCITTEncodeOracle, StreamsEqualGhostscriptByteForByte) {
  for (const char* name : kPages) {
    const Page page = read_pbm(page_path(name));
    // read_pbm leaves the height at 0 when the file is missing or too short, so this catches a bad
    // fixture before anything is coded.
    ASSERT_GT(page.height, 0) << "fixture " << name << " missing";
    for (const CoderOption& row : fixture_rows()) {
      const std::string what = std::string(name) + " " + row.name;
      const Bytes want = read_bytes(fixture(std::string(name) + "." + row.name + ".bin"));
      // A file that cannot be opened also reads as empty bytes.
      ASSERT_FALSE(want.empty()) << what;
      const Encoded got = encode(page, row);
      // Of the fixture rows this is the one with both fill and an end code, where the two layouts
      // differ. The continue also passes over the check of the read sizes below.
      if (std::string(row.name) == "mh-fill-e1") {
        expect_same_but_rtc_fill(got.stream, want, what);
        continue;
      }
      EXPECT_EQ(got.stream, want) << what << ": " << got.stream.size() << " bytes, want " << want.size();
      // Every read brings at least one byte and fits the line size.
      for (int n : got.reads) ASSERT_TRUE(n >= 1 && n <= got.line_size) << what;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// libtiff as decoder (tiffcp, Debian package libtiff-tools, listed in tools/packages.d)

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8 & 0xFF);
}
// Low half first, each half low byte first: 0x12345678 goes out as 78 56 34 12.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The page is borrowed, so the vector it points into must stay alive and must not grow while the
// Coded list is in use.
struct Coded {
  const Page* page;
  Bytes stream;
};

// A little-endian TIFF with one page, of one strip, for each stream: MinIsWhite, FillOrder 1.
Bytes wrap_in_tiff(const std::vector<Coded>& pages, int compression, int t4_options) {
  // Byte order mark, the number 42, then the offset of the first directory, which follows this
  // 8-byte header directly.
  Bytes b = {'I', 'I', 42, 0};
  put32(b, 8);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const Page& page = *pages[p].page;
    const Bytes& stream = pages[p].stream;
    // Each entry is {tag, type, value}, with type 3 for 16 bits and type 4 for 32. TIFF wants the
    // tags in ascending order, so 292 can be appended after 279 but a smaller tag would have to go
    // in between.
    std::vector<std::array<std::uint32_t, 3>> tags = {{256, 4, std::uint32_t(page.width)},
                                                      {257, 4, std::uint32_t(page.height)},
                                                      {258, 3, 1},
                                                      {259, 3, std::uint32_t(compression)},
                                                      {262, 3, 0},
                                                      {266, 3, 1},
                                                      {273, 4, 0},
                                                      {277, 3, 1},
                                                      {278, 4, std::uint32_t(page.height)},
                                                      {279, 4, std::uint32_t(stream.size())}};
    if (compression == 3) tags.push_back({292, 4, std::uint32_t(t4_options)});
    const auto ifd = static_cast<std::uint32_t>(b.size());
    // The strip follows its directory: 2 bytes of entry count, 12 for each entry, 4 for the next
    // offset. With ten tags and the directory at 8, the data starts at 8 + 2 + 120 + 4 = 134.
    const std::uint32_t data = ifd + 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
    put16(b, static_cast<std::uint32_t>(tags.size()));
    for (const auto& [tag, type, value] : tags) {
      put16(b, tag);
      put16(b, type);
      put32(b, 1);
      // The strip offset depends on the number of tags, so the table holds 0 for tag 273 and the
      // real offset goes in here.
      const std::uint32_t v = tag == 273 ? data : value;
      if (type == 3) {
        // A 16-bit value takes the first two bytes of the 4-byte field; the zeros keep the entry
        // 12 bytes long.
        put16(b, v);
        put16(b, 0);
      } else {
        put32(b, v);
      }
    }
    // Directories start at even offsets. The rounding here must agree with the pad byte added
    // after the strip: data ending at 143 puts the next directory at 144. An offset of 0 ends the
    // chain.
    const std::uint32_t next = data + static_cast<std::uint32_t>(stream.size());
    put32(b, p + 1 < pages.size() ? next + (next & 1) : 0);
    b.insert(b.end(), stream.begin(), stream.end());
    if (b.size() & 1) b.push_back(0);
  }
  return b;
}

// Little-endian number of n bytes, n at most 4, built from the last byte down. at() throws past
// the end, so a truncated file fails the test instead of being read beyond its bytes.
std::uint32_t get(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// The pages of an uncompressed little-endian TIFF, each its strips joined.
std::vector<Bytes> pages_of(const Bytes& tiff) {
  std::vector<Bytes> pages;
  if (tiff.size() < 8 || tiff[0] != 'I') return pages;
  // Follows the chain of directories: the first offset is at byte 4, each further one right behind
  // the last entry of its directory, and 0 ends it.
  for (std::uint32_t ifd = get(tiff, 4, 4); ifd != 0; ifd = get(tiff, ifd + 2 + 12 * get(tiff, ifd, 2), 4)) {
    struct Entry {
      std::uint32_t count = 0, value = 0, size = 4;
    } offsets, counts;
    for (std::uint32_t i = 0, n = get(tiff, ifd, 2); i < n; ++i) {
      const std::size_t e = ifd + 2 + 12 * i;
      const std::uint32_t tag = get(tiff, e, 2), size = get(tiff, e + 2, 2) == 3 ? 2 : 4, count = get(tiff, e + 4, 4);
      // For a single value the field holds the value itself, so a 16-bit one is read as two bytes
      // and its padding is left out.
      const Entry entry{count, get(tiff, e + 8, count == 1 ? static_cast<int>(size) : 4), size};
      if (tag == 273) offsets = entry;
      if (tag == 279) counts = entry;
      // Compression other than 1 means the strips are not plain rows. The whole result is dropped,
      // which the caller sees as a wrong number of pages.
      if (tag == 259 && entry.value != 1) return {};
    }
    Bytes page;
    for (std::uint32_t s = 0; s < offsets.count; ++s) {
      auto at = [&](const Entry& en) {
        return en.count == 1 ? en.value : get(tiff, en.value + s * en.size, static_cast<int>(en.size));
      };
      page.insert(page.end(), tiff.begin() + at(offsets), tiff.begin() + at(offsets) + at(counts));
    }
    pages.push_back(page);
  }
  return pages;
}

// Owns a temporary directory for its lifetime and uses the same three file names in it for every
// decode, so one object cannot run two decodes at once.
class TiffcpDecoder {
 public:
  // mkdtemp writes the final name over the X characters, so dir has to be a writable array and not
  // a pointer to a literal.
  TiffcpDecoder() {
    char dir[] = "/tmp/tav-ccittenc-XXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
  }
  ~TiffcpDecoder() {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  static bool available() { return std::system("command -v tiffcp >/dev/null 2>&1") == 0; }

  // The pages libtiff decodes from the file; what libtiff printed goes to errors.
  std::vector<Bytes> decode(const Bytes& tiff, std::string& errors) {
    const std::string in = dir_ + "/in.tif", out = dir_ + "/out.tif", log = dir_ + "/log";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return {};
    std::fwrite(tiff.data(), 1, tiff.size(), f);
    std::fclose(f);
    // Without this, a tiffcp run that writes nothing would leave the previous output in place, and
    // its pages would pass for the new ones.
    std::remove(out.c_str());
    // -c none asks for uncompressed rows, which pages_of can read, and the huge -r value puts a
    // whole page into one strip.
    const int rc = std::system(("tiffcp -c none -r 1000000 " + in + " " + out + " 2>" + log).c_str());
    const Bytes text = read_bytes(log);
    errors.assign(text.begin(), text.end());
    // The test expects an empty text, so a mere warning from libtiff fails it as well as a bad
    // exit status.
    if (rc != 0) errors += " (tiffcp failed)";
    return pages_of(read_bytes(out));
  }

 private:
  std::string dir_;
};

// The rows joined without gaps, as an uncompressed strip has them. Padding bits at the row ends
// take part in the comparison.
Bytes packed(const Page& p) {
  Bytes b;
  for (const Bytes& r : p.rows) b.insert(b.end(), r.begin(), r.end());
  return b;
}

TEST(CCITTEncodeOracle, LibtiffDecodesOurStreams) {
  if (!TiffcpDecoder::available()) GTEST_SKIP() << "tiffcp not installed (libtiff-tools); run tools/setup.sh";
  TiffcpDecoder tiffcp;
  struct Row {
    CoderOption coder;
    // compression is the TIFF tag value: 2 for lines without EOL on byte boundaries, 3 for T.4, 4
    // for T.6. In t4_options 1 means two-dimensional coding and 4 means fill before the EOLs, so
    // MR with fill has 5.
    int compression, t4_options;
  };
  // Every layout TIFF can name; the MR rows with fill align EOL + tag, which libtiff accepts.
  const Row rows[] = {
      {mh(0, 0, 1, "c2"), 2, 0},      {mh(0, 1, 0, "eol-e0"), 3, 0},  {mh(1, 1, 0, "eol-e1"), 3, 0},
      {mh(0, 1, 1, "fill-e0"), 3, 4}, {mh(1, 1, 1, "fill-e1"), 3, 4}, {mr(1, 0, 2, "k2"), 3, 1},
      {mr(0, 0, 4, "k4-e0"), 3, 1},   {mr(1, 1, 2, "k2-fill"), 3, 5}, {mr(0, 1, 4, "k4-fill-e0"), 3, 5},
      {mr(1, 1, 1, "k1-fill"), 3, 5}, {mr(1, 0, 0, "k0"), 3, 1},      {mmr(1, "mmr-e1"), 4, 0},
      {mmr(0, "mmr-e0"), 4, 0},
  };
  std::vector<Page> pages;
  for (const char* name : kPages) pages.push_back(read_pbm(page_path(name)));
  for (std::int32_t w : {1, 2, 3, 5, 13, 40, 63, 64, 65, 100, 2592})
    pages.push_back(random_page(w, 20, static_cast<std::uint32_t>(w), 0.5, 0.3));
  for (const Row& r : rows) {
    // All pages go into one file, so tiffcp is started once per row and not once per page.
    std::vector<Coded> coded;
    for (const Page& page : pages) {
      ASSERT_GT(page.height, 0);
      coded.push_back({&page, encode(page, r.coder).stream});
    }
    std::string errors;
    const std::vector<Bytes> back = tiffcp.decode(wrap_in_tiff(coded, r.compression, r.t4_options), errors);
    EXPECT_EQ(errors, "") << r.coder.name;
    ASSERT_EQ(back.size(), pages.size()) << r.coder.name;
    for (std::size_t i = 0; i < pages.size(); ++i)
      EXPECT_TRUE(back[i] == packed(pages[i])) << r.coder.name << " width " << pages[i].width;
  }
}

}  // namespace
