// Progressive JPEG decoding, reduced-size decoding, luminance-only output and the fused YCbCr to
// RGB decoders: cjpeg and jpegtran streams against djpeg and libjpeg, each output against the
// general decode it must agree with, and damaged or oversized progressive streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/jpeg_bytes.h"
#include "codecs/jpeg_decode_support.h"
#include "codecs/jpeg_peer.h"
#include "support/counting_storage.h"
#include "support/resource_meter.h"
#include "support/temp_dir.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_decoder.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using namespace jpegtest;

Bytes jpegtran(const Bytes& jpeg, const std::string& args) {
  tavtest::TempDir dir;
  const jpegpeer::Run r = jpegpeer::run(dir, "jpegtran", args, jpeg);
  EXPECT_EQ(r.code, 0) << r.messages;
  return r.out;
}

// The markers of a stream, in order, past its first scan too (entropy-coded bytes skipped).
std::vector<int> markers(const Bytes& b) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] != 0 && b[i + 1] != 0xFF) out.push_back(b[i + 1]);
  return out;
}

// The offsets of every SOS segment.
std::vector<std::size_t> scan_headers(const Bytes& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA) out.push_back(i);
  return out;
}

// A scan script of spectral selection alone: no successive approximation.
const char* kSpectralScans =
    "0,1,2: 0-0, 0, 0;\n"
    "0: 1-5, 0, 0;\n"
    "2: 1-63, 0, 0;\n"
    "1: 1-63, 0, 0;\n"
    "0: 6-63, 0, 0;\n";
const char* kGraySpectralScans = "0: 0-0, 0, 0;\n0: 1-9, 0, 0;\n0: 10-63, 0, 0;\n";

struct ProgressiveCase {
  const char* name;
  int width, height, channels;
  const char* args;  // cjpeg
  bool scans_file = false;
  int tolerance = 2;
};

const ProgressiveCase kProgressiveCases[] = {
    {"gray", 61, 45, 1, "-progressive -quality 80", false, 3},
    {"4:2:0", 64, 48, 3, "-progressive -sample 2x2"},
    {"4:4:4", 40, 33, 3, "-progressive -sample 1x1 -quality 85", false, 3},
    {"4:2:0 17x17", 17, 17, 3, "-progressive -sample 2x2"},
    {"4:2:0 odd 45x37", 45, 37, 3, "-progressive -sample 2x2"},
    {"4:2:2", 50, 21, 3, "-progressive -sample 2x1"},
    {"4:2:0 restart every row", 45, 40, 3, "-progressive -sample 2x2 -restart 1"},
    {"4:2:0 restart every MCU", 45, 40, 3, "-progressive -sample 2x2 -restart 1B"},
    {"gray restart every block", 30, 21, 1, "-progressive -restart 1B"},
    {"spectral selection only", 53, 35, 3, "-sample 2x2", true},
    {"gray spectral selection only", 29, 19, 1, "", true},
    {"1x1", 1, 1, 3, "-progressive -sample 2x2"},
};

TEST(JpegProgressive, MatchesLibjpegOnCjpegStreams) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
  for (const ProgressiveCase& c : kProgressiveCases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    tavtest::TempDir dir;
    if (c.scans_file) {
      const std::string script = c.channels == 1 ? kGraySpectralScans : kSpectralScans;
      args += " -scans " + dir.write("scans.txt", Bytes(script.begin(), script.end()));
    }
    const Bytes jpeg = cjpeg(c.width, c.height, c.channels, args);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_GT(scan_headers(jpeg).size(), 2u);
    const NodeRun r = run_node(jpeg);
    ASSERT_GT(r.status, 0);
    EXPECT_EQ(r.info.width, c.width);
    EXPECT_EQ(r.info.height, c.height);
    ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(c.width) * c.height * c.channels);
    const jpegpeer::Pnm y = djpeg(jpeg, "-grayscale -dct fast -nosmooth");
    EXPECT_LE(max_delta(r.samples, y.samples, static_cast<std::size_t>(c.channels)), c.tolerance);
#ifdef TAV_HAVE_LIBJPEG
    const jpegpeer::Pnm raw = libjpeg_raw(jpeg);
    ASSERT_EQ(raw.samples.size(), r.samples.size());
    EXPECT_LE(max_delta(r.samples, raw.samples), c.tolerance);
#endif
  }
}

// jpegtran recodes the same coefficients progressively: the decode must not change at all.
TEST(JpegProgressive, JpegtranRecodingDecodesLikeTheBaselineStream) {
  if (!have_tools() || !jpegpeer::have("jpegtran")) GTEST_SKIP() << "cjpeg/jpegtran not installed";
  for (const char* args : {"-sample 2x2", "-sample 1x1", "-sample 2x1 -restart 1", "-grayscale"}) {
    SCOPED_TRACE(args);
    const Bytes base = cjpeg(67, 41, 3, args);
    const Bytes prog = jpegtran(base, "-progressive");
    ASSERT_GT(scan_headers(prog).size(), 2u);
    const NodeRun a = run_node(base), b = run_node(prog);
    ASSERT_GT(b.status, 0);
    EXPECT_EQ(a.samples, b.samples);
    ASSERT_EQ(b.line_results.size(), 41u);
  }
}

TEST(JpegProgressive, HuffmanTablesBetweenScansAreTaken) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(48, 40, 3, "-progressive -sample 2x2");
  // cjpeg codes each progressive scan with its own optimised tables.
  const std::vector<int> m = markers(jpeg);
  const auto first_sos = std::find(m.begin(), m.end(), 0xDA);
  ASSERT_NE(std::find(first_sos, m.end(), 0xC4), m.end());
  const NodeRun r = run_node(jpeg);
  const jpegpeer::Pnm y = djpeg(jpeg, "-grayscale -dct fast -nosmooth");
  EXPECT_LE(max_delta(r.samples, y.samples, 3), 2);
}

TEST(JpegProgressive, ScanParametersAreCheckedBeforeUse) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(32, 32, 3, "-progressive -sample 2x2");
  const std::vector<std::size_t> sos = scan_headers(jpeg);
  ASSERT_GT(sos.size(), 3u);
  // An AC scan: Ns 1, then selector, tables, Ss, Se, AhAl.
  std::size_t ac = 0;
  for (std::size_t at : sos)
    if (jpeg[at + 4] == 1 && jpeg[at + 7] > 0) {
      ac = at;
      break;
    }
  ASSERT_NE(ac, 0u);
  struct Patch {
    const char* name;
    std::size_t offset;  // from the SOS marker
    std::uint8_t value;
  };
  const Patch patches[] = {{"Se past 63", 8, 64}, {"Ss above Se", 7, 60}, {"Se 255", 8, 255},
                           {"Ah 14", 9, 0xE0},    {"Al 14", 9, 0x0E},     {"Ss 0 with Se", 7, 0}};
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    Bytes bad(jpeg);
    bad[ac + p.offset] = p.value;
    if (p.offset == 7 && p.value == 60) bad[ac + 8] = 10;
    const NodeRun r = run_node(bad);
    // A later scan header fails at the first line, the first one when the node is made.
    if (ac == sos[0]) {
      EXPECT_EQ(r.status, tav::kBadInput);
    } else {
      ASSERT_GT(r.status, 0);
      ASSERT_EQ(r.line_results.size(), 1u);
      EXPECT_EQ(r.line_results[0], -3);
    }
  }
  // The first scan (DC of all three) with Se 1.
  Bytes bad(jpeg);
  bad[sos[0] + 4 + 1 + 2 * jpeg[sos[0] + 4] + 1] = 1;
  EXPECT_EQ(run_node(bad).status, -3);
}

TEST(JpegProgressive, DamagedStreamsGiveAStatus) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  const Bytes jpeg = cjpeg(40, 40, 3, "-progressive -sample 2x2 -quality 90");
  // Cut inside a scan: what the scans hold up to the cut is handed out, every line with the
  // warning, as with an EOI at the cut.
  const std::vector<std::size_t> sos = scan_headers(jpeg);
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sos[3] + 20));
  NodeRun r = run_node(cut);
  ASSERT_GT(r.status, 0);
  ASSERT_EQ(r.line_results.size(), 40u);
  for (std::int32_t v : r.line_results) EXPECT_EQ(v, 3);
  // An EOI after the first scans: what they hold is handed out, every line.
  Bytes early(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sos[2]));
  early.insert(early.end(), {0xFF, 0xD9});
  r = run_node(early);
  ASSERT_EQ(r.line_results.size(), 40u);
  for (std::int32_t v : r.line_results) EXPECT_EQ(v, 1);
  for (std::size_t n = 0; n < jpeg.size(); n += 23) {
    Bytes flipped(jpeg);
    flipped[n] ^= 0x33;
    run_node(flipped);
    run_node(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n)));
  }
}

// Data that end after a whole scan, with no EOI: the scans read so far are the image, handed out
// with the warning on every line (nothing tells a last scan from one after which the data were
// cut). The lines are those of the same data with an EOI, and with all the scans those of the
// whole stream; djpeg decodes the stream without EOI alike.
TEST(JpegProgressive, DataEndingAfterAScanWithoutEoiHandOutTheScansRead) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
  for (const char* args : {"-progressive -sample 2x2", "-progressive -grayscale"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = cjpeg(45, 37, 3, args);
    ASSERT_EQ(Bytes(jpeg.end() - 2, jpeg.end()), (Bytes{0xFF, 0xD9}));
    std::vector<std::size_t> ends = scan_headers(jpeg);
    ends.erase(ends.begin());  // before the first scan there is nothing to hand out
    ends.push_back(jpeg.size() - 2);
    for (const std::size_t end : ends) {
      SCOPED_TRACE(end);
      const Bytes data(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      Bytes with_eoi = data;
      with_eoi.insert(with_eoi.end(), {0xFF, 0xD9});
      const NodeRun r = run_node(data), e = run_node(with_eoi);
      ASSERT_GT(r.status, 0);
      ASSERT_EQ(r.line_results, std::vector<std::int32_t>(37, 3));
      EXPECT_EQ(e.line_results, std::vector<std::int32_t>(37, 1));
      EXPECT_EQ(r.samples, e.samples);
    }
    const NodeRun r = run_node(Bytes(jpeg.begin(), jpeg.end() - 2));
    EXPECT_EQ(r.samples, run_node(jpeg).samples);
    tavtest::TempDir dir;
    const jpegpeer::Run peer =
        jpegpeer::run(dir, "djpeg", "-grayscale -dct fast -nosmooth -pnm", Bytes(jpeg.begin(), jpeg.end() - 2));
    EXPECT_NE(peer.messages.find("Premature end"), std::string::npos) << peer.messages;
    const jpegpeer::Pnm y = jpegpeer::parse_pnm(peer.out);
    const std::size_t channels = r.samples.size() / (45 * 37);
    EXPECT_LE(max_delta(r.samples, y.samples, channels), 2);
  }
}

// A progressive frame header of the given size and sampling, with tables enough to be made.
Bytes progressive_frame(int width, int height, int sampling) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  for (int i = 0; i < 64; ++i) b.push_back(1);
  b.insert(b.end(),
           {0xFF, 0xC2, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x03, 1,
            static_cast<std::uint8_t>(sampling), 0, 2, 0x11, 0, 3, 0x11, 0});
  // One DC table with a single 1-bit code for category 0.
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
  b.insert(b.end(), {0x00, 0x00, 0xFF, 0xD9});
  return b;
}

TEST(JpegProgressive, CoefficientBufferHasABudget) {
  // 65535 x 65535 at 4:4:4: three blocks for each of 8192 x 8192 MCUs, far above the budget.
  // The refusal names the size, not memory.
  EXPECT_EQ(run_node(progressive_frame(65535, 65535, 0x11)).status, tav::kBadHeight);
  // A small frame of the same kind is made, decoded (flat) and refuses a line past its last.
  const Bytes small = progressive_frame(20, 9, 0x22);
  ByteArrayInputStorage storage(small.data(), static_cast<std::int32_t>(small.size()));
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  TessalyNode* n = tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, nullptr, 0xFFFF, 0xFFFF, 0, 0, 8,
                                       static_cast<std::int32_t>(small.size()), 0, 1);
  ASSERT_GT(n->status, 0);
  Bytes line(20 * 3);
  for (int y = 0; y < 9; ++y) {
    ASSERT_EQ(n->line(n, line.data()), 1);
    for (std::uint8_t v : line) EXPECT_EQ(v, 128);  // every DC 0
  }
  EXPECT_EQ(n->line(n, line.data()), -2);
  n->free(n);
  s->close(s);
}

// A gray progressive frame of 15000 x 15000 (3.5 million blocks, 485 MB of coefficients, under the
// budget) over two bytes of DC codes: the data cannot hold one code per block, so the frame fails
// at its first line as a cut stream does (-11, no line), and its coefficient store is never made.
// With an EOI after the two bytes it fails the same way. The work stays with the data: the stream
// is read once, however many lines are asked for.
TEST(JpegProgressive, DataTooShortForTheDcCodesGetsNoStore) {
  const int side = 15000;
  for (const bool eoi : {false, true}) {
    SCOPED_TRACE(eoi);
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    for (int i = 0; i < 64; ++i) b.push_back(1);
    b.insert(b.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, side >> 8, side & 0xFF, side >> 8, side & 0xFF, 0x01, 1, 0x11, 0});
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 1, 0x00, 0, 0, 0, 0x00, 0x00});
    if (eoi) b.insert(b.end(), {0xFF, 0xD9});
    ASSERT_LT(b.size(), 150u);
    tavtest::ResourceMeter meter;
    tavtest::CountingByteStorage storage(b.data(), static_cast<std::int32_t>(b.size()));
    LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
    TessalyNode* n = tavjpeg_decoder_new(s, 0, 0, 0x7fffffff, nullptr, 0xFFFF, 0xFFFF, 0, 0, 8,
                                         static_cast<std::int32_t>(b.size()), 0, 1);
    ASSERT_GT(n->status, 0);
    Bytes line(side, 0xA5);
    EXPECT_EQ(n->line(n, line.data()), -11);
    EXPECT_EQ(line, Bytes(side, 0xA5));
    EXPECT_EQ(tavjpeg_decoder_context(n)->stored, nullptr);
    EXPECT_LT(meter.address_space_growth(), std::int64_t{64} << 20);
    n->free(n);
    s->close(s);
    EXPECT_LE(storage.bytes, static_cast<std::int64_t>(b.size()));
    // Through the reader, as a cut stream: every line zeros with warning 4, none as good.
    tavtest::StatusScope scope(true);
    tavtest::ResourceMeter read_meter;
    tavtest::CountingByteStorage file(b.data(), static_cast<std::int32_t>(b.size()));
    TavReadJPEG23* r = TavReadJPEG23::create(&file, 0, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->line_size(), side);
    std::int32_t lines = 0, zero = 0;
    for (int got; (got = r->read(line.data())) > 0; ++lines)
      zero += std::all_of(line.begin(), line.end(), [](std::uint8_t v) { return v == 0; });
    EXPECT_LT(read_meter.address_space_growth(), std::int64_t{64} << 20);
    r->end();
    EXPECT_EQ(lines, side);
    EXPECT_EQ(zero, side);
    ASSERT_EQ(scope.messager.reports.size(), static_cast<std::size_t>(side));
    EXPECT_TRUE(std::all_of(scope.messager.reports.begin(), scope.messager.reports.end(),
                            [](const tavtest::Report& x) { return x.code == 4; }));
    // The stream is read once, not again for each of the 15000 lines.
    EXPECT_GT(file.bytes, 0);
    EXPECT_LE(file.bytes, static_cast<std::int64_t>(b.size()));
    EXPECT_LE(file.requests, static_cast<long>(b.size()));
  }
}

// A gray progressive stream of blocks side by side (8 rows), quantisers 1: a DC first scan of the
// given differences at point transform al, then an AC first scan (when ac is not empty) giving each
// block the value at zig-zag position 1 (0 for none) at point transform ac_al.
Bytes gray_progressive(const std::vector<int>& dc, int al, const std::vector<int>& ac = {}, int ac_al = 0) {
  struct Writer {
    Bytes out;
    std::uint32_t acc = 0;
    int n = 0;
    void put(std::uint32_t v, int bits) {
      for (int i = bits - 1; i >= 0; --i) {
        acc = acc << 1 | (v >> i & 1);
        if (++n == 8) {
          out.push_back(static_cast<std::uint8_t>(acc));
          if (acc == 0xFF) out.push_back(0);
          acc = 0;
          n = 0;
        }
      }
    }
    Bytes end() {
      while (n != 0) put(1, 1);
      return out;
    }
  };
  // The additional bits of a value: its size and the bits themselves.
  auto magnitude = [](int v) {
    int size = 0;
    while ((std::abs(v) >> size) != 0) ++size;
    return std::pair<int, std::uint32_t>{size, static_cast<std::uint32_t>(v > 0 ? v : v + (1 << size) - 1)};
  };
  const int width = 8 * static_cast<int>(dc.size());
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  for (int i = 0; i < 64; ++i) b.push_back(1);
  b.insert(b.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x08, static_cast<std::uint8_t>(width >> 8),
                     static_cast<std::uint8_t>(width), 0x01, 1, 0x11, 0});
  // DC: sizes 1 to 15 coded in 4 bits as size - 1, size 0 as 11110.
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x23, 0x00, 0, 0, 0, 15, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (int i = 1; i <= 15; ++i) b.push_back(static_cast<std::uint8_t>(i));
  b.push_back(0);
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 1, 0x00, 0, 0, static_cast<std::uint8_t>(al)});
  Writer w;
  for (int d : dc) {
    const auto [size, bits] = magnitude(d);
    if (size == 0)
      w.put(0x1E, 5);
    else
      w.put(static_cast<std::uint32_t>(size - 1), 4);
    w.put(bits, size);
  }
  Bytes data = w.end();
  b.insert(b.end(), data.begin(), data.end());
  if (!ac.empty()) {
    // AC: EOB 00, run 0 size 15 01, run 0 size 1 10.
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x16, 0x10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0F, 0x01});
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 1, 0x00, 1, 63, static_cast<std::uint8_t>(ac_al)});
    Writer a;
    for (int v : ac) {
      if (v != 0) {
        const auto [size, bits] = magnitude(v);
        a.put(size == 15 ? 1 : 2, 2);
        a.put(bits, size);
      }
      a.put(0, 2);
    }
    data = a.end();
    b.insert(b.end(), data.begin(), data.end());
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Values past 16 bits, which only a hostile stream holds (a large value at a large point
// transform), are saturated and keep their sign; djpeg decodes such streams without a word too.
TEST(JpegProgressive, OversizedCoefficientsSaturate) {
  // DC values 4 << 13 = 32768 and 8 << 13 = 65536 (white), -9 << 13 (black).
  NodeRun r = run_node(gray_progressive({4, -13, 17}, 13));
  ASSERT_GT(r.status, 0);
  ASSERT_EQ(r.samples.size(), 24u * 8);
  for (std::int32_t v : r.line_results) EXPECT_EQ(v, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) EXPECT_EQ(r.samples[static_cast<std::size_t>(y) * 24 + x], x / 8 == 1 ? 0 : 255);
  // The first horizontal AC value 20000 << 1 and -20000 << 1: the first block bright on its left,
  // the second its mirror image.
  r = run_node(gray_progressive({0, 0}, 0, {20000, -20000}, 1));
  ASSERT_GT(r.status, 0);
  ASSERT_EQ(r.samples.size(), 16u * 8);
  for (std::int32_t v : r.line_results) EXPECT_EQ(v, 1);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(r.samples[static_cast<std::size_t>(x)], r.samples[static_cast<std::size_t>(7 * 16 + x)]);
    EXPECT_NEAR(r.samples[static_cast<std::size_t>(x)] + r.samples[static_cast<std::size_t>(8 + x)], 255, 1);
  }
  EXPECT_EQ(r.samples[0], 255);
  EXPECT_EQ(r.samples[7], 0);
}

// ---- reduced-size decoding ----

TEST(JpegReducedIdct, DcOnlyBlocks) {
  ASSERT_EQ(tavjpeg_global_init(), 1);
  struct Case {
    void (*transform)(tavjpeg_block*);
    int size;
    std::int32_t dc, sample;
  };
  const Case cases[] = {{tavjpeg_idct_1x1, 1, -1, -1}, {tavjpeg_idct_1x1, 1, 80, 10}, {tavjpeg_idct_2x2, 2, 80, 10},
                        {tavjpeg_idct_4x4, 4, 80, 10}, {tavjpeg_idct_4x4, 4, -8, -1}, {tavjpeg_idct_2x2, 2, -9, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size * 1000 + c.dc);
    tavjpeg_block b{};
    b.coefficients[0] = c.dc;
    b.extent = 1;
    c.transform(&b);
    for (int i = 0; i < c.size; ++i)
      for (int j = 0; j < c.size; ++j) EXPECT_EQ(b.coefficients[i * 8 + j], c.sample);
  }
  // A 1 x 1 sample of -1 is written as 127.
  tavjpeg_context ctx{};
  ctx.range_limit = tavjpeg_range_limit();
  tavjpeg_block b{};
  b.coefficients[0] = -1;
  b.extent = 1;
  std::uint8_t out = 0;
  tavjpeg_idct_1x1_write(&ctx, &b, 0, &out, 1);
  EXPECT_EQ(out, 127);
}

struct ReducedCase {
  const char* name;
  int width, height, channels;
  const char* args;
  int pattern;
};

const ReducedCase kReducedCases[] = {
    {"gray", 64, 48, 1, "-quality 75", kTavJpeg444},
    {"4:4:4", 64, 48, 3, "-sample 1x1", kTavJpeg444},
    {"4:2:0", 64, 48, 3, "-sample 2x2", kTavJpeg420},
    {"4:2:2", 64, 48, 3, "-sample 2x1", kTavJpeg422},
    {"4:1:1", 64, 48, 3, "-sample 4x1", kTavJpeg411},
    {"4:2:0 odd 45x37", 45, 37, 3, "-sample 2x2", kTavJpeg420},
    {"4:1:1 odd 77x29", 77, 29, 3, "-sample 4x1", kTavJpeg411},
};

TEST(JpegReduced, MatchesLibjpegScaledDecoding) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
  for (const ReducedCase& c : kReducedCases) {
    const Bytes jpeg = cjpeg(c.width, c.height, c.channels, c.args);
    for (int scale : {2, 4, 8}) {
      SCOPED_TRACE(std::string(c.name) + " 1/" + std::to_string(scale));
      const NodeRun r = run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, scale);
      ASSERT_GT(r.status, 0);
      // Halves round up here, libjpeg rounds every fraction up.
      const int w = std::max(1, (2 * c.width + scale) / (2 * scale));
      const int h = std::max(1, (2 * c.height + scale) / (2 * scale));
      EXPECT_EQ(r.info.width, w);
      EXPECT_EQ(r.info.height, h);
      ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(w) * h * c.channels);
      const jpegpeer::Pnm y = djpeg(jpeg, "-grayscale -nosmooth -dct fast -scale 1/" + std::to_string(scale));
      // The common area.
      const int cw = std::min(w, y.width), ch = std::min(h, y.height);
      int worst = 0;
      for (int yy = 0; yy < ch; ++yy)
        for (int x = 0; x < cw; ++x)
          worst = std::max(worst, std::abs(int(r.samples[(static_cast<std::size_t>(yy) * w + x) * c.channels]) -
                                           int(y.samples[static_cast<std::size_t>(yy) * y.width + x])));
      EXPECT_LE(worst, 1);
      if (c.channels == 3 && (c.pattern == kTavJpeg422 || c.pattern == kTavJpeg411) &&
          (scale == 2 || (scale == 4 && c.pattern == kTavJpeg411))) {
        // Chroma decoded at full size and then averaged over rows: exactly the rows of the
        // full-size decode, averaged.
        const NodeRun full = run_node(jpeg);
        int chroma = 0;
        for (int yy = 0; (yy + 1) * scale <= c.height; ++yy)
          for (int x = 0; x < w && x * scale < c.width; ++x)
            for (int k = 1; k < 3; ++k) {
              int sum = 0;
              for (int j = 0; j < scale; ++j)
                sum += full.samples[(static_cast<std::size_t>(yy * scale + j) * c.width + x * scale) * 3 + k];
              chroma = std::max(chroma,
                                std::abs(int(r.samples[(static_cast<std::size_t>(yy) * w + x) * 3 + k]) - sum / scale));
            }
        EXPECT_EQ(chroma, 0);
      }
#ifdef TAV_HAVE_LIBJPEG
      if (c.channels == 3 && (c.pattern == kTavJpeg444 || c.pattern == kTavJpeg420)) {
        // The same transforms as libjpeg's scaled decoding.
        const jpegpeer::Pnm raw = libjpeg_raw(jpeg, JDCT_IFAST, static_cast<unsigned>(scale));
        int chroma = 0;
        for (int yy = 0; yy < std::min(h, raw.height); ++yy)
          for (int x = 0; x < std::min(w, raw.width); ++x)
            for (int k = 1; k < 3; ++k)
              chroma =
                  std::max(chroma, std::abs(int(r.samples[(static_cast<std::size_t>(yy) * w + x) * 3 + k]) -
                                            int(raw.samples[(static_cast<std::size_t>(yy) * raw.width + x) * 3 + k])));
        EXPECT_LE(chroma, 2);
      }
#endif
    }
  }
}

// The samples of every reduced size as the decoder gave them before its reduced-size output was
// reworked (FNV-1a of all lines, planes and RGB): a faster path must not change one. The streams
// are cjpeg's: where it writes another stream than the one the sums were taken from (its FNV-1a
// beside them), the case fails as such, and its sums are to be taken again.
TEST(JpegReduced, SamplesEqualTheCommittedOnes) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  struct Case {
    int width, height, channels;
    const char* args;
    std::uint64_t stream;
  };
  const Case cases[] = {
      {64, 48, 1, "-quality 75", 0xc919fa81621c1b6du},
      {64, 48, 3, "-sample 1x1", 0x9187426d4e3b161cu},
      {64, 48, 3, "-sample 2x2", 0x85877481d219cba4u},
      {64, 48, 3, "-sample 2x1", 0xcecdf0e6d33826ffu},
      {77, 29, 3, "-sample 4x1", 0x34d02007e8fadd97u},
      {45, 37, 3, "-sample 2x2 -quality 95 -restart 1B", 0x1e01845c86de4037u},
      {203, 151, 3, "-sample 2x2 -quality 98", 0x869eb596bbb0262bu},
      {203, 151, 1, "-quality 98 -restart 2B", 0x17c7b6d331ca0436u},
  };
  // Per case: planes, RGB; scales 1, 2, 4, 8.
  const std::uint64_t expected[8][2][4] = {
      {{0x8708e8fe37d022d9u, 0x8c4285712ffde69u, 0xc9ef350e15e1dc0fu, 0xc82f93980f832cf6u}, {0, 0, 0, 0}},
      {{0xba3450eaa595ed94u, 0x770125512a9ec73du, 0x7605532418a62104u, 0xe5b0dec0e3d2f12bu},
       {0xe25674af1e93c66u, 0x33c939bd9b35526eu, 0x9dab559c17cf23bu, 0x315443e58e1983d6u}},
      {{0xd844e1279c477595u, 0xf5e56df8f86ebb5du, 0x26b069ffacfcb421u, 0x7d9459187c92dcb8u},
       {0x3aec52ff21f7be39u, 0xb0424a0b83ecc9edu, 0x6acdbaf688954391u, 0x1aabffe7a614fb61u}},
      {{0xe2a890cfa41d3a3fu, 0xebff555ebc644c25u, 0x8a13b996c6c44e50u, 0x8111533ba718ed1fu},
       {0x576aadf01961a660u, 0x9e665b49150a7e67u, 0x377f156a9c86a951u, 0xe8f98305523f33a9u}},
      {{0x4cbdaa92fe4e2080u, 0xd2082cef38fe022cu, 0x64ae049f01b288b9u, 0xb883346529533384u},
       {0x4cbdaa92fe4e2080u, 0xb3142aa554434efcu, 0xf7b13385c456b5b9u, 0xcb7c8343c84a36c9u}},
      {{0x9d7f83a891546114u, 0x584daf67c69639c2u, 0x81111c5e22ec2d12u, 0xfe96eca4d089d532u},
       {0x74a6b7aa866f5a4eu, 0xc5b1e6ca71d357c8u, 0x86e56d99260875e6u, 0x2872c908b5d79b52u}},
      {{0xdc1cd20f9b996dc9u, 0x9ac33b97b13234c0u, 0x41ddcb34824652f5u, 0xd60fdccdddb102dbu},
       {0x69d229623cc00c0du, 0xb4a9bc50103b83cau, 0x24e1a2fe41ed3dffu, 0xb6cb35eb71dbc0c5u}},
      {{0xbc36869829a498a8u, 0xa2bda73082fd1102u, 0x50626fa9bf3090a9u, 0xe8872ea9fe6fce48u}, {0, 0, 0, 0}}};
  auto fnv = [](const Bytes& b) {
    std::uint64_t h = 14695981039346656037u;
    for (const std::uint8_t v : b) h = (h ^ v) * 1099511628211u;
    return h;
  };
  const bool was = tav::detail::jpeg_set_simd(false);
  for (int ci = 0; ci < 8; ++ci) {
    const Case& c = cases[ci];
    const Bytes jpeg = cjpeg(c.width, c.height, c.channels, c.args);
    if (fnv(jpeg) != c.stream) {
      ADD_FAILURE() << c.args << ": cjpeg wrote another stream (" << std::hex << fnv(jpeg) << ")";
      continue;
    }
    for (const bool simd : {false, true}) {
      tav::detail::jpeg_set_simd(simd);
      for (int rgb = 0; rgb < (c.channels == 3 ? 2 : 1); ++rgb)
        for (int i = 0; i < 4; ++i) {
          const NodeRun r = run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, 1 << i, rgb);
          EXPECT_GT(r.status, 0);
          EXPECT_EQ(fnv(r.samples), expected[ci][rgb][i])
              << c.args << (simd ? " SIMD" : " scalar") << (rgb ? " RGB" : " planes") << " 1/" << (1 << i) << ": "
              << std::hex << fnv(r.samples);
        }
    }
  }
  tav::detail::jpeg_set_simd(was);
}

// A table whose zero-run code is one bit: a window of zeros holds eleven runs, far past the
// block's end, where the block stops after four (at position 65, without an end of block). The
// DC-only decode passes such runs over several at a time; it must stop where the block does, as
// the ordinary decode does.
TEST(JpegReduced, ZeroRunsPastTheBlockEndStopItThere) {
  Bytes dqt = {0};
  for (int i = 0; i < 64; ++i) dqt.push_back(64);
  // DC: "0" a difference of 0, "10" category 1; AC: "0" sixteen zeros, "10" end of block.
  const Bytes dht = {0x00, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    1,
                     0x10, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x00};
  // Six blocks: two of DC 0 and four zero runs, then four of +1 and an end of block:
  // 00000 00000 10110 10110 10110 10110, padded with ones.
  const Bytes jpeg = cat({{0xFF, 0xD8},
                          segment(0xDB, dqt),
                          segment(0xC0, {8, 0, 8, 0, 48, 1, 1, 0x11, 0}),
                          segment(0xC4, dht),
                          segment(0xDA, {1, 1, 0x00, 0, 63, 0}),
                          {0x00, 0x2D, 0x6B, 0x5B, 0xFF, 0xD9}});
  const bool was = tav::detail::jpeg_set_simd(false);
  std::vector<NodeRun> plain;
  for (int i = 0; i < 4; ++i) plain.push_back(run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, 1 << i));
  tav::detail::jpeg_set_simd(true);
  for (int i = 0; i < 4; ++i) {
    const NodeRun r = run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, 1 << i);
    EXPECT_EQ(r.status, plain[i].status) << "1/" << (1 << i);
    EXPECT_EQ(r.line_results, plain[i].line_results) << "1/" << (1 << i);
    EXPECT_EQ(r.samples, plain[i].samples) << "1/" << (1 << i);
  }
  tav::detail::jpeg_set_simd(was);
  // The predictor sums 0, 0, 1, 2, 3, 4, times 64, over 8, level-shifted.
  EXPECT_GT(plain[3].status, 0);
  EXPECT_EQ(plain[3].line_results, std::vector<std::int32_t>{1});
  EXPECT_EQ(plain[3].samples, (Bytes{128, 128, 136, 144, 152, 160}));
}

TEST(JpegReduced, OtherSamplingPatternsAreRefused) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  // Chroma halved vertically only, with or without a wider luminance.
  for (const char* args : {"-sample 1x2", "-sample 2x2,2x1,2x1"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = cjpeg(32, 32, 3, args);
    EXPECT_GT(run_node(jpeg).status, 0);
    for (int scale : {2, 4, 8}) EXPECT_EQ(run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, scale).status, -14);
  }
}

// ---- luminance-only output ----

TEST(JpegLuminance, EqualsTheLuminanceOfTheFullDecode) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  struct Case {
    const char* name;
    const char* args;
    int scale;
  };
  const Case cases[] = {{"4:2:0", "-sample 2x2", 1},
                        {"4:4:4", "-sample 1x1", 1},
                        {"4:1:1", "-sample 4x1", 1},
                        {"4:2:2 restart", "-sample 2x1 -restart 1B", 1},
                        {"4:2:0 at 1/2", "-sample 2x2", 2},
                        {"4:2:2 at 1/8", "-sample 2x1", 8},
                        {"progressive 4:2:0", "-progressive -sample 2x2", 1},
                        {"progressive 4:4:4", "-progressive -sample 1x1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = cjpeg(45, 37, 3, c.args);
    const NodeRun full = run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, c.scale);
    const NodeRun y = run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, c.scale, 0, 1);
    ASSERT_GT(y.status, 0);
    EXPECT_EQ(y.info.depth_code, 8 << 16 | 72);
    EXPECT_EQ(y.info.layout, 0);
    EXPECT_EQ(y.info.width, full.info.width);
    ASSERT_EQ(y.samples.size() * 3, full.samples.size());
    EXPECT_EQ(max_delta(y.samples, full.samples, 1, 0, 3, 0), 0);
  }
  // A G3FAX colour stream is Lab: its luminance is L*.
  const Bytes lab = tavtest::read_file(TAV_FIXTURES "/jpeg/g3fax.jpg");
  const NodeRun full = run_node(lab);
  ASSERT_EQ(full.info.depth_code, 24 << 16 | 39);
  const NodeRun l = run_node(lab, 0xFFFF, 0xFFFF, nullptr, 1, 0, 1);
  EXPECT_EQ(l.info.depth_code, 8 << 16 | 71);
  EXPECT_EQ(max_delta(l.samples, full.samples, 1, 0, 3, 0), 0);
  // A gray stream ignores the flag.
  const Bytes gray = cjpeg(20, 10, 1, "");
  EXPECT_EQ(run_node(gray, 0xFFFF, 0xFFFF, nullptr, 1, 0, 1).samples, run_node(gray).samples);
}

// ---- fused YCbCr to RGB ----

// The reader link's YCbCr lines through the colour conversion to RGB.
Bytes converted_to_rgb(const Bytes& jpeg) {
  ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
  TavRoot* link = TavTransformColorTo::create(TavReadJPEG23::create(&storage, 0, nullptr), TavColorType::s_rgb());
  TavRead* r = tav_as_read(link);
  Bytes line(static_cast<std::size_t>(r->line_size())), all;
  for (int n; (n = r->read(line.data())) > 0;) all.insert(all.end(), line.begin(), line.begin() + n);
  link->end();
  return all;
}

TEST(JpegFusedRgb, EqualsTheGeneralDecodeAndTheColourConversion) {
  if (!have_tools()) GTEST_SKIP() << "cjpeg not installed";
  struct Case {
    const char* name;
    int width, height;
    const char* args;
  };
  const Case cases[] = {{"4:4:4", 45, 37, "-sample 1x1 -quality 90"},
                        {"4:2:0", 45, 37, "-sample 2x2"},
                        {"4:2:2", 45, 37, "-sample 2x1"},
                        {"4:2:0 restart", 64, 40, "-sample 2x2 -restart 1B"},
                        {"4:2:0 optimised, 1x1", 1, 1, "-sample 2x2 -optimize"},
                        {"4:2:2 quality 100", 33, 17, "-sample 2x1 -quality 100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = cjpeg(c.width, c.height, 3, c.args);
    const NodeRun fused = run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, 1, 1);
    ASSERT_GT(fused.status, 0);
    EXPECT_EQ(fused.rgb, 1);
    EXPECT_EQ(fused.info.depth_code, 24 << 16 | 8);
    EXPECT_EQ(fused.info.layout, 0x10200);
    const Bytes general = converted_to_rgb(jpeg);
    ASSERT_EQ(fused.samples.size(), general.size());
    EXPECT_LE(max_delta(fused.samples, general), 2);
  }
}

}  // namespace
