// The JPEG encoder node: quantisation, the forward transform, stream layout, restart markers,
// the line-count rewrite of a short stream; streams decoded by djpeg when it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/jpeg_peer.h"
#include "codecs/jpeg_simd_support.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_encode_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_encoder.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/core/detail/simd_dispatch.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/tessaly.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using tavtest::contents;

// The quantiser is checked against two references over coefficients -4096 to 4096, which cross the
// switch from table to division at 511 in both signs. Signs are stripped before the reference is
// computed and put back afterwards, so rounding is symmetric about zero.
TEST(TavJpegQuantize, EqualsTheReciprocalTablesAndTheDivision) {
  tavjpeg_context* ctx = tavjpeg_tables_new();
  ASSERT_NE(ctx, nullptr);
  ctx->component_count = 3;
  for (int quality : {1, 10, 50, 75, 95, 100}) {
    // Quality goes in negated, the same convention as quality_word in the encoder's record; a
    // return of 1 means the tables were built.
    ASSERT_EQ(tavjpeg_scale_quant_tables(ctx, -quality), 1);
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k) {
        const std::uint32_t q = ctx->quant[t].values[k];
        for (int c = -4096; c <= 4096; ++c) {
          const int a = c < 0 ? -c : c;
          // The reciprocal table holds 512 entries per coefficient, indexed by magnitude, so entry
          // k * 512 + a is a divided by quantiser k. Larger magnitudes have no entry and use the
          // rounded division (a + q / 2) / q.
          const int expect = a <= 511 ? static_cast<int>(ctx->quant[t].reciprocal[k * 512 + a])
                                      : (a + static_cast<int>(q) / 2) / static_cast<int>(q);
          ASSERT_EQ(tavjpeg_quantize(c, q), c < 0 ? -expect : expect) << "q " << q << " c " << c;
        }
      }
  }
  // An ASSERT that fails above returns before this call; on the normal path the context is
  // released here, and the three checks below need no tables.
  tavjpeg_context_free(ctx);
  // With q = 2 the half added is 1: (511 + 1) / 2 = 256 and (512 + 1) / 2 = 256 after truncation.
  // For -3 the magnitude gives (3 + 1) / 2 = 2 and the sign returns as -2, so halves round away
  // from zero.
  EXPECT_EQ(tavjpeg_quantize(511, 2), 256);
  EXPECT_EQ(tavjpeg_quantize(512, 2), 256);
  EXPECT_EQ(tavjpeg_quantize(-3, 2), -2);
}

// The integer transform is compared with the cosine sum evaluated directly in double. That
// reference costs 64 products per coefficient but has no intermediate integer rounding, so the
// difference measured belongs to the transform under test.
TEST(TavJpegForwardDct, MatchesTheCosineTransformWithinItsRounding) {
  std::uint32_t seed = 7;
  for (int trial = 0; trial < 200; ++trial) {
    std::int32_t b[64];
    double x[64];
    for (int i = 0; i < 64; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run and a
      // failing trial number can be reproduced. Bits 16 to 23 are used, giving samples of -128 to
      // 127 after the shift.
      seed = seed * 1103515245u + 12345u;
      // Half the blocks are flat but for one row, which the transform treats like any other.
      b[i] = trial % 2 ? static_cast<std::int32_t>((seed >> 16) % 256) - 128 : (i >= 1 && i < 8 ? 0 : -128);
      // The transform overwrites b with its coefficients, so the reference needs its own copy of
      // the samples.
      x[i] = b[i];
    }
    tavjpeg_forward_dct(b);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        // Coefficient (u, v) pairs u with the row index and v with the column index, and lands at
        // u * 8 + v. Swapping the two would compare against the transposed block.
        double s = 0;
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c)
            s += x[r * 8 + c] * std::cos((2 * r + 1) * u * M_PI / 16) * std::cos((2 * c + 1) * v * M_PI / 16);
        // Each zero frequency contributes 1/sqrt(2), so the DC term is the plain sum divided by 8.
        // An even trial has 57 samples of -128 and 7 zeros: -7296 / 8 = -912.
        s *= (u ? 1.0 : M_SQRT1_2) * (v ? 1.0 : M_SQRT1_2) / 4;
        ASSERT_NEAR(b[u * 8 + v], s, 2.5) << "trial " << trial << " at " << u << "," << v;
      }
  }
}

// An encoder over memory; lines pushed by the test.
struct Encoder {
  // Members are initialised in declaration order and the stream is built over memory, so memory
  // has to stay first. It is also destroyed after the destructor body has closed the stream.
  MemoryOutputStorage memory{256};
  LorvenaStream* stream = tavCreateStreamByLorvenaOutputStorage(&memory);
  TessalyNode* node = nullptr;
  TavJPEGCodecHeader record;

  // The node is created but not started, so a test can still change the record, for instance its
  // quality word or restart interval, before calling start. Start also writes back into the
  // record: tests read the restart interval it filled in.
  Encoder(int width, int height, int depth_code, const std::uint8_t div[6], int app = 8, int mode = 1) {
    node = tavjpeg_encoder_new(stream, app, 0, mode);
    record.width = width;
    record.height = height;
    record.depth_code = depth_code;
    record.x_resolution = record.y_resolution = 200;
    record.quality_word = -75;
    // The first three divisors are horizontal and the last three vertical, one per component in
    // each group.
    for (int i = 0; i < 6; ++i) record.divisors[i] = div[i];
  }
  // A test that leaves early through an ASSERT still has a live node here, while finish leaves a
  // null one. The node goes before the stream because it was created on that stream.
  ~Encoder() {
    if (node) node->free(node);
    stream->close(stream);
  }
  // Freeing the node completes the stream: with an unknown height nothing earlier can know that
  // the last line has come. The bytes are therefore collected after the free, and the pointer is
  // cleared so that the destructor doesn't free the node twice.
  Bytes finish() {
    node->free(node);
    node = nullptr;
    return contents(memory);
  }
};

// No component is reduced, so an MCU covers 8 x 8 pixels.
const std::uint8_t k444[6] = {1, 1, 1, 1, 1, 1};
// Components 1 and 2 are halved in both directions, so an MCU covers 16 x 16 pixels.
const std::uint8_t k420[6] = {1, 2, 2, 1, 2, 2};

// A diagonal ramp rising by 3 per pixel and 5 per line, wrapping at 256: x = 85, y = 1 gives 260,
// stored as 4. The wraps put hard edges among the smooth parts.
Bytes gray_line(int width, int y) {
  Bytes l(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x * 3 + y * 5) & 0xFF);
  return l;
}

// Requires a zero exit code and also an empty message output, so a stream that djpeg decodes with
// a warning fails too. GTEST_SKIP returns from this helper alone; the calling test runs on and
// must check for djpeg itself before using its output.
void expect_decodes(const Bytes& stream, int width, int height, const char* args = "-pnm") {
  if (!jpegpeer::have("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  tavtest::TempDir dir;
  const auto r = jpegpeer::run(dir, "djpeg", args, stream);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.messages, "");
  const auto p = jpegpeer::parse_pnm(r.out);
  EXPECT_EQ(p.width, width);
  EXPECT_EQ(p.height, height);
}

// The smallest picture: one sample in one MCU, so the whole stream is headers, a single block and
// the end marker.
TEST(TavJpegEncoder, OnePixelGivesOneMcuThatDecodesToItsSample) {
  Encoder e(1, 1, 8 << 16 | 72, k444, 1);
  ASSERT_EQ(e.node->start(e.node, &e.record), 1);
  std::uint8_t px = 77;
  ASSERT_EQ(e.node->line(e.node, &px), 1);
  // The record declares one line, so a second is refused with -3, and the stream must still end
  // properly afterwards.
  EXPECT_EQ(e.node->line(e.node, &px), -3);
  const Bytes b = e.finish();
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xD8);
  EXPECT_EQ(b[b.size() - 2], 0xFF);
  EXPECT_EQ(b[b.size() - 1], 0xD9);
  // Markers go between MCU rows, and here the first row is also the last.
  EXPECT_TRUE(jpegpeer::restart_markers(b).empty());
  // The record left the interval unset; start fills in the MCUs per row, 8 / 8 = 1.
  EXPECT_EQ(e.record.restart_interval, 1);
  expect_decodes(b, 1, 1);
  // The skip inside expect_decodes doesn't end this test, so the sample check needs its own guard.
  if (!jpegpeer::have("djpeg")) return;
  tavtest::TempDir dir;
  const auto p = jpegpeer::parse_pnm(jpegpeer::run(dir, "djpeg", "-pnm", b).out);
  ASSERT_EQ(p.samples.size(), 1u);
  // The coding is lossy, so the decoded sample may differ by up to 2 from the 77 that went in.
  EXPECT_NEAR(p.samples[0], 77, 2);
}

TEST(TavJpegEncoder, FourTwoZeroGeometryAndRestartMarkersAfterEveryRowButTheLast) {
  Encoder e(100, 150, 24 << 16 | 40, k420, 1);
  ASSERT_EQ(e.node->start(e.node, &e.record), 1);
  EXPECT_EQ(e.record.restart_interval, 7);  // 112 / 16 MCUs per row
  for (int y = 0; y < 150; ++y) {
    Bytes l(300);
    // Three bytes per pixel make 300 for the 100 pixels of a line.
    for (int x = 0; x < 300; ++x) l[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x + 2 * y) & 0xFF);
    ASSERT_EQ(e.node->line(e.node, l.data()), 1);
  }
  const Bytes b = e.finish();
  // 10 MCU rows of 16 lines: 9 markers cycling D0..D7.
  const std::vector<int> rst = jpegpeer::restart_markers(b);
  ASSERT_EQ(rst.size(), 9u);
  // The marker number starts again at D0 after D7, so the ninth marker, i = 8, is D0 once more.
  for (std::size_t i = 0; i < rst.size(); ++i) EXPECT_EQ(rst[i], 0xD0 + static_cast<int>(i % 8));
  for (const auto& s : jpegpeer::segments(b))
    if (s.marker == 0xC0) {
      // The frame header's payload is 6 fixed bytes and 3 per component: 6 + 3 * 3 = 15. Height
      // sits at bytes 1 and 2, and the sampling factors at bytes 7, 10 and 13.
      ASSERT_EQ(s.data.size(), 15u);
      EXPECT_EQ(s.data[1] << 8 | s.data[2], 150);
      // Factors are the inverse of the divisors: chroma reduced by 2 in both directions is written
      // as luma 2 x 2 against chroma 1 x 1.
      EXPECT_EQ(s.data[7], 0x22);
      EXPECT_EQ(s.data[10], 0x11);
      EXPECT_EQ(s.data[13], 0x11);
    }
  expect_decodes(b, 100, 150);
}

// The largest restart interval: one marker after 65535 of 257 x 256 MCUs, and the stream reads back.
TEST(TavJpegEncoder, ARestartIntervalOf65535ReadsBack) {
  // 2056 / 8 = 257 MCUs across and 2048 / 8 = 256 rows give 65792 MCUs. Since 255 * 257 = 65535,
  // the single marker falls exactly at the start of the last row.
  const int w = 2056, h = 2048;
  Encoder e(w, h, 8 << 16 | 72, k444, 1);
  // A non-zero interval set before start is kept in place of the default of one MCU row.
  e.record.restart_interval = 65535;
  ASSERT_EQ(e.node->start(e.node, &e.record), 1);
  Bytes src;
  for (int y = 0; y < h; ++y) {
    Bytes l = gray_line(w, y);
    src.insert(src.end(), l.begin(), l.end());
    ASSERT_EQ(e.node->line(e.node, l.data()), 1);
  }
  const Bytes b = e.finish();
  EXPECT_EQ(jpegpeer::restart_markers(b), std::vector<int>({0xD0}));
  // The scope gathers status reports during the read, so that a warning from the reader can be
  // caught below even when the decoded size is right.
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage storage(b.data(), static_cast<std::int32_t>(b.size()));
  TavReadJPEG23* r = TavReadJPEG23::create(&storage, 0, nullptr);
  ASSERT_NE(r, nullptr);
  Bytes line(static_cast<std::size_t>(r->line_size())), out;
  // The reader returns the number of bytes in the line and ends the loop with zero or a negative
  // value, so a failure midway shows up as a short output in the size check.
  for (int n; (n = r->read(line.data())) > 0;) out.insert(out.end(), line.begin(), line.begin() + n);
  r->end();
  EXPECT_TRUE(scope.messager.reports.empty());
  ASSERT_EQ(out.size(), src.size());
  if (!jpegpeer::have("djpeg")) return;
  tavtest::TempDir dir;
  // The integer transform and plain chroma replication are requested to keep the peer's output
  // comparable sample by sample.
  const auto peer = jpegpeer::run(dir, "djpeg", "-dct int -nosmooth -pnm", b);
  EXPECT_EQ(peer.code, 0);
  const auto p = jpegpeer::parse_pnm(peer.out);
  ASSERT_EQ(p.samples.size(), out.size());
  // The largest difference is found first and checked once, instead of up to four million separate
  // expectations.
  int worst = 0;
  for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(int(out[i]) - int(p.samples[i])));
  EXPECT_LE(worst, 1);
}

// A height of 0 in the record means that the line count isn't known at the start. The encoder must
// put the number of lines actually pushed into the frame header when it is freed.
TEST(TavJpegEncoder, AnUnknownHeightIsRewrittenAtTheEnd) {
  struct Case {
    int lines;
    bool marker_before_eoi;
  };
  // With MCU rows of 8 lines, 20 lines leave a partial third row that finish flushes without a
  // marker. After 16 lines the second row is complete and its marker is already out, since more
  // lines could have followed, so D1 stands directly before the end marker. Both streams thus hold
  // two markers.
  for (const Case c : {Case{20, false}, Case{16, true}}) {
    Encoder e(40, 0, 8 << 16 | 72, k444, 8);
    ASSERT_EQ(e.node->start(e.node, &e.record), 1);
    // The temporary line lives until the end of this statement, so the pointer is valid for the
    // duration of the call.
    for (int y = 0; y < c.lines; ++y) ASSERT_EQ(e.node->line(e.node, gray_line(40, y).data()), 1);
    const Bytes b = e.finish();
    int height = -1;
    for (const auto& s : jpegpeer::segments(b))
      if (s.marker == 0xC0) height = s.data[1] << 8 | s.data[2];
    EXPECT_EQ(height, c.lines);
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[b.size() - 1], 0xD9);
    // The last two bytes are the end marker, so a restart marker right before it occupies the
    // fourth and third bytes from the end.
    EXPECT_EQ(b[b.size() - 3] >= 0xD0 && b[b.size() - 3] <= 0xD7 && b[b.size() - 4] == 0xFF, c.marker_before_eoi);
    EXPECT_EQ(jpegpeer::restart_markers(b).size(), c.marker_before_eoi ? 2u : 2u);
    // The stream with a marker in front of the end marker isn't decoded, as expect_decodes accepts
    // no message at all from djpeg.
    if (!c.marker_before_eoi) expect_decodes(b, 40, c.lines);
  }
}

TEST(TavJpegEncoder, StartRefusesSizesAndDivisors) {
  struct Case {
    int width, height;
    std::uint8_t div[6];
  };
  // Frame dimensions are 16-bit fields, so 65536 is the first size that doesn't fit. The other
  // rows hold a divisor of 3, a divisor of 0, and a first component reduced below the other two.
  const Case cases[] = {
      {65536, 8, {1, 1, 1, 1, 1, 1}}, {8, 65536, {1, 1, 1, 1, 1, 1}}, {8, 8, {1, 3, 3, 1, 1, 1}},
      {8, 8, {1, 0, 0, 1, 0, 0}},     {8, 8, {2, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Encoder e(c.width, c.height, 24 << 16 | 40, c.div);
    EXPECT_EQ(e.node->start(e.node, &e.record), -2);
    // Freeing a node whose start was refused must not write an end marker or anything else.
    EXPECT_TRUE(e.finish().empty());
  }
}

// The line splitter reads 8-bit samples, one or three to the pixel: any other depth would read
// past the caller's line and is refused before a byte is written.
TEST(TavJpegEncoder, StartRefusesDepthsItCannotSplit) {
  // The depth code carries the bits per pixel in its upper half: 8 << 16 | 72 and 24 << 16 | 40
  // are the accepted forms used elsewhere here. The list pairs other bit counts with various low
  // halves and adds the degenerate codes 0 and -1.
  for (std::int32_t depth : {16 << 16 | 72, 1 << 16 | 73, 0, 32 << 16 | 96, 48 << 16 | 8, 4 << 16 | 72, -1}) {
    Encoder e(8, 8, depth, k444);
    EXPECT_EQ(e.node->start(e.node, &e.record), -2) << std::hex << depth;
    EXPECT_TRUE(e.finish().empty()) << std::hex << depth;
  }
}

// Quality words at both ends of int give the tables of the saturated qualities.
TEST(TavJpegEncoder, ExtremeQualityWordsGiveSaturatedTables) {
  struct Case {
    std::int32_t word;
    std::uint8_t every;  // the value of every quantiser
  } cases[] = {{std::numeric_limits<std::int32_t>::min(), 1},
               {-100, 1},
               {std::numeric_limits<std::int32_t>::max(), 255},
               {4096, 255}};
  for (const Case& c : cases) {
    Encoder e(8, 8, 8 << 16 | 72, k444);
    // The lowest 32-bit value has no positive counterpart, so it has to be limited before its sign
    // is changed. Its tables must equal those of -100, and the largest word's those of 4096.
    e.record.quality_word = c.word;
    ASSERT_EQ(e.node->start(e.node, &e.record), 1) << c.word;
    // No line is pushed: start has already written the headers, and the quantisation tables are in
    // them.
    const Bytes b = e.finish();
    const auto tables = jpegpeer::dqt_tables(b);
    ASSERT_EQ(tables[0].size(), 64u);
    EXPECT_EQ(tables[0], std::vector<int>(64, c.every)) << c.word;
  }
}

TEST(TavJpegEncoder, WidestLinesPadWithoutWrapping) {
  // Chroma is reduced by 4 horizontally, which makes MCUs 32 pixels wide, the widest used in these
  // tests.
  const std::uint8_t k411[6] = {1, 4, 4, 1, 1, 1};
  Encoder e(65535, 2, 24 << 16 | 40, k411, 1);
  ASSERT_EQ(e.node->start(e.node, &e.record), 1);
  // The line is padded from 65535 to 65536 pixels, which no longer fits in 16 bits and would wrap
  // to 0. The right count is 65536 / 32 = 2048 MCUs per row.
  EXPECT_EQ(e.record.restart_interval, 65536 / 32);
  Bytes l(65535u * 3u, 200);
  ASSERT_EQ(e.node->line(e.node, l.data()), 1);
  ASSERT_EQ(e.node->line(e.node, l.data()), 1);
  // Wider than djpeg decodes: the frame and the end are checked.
  const Bytes b = e.finish();
  int width = -1;
  for (const auto& s : jpegpeer::segments(b))
    if (s.marker == 0xC0) width = s.data[3] << 8 | s.data[4];
  EXPECT_EQ(width, 65535);
  EXPECT_EQ(b[b.size() - 1], 0xD9);
}

// The device opens normally and refuses each write for lack of space, so the failure appears at
// start, where the headers are written, and not at open.
TEST(TavJpegEncoder, AFailedWriteIsAStreamFailure) {
  FileOutputStorage full;
  ASSERT_TRUE(full.open("/dev/full"));
  LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&full);
  TessalyNode* n = tavjpeg_encoder_new(s, 8, 0, 1);
  TavJPEGCodecHeader r;
  r.width = r.height = 8;
  r.depth_code = 8 << 16 | 72;
  r.quality_word = -75;
  for (auto& d : r.divisors) d = 1;
  EXPECT_EQ(n->start(n, &r), -11);
  // The free reports success even after the failed start, and it comes before the close because
  // the node was built on this stream.
  EXPECT_EQ(n->free(n), 1);
  s->close(s);
}

}  // namespace

// ---- the SIMD kernels against the scalar forms ----

// The reciprocals divide exactly wherever a transformed 8-bit block can reach.
TEST(TavJpegEncodeKernels, TheQuantizerReciprocalDividesExactly) {
  std::uint32_t q[64];
  // Bases 1, 65, 129 and 193 with 64 consecutive values each cover all quantisers from 1 to 255;
  // the last would be 256 and is capped.
  for (std::uint32_t base = 1; base <= 255; base += 64) {
    for (int k = 0; k < 64; ++k) q[k] = std::min<std::uint32_t>(255, base + static_cast<std::uint32_t>(k));
    tav::detail::JpegQuantizer z;
    tav::detail::jpeg_make_quantizer(q, &z);
    for (int k = 0; k < 64; ++k)
      for (std::uint32_t c = 0; c < 3968; ++c)
        ASSERT_EQ(((c + z.half[k]) * z.multiplier[k]) >> 20,
                  static_cast<std::uint32_t>(tavjpeg_quantize(static_cast<std::int32_t>(c), q[k])))
            << "q " << q[k] << " c " << c;
    // The 16-bit lanes' form (each row twice over), each product's high half, below its bound.
    for (int k = 0; k < 64; ++k)
      for (const int at : {16 * (k / 8) + k % 8, 16 * (k / 8) + k % 8 + 8})
        for (std::uint32_t c = 0; c + z.half16[at] < 2048; ++c) {
          // Keeping the high half of each product models a 16-bit multiply. The sum stays below
          // 2048, so after the shift by 4 it is at most 32752 and still fits its lane.
          const std::uint32_t y = (((c + z.half16[at]) << 4) * z.reciprocal16[at]) >> 16;
          // The intermediate is shifted by 4 again before the second multiply; a value of 65536 or
          // more would lose its top bits in a 16-bit lane.
          ASSERT_LT(y << 4, 65536u) << "q " << q[k] << " c " << c;
          ASSERT_EQ(((y << 4) * z.scale16[at]) >> 16,
                    static_cast<std::uint32_t>(tavjpeg_quantize(static_cast<std::int32_t>(c), q[k])))
              << "q " << q[k] << " c " << c;
        }
  }
}

TEST(TavJpegEncodeKernels, EqualTheScalarFormsOnEveryLevel) {
  // Blocks of every kind: flat extremes, full-swing checkerboards and stripes (the largest
  // coefficients), ramps and noise; quantisers from all ones to the coarsest.
  std::vector<std::uint8_t> blocks;
  std::uint32_t seed = 3;
  for (int n = 0; n < 64; ++n)
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int r = i / 8, c = i % 8;
      // Eight kinds over 64 blocks give eight of each; kinds 5 to 7 are all noise. For the first
      // four, n / 8 or bit 3 of n varies the pattern, so repeats aren't identical.
      const int kind = n % 8;
      const int v = kind == 0   ? (n & 8 ? 255 : 0)
                    : kind == 1 ? ((r + c + n / 8) & 1) * 255
                    : kind == 2 ? (c < 4) * 255
                    : kind == 3 ? (r ^ (n / 8)) * 36
                    : kind == 4 ? ((r * c) & 1 ? 255 : 0)
                                : static_cast<int>(seed >> 24);
      blocks.push_back(static_cast<std::uint8_t>(v));
    }
  // The same blocks side by side, 8 rows of the plane.
  std::vector<std::uint8_t> plane(blocks.size());
  // The plane has a stride of 512 samples, 64 blocks of 8. Sample (1, 3) of block 2 moves from 128
  // + 11 = 139 to 512 + 16 + 3 = 531.
  for (std::size_t b = 0; b < blocks.size() / 64; ++b)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        plane[static_cast<std::size_t>(r) * (blocks.size() / 8) + 8 * b + static_cast<std::size_t>(c)] =
            blocks[64 * b + static_cast<std::size_t>(r * 8 + c)];
  std::vector<tav::detail::JpegQuantizer> tables(4);
  std::uint32_t q[64];
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 64; ++k)
      q[k] = t == 0 ? 1 : t == 1 ? 255 : static_cast<std::uint32_t>(1 + (k * 37 + t * 11) % 120);
    tav::detail::jpeg_make_quantizer(q, &tables[static_cast<std::size_t>(t)]);
  }
  // An odd length reaches the kernels' scalar tails.
  const std::size_t n = 203;
  // The two lines in rows are 408 samples each, which reduce to 204 by the 2 x 2 kernel.
  std::vector<std::uint8_t> line(3 * n + 3), rows(2 * (2 * n + 2));
  for (auto& b : line) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  for (auto& b : rows) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  // The lambda returns all that the kernels wrote as one tuple. The kernels are fetched inside it,
  // so each run uses the set in force at that moment.
  against_scalar([&] {
    const tav::detail::JpegEncodeKernels k = tav::detail::jpeg_encode_kernels();
    std::vector<std::uint32_t> coefficients;
    std::vector<std::uint64_t> masks;
    const std::size_t count = blocks.size() / 64;
    std::vector<std::uint32_t> out(64 * count);
    std::vector<std::uint64_t> row_masks(count);
    for (const auto& table : tables) {
      // Each block alone (rows 8 apart), then all of them side by side as one block row of the
      // plane, and an odd count of them.
      for (std::size_t b = 0; b < count; ++b) {
        // A block count of 1 and a stride of 8 read a packed block; just the first 64 coefficients
        // and the first mask belong to this call.
        k.fdct_quantize(blocks.data() + 64 * b, 8, 1, &table, out.data(), row_masks.data());
        coefficients.insert(coefficients.end(), out.begin(), out.begin() + 64);
        masks.push_back(row_masks[0]);
      }
      // The second pass takes 61 of the 64 blocks, so out still holds older coefficients past
      // them. Both appends stop at n_blocks to keep those out of the comparison.
      for (const std::size_t n_blocks : {count, count - 3}) {
        k.fdct_quantize(plane.data(), 8 * count, n_blocks, &table, out.data(), row_masks.data());
        coefficients.insert(coefficients.end(), out.begin(), out.begin() + 64 * static_cast<std::ptrdiff_t>(n_blocks));
        masks.insert(masks.end(), row_masks.begin(), row_masks.begin() + static_cast<std::ptrdiff_t>(n_blocks));
      }
    }
    std::vector<std::uint8_t> planes(3 * n), reduced(2 * (n + 1));
    k.split3(line.data(), planes.data(), planes.data() + n, planes.data() + 2 * n, n);
    // Two full lines give n + 1 averages; the 2 x 1 form that follows takes a single line, hence
    // the null pointer. It starts one sample in, so its input is offset from the first call's, and
    // it writes behind the first result.
    k.reduce_2x2(rows.data(), rows.data() + 2 * n + 2, reduced.data(), n + 1);
    k.reduce_2x1(rows.data() + 1, nullptr, reduced.data() + n + 1, n);
    return std::make_tuple(coefficients, masks, planes, reduced);
  });
}

// Whole streams come out byte for byte as on the scalar path: every sampling pattern, sizes that
// reach into the padding, down-sampling by averaging and by decimation, the finest quality.
TEST(TavJpegEncodeKernels, StreamsEqualTheScalarPathOnEveryLevel) {
  const std::uint8_t k422[6] = {1, 2, 2, 1, 1, 1};
  const std::uint8_t k411[6] = {1, 4, 4, 1, 1, 1};
  // Chroma is halved vertically and left whole horizontally, the reverse of k422.
  const std::uint8_t k12[6] = {1, 1, 1, 1, 2, 2};
  struct Case {
    int w, h, depth_code;
    const std::uint8_t* div;
    int quality, mode;
  };
  const Case cases[] = {
      {77, 53, 24 << 16 | 40, k420, 75, 1},
      {77, 53, 24 << 16 | 40, k420, 100, 0},
      {77, 53, 24 << 16 | 40, k422, 90, 1},
      {77, 53, 24 << 16 | 40, k444, 100, 1},
      {61, 45, 8 << 16 | 72, k444, 100, 1},
      {130, 17, 8 << 16 | 72, k444, 20, 1},
      // Rows of more MCUs than the transform takes at once, with a short group at the end.
      {300, 40, 24 << 16 | 40, k420, 75, 1},
      {300, 20, 24 << 16 | 40, k444, 75, 1},
      {301, 9, 8 << 16 | 72, k444, 75, 1},
      // Patterns the reduction kernels leave to the scalar resamplers.
      {90, 33, 24 << 16 | 40, k411, 75, 1},
      {90, 33, 24 << 16 | 40, k12, 75, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " quality " + std::to_string(c.quality));
    // Bits per pixel divided by 8 give bytes per pixel: 24 gives 3 and 8 gives 1.
    const int samples = (c.depth_code >> 16) / 8;
    std::vector<Bytes> lines;
    std::uint32_t seed = 9;
    for (int y = 0; y < c.h; ++y) {
      Bytes l(static_cast<std::size_t>(c.w * samples));
      for (std::size_t x = 0; x < l.size(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Smooth shading with grain, and a hard-edged band of extremes.
        l[x] = (y / 8) % 3 == 1
                   ? ((x / 3 + static_cast<std::size_t>(y)) & 4 ? 255 : 0)
                   : static_cast<std::uint8_t>((x * 2 + static_cast<std::size_t>(y) * 3 + (seed >> 28)) & 0xFF);
      }
      lines.push_back(l);
    }
    against_scalar([&] {
      // A new encoder is built for each run, so no state or kernel choice carries over from one
      // level to the next; the lines were prepared outside and are identical for all.
      Encoder e(c.w, c.h, c.depth_code, c.div, 1, c.mode);
      e.record.quality_word = -c.quality;
      EXPECT_EQ(e.node->start(e.node, &e.record), 1);
      for (auto& l : lines) EXPECT_EQ(e.node->line(e.node, l.data()), 1);
      return e.finish();
    });
  }
}

// The streams of pictures x samplings x qualities as the encoder wrote them before its kernels
// were reworked (FNV-1a of each stream): a faster transform, quantiser or coder must not change a
// byte, on the scalar path nor on the SIMD one.
TEST(TavJpegEncodeKernels, StreamsEqualTheCommittedOnes) {
  const std::uint8_t k422[6] = {1, 2, 2, 1, 1, 1};
  // Shading with grain, noise, and hard edges of extremes.
  auto sample = [](int picture, int x, int y, int s, std::uint32_t& seed) {
    // The seed advances for each sample in all pictures, including the hard-edged one that ignores
    // it. Moving this step into the cases that use it would be harmless to the hashes, but
    // changing the order of the sample loops would not.
    seed = seed * 1664525u + 1013904223u;
    switch (picture) {
      case 0: return static_cast<std::uint8_t>((x * 2 + y * 3 + s * 40 + static_cast<int>(seed >> 29)) & 0xFF);
      case 1: return static_cast<std::uint8_t>(seed >> 24);
      default: return static_cast<std::uint8_t>(((x / (3 + s)) ^ (y / 5)) & 1 ? 255 : 0);
    }
  };
  struct Sampling {
    int samples;
    const std::uint8_t* div;
  };
  const Sampling samplings[] = {{1, k444}, {3, k444}, {3, k420}, {3, k422}};
  const int qualities[] = {20, 75, 85, 100};
  // Row by row: picture, sampling, quality.
  const std::uint64_t expected[3][4][4] = {
      {{0xd05309a8c1188febu, 0x383be00a3504641fu, 0x8af07d0a6561afacu, 0x20c914f34039bb54u},
       {0x484312734aa6d1eeu, 0x4b3b332b5d24db19u, 0x7ba9366d6008a339u, 0x1fc9c49566ed309bu},
       {0xf374c5f7df434d76u, 0xf2243dc09923f855u, 0xa185b78222831d0bu, 0xd3fbc25995bf8d30u},
       {0x24c8be978580be71u, 0x10210ca927d2193cu, 0xcfc4f2df662a9f34u, 0xd1005a9ddbba0b6bu}},
      {{0x3adf918b33a52b38u, 0xb93faf1685b2b7feu, 0xa0232280c9b22172u, 0x632beb3b8d6889bcu},
       {0xa7bb6c20af0c0ab3u, 0x1a1e4000ccd1ef6au, 0xd568c070e4405c87u, 0xd69409eb75849eecu},
       {0x74a5f7c76325d57au, 0xcacf5b8dfacb66dfu, 0x3942cff285b3a1a0u, 0xa31f62b0444a7a25u},
       {0x557cf423b4b0af25u, 0xe35867497eea9c81u, 0x670fd96bd6e68925u, 0xd0cbbf5ce473e28du}},
      {{0x5379bfa951c8e7f1u, 0x55f8f8871972f6d3u, 0x2fc205b369ec5635u, 0x051252d214b076fbu},
       {0x6f80963c978988d9u, 0x29d4a280b7d145c4u, 0x3aa8806dc3cbbdb8u, 0x2f62dcba68ffdcbbu},
       {0x5e5a736b2c1e6eaeu, 0xaf191286e40a93ffu, 0x0c78f870179f5163u, 0x321f28ff85a67165u},
       {0xe5b10a2320c37fccu, 0x23fbcc436de0dd1au, 0xa6738f250a819b85u, 0x9de60f28fb02e22bu}}};
  // The call returns the previous setting, which is put back after the loops so that later tests
  // run as configured.
  const bool was = tav::detail::jpeg_set_simd(false);
  for (const bool simd : {false, true}) {
    tav::detail::jpeg_set_simd(simd);
    for (int p = 0; p < 3; ++p)
      for (int s = 0; s < 4; ++s)
        for (int qi = 0; qi < 4; ++qi) {
          // Neither 83 nor 61 is a multiple of 8, so padding at the right and at the bottom is
          // part of each hashed stream.
          const int w = 83, h = 61, n = samplings[s].samples;
          Encoder e(w, h, n == 1 ? 8 << 16 | 72 : 24 << 16 | 40, samplings[s].div, 1);
          e.record.quality_word = -qualities[qi];
          ASSERT_EQ(e.node->start(e.node, &e.record), 1);
          // Restarting the seed makes each stream independent of the combinations run before it.
          std::uint32_t seed = 5;
          Bytes l(static_cast<std::size_t>(w * n));
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
              for (int c = 0; c < n; ++c) l[static_cast<std::size_t>(x * n + c)] = sample(p, x, y, c, seed);
            ASSERT_EQ(e.node->line(e.node, l.data()), 1);
          }
          std::uint64_t hash = 14695981039346656037u;
          // Each byte is mixed in before the multiplication, and the product wraps modulo 2^64.
          // The other order is a different hash and would match none of the values.
          for (const std::uint8_t b : e.finish()) hash = (hash ^ b) * 1099511628211u;
          EXPECT_EQ(hash, expected[p][s][qi])
              << (simd ? "SIMD" : "scalar") << " picture " << p << " sampling " << s << " quality " << qualities[qi];
        }
  }
  tav::detail::jpeg_set_simd(was);
}
