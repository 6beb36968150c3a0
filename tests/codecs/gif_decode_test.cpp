// GIF decoding: files made by ImageMagick, netpbm and giflib decode to the colours giftopnm gives;
// the probe's description; interlaced order with any first line; the parse's refusals; and a
// stream that goes on with a full table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/lzw_model.h"
#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "tav/codecs/gif/detail/gif_decode.h"
#include "tav/codecs/gif/read_gif.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using lzwtest::Bytes;

std::string gif_fixture(const std::string& name) { return std::string(TAV_FIXTURES "/gif/") + name; }

// A stream over its own copy of the bytes.
struct Stream {
  explicit Stream(Bytes b) : data(std::move(b)), storage(data.data(), static_cast<std::int32_t>(data.size())) {
    s = tavCreateStreamByLorvenaInputStorage(&storage);
  }
  ~Stream() { s->close(s); }
  Bytes data;
  ByteArrayInputStorage storage;
  LorvenaStream* s;
};

// A GIF89a of the given size around one image: global table of 2^(bits) entries, then the image
// descriptor with flags, the minimum code size and the coded data.
Bytes make_gif(std::int32_t w, std::int32_t h, int bits, std::uint8_t image_flags, int code_size, const Bytes& coded,
               const Bytes& before_image = {}) {
  Bytes g{'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) {
    g.insert(g.end(), {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  };
  u16(w);
  u16(h);
  g.insert(g.end(), {static_cast<std::uint8_t>(0x80 | (bits - 1)), 0, 0});
  for (int i = 0; i < (1 << bits); ++i)
    g.insert(g.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), 9});
  g.insert(g.end(), before_image.begin(), before_image.end());
  g.push_back(',');
  u16(0);
  u16(0);
  u16(w);
  u16(h);
  g.push_back(image_flags);
  g.push_back(static_cast<std::uint8_t>(code_size));
  g.insert(g.end(), coded.begin(), coded.end());
  g.push_back(';');
  return g;
}

Bytes indices(std::int32_t w, std::int32_t h) {
  Bytes b(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 31 + i / 7) % 13);
  return b;
}

// Rows in the order an interlaced file stores them.
Bytes interlace(const Bytes& rows, std::int32_t w, std::int32_t h) {
  Bytes out;
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (std::int32_t y = start[p]; y < h; y += step[p])
      out.insert(out.end(), rows.begin() + y * w, rows.begin() + (y + 1) * w);
  return out;
}

std::vector<Bytes> decode_frames(LorvenaStream* s, std::int32_t first, std::int32_t count, TessalyImageInfo* info,
                                 std::int32_t* status) {
  std::vector<Bytes> out;
  TessalyNode* n = tavgif_decoder_new(s, first, count);
  *status = n->status;
  if (n->status > 0) {
    n->info(n, info);
    for (std::int32_t y = 0; y < info->height; ++y) {
      Bytes line(static_cast<std::size_t>(info->width));
      if (n->line(n, line.data()) != 1) break;
      out.push_back(line);
    }
  }
  n->free(n);
  return out;
}

TEST(TavGIFDecoder, FilesDecodeToTheColoursOfGiftopnm) {
  const char* names[] = {
      "im_photo",     "im_interlaced", "im_wide",  "im_animated",         "pam_87a", "pam_comment", "pam_interlaced5",
      "gb_two_black", "gb_two_white",  "gb_local", "gb_local_over_global"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const lzwtest::Rgb want = lzwtest::read_pnm(gif_fixture(std::string(name) + ".ppm"));
    ASSERT_GT(want.width, 0);
    Stream st(lzwtest::read_file(gif_fixture(std::string(name) + ".gif")));
    TavReadGIF23* r = TavReadGIF23::create(&st.storage);
    ASSERT_NE(r, nullptr);
    TavHeader h(r);
    ASSERT_EQ(h.width, want.width);
    ASSERT_EQ(h.height, want.height);
    ASSERT_EQ(h.bits_per_sample, 8);
    ASSERT_EQ(h.samples_per_pixel, 1);
    ASSERT_NE(h.colormap.get(), nullptr);
    ASSERT_EQ(h.colormap->entries(), 256);
    const std::uint8_t* map = h.colormap->data();
    tavtest::StatusScope scope;
    Bytes got;
    Bytes line(static_cast<std::size_t>(r->line_size()));
    for (int n; (n = r->read(line.data())) > 0;)
      for (int x = 0; x < n; ++x) got.insert(got.end(), map + 3 * line[x], map + 3 * line[x] + 3);
    EXPECT_EQ(got, want.pixels);
    EXPECT_TRUE(scope.messager.reports.empty());
    r->end();
  }
}

TEST(TavGIFDecoder, ProbeDescribesTheFirstImage) {
  struct Case {
    const char* name;
    std::int32_t width, height, color_word;
  };
  const Case cases[] = {
      {"gb_two_black", 6, 3, kTavGIFColorGray},         {"gb_two_white", 6, 3, kTavGIFColorGrayReverse},
      {"im_photo", 61, 47, kTavGIFColorIndexed},        {"gb_local", 5, 4, kTavGIFColorIndexed},
      {"gb_local_over_global", 4, 2, kTavGIFColorGray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream st(lzwtest::read_file(gif_fixture(std::string(c.name) + ".gif")));
    st.storage.move(0);
    TavGIFProbe* p = tavgif_probe(st.s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->words[1], 1);
    EXPECT_EQ(p->words[3], c.width);
    EXPECT_EQ(p->words[4], c.height);
    EXPECT_EQ(p->words[5], c.color_word);
    EXPECT_EQ(p->words[8], 0x800);
    EXPECT_EQ(p->words[9], 7);
    for (int i : {0, 2, 6, 7, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(p->words[i], 0) << i;
    EXPECT_EQ(st.storage.tell(), 0);
    delete p;
    // The decoder describes every image as 8-bit indices.
    TessalyNode* n = tavgif_decoder_new(st.s, 0, 0x7FFFFFFF);
    TessalyImageInfo info;
    ASSERT_EQ(n->status, tav::kOk);
    n->info(n, &info);
    EXPECT_EQ(info.depth_code, kTavGIFColorIndexed);
    EXPECT_EQ(info.height, c.height);
    n->free(n);
  }
}

TEST(TavGIFDecoder, InterlacedImagesComeOutInDisplayOrderFromAnyFirstLine) {
  for (std::int32_t h : {1, 2, 5, 8, 13, 20}) {
    const std::int32_t w = 9;
    const Bytes rows = indices(w, h);
    const Bytes coded = lzwtest::sub_blocks(lzwtest::encode(interlace(rows, w, h), {4, true, false, true, true}));
    const Bytes file = make_gif(w, h, 4, 0x40, 4, coded);
    for (std::int32_t first = 0; first < h; first += 3) {
      SCOPED_TRACE(testing::Message() << "height " << h << " first " << first);
      Stream st(file);
      TessalyImageInfo info;
      std::int32_t status;
      const auto got = decode_frames(st.s, first, 0x7FFFFFFF, &info, &status);
      ASSERT_EQ(status, tav::kOk);
      ASSERT_EQ(info.height, h - first);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(h - first));
      for (std::int32_t y = first; y < h; ++y)
        EXPECT_EQ(got[static_cast<std::size_t>(y - first)], Bytes(rows.begin() + y * w, rows.begin() + (y + 1) * w))
            << "row " << y;
    }
  }
}

// An interlaced image of 65535 x 65535 whose data holds three rows: the even rows are stored as the
// data gives them (the first three of pass 1), not zero-filled to the 2 GiB the header claims.
// The first line is the file's first row, the even rows after the data read as 0, and the odd row
// the data never reached fails.
TEST(TavGIFDecoder, AnInterlacedImageBuffersOnlyTheRowsItsDataHolds) {
  const std::int32_t side = 65535;
  const Bytes rows(3 * static_cast<std::size_t>(side), 5);
  const Bytes file =
      make_gif(side, side, 4, 0x40, 4, lzwtest::sub_blocks(lzwtest::encode(rows, {4, true, false, true, true})));
  ASSERT_LT(file.size(), 2000u);
  Stream st(file);
  tavtest::AllocationMeter meter;
  TessalyNode* n = tavgif_decoder_new(st.s, 0, 0x7FFFFFFF);
  ASSERT_EQ(n->status, tav::kOk);
  Bytes line(static_cast<std::size_t>(side), 0xAA);
  EXPECT_EQ(n->line(n, line.data()), 1);
  EXPECT_EQ(line, Bytes(static_cast<std::size_t>(side), 5));
  EXPECT_LT(n->line(n, line.data()), 1);  // row 1 comes from pass 4, past the data
  line.assign(line.size(), 0xAA);
  EXPECT_EQ(n->line(n, line.data()), 1);  // row 2: pass 3, never decoded
  EXPECT_EQ(line, Bytes(static_cast<std::size_t>(side), 0));
  n->free(n);
  EXPECT_LT(meter.total(), std::int64_t{64} << 20);
}

// A sequential image with first line and count: the lines between, cut to the image.
TEST(TavGIFDecoder, FirstLineAndCountAreCutToTheImage) {
  const std::int32_t w = 11, h = 20;
  const Bytes rows = indices(w, h);
  const Bytes file = make_gif(w, h, 4, 0, 4, lzwtest::sub_blocks(lzwtest::encode(rows, {4, true, false, true, true})));
  struct Case {
    std::int32_t first, count, from, lines;
  };
  for (const Case c : {Case{0, 0x7FFFFFFF, 0, 20}, Case{5, 3, 5, 3}, Case{25, 4, 19, 1}, Case{18, 10, 18, 2}}) {
    SCOPED_TRACE(c.first);
    Stream st(file);
    TessalyImageInfo info;
    std::int32_t status;
    const auto got = decode_frames(st.s, c.first, c.count, &info, &status);
    ASSERT_EQ(status, tav::kOk);
    EXPECT_EQ(info.height, c.lines);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.lines));
    EXPECT_EQ(got[0], Bytes(rows.begin() + c.from * w, rows.begin() + (c.from + 1) * w));
  }
}

// The stream keeps coding with a full table and never clears: the whole image still decodes.
TEST(TavGIFDecoder, AFullTableWithoutAClearCodeDecodesWhole) {
  const std::int32_t w = 300, h = 100;
  Bytes rows(static_cast<std::size_t>(w * h));
  std::uint32_t x = 12345;
  for (auto& b : rows) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const Bytes file = make_gif(w, h, 8, 0, 8, lzwtest::sub_blocks(lzwtest::encode(rows, {8, true, false, false, true})));
  Stream st(file);
  TessalyImageInfo info;
  std::int32_t status;
  const auto got = decode_frames(st.s, 0, 0x7FFFFFFF, &info, &status);
  ASSERT_EQ(status, tav::kOk);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(h));
  EXPECT_EQ(got[99], Bytes(rows.end() - w, rows.end()));
}

TEST(TavGIFDecoder, ParseFailuresAndTheirStreamPosition) {
  const Bytes coded = lzwtest::sub_blocks(lzwtest::encode(indices(4, 2), {4, true, false, true, true}));
  const Bytes good = make_gif(4, 2, 4, 0, 4, coded);
  Bytes not_gif = good;
  not_gif[4] = '8';  // "GIF88a"
  Bytes no_table = good;
  no_table[10] = 0;  // global table flag off, its bytes now read as blocks
  Bytes no_table_at_all{'G', 'I', 'F', '8', '7', 'a', 4, 0, 2, 0, 0, 0, 0, ',', 0, 0, 0, 0, 4, 0, 2, 0, 0, 4};
  no_table_at_all.insert(no_table_at_all.end(), coded.begin(), coded.end());
  Bytes extension_to_the_end(good.begin(), good.begin() + 13 + 48);
  extension_to_the_end.insert(extension_to_the_end.end(), {'!', 0xFE, 5, 'a', 'b'});
  struct Case {
    const char* what;
    Bytes file;
    std::int32_t status;
    std::int32_t probe;
  };
  const Case cases[] = {
      {"another signature", not_gif, -12, -12},
      {"fewer than 6 bytes", Bytes{'G', 'I', 'F', '8'}, -12, -12},
      {"a stray byte before the descriptor", make_gif(4, 2, 4, 0, 4, coded, {0x55}), -3, -3},
      {"no colour table", no_table_at_all, -3, -3},
      {"no colour table, the global one's bytes taken for blocks", no_table, -3, -3},
      {"minimum code size 1", make_gif(4, 2, 4, 0, 1, coded), -3, 1},
      {"minimum code size 9", make_gif(4, 2, 4, 0, 9, coded), -3, 1},
      {"an extension running to the end of the data", extension_to_the_end, -2, 1},
      {"extensions and padding before the image", make_gif(4, 2, 4, 0, 4, coded, {0, '!', 0xF9, 4, 1, 2, 3, 4, 0, 0}),
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream st(c.file);
    st.storage.move(0);
    TessalyNode* n = tavgif_decoder_new(st.s, 0, 0x7FFFFFFF);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->status, c.status);
    if (c.status <= 0) {
      EXPECT_EQ(st.storage.tell(), 0);
    }
    n->free(n);
    st.storage.to_begin();
    TavGIFProbe* p = tavgif_probe(st.s);
    EXPECT_EQ(p->status(), c.probe);
    delete p;
  }
}

TEST(TavGIFDecoder, WideImagesKeepTheirWidth) {
  const Bytes file =
      make_gif(40000, 1, 1, 0, 2, lzwtest::sub_blocks(lzwtest::encode(Bytes(40000, 1), {2, true, false, true, true})));
  Stream st(file);
  TavGIFProbe* p = tavgif_probe(st.s);
  EXPECT_EQ(p->width(), 40000);
  delete p;
  TessalyImageInfo info;
  std::int32_t status;
  const auto got = decode_frames(st.s, 0, 1, &info, &status);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Bytes(40000, 1));
}

TEST(TavReadGIF23, ReadsFromTheStoragesFirstByteAndRefusesNoStorage) {
  Stream st(lzwtest::read_file(gif_fixture("pam_87a.gif")));
  st.storage.move(30);
  TavReadGIF23* r = TavReadGIF23::create(&st.storage);
  ASSERT_NE(r, nullptr);
  TavHeader h(r);
  EXPECT_EQ(h.width, 17);
  EXPECT_EQ(h.height, 9);
  r->end();
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadGIF23::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReadGIF23::create()"));
}

// An interlaced image whose data breaks off in pass 4: the reader still hands out the even rows
// passes 1 to 3 gave (giflib gives them too); the odd rows from the break on come as zeros, each
// with warning 4.
TEST(TavReadGIF23, EvenRowsOfAnInterlacedImageOutliveABrokenLastPass) {
  const std::int32_t w = 17, h = 9;
  const Bytes rows = indices(w, h);
  Bytes stored = interlace(rows, w, h);
  // The five even rows, then odd row 1 and half of row 3.
  stored.resize(static_cast<std::size_t>(w) * 6 + 8);
  Bytes file = make_gif(w, h, 4, 0x40, 4, lzwtest::sub_blocks(lzwtest::encode(stored, {4, true, false, true, true})));
  Stream st(file);
  tavtest::StatusScope scope(true);
  TavReadGIF23* r = TavReadGIF23::create(&st.storage);
  ASSERT_NE(r, nullptr);
  Bytes line(static_cast<std::size_t>(w));
  for (std::int32_t y = 0; y < h; ++y) {
    SCOPED_TRACE(y);
    ASSERT_EQ(r->read(line.data()), w);
    const Bytes want(rows.begin() + y * w, rows.begin() + (y + 1) * w);
    if (y % 2 == 0 || y == 1)
      EXPECT_EQ(line, want);
    else
      EXPECT_EQ(line, Bytes(static_cast<std::size_t>(w), 0));
  }
  EXPECT_EQ(r->read(line.data()), 0);
  r->end();
  // Rows 3, 5 and 7 are the damaged ones.
  int warnings = 0;
  for (const auto& report : scope.messager.reports) warnings += report.code == 4;
  EXPECT_EQ(warnings, 3);
}

// The data end in the middle of a sub-block: the rows its bytes hold still decode (giflib gives
// them too); the rest come as zeros.
TEST(TavReadGIF23, ASubBlockCutShortStillDecodes) {
  const std::int32_t w = 17, h = 9;
  const Bytes rows = indices(w, h);
  Bytes file = make_gif(w, h, 4, 0, 4, lzwtest::sub_blocks(lzwtest::encode(rows, {4, true, false, true, true})));
  // Header 13, table 48, descriptor 10, code size 1, then the one sub-block's length byte.
  const std::size_t data = 13 + 48 + 10 + 1 + 1;
  ASSERT_GT(file[data - 1], 40);
  file.resize(data + 40);
  Stream st(file);
  tavtest::StatusScope scope(true);
  TavReadGIF23* r = TavReadGIF23::create(&st.storage);
  ASSERT_NE(r, nullptr);
  Bytes line(static_cast<std::size_t>(w));
  for (std::int32_t y = 0; y < 2; ++y) {
    ASSERT_EQ(r->read(line.data()), w);
    EXPECT_EQ(line, Bytes(rows.begin() + y * w, rows.begin() + (y + 1) * w)) << y;
  }
  std::int32_t lines = 2;
  while (r->read(line.data()) > 0) ++lines;
  EXPECT_EQ(lines, h);
  EXPECT_EQ(line, Bytes(static_cast<std::size_t>(w), 0));
  r->end();
}

}  // namespace
