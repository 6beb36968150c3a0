// The JPEG writing chain: option and record, the push writer's checks and APP choice, colour
// types and sampling codes decoded by djpeg, quantisation tables against cjpeg, a short input
// through the bit reverser, and quality against cjpeg on a photo-like image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpeg_peer.h"
#include "support/alloc_fail.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

using tavtest::contents;

// A smooth, photo-like picture with some texture, samples interleaved.
Lines picture(int w, int h, int channels) {
  // The seed is fixed, so the same size and channel count give the same picture on each call, and
  // the two encoders can be compared on equal input.
  Lines out(static_cast<std::size_t>(h), Bytes(static_cast<std::size_t>(w * channels)));
  std::uint32_t seed = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // Unsigned arithmetic wraps modulo 2^32, as the generator needs. The noise is taken from
        // the top byte because the low bits of such a sequence repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        // The waves reach at most 100 either side of 128 and the noise adds -4 to 4, so values
        // stay within 24 to 232 and the clamp below does not flatten anything. The frequencies
        // shift with the channel, which keeps the channels from being copies of each other.
        const double v = 128 + 60 * std::sin(x * (0.011 + 0.004 * c) + y * 0.007) +
                         40 * std::cos(y * (0.013 + 0.003 * c) - x * 0.005) + static_cast<int>((seed >> 24) % 9) - 4;
        out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x * channels + c)] =
            static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
      }
  return out;
}

// Runs the whole chain over an in-memory source. The writer takes the source over, so ending the
// writer ends both. A failed creation returns an empty stream after recording the failure.
Bytes write_jpeg(const Lines& lines, TavHeader h, const TavWriteJPEGOption* option, bool bit_reverse = false) {
  MemoryOutputStorage memory(4096);
  TavWrite* w = TavWriteJPEG::create(tavtest::make_source(h, lines), &memory, option, bit_reverse);
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  tavtest::run_writer(w);
  // The status has to be read before end(), after which the writer must not be used.
  EXPECT_EQ(w->status(), tav::kOk);
  w->end();
  return contents(memory);
}

TavHeader header_of(int w, int h, int samples, TavColorType* type) {
  TavHeader hd = tavtest::raw_header(w, h, 8, samples);
  hd.color_type = type;
  return hd;
}

// Peak signal-to-noise ratio in dB for 8-bit samples. If every sample is off by 1, the squared
// error equals the sample count and the result is 10 * log10(65025), about 48.1 dB; a limit of 35
// dB allows a root mean square error of about 4.5. Buffers of different sizes, or empty ones, give
// 0 and so fail every limit here. The lower bound on the error avoids dividing by zero for
// identical buffers.
double psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / std::fmax(se, 1e-9));
}

// Joins the lines without padding, the layout in which the decoded PNM samples are compared.
Bytes flat(const Lines& l) {
  Bytes b;
  for (const Bytes& r : l) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// ---- record and option ----

TEST(TavWriteJPEGTessalyHeader, RecordHoldsQualityDivisorsAndSizes) {
  // The upper half of a code gives the horizontal divisors of the three components and the lower
  // half the vertical ones: 0x12201220 yields 1, 2, 2 and 1, 2, 2. The last case shows that the
  // digits are not simply copied: an unknown code leaves all six at 0.
  struct Case {
    std::uint32_t code;
    std::uint8_t div[6];
  };
  const Case cases[] = {{0x11101110, {1, 1, 1, 1, 1, 1}},
                        {0x12201110, {1, 2, 2, 1, 1, 1}},
                        {0x12201220, {1, 2, 2, 1, 2, 2}},
                        {0x14401110, {1, 4, 4, 1, 1, 1}},
                        {0x12345678, {0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    const TavWriteJPEGOption o(300, 150, 75, static_cast<std::int32_t>(c.code));
    const TavWriteJPEGTessalyHeader r(header_of(33, 17, 3, TavColorType::s_ycbcr()), o);
    const TavJPEGCodecHeader* h = r.codec_header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->width, 33);
    EXPECT_EQ(h->height, 17);
    EXPECT_EQ(h->depth_code, 24 << 16 | 40);
    EXPECT_EQ(h->x_resolution, 300);
    EXPECT_EQ(h->y_resolution, 150);
    // The record stores the quality negated, so an option of 75 is held as -75.
    EXPECT_EQ(h->quality_word, -75);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h->divisors[i], c.div[i]) << std::hex << c.code << " " << i;
    EXPECT_EQ(h->restart_interval, 0);
  }
  const TavWriteJPEGOption o(1, 2, 50, 0x11101110);
  // The clone is of the base option type, which the failed cast below confirms, but it keeps the
  // quality. The caller owns it.
  std::unique_ptr<TavEncodeJPEGOption> copy(o.clone());
  EXPECT_EQ(copy->coding_type(), 4);
  EXPECT_EQ(dynamic_cast<TavWriteJPEGOption*>(copy.get()), nullptr);
  EXPECT_EQ(copy->quality, 50);
}

// Qualities at the ends of int are bounded before they are negated: the words stay in int and
// give the saturated tables.
TEST(TavWriteJPEGTessalyHeader, ExtremeQualitiesAreBoundedBeforeTheNegation) {
  // The bound is 65535 on either side, applied before the sign changes; the smallest int has no
  // positive counterpart and negating it would overflow. -65536 is the first value past the lower
  // bound, and 100 shows that an ordinary quality passes unchanged.
  const struct {
    std::int32_t quality, word;
  } cases[] = {{std::numeric_limits<std::int32_t>::min(), 65535},
               {std::numeric_limits<std::int32_t>::max(), -65535},
               {-65536, 65535},
               {100, -100}};
  for (const auto& c : cases) {
    const TavWriteJPEGOption o(300, 300, c.quality, 0x11101110);
    const TavWriteJPEGTessalyHeader r(header_of(8, 8, 1, TavColorType::s_gray()), o);
    ASSERT_NE(r.codec_header(), nullptr);
    EXPECT_EQ(r.codec_header()->quality_word, c.word) << c.quality;
  }
}

// Each record holds its own working tables: one made beside another, or after it, keeps its
// option's tables or the defaults, whatever the other's option held.
TEST(TavWriteJPEGTessalyHeader, KeepsItsOwnWorkingTables) {
  TavJPEGQTableArray q(1);
  q[0] = TavCountedPtr<TavJPEGQTable>(new TavJPEGQTable);
  for (int k = 0; k < 64; ++k) q[0]->data()[k] = 3;
  // Only a luminance table is supplied; the Huffman arrays are empty, so the set also covers a
  // partly filled option.
  const TavJPEGTableSet set(q, TavHuffmanTableArray(0), TavHuffmanTableArray(0));
  TavWriteJPEGOption with(200, 200, 75, 0x11101110);
  // The option holds a counted copy of its own, so it does not depend on the local set's lifetime.
  with.tables = TavCountedPtr<TavJPEGTableSet>(tav_copy_jpeg_table_set(set));
  const TavHeader h = header_of(8, 8, 1, TavColorType::s_gray());
  const TavWriteJPEGTessalyHeader first(h, with);
  // The option is a temporary that is gone after this statement, so the record must not rely on it
  // when its tables are read below.
  const TavWriteJPEGTessalyHeader plain(h, TavWriteJPEGOption(200, 200, 75, 0x11101110));
  ASSERT_NE(first.codec_header(), nullptr);
  ASSERT_NE(plain.codec_header(), nullptr);
  EXPECT_EQ(first.codec_header()->quant.luminance[10], 3u);
  // One table in the set: the chrominance table stays the default.
  EXPECT_EQ(first.codec_header()->quant.chrominance[10], tavjpeg_default_chrominance()[10]);
  EXPECT_EQ(plain.codec_header()->quant.luminance[10], tavjpeg_default_luminance()[10]);
  const TavWriteJPEGTessalyHeader again(h, TavWriteJPEGOption(200, 200, 75, 0x11101110));
  EXPECT_EQ(again.codec_header()->quant.luminance[10], tavjpeg_default_luminance()[10]);
  // Read again after two more records were made: tables shared between records would by now hold
  // the defaults instead of 3.
  EXPECT_EQ(first.codec_header()->quant.luminance[10], 3u);
}

// ---- push writer checks ----

TEST(TavPushWriteJPEG, RefusesInputsItCannotCode) {
  MemoryOutputStorage memory(64);
  TavHeader mapped = header_of(8, 8, 1, TavColorType::s_gray());
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 256));
  TavHeader coded = header_of(8, 8, 1, TavColorType::s_gray());
  coded.encode_type = kTavJPEG;
  // The third header is one the writer can code. It is not passed itself but serves as the base of
  // the 16-bit variant, so that the bit depth is the only thing wrong with that one.
  const TavHeader inputs[] = {mapped, coded, header_of(8, 8, 1, TavColorType::s_gray()),
                              header_of(8, 8, 4, TavColorType::s_cmyk())};
  TavHeader sixteen = inputs[2];
  sixteen.bits_per_sample = 16;
  for (const TavHeader& h : {inputs[0], inputs[1], sixteen, inputs[3]}) {
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavPushWriteJPEG::create(&memory, h, nullptr, false), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavPushWriteJPEG::create()"));
  }
  tavtest::StatusScope scope(true);
  // A missing link is caught by the outer factory as a bad argument, while the headers above are
  // refused by the push writer as bad input.
  EXPECT_EQ(TavWriteJPEG::create(nullptr, &memory, nullptr, false), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavWriteJPEG::create()"));
}

// ---- streams decoded by the peer ----

TEST(TavWriteJPEG, ColourTypesAndSamplingCodesDecodeCleanly) {
  // The mode selects how chroma is reduced, and the marker is the APP segment expected first in
  // the stream. Lab data gets APP1 where the others get APP0, and clearing the flag removes it.
  // RGB expects 0 even with the flag set, since its stream opens with neither of the two.
  struct Case {
    TavColorType* type;
    int samples;
    std::uint32_t code;
    int mode;
    std::uint8_t app_flag;
    int app_marker;  // 0: none
  };
  const Case cases[] = {
      {TavColorType::s_gray(), 1, 0x11101110, 1, 1, 0xE0},  {TavColorType::s_ycbcr(), 3, 0x11101110, 1, 1, 0xE0},
      {TavColorType::s_ycbcr(), 3, 0x12201110, 0, 1, 0xE0}, {TavColorType::s_ycbcr(), 3, 0x12201220, 1, 1, 0xE0},
      {TavColorType::s_ycbcr(), 3, 0x14401110, 2, 1, 0xE0}, {TavColorType::s_ycbcr(), 3, 0x12201220, 2, 1, 0xE0},
      {TavColorType::s_ycbcr(), 3, 0x12201110, 2, 1, 0xE0}, {TavColorType::itu_lab(), 3, 0x11101110, 1, 1, 0xE1},
      {TavColorType::itu_lab(), 3, 0x11101110, 1, 0, 0},    {TavColorType::s_rgb(), 3, 0x11101110, 1, 1, 0},
  };
  // Neither side is a multiple of 8, so the last column and row of blocks are only partly covered
  // by the image and their filling is exercised too.
  const int w = 77, h = 45;
  for (const Case& c : cases) {
    const Lines src = picture(w, h, c.samples);
    TavWriteJPEGOption o(300, 300, 80, static_cast<std::int32_t>(c.code));
    o.downsampling_mode = c.mode;
    o.app_flag = c.app_flag;
    const Bytes b = write_jpeg(src, header_of(w, h, c.samples, c.type), &o);
    const auto segs = jpegpeer::segments(b);
    ASSERT_FALSE(segs.empty());
    // Any first segment other than APP0 or APP1 counts as 0, so a stream without either compares
    // equal to the table's 0.
    EXPECT_EQ(segs[0].marker == 0xE0 || segs[0].marker == 0xE1 ? segs[0].marker : 0, c.app_marker)
        << std::hex << c.code;
    // There is a restart marker between rows of coding units, hence one fewer than the rows. For
    // 45 lines, units 8 high give (45 + 7) / 8 = 6 rows and 5 markers; the 4:2:0 units are 16 high
    // and give 3 rows and 2 markers.
    EXPECT_EQ(jpegpeer::restart_markers(b).size(),
              static_cast<std::size_t>((h + (c.code == 0x12201220 ? 15 : 7)) / (c.code == 0x12201220 ? 16 : 8) - 1));
    // Without the decoder the case still counts for its markers, which were checked above.
    if (!jpegpeer::have("djpeg")) continue;
    tavtest::TempDir dir;
    const auto r = jpegpeer::run(dir, "djpeg", "-pnm", b);
    EXPECT_EQ(r.code, 0) << std::hex << c.code;
    EXPECT_EQ(r.messages, "") << std::hex << c.code;
    const auto p = jpegpeer::parse_pnm(r.out);
    EXPECT_EQ(p.width, w);
    EXPECT_EQ(p.height, h);
    // A second tool reads the same entropy-coded data; an empty message text matters as much as
    // the exit code, since these tools can warn about damaged data and still finish.
    const auto t = jpegpeer::run(dir, "jpegtran", "-copy none", b);
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.messages, "");
    // Only gray samples can be compared directly: for the colour cases the decoder may convert,
    // while the source here holds YCbCr or Lab values.
    if (c.samples == 1) {
      EXPECT_GT(psnr(p.samples, flat(src)), 35.0);
    }
  }
}

// Three components stored without conversion carry the Adobe segment (transform 0) and the ids
// R, G, B; djpeg and ImageMagick then give the source back, where they converted it as YCbCr before.
TEST(TavWriteJPEG, UnconvertedColourStreamsAreMarkedAndDecodeToTheSource) {
  struct Case {
    const char* name;
    TavColorType* type;
    std::uint8_t app_flag;
    bool adobe;
  } cases[] = {
      {"rgb", TavColorType::s_rgb(), 1, true},
      {"rgb, no APP", TavColorType::s_rgb(), 0, true},
      {"ycbcr", TavColorType::s_ycbcr(), 1, false},
  };
  const int w = 64, h = 40;
  const Lines src = picture(w, h, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavWriteJPEGOption o(300, 300, 90, 0x11101110);
    o.app_flag = c.app_flag;
    const Bytes b = write_jpeg(src, header_of(w, h, 3, c.type), &o);
    int adobe = 0;
    Bytes ids;
    for (const auto& s : jpegpeer::segments(b)) {
      // The payload is five letters, three 16-bit fields and the transform byte, 12 bytes in all,
      // which puts the transform at index 11. A value of 0 tells a decoder not to convert three
      // components from YCbCr.
      if (s.marker == 0xEE && s.data.size() == 12 && std::string(s.data.begin(), s.data.begin() + 5) == "Adobe") {
        ++adobe;
        EXPECT_EQ(s.data[11], 0) << "transform";
      }
      // In the baseline frame header, 1 byte of precision, 2 of height, 2 of width and 1 of
      // component count come before the components. Each component then takes 3 bytes starting
      // with its id, so the ids are at 6, 9 and 12.
      if (s.marker == 0xC0)
        for (int k = 0; k < 3; ++k) ids.push_back(s.data[6 + 3 * k]);
    }
    EXPECT_EQ(adobe, c.adobe ? 1 : 0);
    EXPECT_EQ(ids, c.adobe ? Bytes({'R', 'G', 'B'}) : Bytes({0, 1, 2}));
    // The YCbCr stream is converted to RGB on decoding, so its output would not match the source
    // samples; only its markers and ids are checked.
    if (!c.adobe) continue;
    tavtest::TempDir dir;
    for (const char* peer : {"djpeg", "convert"}) {
      if (!jpegpeer::have(peer)) continue;
      SCOPED_TRACE(peer);
      const auto r = std::string(peer) == "djpeg" ? jpegpeer::run(dir, "djpeg", "-pnm", b)
                                                  : jpegpeer::run(dir, "convert", "jpg:- ppm:-", b);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.messages, "");
      const auto p = jpegpeer::parse_pnm(r.out);
      // The comparison below needs interleaved triples, so a gray result has to stop the test
      // here.
      ASSERT_EQ(p.channels, 3);
      EXPECT_GT(psnr(p.samples, flat(src)), 33.0);
    }
  }
}

TEST(TavWriteJPEG, QuantisationTablesEqualCjpegFromFiftyUp) {
  if (!jpegpeer::have("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  // The tables depend on the quality and not on the picture, so a tiny image keeps the 51 runs of
  // the peer cheap.
  const Lines src = picture(16, 16, 3);
  tavtest::TempDir dir;
  for (int q = 50; q <= 100; ++q) {
    TavWriteJPEGOption o(72, 72, q, 0x11101110);
    const Bytes ours = write_jpeg(src, header_of(16, 16, 3, TavColorType::s_ycbcr()), &o);
    const auto peer = jpegpeer::run(dir, "cjpeg", "-baseline -quality " + std::to_string(q),
                                    jpegpeer::make_pnm(16, 16, 3, flat(src)));
    const auto a = jpegpeer::dqt_tables(ours), b = jpegpeer::dqt_tables(peer.out);
    // Without this check, two streams in which no table was found would compare equal.
    ASSERT_EQ(a[0].size(), 64u);
    EXPECT_EQ(a[0], b[0]) << "quality " << q;
    EXPECT_EQ(a[1], b[1]) << "quality " << q;
  }
}

// The header announces 40 lines and only 25 are written, so end() has to go back and correct the
// height in the frame header. With bit reversal the corrected bytes must be reversed like the rest
// of the stream, or they would decode to a wrong height.
TEST(TavPushWriteJPEG, AShortInputHasItsLineCountRewrittenAlsoBitReversed) {
  for (bool reverse : {false, true}) {
    MemoryOutputStorage memory(512);
    const TavHeader h = header_of(30, 40, 1, TavColorType::s_gray());
    TavPushWriteJPEG* w = TavPushWriteJPEG::create(&memory, h, nullptr, reverse);
    ASSERT_NE(w, nullptr);
    const Lines src = picture(30, 25, 1);
    for (const Bytes& l : src) ASSERT_EQ(w->write(l.data()), 30);
    w->end();
    Bytes b = contents(memory);
    // Undoes the reversal so that the markers can be parsed: bit i moves to bit 7 - i, which turns
    // 0x1B back into 0xD8. Applying it twice gives the original byte.
    if (reverse)
      for (auto& x : b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((x >> i & 1) << (7 - i)));
        x = r;
      }
    // Starts at an impossible height so that a stream without a frame header fails the comparison.
    // The height is stored high byte first: 0x00 0x19 is 25.
    int height = -1;
    for (const auto& s : jpegpeer::segments(b))
      if (s.marker == 0xC0) height = s.data[1] << 8 | s.data[2];
    EXPECT_EQ(height, 25) << reverse;
    ASSERT_GE(b.size(), 2u);
    // The stream must still finish with the end-of-image marker, so the correction cannot have
    // been appended or have cut the end off.
    EXPECT_EQ(b[b.size() - 1], 0xD9);
    if (!jpegpeer::have("djpeg")) continue;
    tavtest::TempDir dir;
    const auto r = jpegpeer::run(dir, "djpeg", "-pnm", b);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(jpegpeer::parse_pnm(r.out).height, 25);
  }
}

// RGB to YCbCr as JFIF defines it, for comparing with cjpeg on the same pixels.
Lines to_ycbcr(const Lines& rgb) {
  Lines out = rgb;
  for (Bytes& l : out)
    for (std::size_t i = 0; i + 2 < l.size(); i += 3) {
      // All three samples are read before any is replaced, because the conversion works in place.
      const double r = l[i], g = l[i + 1], b = l[i + 2];
      const double y = 0.299 * r + 0.587 * g + 0.114 * b;
      const double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
      const double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
      // Clamping comes before the narrowing. Pure red (255, 0, 0) gives Y 76 and Cb 85, but Cr
      // comes to 255.5, which would round to 256 and wrap to 0 in a byte.
      l[i] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, y))));
      l[i + 1] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, cb))));
      l[i + 2] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, cr))));
    }
  return out;
}

TEST(TavWriteJPEG, QualityAndSizeAreThoseOfCjpeg) {
  if (!jpegpeer::have("cjpeg") || !jpegpeer::have("djpeg")) GTEST_SKIP() << "cjpeg or djpeg is not installed";
  // At this size the coded data far outweighs the headers, so the size ratio measures the coding
  // itself.
  const int w = 2000, h = 1500;
  const Lines rgb = picture(w, h, 3);
  const Bytes source = flat(rgb);
  TavWriteJPEGOption o(72, 72, 75, 0x12201220);
  // Our writer codes the components it is given, so the conversion is done beforehand, whereas
  // cjpeg gets the RGB picture and converts it itself. Both streams then go through the same
  // decoder and are measured against the same RGB source.
  const Bytes ours = write_jpeg(to_ycbcr(rgb), header_of(w, h, 3, TavColorType::s_ycbcr()), &o);
  tavtest::TempDir dir;
  // The options match our stream: the same quality, 2 x 2 chroma reduction, and a restart after
  // each row of coding units, so that the markers weigh equally in both sizes.
  const auto peer = jpegpeer::run(dir, "cjpeg", "-baseline -quality 75 -dct int -restart 1 -sample 2x2",
                                  jpegpeer::make_pnm(w, h, 3, source));
  ASSERT_EQ(peer.code, 0);
  const auto a = jpegpeer::parse_pnm(jpegpeer::run(dir, "djpeg", "-pnm", ours).out);
  const auto b = jpegpeer::parse_pnm(jpegpeer::run(dir, "djpeg", "-pnm", peer.out).out);
  const double ours_db = psnr(a.samples, source), peer_db = psnr(b.samples, source);
  const double size_ratio = static_cast<double>(ours.size()) / static_cast<double>(peer.out.size());
  std::printf("PSNR ours %.3f dB, cjpeg %.3f dB; size ours %zu, cjpeg %zu (ratio %.4f)\n", ours_db, peer_db,
              ours.size(), peer.out.size(), size_ratio);
  // Our quality may be at most 0.3 dB below the peer's, and the sizes must agree within 5 percent
  // either way; the two limits together stop one from being bought with the other.
  EXPECT_GT(ours_db, peer_db - 0.3);
  EXPECT_NEAR(size_ratio, 1.0, 0.05);
}

}  // namespace

// The low-pass chroma stages (downsampling mode 2) made over the caller's link are ended when any
// allocation of the making fails, under both observers: the caller's link is left, and nothing else.
TEST(TavWriteJPEG, AFailedLowPassStageEndsWhatWasMadeOverTheLink) {
  const int w = 24, h = 16;
  const Lines src = picture(w, h, 3);
  TavWriteJPEGOption o(300, 300, 80, static_cast<std::int32_t>(0x12201220u));
  o.downsampling_mode = 2;
  for (const bool returning : {true, false}) {
    bool made = false;
    // Each round lets one more allocation through before the failure. The loop ends at the first
    // round in which nothing failed, so every allocation of the making has had its turn; the limit
    // of 400 only keeps a fault from looping forever.
    for (int skip = 0; !made && skip < 400; ++skip) {
      SCOPED_TRACE(testing::Message() << "returning " << returning << " skip " << skip);
      tavtest::StatusScope scope(returning);
      const std::int64_t live = TavRoot::live_count();
      MemoryOutputStorage memory(4096);
      // Made before the failure is armed, so the test's own source is not what fails.
      TavRoot* source = tavtest::make_source(header_of(w, h, 3, TavColorType::s_ycbcr()), src);
      TavWrite* writer = nullptr;
      {
        // Armed only within this block: the checks and the cleanup after it can allocate normally.
        tavtest::NothrowFailure fail(skip);
        try {
          // With the returning observer a failure comes back as null; with the other it arrives as
          // a thrown TavStatus and the writer stays null, so both lead to the same checks.
          writer = TavWriteJPEG::create(source, &memory, &o, false);
        } catch (const TavStatus&) {
          EXPECT_FALSE(returning);
        }
        made = !fail.failed();
      }
      if (writer) {
        // A finished writer owns the source and ends it too, which is why the source is not ended
        // separately here.
        writer->end();
      } else {
        // Exactly one link more than before means that the stages made over the source are gone
        // and the source itself is still alive for its caller to end.
        EXPECT_EQ(TavRoot::live_count(), live + 1);
        source->end();
      }
      EXPECT_EQ(TavRoot::live_count(), live);
    }
    // Fails if the limit was reached with allocations still failing, in which case the later ones
    // would not have been tried.
    EXPECT_TRUE(made);
  }
}
