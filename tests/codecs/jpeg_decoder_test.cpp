// The sequential JPEG decoder and its reader link: cjpeg streams of every sampling, size and
// coding option against djpeg and libjpeg, our encoder's streams, abbreviated streams with tables
// apart, the colour and kind rules, the table context, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/jpeg_decode_support.h"
#include "codecs/jpeg_peer.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/bilevel/huffman_table.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

#ifdef TAV_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

using namespace jpegtest;

using Bytes = std::vector<std::uint8_t>;

struct PeerCase {
  const char* name;
  int width, height, channels;
  const char* args;
  // libjpeg's fast transform keeps 2 fraction bits between its passes, this one 10: on sharp edges
  // at high quality the fast one strays further from the exact transform than the 2 allowed, while
  // this decoder stays within 1 of libjpeg's accurate transform everywhere.
  int fast_tolerance = 2;
};

const PeerCase kPeerCases[] = {
    {"gray", 61, 45, 1, "-quality 85", 3},
    {"gray 1x1", 1, 1, 1, "-quality 75"},
    {"4:4:4", 40, 33, 3, "-sample 1x1 -quality 90", 3},
    {"4:2:2", 50, 21, 3, "-sample 2x1"},
    {"4:2:0", 64, 48, 3, "-sample 2x2"},
    {"4:1:1", 70, 19, 3, "-sample 4x1"},
    {"4:2:0 17x17", 17, 17, 3, "-sample 2x2"},
    // Every component 2 x 1: no up-sampling, MCUs of 16 x 8.
    {"all 2x1", 40, 24, 3, "-sample 2x1,2x1,2x1"},
    {"4:2:0 1x1", 1, 1, 3, "-sample 2x2"},
    {"4:2:0 4095x3", 4095, 3, 3, "-sample 2x2"},
    {"restart every row", 45, 40, 3, "-sample 2x2 -restart 1"},
    {"restart every MCU", 45, 40, 3, "-sample 2x2 -restart 1B"},
    {"gray restart every block", 30, 20, 1, "-restart 1B"},
    {"optimised tables", 64, 40, 3, "-sample 2x1 -optimize"},
    {"quality 100", 24, 24, 3, "-sample 1x1 -quality 100", 12},
};

TEST(JpegDecoder, MatchesLibjpegOnCjpegStreams) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
  for (const PeerCase& c : kPeerCases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = cjpeg(c.width, c.height, c.channels, std::string(c.args) + (c.channels == 1 ? "" : ""));
    const Decoded d = read_link(jpeg);
    ASSERT_TRUE(d.made);
    EXPECT_TRUE(d.reports.empty());
    EXPECT_EQ(d.header.width, c.width);
    EXPECT_EQ(d.header.height, c.height);
    EXPECT_EQ(d.header.samples_per_pixel, c.channels);
    EXPECT_EQ(d.header.bits_per_sample, 8);
    ASSERT_EQ(d.samples.size(), static_cast<std::size_t>(c.width) * c.height * c.channels);
    // Luminance (or gray) straight from djpeg, which hands Y out unconverted.
    const jpegpeer::Pnm y = djpeg(jpeg, "-grayscale -dct fast -nosmooth");
    ASSERT_EQ(y.samples.size(), static_cast<std::size_t>(c.width) * c.height);
    EXPECT_LE(max_delta(d.samples, y.samples, static_cast<std::size_t>(c.channels)), c.fast_tolerance);
    const jpegpeer::Pnm exact = djpeg(jpeg, "-grayscale -dct int -nosmooth");
    EXPECT_LE(max_delta(d.samples, exact.samples, static_cast<std::size_t>(c.channels)), 1);
#ifdef TAV_HAVE_LIBJPEG
    // Every channel, unconverted, with the same replicating up-sampling.
    const jpegpeer::Pnm raw = libjpeg_raw(jpeg);
    ASSERT_EQ(raw.samples.size(), d.samples.size());
    EXPECT_LE(max_delta(d.samples, raw.samples), c.fast_tolerance);
    EXPECT_LE(max_delta(d.samples, libjpeg_raw(jpeg, JDCT_ISLOW).samples), 1);
#endif
  }
}

// A picture coded by our encoder.
Bytes encode_ours(const Bytes& src, int w, int h, int channels, std::int32_t sampling) {
  std::vector<Bytes> lines;
  for (int y = 0; y < h; ++y)
    lines.emplace_back(src.begin() + static_cast<std::ptrdiff_t>(y) * w * channels,
                       src.begin() + static_cast<std::ptrdiff_t>(y + 1) * w * channels);
  TavHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits_per_sample = 8;
  hd.samples_per_pixel = channels;
  hd.color_type = channels == 1 ? TavColorType::s_gray() : TavColorType::s_ycbcr();
  const TavWriteJPEGOption option(200, 200, 80, sampling);
  MemoryOutputStorage memory(4096);
  TavWrite* wr = TavWriteJPEG::create(tavtest::make_source(hd, lines), &memory, &option, false);
  EXPECT_NE(wr, nullptr);
  if (!wr) return {};
  tavtest::run_writer(wr);
  wr->end();
  std::unique_ptr<InputStorage> in(memory.to_input());
  Bytes jpeg(static_cast<std::size_t>(in->size()));
  in->read(jpeg.data(), in->size());
  return jpeg;
}

TEST(JpegDecoder, DecodesOurEncodersStreams) {
  if (!have_tools()) GTEST_SKIP() << "djpeg not installed";
  struct Case {
    int channels;
    std::int32_t sampling;
  };
  for (const Case c : {Case{1, 0x11101110}, Case{3, 0x11101110}, Case{3, 0x12201220}, Case{3, 0x12201110}}) {
    SCOPED_TRACE(c.sampling);
    const int w = 37, h = 29;
    const Bytes src = picture(w, h, c.channels);
    const Bytes jpeg = encode_ours(src, w, h, c.channels, c.sampling);
    const Decoded d = read_link(jpeg);
    ASSERT_TRUE(d.made);
    ASSERT_EQ(d.samples.size(), src.size());
    const jpegpeer::Pnm y = djpeg(jpeg, "-grayscale -dct fast -nosmooth");
    EXPECT_LE(max_delta(d.samples, y.samples, static_cast<std::size_t>(c.channels)), 2);
#ifdef TAV_HAVE_LIBJPEG
    EXPECT_LE(max_delta(d.samples, libjpeg_raw(jpeg).samples), 2);
#endif
  }
}

// 65535 samples wide: the planes' padded width, 65536, is past what 16 bits hold.
TEST(JpegDecoder, WidestFrame) {
  const int w = 65535, h = 3;
  Bytes src(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(96 + (i / 3 / 4096) % 64);
  const Bytes jpeg = encode_ours(src, w, h, 3, 0x12201220);
  const Decoded d = read_link(jpeg);
  ASSERT_TRUE(d.made);
  ASSERT_EQ(d.samples.size(), src.size());
  // Luminance only: our encoder's chroma is off at such widths (libjpeg decodes it the same way).
  EXPECT_LE(max_delta(d.samples, src, 3, 0, 3, 0), 3);
}

// ---- the transform ----

TEST(JpegIdct, DcOnlyBlocksAndTheOutputWindow) {
  ASSERT_EQ(tavjpeg_global_init(), 1);
  tavjpeg_context ctx{};
  ctx.range_limit = tavjpeg_range_limit();
  struct Case {
    std::int32_t dc;
    int sample;
  };
  // 10 fraction bits and the factor 8: a dequantised DC of 8 is one sample step.
  for (const Case c : {Case{1024, 128}, Case{8192, 129}, Case{-8192, 127}, Case{128 * 8192, 255}, Case{639 * 8192, 255},
                       Case{640 * 8192, 0}, Case{-129 * 8192, 0}, Case{800 * 8192, 0}}) {
    SCOPED_TRACE(c.dc);
    tavjpeg_block b{};
    b.coefficients[0] = c.dc;
    b.extent = 1;
    std::uint8_t out[64];
    tavjpeg_idct_full_write(&ctx, &b, 0, out, 8);
    for (std::uint8_t v : out) EXPECT_EQ(v, c.sample);
    // The in-place transform and the block writer agree with the direct path.
    tavjpeg_idct_full(&b);
    std::uint8_t again[64];
    tavjpeg_write_block(&ctx, &b, 8, again, 8);
    EXPECT_TRUE(std::equal(out, out + 64, again));
  }
}

TEST(JpegIdct, HostileCoefficientsStayDefined) {
  tavjpeg_block b{};
  for (int k = 0; k < 64; ++k) b.coefficients[k] = (k % 2 ? 1 : -1) * kTavJpegCoefficientLimit;
  b.extent = 64;
  tavjpeg_idct_full(&b);  // no overflow under the sanitizers
  SUCCEED();
}

// ---- abbreviated streams ----

// SOI DQT DHT EOI, and the stream without its tables.
void split_tables(const Bytes& jpeg, Bytes& tables, Bytes& rest) {
  tables = {0xFF, 0xD8};
  rest = {0xFF, 0xD8};
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const int m = jpeg[i + 1];
    const std::size_t len = static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    Bytes& to = m == 0xDB || m == 0xC4 ? tables : rest;
    if (m == 0xDA) break;
    to.insert(to.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
              jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    i += 2 + len;
  }
  rest.insert(rest.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
  tables.push_back(0xFF);
  tables.push_back(0xD9);
}

// The stream's tables as an option read from a tables-only stream, and the abbreviated rest in
// `rest`; null when the tables do not read.
std::unique_ptr<TavJPEGOption> tables_apart(const Bytes& jpeg, Bytes& rest) {
  Bytes tables;
  split_tables(jpeg, tables, rest);
  ByteArrayInputStorage ts(tables.data(), static_cast<std::int32_t>(tables.size()));
  TavReadJPEGHeader header(&ts, false);
  if (header.status() != tav::kOk) return nullptr;
  return std::unique_ptr<TavJPEGOption>(header.create_option(nullptr));
}

TEST(JpegReader, AbbreviatedStreamWithTablesApartDecodesLikeTheWholeOne) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  for (const char* args : {"-sample 2x2 -optimize", "-grayscale"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = cjpeg(53, 35, 3, args);
    Bytes rest;
    std::unique_ptr<TavJPEGOption> option = tables_apart(jpeg, rest);
    ASSERT_NE(option, nullptr);
    const Decoded whole = read_link(jpeg);
    const Decoded apart = read_link(rest, option.get());
    ASSERT_TRUE(whole.made);
    ASSERT_TRUE(apart.made);
    EXPECT_EQ(whole.samples, apart.samples);
    // Without the tables the stream cannot be decoded.
    const Decoded alone = read_link(rest);
    EXPECT_FALSE(alone.made);
    ASSERT_FALSE(alone.reports.empty());
    EXPECT_EQ(alone.reports.back().code, -3);
    EXPECT_EQ(alone.reports.back().text, "TavReadRasterTessaly::init()");
  }
}

// The samples of one reader of the stream, made and read on the calling thread; empty on failure.
Bytes read_on_this_thread(const Bytes& jpeg, const TavJPEGOption* option, const tavjpeg_context** tables) {
  ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
  TavReadJPEG23* r = TavReadJPEG23::create(&storage, 0, option);
  if (!r) return {};
  Bytes samples, line(static_cast<std::size_t>(std::max(0, r->line_size())));
  for (int n; (n = r->read(line.data())) > 0;) samples.insert(samples.end(), line.begin(), line.begin() + n);
  *tables = r->table_context();
  r->end();
  return samples;
}

TEST(JpegReader, ReadersOfASharedTablesOptionAdoptOneContextOnAnyThread) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  for (const char* args : {"-sample 2x2 -optimize", "-sample 1x1 -restart 1", "-grayscale -optimize"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = cjpeg(53, 35, 3, args);
    Bytes rest;
    std::unique_ptr<TavJPEGOption> plain = tables_apart(jpeg, rest);
    ASSERT_NE(plain, nullptr);
    const TavJPEGSharedTablesOption option(plain->tables.get(), plain->color_type);
    const Decoded whole = read_link(jpeg);
    ASSERT_TRUE(whole.made);

    constexpr int kThreads = 4, kEach = 3;
    std::vector<Bytes> samples(kThreads * kEach);
    std::vector<const tavjpeg_context*> adopted(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = t * kEach; i < (t + 1) * kEach; ++i) samples[i] = read_on_this_thread(rest, &option, &adopted[i]);
      });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads * kEach; ++i) {
      EXPECT_EQ(samples[i], whole.samples) << i;
      EXPECT_EQ(adopted[i], option.shared_tables()) << i;
    }
    EXPECT_NE(option.shared_tables(), nullptr);

    // A stream with its own, other tables decodes with them, and leaves the shared ones as they were.
    const Bytes other = cjpeg(53, 35, 3, "-sample 2x1 -optimize -quality 30");
    const Decoded own = read_link(other);
    ASSERT_TRUE(own.made);
    EXPECT_EQ(read_link(other, &option).samples, own.samples);
    EXPECT_EQ(read_link(rest, &option).samples, whole.samples);
    // Its clone makes tables of its own.
    std::unique_ptr<TavJPEGSharedTablesOption> copy(option.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->shared_tables(), option.shared_tables());
    EXPECT_EQ(read_link(rest, copy.get()).samples, whole.samples);
  }
  // No tables, none shared.
  const TavJPEGSharedTablesOption bare(nullptr, nullptr);
  EXPECT_EQ(bare.shared_tables(), nullptr);

  // Tables that cannot be made: each reader reports them once, as with a plain option.
  TavHuffmanTableArray dc(4), ac(4);
  const std::vector<std::uint8_t> overfull = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::vector<std::uint8_t>> values(16);
  values[0] = {0, 1, 2};
  dc[0] = TavCountedPtr<TavHuffmanTable>(new TavHuffmanTable(overfull, values));
  TavJPEGQTableArray q(4);
  q[0] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
  const TavJPEGTableSet set(q, dc, ac);
  const TavJPEGOption plain(&set, nullptr, 0);
  const TavJPEGSharedTablesOption broken(&set, nullptr);
  const Bytes jpeg = cjpeg(16, 16, 1, "");
  const Decoded expected = read_link(jpeg, &plain);
  ASSERT_FALSE(expected.reports.empty());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Decoded got = read_link(jpeg, &broken);
    EXPECT_EQ(got.samples, expected.samples);
    ASSERT_EQ(got.reports.size(), expected.reports.size());
    for (std::size_t k = 0; k < got.reports.size(); ++k) {
      EXPECT_EQ(got.reports[k].code, expected.reports[k].code);
      EXPECT_EQ(got.reports[k].text, expected.reports[k].text);
    }
  }
}

TEST(JpegReader, DataLengthRunsFromThePositionAndResetReplays) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(16, 16, 1, "-quality 50");
  ASSERT_LT(jpeg.size(), 900u);
  Bytes file(100, 0x55);
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  file.resize(1000, 0);
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
  storage.seek_from_begin(100);
  TavReadJPEG23* r = TavReadJPEG23::create(&storage, 0, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->data_length(), 900);
  EXPECT_EQ(r->table_context(), nullptr);
  Bytes first(16 * 16), second(16 * 16);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(r->read(first.data() + y * 16), 16);
  r->reset();
  for (int y = 0; y < 16; ++y) EXPECT_EQ(r->read(second.data() + y * 16), 16);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, read_link(jpeg).samples);
  r->end();
  EXPECT_TRUE(scope.messager.reports.empty());
}

// ---- colour codes and kinds ----

// A 3-component stream without APP segment (our encoder's RGB writing leaves it out).
Bytes without_app(const Bytes& jpeg) {
  Bytes out = {0xFF, 0xD8};
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const std::size_t len = static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (jpeg[i + 1] < 0xE0 || jpeg[i + 1] > 0xEF)
      out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    i += 2 + len;
  }
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
  return out;
}

TEST(JpegDecoder, ColourCodeAndKindRules) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes color = cjpeg(20, 12, 3, "-sample 2x2");
  const Bytes gray = cjpeg(20, 12, 1, "");
  const Bytes bare_color = without_app(color), bare_gray = without_app(gray);
  struct Case {
    const char* name;
    const Bytes* jpeg;
    std::int32_t wanted, kinds;
    std::int32_t status, depth_code, layout;
  };
  const Case cases[] = {
      {"JFIF colour, automatic", &color, 0xFFFF, 0xFFFF, 100, 24 << 16 | 40, 0x10200},
      {"JFIF colour keeps its code", &color, 8, 0xFFFF, 100, 24 << 16 | 40, 0x10200},
      {"JFIF gray", &gray, 0xFFFF, 0xFFFF, 100, 8 << 16 | 72, 0},
      {"no APP colour, wanted RGB", &bare_color, 8, 0xFFFF, 100, 24 << 16 | 8, 0x10200},
      {"no APP colour, wanted YCbCr", &bare_color, 40, 0xFFFF, 100, 24 << 16 | 40, 0x10200},
      {"no APP colour, wanted gray: plane 0", &bare_color, 72, 0xFFFF, 100, 8 << 16 | 72, 0},
      {"no APP gray, wanted RGB", &bare_gray, 8, 0xFFFF, 100, 8 << 16 | 72, 0},
      {"no APP gray, wanted L*", &bare_gray, 71, 0xFFFF, 100, 8 << 16 | 71, 0},
      {"no APP colour, wanted CMYK", &bare_color, 0x60, 0xFFFF, -14, 0, 0},
      {"JFIF not accepted", &color, 0xFFFF, kTavJpegKindG3fax, -12, 0, 0},
      {"no APP counts as JFIF", &bare_color, 0xFFFF, kTavJpegKindJfif, 100, 24 << 16 | 40, 0x10200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeRun r = run_node(*c.jpeg, c.wanted, c.kinds);
    EXPECT_EQ(r.status, c.status);
    if (c.status < 0) continue;
    EXPECT_EQ(r.info.depth_code, c.depth_code);
    EXPECT_EQ(r.info.layout, c.layout);
    EXPECT_EQ(r.info.width, 20);
    EXPECT_EQ(r.info.height, 12);
    EXPECT_EQ(r.rgb, 0);
    EXPECT_EQ(r.line_results.size(), 12u);
  }
}

TEST(JpegReader, OptionColourTypeChoosesTheWantedCode) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes bare = without_app(cjpeg(20, 12, 3, "-sample 1x1"));
  const Decoded none = read_link(bare);
  ASSERT_TRUE(none.made);
  EXPECT_EQ(none.header.color_type, TavColorType::s_ycbcr());
  EXPECT_EQ(none.header.samples_per_pixel, 3);
  TavJPEGOption gray(nullptr, TavColorType::s_gray(), 0);
  const Decoded g = read_link(bare, &gray);
  ASSERT_TRUE(g.made);
  EXPECT_EQ(g.header.color_type, TavColorType::s_gray());
  EXPECT_EQ(g.header.samples_per_pixel, 1);
  // The gray output is the luminance plane.
  EXPECT_EQ(max_delta(g.samples, none.samples, 1, 0, 3, 0), 0);
}

// ---- the table context ----

TEST(JpegReader, TableContextFromAnOption) {
  TavJPEGQTableArray q(4);
  q[0] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
  q[1] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
  for (int k = 0; k < 64; ++k) {
    q[0]->data()[k] = static_cast<unsigned>(k + 1);
    q[1]->data()[k] = 99;
  }
  const std::vector<std::uint8_t> dc_counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::vector<std::uint8_t>> dc_values(16);
  dc_values[1] = {0};
  dc_values[2] = {1, 2, 3, 4, 5};
  for (int l = 3; l < 9; ++l) dc_values[static_cast<std::size_t>(l)] = {static_cast<std::uint8_t>(3 + l)};
  TavHuffmanTableArray dc(4), ac(4);
  dc[0] = TavCountedPtr<TavHuffmanTable>(new TavHuffmanTable(dc_counts, dc_values));
  const TavJPEGTableSet set(q, dc, ac);
  TavJPEGOption option(&set, nullptr, 0);
  tavtest::StatusScope scope(true);
  tavjpeg_context* ctx = TavReadJPEG23::create_jpeg_tables(&option);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->quant_count, 4);
  EXPECT_EQ(ctx->quant[0].values[5], 6u);
  EXPECT_EQ(ctx->quant[1].values[63], 99u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(ctx->quant[2].values[k] | ctx->quant[3].values[k], 0u);
  EXPECT_EQ(ctx->dc_count, 4);
  EXPECT_EQ(ctx->ac_count, 4);
  EXPECT_NE(ctx->dc_tables[0].codes, nullptr);
  EXPECT_EQ(ctx->dc_tables[0].codes[0].length, 2);
  EXPECT_EQ(ctx->dc_tables[1].codes, nullptr);
  tavjpeg_tables_free(ctx);
  tavjpeg_context_free(ctx);
  EXPECT_TRUE(scope.messager.reports.empty());

  // No option or no set: no context.
  EXPECT_EQ(TavReadJPEG23::create_jpeg_tables(nullptr), nullptr);
  TavJPEGOption bare(nullptr, nullptr, 0);
  EXPECT_EQ(TavReadJPEG23::create_jpeg_tables(&bare), nullptr);
}

TEST(JpegReader, ATableThatCannotBeBuiltIsReportedAndGivesNoContext) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> counts;
  };
  // 17 values for a DC table; and counts that overfill the code space.
  const Case cases[] = {{"17 values", {0, 0, 7, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                        {"overfull", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint8_t>> values(16);
    std::uint8_t v = 0;
    for (std::size_t l = 0; l < 16; ++l)
      for (int i = 0; i < c.counts[l]; ++i) values[l].push_back(v++ % 12);
    // In the DC array, or in the AC array after a good DC table.
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(kind);
      TavHuffmanTableArray dc(4), ac(4);
      const std::vector<std::uint8_t> good_counts = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      std::vector<std::vector<std::uint8_t>> good_values(16);
      good_values[1] = {0};
      dc[0] = TavCountedPtr<TavHuffmanTable>(new TavHuffmanTable(good_counts, good_values));
      (kind ? ac : dc)[1] = TavCountedPtr<TavHuffmanTable>(new TavHuffmanTable(c.counts, values));
      TavJPEGQTableArray q(4);
      q[0] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
      const TavJPEGTableSet set(q, dc, ac);
      TavJPEGOption option(&set, nullptr, 0);
      {
        tavtest::StatusScope scope(true);
        EXPECT_EQ(TavReadJPEG23::create_jpeg_tables(&option), nullptr);
        ASSERT_EQ(scope.messager.reports.size(), 1u);
        EXPECT_EQ(scope.messager.reports[0].code, -2);
        EXPECT_EQ(scope.messager.reports[0].text, "TavReadJPEG23::create_huffman_info()");
      }
      // A report that throws leaves nothing allocated behind (the sanitizer build checks).
      tavtest::StatusScope throwing(false);
      EXPECT_THROW(TavReadJPEG23::create_jpeg_tables(&option), TavStatus);
    }
  }
}

TEST(JpegReader, NullStorage) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadJPEG23::create(nullptr, 0, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReadJPEG23::create()"));
  EXPECT_EQ(TavReadJPEG::create(nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavReadJPEG::create()"));
}

TEST(JpegReader, ProcessBridgeDecodesCodedLines) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(24, 10, 3, "-sample 2x2");
  TavHeader h;
  h.width = static_cast<std::int32_t>(jpeg.size());
  h.height = 1;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  h.color_type = TavColorType::s_gray();
  tavtest::StatusScope scope(true);
  auto* bridge = TavReadProcessBridge<TavReadJPEG>::create_default(tavtest::make_source(h, {jpeg}));
  ASSERT_NE(bridge, nullptr);
  TavHeader out;
  bridge->header(out);
  EXPECT_EQ(out.width, 24);
  EXPECT_EQ(out.height, 10);
  Bytes line(static_cast<std::size_t>(bridge->line_size())), all;
  for (int n; (n = bridge->read(line.data())) > 0;) all.insert(all.end(), line.begin(), line.begin() + n);
  EXPECT_EQ(all, read_link(jpeg).samples);
  bridge->end();
}

// ---- damaged and refused streams ----

// The offset of the first entropy-coded byte (after the SOS segment).
std::size_t scan_start(const Bytes& jpeg) {
  std::size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    const std::size_t len = static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (jpeg[i + 1] == 0xDA) return i + 2 + len;
    i += 2 + len;
  }
  return jpeg.size();
}

// A Huffman table that lists a value twice (libjpeg takes such tables): an AC table of an
// optimised stream gets one more code, one bit longer than its longest, in the room the optimiser
// leaves, for the value its longest codes begin with. The data never use the new code: the
// picture is the stream's own, every code of the longest length still meaning what it did.
TEST(JpegDecoder, TableListingAValueTwiceDecodesAsItsCodesSay) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(96, 64, 3, "-optimize -quality 98 -sample 1x1");
  Bytes twice = jpeg;
  bool changed = false;
  for (std::size_t i = 2; i + 4 < twice.size() && !changed;) {
    ASSERT_EQ(twice[i], 0xFF);
    const int marker = twice[i + 1];
    const std::size_t length = std::size_t{twice[i + 2]} << 8 | twice[i + 3];
    if (marker == 0xDA) break;
    for (std::size_t at = i + 4; marker == 0xC4 && at + 17 <= i + 2 + length;) {
      std::size_t total = 0, before_longest = 0;
      int longest = 0;
      for (int l = 1; l <= 16; ++l)
        if (twice[at + static_cast<std::size_t>(l)]) longest = l;
      for (int l = 1; l <= 16; ++l) {
        if (l < longest) before_longest += twice[at + static_cast<std::size_t>(l)];
        total += twice[at + static_cast<std::size_t>(l)];
      }
      if (twice[at] >> 4 == 1 && longest >= 10 && longest < 16) {
        const std::uint8_t value = twice[at + 17 + before_longest];
        twice[at + 1 + static_cast<std::size_t>(longest)] = 1;
        twice.insert(twice.begin() + static_cast<std::ptrdiff_t>(at + 17 + total), value);
        twice[i + 3] = static_cast<std::uint8_t>(length + 1);
        twice[i + 2] = static_cast<std::uint8_t>((length + 1) >> 8);
        changed = true;
        break;
      }
      at += 17 + total;
    }
    i += 2 + length;
  }
  ASSERT_TRUE(changed) << "no AC table with codes of 10 to 15 bits";
  const Decoded want = read_link(jpeg), got = read_link(twice);
  ASSERT_TRUE(got.made);
  EXPECT_TRUE(got.reports.empty());
  EXPECT_EQ(got.samples, want.samples);
}

TEST(JpegDecoder, DamagedStreams) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(64, 64, 3, "-sample 2x2 -quality 90");
  const std::size_t s0 = scan_start(jpeg);
  const std::size_t cut = s0 + (jpeg.size() - s0) / 3;

  // Data that ends without a marker: -3 once the zero bits run out, never a crash.
  const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
  NodeRun r = run_node(truncated);
  ASSERT_GT(r.status, 0);
  ASSERT_FALSE(r.line_results.empty());
  EXPECT_EQ(r.line_results.back(), -3);
  EXPECT_LT(r.line_results.size(), 64u);

  // EOI inside the scan: every line is handed out, those of the row the data ended in and after
  // it with 3; the lines after it are flat.
  Bytes eoi(truncated);
  eoi.push_back(0xFF);
  eoi.push_back(0xD9);
  r = run_node(eoi);
  ASSERT_EQ(r.line_results.size(), 64u);
  EXPECT_EQ(r.line_results.front(), 1);
  EXPECT_EQ(r.line_results.back(), 3);
  EXPECT_TRUE(std::is_sorted(r.line_results.begin(), r.line_results.end()));  // 1 ... 1 3 ... 3
  EXPECT_EQ(r.samples[r.samples.size() - 3], 128);

  // Codes the tables do not have (all ones): -3.
  Bytes bad(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(s0));
  for (int i = 0; i < 64; ++i) {
    bad.push_back(0xFF);
    bad.push_back(0x00);
  }
  bad.push_back(0xFF);
  bad.push_back(0xD9);
  r = run_node(bad);
  ASSERT_GT(r.status, 0);
  EXPECT_EQ(r.line_results.back(), -3);

  // Through the reader link: the failure is reported once per remaining line as warning 4, and
  // every line keeps its size (zeros).
  const Decoded d = read_link(truncated);
  ASSERT_TRUE(d.made);
  EXPECT_EQ(d.samples.size(), 64u * 64 * 3);
  ASSERT_FALSE(d.reports.empty());
  EXPECT_EQ(d.reports.back().code, 4);
  EXPECT_EQ(d.reports.back().text, "TavReadTessaly::read()");

  // Cut anywhere, flipped anywhere: a status, never a crash.
  for (std::size_t n = 0; n < jpeg.size(); n += 37) {
    const Bytes part(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n));
    run_node(part);
    Bytes flipped(jpeg);
    flipped[n] ^= 0x5A;
    run_node(flipped);
  }
}

// The planes of a full-size decode are not zeroed, for each of their bytes is written before a
// line takes it: with the heap's free blocks filled with 0x00 or with 0xFF before the decode (the
// planes then take such blocks), whole, cut and damaged streams of each sampling give the same
// lines and line results.
TEST(JpegDecoder, LinesDoNotDependOnWhatThePlanesMemoryHeld) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const auto decoded_after = [](std::uint8_t fill, const Bytes& jpeg) {
    {
      std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
      for (std::size_t size = 64; size <= 4096; size += 64)
        for (int k = 0; k < 3; ++k) {
          blocks.emplace_back(new std::uint8_t[size]);
          std::fill_n(blocks.back().get(), size, fill);
        }
    }
    return run_node(jpeg);
  };
  for (const char* args : {"-sample 2x2", "-sample 2x1", "-sample 1x2", "-sample 1x1", "-sample 4x1",
                           "-sample 2x2 -restart 1", "-grayscale"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = cjpeg(77, 53, 3, std::string(args) + " -quality 90");
    const std::size_t s0 = scan_start(jpeg);
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(s0 + (jpeg.size() - s0) * 2 / 3));
    Bytes cut_eoi(cut);
    cut_eoi.insert(cut_eoi.end(), {0xFF, 0xD9});
    Bytes flipped(jpeg);
    for (std::size_t i = s0 + 40; i < jpeg.size() - 2; i += 97) flipped[i] ^= 0x5A;
    const Bytes* streams[] = {&jpeg, &cut, &cut_eoi, &flipped};
    for (const Bytes* stream : streams) {
      const NodeRun zeros = decoded_after(0x00, *stream), ones = decoded_after(0xFF, *stream);
      ASSERT_GT(zeros.status, 0);
      if (stream == &jpeg) {
        EXPECT_EQ(zeros.samples.size(), 77u * 53 * (zeros.info.depth_code >> 19));
      }
      EXPECT_EQ(zeros.samples, ones.samples);
      EXPECT_EQ(zeros.line_results, ones.line_results);
    }
  }
}

// A 0xFF in the coded data may come after further 0xFF bytes, as fill in front of the 0 that
// stuffs it or of the marker it begins (libjpeg takes them so): a stream whose every stuffed 0xFF,
// restart marker and EOI comes after 1 to 3 more of them decodes as the stream itself. Data that
// end in 0xFF bytes, with no byte after them, are cut data however many there are: -3.
TEST(JpegDecoder, FillBytesInTheCodedData) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  for (const char* args : {"-sample 2x2 -quality 98", "-sample 2x2 -quality 98 -restart 1B"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = cjpeg(48, 32, 3, args);
    const std::size_t s0 = scan_start(jpeg);
    Bytes filled(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(s0));
    std::size_t stuffed = 0, markers = 0;
    for (std::size_t i = s0; i < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF) {
        filled.insert(filled.end(), 1 + (stuffed + markers) % 3, 0xFF);
        ++(jpeg[i + 1] == 0 ? stuffed : markers);
      }
      filled.push_back(jpeg[i]);
    }
    ASSERT_GT(stuffed, 3u);
    const NodeRun base = run_node(jpeg), got = run_node(filled);
    ASSERT_EQ(base.line_results, std::vector<std::int32_t>(32, 1));
    EXPECT_EQ(got.line_results, base.line_results);
    EXPECT_EQ(got.samples, base.samples);

    // Cut after the first 0xFF of the stuffed one halfway through the data, and after that 0xFF
    // with two more.
    std::size_t at = s0 + (jpeg.size() - s0) / 2;
    while (!(jpeg[at] == 0xFF && jpeg[at + 1] == 0)) ++at;
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 1));
    Bytes cut_fill(cut);
    cut_fill.insert(cut_fill.end(), 2, 0xFF);
    const NodeRun one = run_node(cut), three = run_node(cut_fill);
    ASSERT_FALSE(one.line_results.empty());
    EXPECT_EQ(one.line_results.back(), -3);
    EXPECT_EQ(three.line_results, one.line_results);
    EXPECT_EQ(three.samples, one.samples);
  }
}

TEST(JpegDecoder, RestartMarkers) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(48, 32, 3, "-sample 2x2 -restart 1B");
  const NodeRun base = run_node(jpeg);
  ASSERT_EQ(base.line_results.size(), 32u);
  // Out of sequence (every marker D3): accepted, the same lines.
  Bytes renumbered(jpeg);
  std::size_t markers = 0;
  for (std::size_t i = scan_start(jpeg); i + 1 < renumbered.size(); ++i)
    if (renumbered[i] == 0xFF && renumbered[i + 1] >= 0xD0 && renumbered[i + 1] <= 0xD7) {
      renumbered[i + 1] = 0xD3;
      ++markers;
    }
  ASSERT_GT(markers, 3u);
  const NodeRun re = run_node(renumbered);
  EXPECT_EQ(re.samples, base.samples);
  // A restart marker replaced by another marker: -3.
  Bytes wrong(jpeg);
  for (std::size_t i = scan_start(jpeg); i + 1 < wrong.size(); ++i)
    if (wrong[i] == 0xFF && wrong[i + 1] >= 0xD0 && wrong[i + 1] <= 0xD7) {
      wrong[i + 1] = 0xC4;
      break;
    }
  const NodeRun w = run_node(wrong);
  EXPECT_EQ(w.line_results.back(), -3);
}

// Legal streams at the ends of the 16-bit fields: a segment of length 0xFFFF, and a restart
// interval of 65535 MCUs, with no restart marker in the scan and with one.
TEST(JpegDecoder, SixteenBitFieldsAtTheirLargest) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
  auto with_segment = [](Bytes jpeg, std::uint8_t marker) {
    Bytes seg = {0xFF, marker, 0xFF, 0xFF};
    seg.resize(2 + 0xFFFF, 'a');
    jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
    return jpeg;
  };
  struct Case {
    const char* name;
    Bytes jpeg;
    int channels;
    std::size_t restart_markers;
  } cases[] = {
      {"APP15 of length 0xFFFF", with_segment(cjpeg(40, 24, 3, "-sample 2x2"), 0xEF), 3, 0},
      {"COM of length 0xFFFF", with_segment(cjpeg(33, 17, 1, "-quality 80"), 0xFE), 1, 0},
      {"restart interval 65535, no marker", cjpeg(64, 48, 1, "-restart 65535B"), 1, 0},
      // 257 x 256 MCUs: one restart marker after the first 65535
      {"restart interval 65535, one marker", cjpeg(2056, 2048, 1, "-restart 65535B"), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jpegpeer::restart_markers(c.jpeg).size(), c.restart_markers);
    tavtest::TempDir dir;
    const jpegpeer::Run peer = jpegpeer::run(dir, "djpeg", "-grayscale -dct int -nosmooth -pnm", c.jpeg);
    ASSERT_EQ(peer.code, 0) << peer.messages;
    EXPECT_EQ(peer.messages, "");
    const jpegpeer::Pnm y = jpegpeer::parse_pnm(peer.out);
    const Decoded d = read_link(c.jpeg);
    ASSERT_TRUE(d.made);
    EXPECT_TRUE(d.reports.empty());
    EXPECT_EQ(d.header.width, y.width);
    EXPECT_EQ(d.header.height, y.height);
    ASSERT_EQ(d.samples.size(), static_cast<std::size_t>(y.width) * y.height * c.channels);
    EXPECT_LE(max_delta(d.samples, y.samples, static_cast<std::size_t>(c.channels)), 1);
  }
}

// Data that ends early never reads as a complete picture: the lines before the damage come as
// decoded, and every line from the MCU row the data ended in is reported (3 when a marker ended the
// data, 4 when the bytes ran out), while each still has its full size.
TEST(JpegReader, DataThatEndsEarlyIsReportedOnEveryLineItLacks) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
  const Bytes eoi = {0xFF, 0xD9};
  auto cut = [](const Bytes& jpeg, std::size_t n) {
    return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n));
  };
  auto cat2 = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The data of a 16 x 16 picture under a frame of 64 x 64.
  Bytes small = cjpeg(16, 16, 3, "-sample 2x2");
  for (std::size_t i = 2; i + 9 < small.size(); i += 2 + static_cast<std::size_t>(small[i + 2] << 8 | small[i + 3]))
    if (small[i + 1] == 0xC0) {
      small[i + 5] = 0, small[i + 6] = 64, small[i + 7] = 0, small[i + 8] = 64;
      break;
    }
  const Bytes color = cjpeg(64, 64, 3, "-sample 2x2 -quality 90");
  const Bytes gray = cjpeg(48, 40, 1, "-quality 90");
  const Bytes progressive = cjpeg(64, 64, 3, "-sample 2x2 -progressive");
  const std::size_t c0 = scan_start(color), g0 = scan_start(gray), p0 = scan_start(progressive);
  struct Case {
    const char* name;
    Bytes jpeg;
    Bytes whole;  // the stream it was cut from, or empty
    int code;
  } cases[] = {
      // The pad bits in front of EOI begin a code the tables do not have: a data error.
      {"frame larger than its data", small, {}, 4},
      {"colour scan cut, then EOI", cat2(cut(color, c0 + (color.size() - c0) / 3), eoi), color, 3},
      {"gray scan cut, then EOI", cat2(cut(gray, g0 + (gray.size() - g0) / 2), eoi), gray, 3},
      {"colour scan cut", cut(color, c0 + (color.size() - c0) / 3), color, 4},
      {"progressive scans cut, then EOI", cat2(cut(progressive, p0 + (progressive.size() - p0) / 2), eoi), {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // libjpeg also finds these damaged.
    tavtest::TempDir dir;
    EXPECT_NE(jpegpeer::run(dir, "djpeg", "-pnm", c.jpeg).code, 0);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(c.jpeg.data(), static_cast<std::int32_t>(c.jpeg.size()));
    TavReadJPEG23* r = TavReadJPEG23::create(&storage, 0, nullptr);
    ASSERT_NE(r, nullptr);
    TavHeader h;
    r->header(h);
    Bytes line(static_cast<std::size_t>(r->line_size()));
    std::vector<Bytes> lines;
    std::vector<std::size_t> reports_after;
    for (int n; (n = r->read(line.data())) > 0;) {
      EXPECT_EQ(n, r->line_size());
      lines.push_back(line);
      reports_after.push_back(scope.messager.reports.size());
    }
    r->end();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(h.height));
    for (const auto& rep : scope.messager.reports) {
      EXPECT_EQ(rep.code, c.code);
      EXPECT_EQ(rep.text, "TavReadTessaly::read()");
    }
    // The first reported line, and one report for it and for every line after it.
    const std::size_t first = static_cast<std::size_t>(
        std::find_if(reports_after.begin(), reports_after.end(), [](std::size_t n) { return n > 0; }) -
        reports_after.begin());
    ASSERT_LT(first, lines.size());
    EXPECT_EQ(scope.messager.reports.size(), lines.size() - first);
    if (c.whole.empty()) continue;
    const Decoded whole = read_link(c.whole);
    ASSERT_EQ(whole.samples.size(), lines.size() * line.size());
    EXPECT_GT(first, 0u);
    for (std::size_t y = 0; y < first; ++y)
      EXPECT_TRUE(std::equal(lines[y].begin(), lines[y].end(),
                             whole.samples.begin() + static_cast<std::ptrdiff_t>(y * line.size())))
          << "line " << y;
  }
}

TEST(JpegDecoder, RefusedStreamsAndArguments) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(16, 16, 3, "-sample 2x2");
  Bytes c1(jpeg);
  for (std::size_t i = 0; i + 1 < c1.size(); ++i)
    if (c1[i] == 0xFF && c1[i + 1] == 0xC0) {
      c1[i + 1] = 0xC1;
      break;
    }
  EXPECT_EQ(run_node(c1).status, -14);
  EXPECT_EQ(run_node(cjpeg(16, 16, 3, "-arithmetic")).status, -14);
  EXPECT_EQ(run_node(cjpeg(16, 16, 3, "-progressive"), 0xFFFF, 0xFFFF, nullptr, 1, 1).status, -2);
  EXPECT_EQ(run_node(cjpeg(16, 16, 3, "-progressive"), 0xFFFF, 0xFFFF, nullptr, 2).status, -2);
  for (std::int32_t scale : {0, 3, 16, -1}) EXPECT_EQ(run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, scale).status, -2);
  // RGB output of a sampling without a fused decoder: the lines stay YCbCr and the flag says so.
  const NodeRun rgb = run_node(cjpeg(16, 16, 3, "-sample 4x1"), 0xFFFF, 0xFFFF, nullptr, 1, 1);
  EXPECT_GT(rgb.status, 0);
  EXPECT_EQ(rgb.rgb, 0);
  EXPECT_EQ(rgb.info.depth_code, 24 << 16 | 40);
  // Not JPEG at all.
  EXPECT_EQ(run_node(Bytes{0x00, 0x01, 0x02}).status, -12);
}

// The offset of the first marker segment with this code.
std::size_t find_segment(const Bytes& jpeg, int code) {
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    if (jpeg[i + 1] == code) return i;
    i += 2 + static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return jpeg.size();
}

TEST(JpegDecoder, QuantisationTableSelectors) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes gray = cjpeg(24, 16, 1, "-quality 70");
  const NodeRun base = run_node(gray);
  ASSERT_EQ(base.line_results.size(), 16u);
  // The same table under destination 1, selected by the frame: the same image.
  Bytes moved(gray);
  const std::size_t dqt = find_segment(moved, 0xDB), sof = find_segment(moved, 0xC0);
  ASSERT_LT(dqt, moved.size());
  ASSERT_LT(sof, moved.size());
  moved[dqt + 4] = 0x01;
  moved[sof + 12] = 1;
  EXPECT_EQ(run_node(moved).samples, base.samples);
  // A selector naming a table the stream never defined, or past the four destinations: -3.
  for (std::uint8_t tq : {2, 4, 200}) {
    SCOPED_TRACE(int(tq));
    Bytes bad(gray);
    bad[sof + 12] = tq;
    EXPECT_EQ(run_node(bad).status, -3);
  }
}

// A frame of two components: no colour code describes it.
TEST(JpegDecoder, TwoComponentFrameIsRefused) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = without_app(cjpeg(16, 16, 3, "-sample 1x1"));
  Bytes two;
  std::size_t i = 2;
  two = {0xFF, 0xD8};
  while (i + 4 <= jpeg.size()) {
    const int m = jpeg[i + 1];
    const std::size_t len = static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    Bytes seg(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    if (m == 0xC0) {
      seg.resize(seg.size() - 3);
      seg[3] = static_cast<std::uint8_t>(seg[3] - 3);
      seg[9] = 2;
    } else if (m == 0xDA) {
      Bytes s = {0xFF, 0xDA, 0, 10, 2, seg[5], seg[6], seg[7], seg[8], 0, 63, 0};
      two.insert(two.end(), s.begin(), s.end());
      break;
    }
    two.insert(two.end(), seg.begin(), seg.end());
    i += 2 + len;
  }
  two.insert(two.end(), {0x00, 0xFF, 0xD9});
  EXPECT_EQ(run_node(two).status, -14);
}

}  // namespace
