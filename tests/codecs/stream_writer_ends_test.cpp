// The ends of the stream writers (JPEG, JBIG T.85, JBIG T.43): an image without lines is refused
// before a byte is written, an input shorter than its header fails the writer, and the write
// errors of the last bytes (a stream that fits the output buffer) are the writer's status.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codecs/jpeg_peer.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

struct Kind {
  const char* name;
  int bits, samples;
  TavColorType* type;
  std::string peer;  // the tool that decodes the stream; empty for none
  std::function<TavWrite*(TavRoot*, OutputStorage*)> make;
};

const TavEncodeJBIGT85Option kT85(0, 0, 0);
const TavEncodeJBIGT43Option kT43(0, 0, 0, 0);

std::vector<Kind> kinds() {
  return {
      {"jpeg-gray", 8, 1, TavColorType::s_gray(), "djpeg",
       [](TavRoot* l, OutputStorage* o) { return TavWriteJPEG::create(l, o, nullptr, false); }},
      {"jpeg-rgb", 8, 3, TavColorType::s_rgb(), "djpeg",
       [](TavRoot* l, OutputStorage* o) { return TavWriteJPEG::create(l, o, nullptr, false); }},
      {"t85", 1, 1, TavColorType::default_gray_reverse(), "jbgtopbm",
       [](TavRoot* l, OutputStorage* o) -> TavWrite* { return TavWriteJBIGT85::create(l, o, &kT85, false); }},
      {"t43", 8, 1, TavColorType::s_gray(), "",
       [](TavRoot* l, OutputStorage* o) -> TavWrite* { return TavWriteJBIGT43::create(l, o, &kT43, false); }},
  };
}

TavHeader header_of(const Kind& k, int w, int h) {
  TavHeader hd = tavtest::raw_header(w, h, k.bits, k.samples);
  hd.color_type = k.type;
  return hd;
}

Lines lines_of(const Kind& k, int w, int n) {
  const std::size_t bytes = (static_cast<std::size_t>(w) * k.bits * k.samples + 7) / 8;
  Lines out;
  for (int y = 0; y < n; ++y) {
    Bytes l(bytes);
    for (std::size_t i = 0; i < bytes; ++i) l[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 13);
    if (k.bits == 1 && w % 8) l.back() &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
    out.push_back(l);
  }
  return out;
}

using tavtest::contents;

using tavtest::drive_writer;

}  // namespace

TEST(StreamWriterEnds, AnImageWithoutLinesIsRefusedBeforeAByteIsWritten) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    TavRoot* link = tavtest::make_source(header_of(k, 16, 0), {});
    EXPECT_EQ(k.make(link, &out), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadHeight, "TavPushWriteTessaly::initiate() - the image has no lines."));
    EXPECT_TRUE(contents(out).empty());
    link->end();
  }
}

// The peers see the same fault the status reports: an input that stopped early.
TEST(StreamWriterEnds, AnInputShorterThanItsHeaderFailsTheWriter) {
  const bool jbigkit = jpegpeer::have("jbgtopbm"), libjpeg = jpegpeer::have("djpeg");
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    tavtest::StatusScope scope(true);
    MemoryOutputStorage out(64);
    const int w = 37, h = 40;
    TavWrite* writer = k.make(tavtest::make_source(header_of(k, w, h), lines_of(k, w, 21)), &out);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(drive_writer(writer), tav::kIOFailure);
    EXPECT_TRUE(
        scope.messager.has(tav::kIOFailure, "TavPushPullWriteBridge::write() - the input ended before its last line."));
    const Bytes b = contents(out);
    ASSERT_FALSE(b.empty());
    if (k.peer == "jbgtopbm" && jbigkit) {
      // The stream announces 40 lines and holds 21: jbigkit refuses it as well.
      tavtest::TempDir dir;
      EXPECT_NE(jpegpeer::run(dir, "jbgtopbm", "", b).code, 0);
    }
    if (k.peer == "djpeg" && libjpeg) {
      // JPEG keeps its own rule: the frame is rewritten to the lines received.
      tavtest::TempDir dir;
      const auto r = jpegpeer::run(dir, "djpeg", "-pnm", b);
      EXPECT_EQ(r.messages, "");
      EXPECT_EQ(jpegpeer::parse_pnm(r.out).height, 21);
    }
  }
}

// A whole stream that fits the output buffer goes to a device that takes no byte.
TEST(StreamWriterEnds, WriteErrorsOfSmallStreamsAreTheWritersStatus) {
  FileOutputStorage probe;
  if (!probe.open("/dev/full")) GTEST_SKIP() << "no /dev/full";
  probe.close();
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    tavtest::StatusScope scope(true);
    FileOutputStorage full;
    ASSERT_TRUE(full.open("/dev/full"));
    TavWrite* writer = k.make(tavtest::make_source(header_of(k, 16, 8), lines_of(k, 16, 8)), &full);
    // The headers wait in the buffer, so the writer is made.
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(drive_writer(writer), tav::kIOFailure);
    EXPECT_EQ(scope.messager.reports.size(), 1u);
  }
}
