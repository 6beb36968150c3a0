// The JPEG-family fronts: which kind a stream is taken for, its resolution and colour type, and
// the status rule; and the GIF header probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codecs/jpeg_bytes.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "tav/codecs/gif/read_gif.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "formats_support.h"
#include "tav/formats/image_info.h"
#include "tav/formats/jpeg/jpeg_fronts.h"

namespace {

using jpegtest::Bytes;
using jpegtest::cat;
using jpegtest::segment;

// The marker segments of a stream up to SOS, and the rest.
struct Split {
  // Marker code, the byte after 0xFF, paired with the payload alone. The 0xFF, the code and the
  // two length bytes are left out, so a segment has to be wrapped again before it goes back into a
  // stream.
  std::vector<std::pair<int, Bytes>> segments;
  // Everything after the SOS header: the coded data and whatever follows it, up to the last byte.
  Bytes tail;
};

// Walks from length to length, so it needs a stream with no fill bytes and no marker without a
// length before SOS. A stream that ends early makes at() throw when the walk reads past it.
Split split(const Bytes& data) {
  Split s;
  // Starts behind the two bytes of SOI, which has no length field.
  std::size_t i = 2;
  for (;;) {
    const int m = data.at(i + 1);
    // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 10 give n
    // = 16: the payload is the 14 bytes from i + 4 up to i + 18, and the next marker stands at i +
    // 18.
    const std::size_t n = static_cast<std::size_t>(data.at(i + 2) << 8 | data.at(i + 3));
    s.segments.emplace_back(
        m, Bytes(data.begin() + static_cast<long>(i + 4), data.begin() + static_cast<long>(i + 2 + n)));
    i += 2 + n;
    // Tested only after the segment is stored and i has moved on, so the SOS header is the last
    // entry of segments and the tail starts right behind it.
    if (m == 0xDA) break;
  }
  s.tail.assign(data.begin() + static_cast<long>(i), data.end());
  return s;
}

// The base stream's segments other than APP0, with the given ones in front.
Bytes with_front(const std::string& base, const std::vector<Bytes>& front) {
  const Split s = split(jpegtest::fixture(base));
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& f : front) out.insert(out.end(), f.begin(), f.end());
  // Each APP0 of the base is dropped, so the only JFIF and JFXX segments in the result are those
  // the caller gave. With an empty front the stream has none at all.
  for (const auto& [m, p] : s.segments)
    if (m != 0xE0) {
      const Bytes seg = segment(m, p);
      out.insert(out.end(), seg.begin(), seg.end());
    }
  out.insert(out.end(), s.tail.begin(), s.tail.end());
  return out;
}

// The length is passed because the identifiers contain a zero byte: "JFIF\0" is 5 bytes, and a
// copy that stopped at the terminator would lose the last.
Bytes text(const char* s, std::size_t n) { return Bytes(s, s + n); }

// An APP0 with the minor version fixed at 2 and the densities as big-endian pairs: 300 becomes
// 0x01 0x2C. The values are written unchecked, so a case can ask for a unit or major version that
// the reader must not accept, and tw and th are not compared with the size of thumb.
Bytes jfif(int major, int unit, int xd, int yd, int tw = 0, int th = 0, const Bytes& thumb = {}) {
  Bytes p =
      cat({text("JFIF\0", 5),
           Bytes{static_cast<std::uint8_t>(major), 2, static_cast<std::uint8_t>(unit),
                 static_cast<std::uint8_t>(xd >> 8), static_cast<std::uint8_t>(xd), static_cast<std::uint8_t>(yd >> 8),
                 static_cast<std::uint8_t>(yd), static_cast<std::uint8_t>(tw), static_cast<std::uint8_t>(th)},
           thumb});
  return segment(0xE0, p);
}

// The body starts with the extension code, 0x11 for a palette thumbnail; the rest of its layout is
// up to the caller.
Bytes jfxx(const Bytes& body) { return segment(0xE0, cat({text("JFXX\0", 5), body})); }

// An APP1 with version and resolution as big-endian pairs: 1994 becomes 7, 202 and 400 becomes 1,
// 144.
Bytes g3fax(int version, int dpi) {
  return segment(
      0xE1, cat({text("G3FAX\0", 6), Bytes{static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version),
                                           static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi)}}));
}

enum Kind { kNone, kPlain, kJFIF, kFax };

struct Case {
  const char* name;
  Bytes data;
  // For kNone the fields below, other than the warning, are not looked at, because there is no
  // header to ask.
  Kind kind;  // what the family probe takes the stream for
  int x_dpi, y_dpi;
  // Compared as a pointer; null means that the header must name no colour type.
  TavColorType* color;
  int warning;  // a reported code above 1, or 0
};

// kPlain is what remains: a header exists but is neither of the two derived kinds. Null has to be
// sorted out first, since both casts would fail on it too and it would pass for a plain stream.
Kind kind_of(TavReadJPEGHeader* h) {
  if (!h) return kNone;
  if (dynamic_cast<TavReadJFIFHeader*>(h)) return kJFIF;
  if (dynamic_cast<TavReadJPEGFaxHeader*>(h)) return kFax;
  return kPlain;
}

TEST(JpegFamily, ProbeTakesEachKindWithItsResolutionAndColour) {
  // Extension code, width 2, height 1, then 256 palette entries of 3 bytes and one index for each
  // of the two pixels. The modulus 251 does not divide 256 or 768, so a palette read from a wrong
  // offset shows up in the values.
  Bytes palette_thumb = {0x11, 2, 1};
  for (int i = 0; i < 768; ++i) palette_thumb.push_back(static_cast<std::uint8_t>(i % 251));
  palette_thumb.insert(palette_thumb.end(), {7, 9});
  // A broken JFIF or JFXX segment does not make the stream unreadable: it is taken for a plain
  // one, without a report. This holds even when a good JFIF segment precedes the bad JFXX one, as
  // in "jfxx palette short", whose body ends long before 768 palette bytes. In "g3fax not first"
  // the JFIF segment in front decides the kind, and its 1 dot per cm is 2.54 dpi, rounded to 3.
  const std::vector<Case> cases = {
      {"jfif dpi", jpegtest::fixture("jfif_dpi.jpg"), kJFIF, 300, 200, TavColorType::default_ycbcr(), 0},
      {"jfif per cm", jpegtest::fixture("jfif_dpcm.jpg"), kJFIF, 300, 300, TavColorType::default_ycbcr(), 0},
      {"jfif gray", with_front("base_gray.jpg", {jfif(1, 1, 72, 72)}), kJFIF, 72, 72, TavColorType::default_gray(), 0},
      {"jfif unit 0", with_front("base_color.jpg", {jfif(1, 0, 1, 1)}), kJFIF, 0, 0, TavColorType::default_ycbcr(),
       tav::kWarnAspectOnly},
      {"jfif unit 3", with_front("base_color.jpg", {jfif(1, 3, 1, 1)}), kPlain, 0, 0, nullptr, 0},
      {"jfif major 2", with_front("base_color.jpg", {jfif(2, 1, 300, 300)}), kPlain, 0, 0, nullptr, 0},
      {"jfif short", with_front("base_color.jpg", {segment(0xE0, text("JFIF\0\1\2\1\0", 9))}), kPlain, 0, 0, nullptr,
       0},
      {"jfxx 0x12 last", with_front("base_color.jpg", {jfif(1, 1, 300, 300), jfxx({0x12, 1, 1, 0, 0, 0})}), kPlain, 0,
       0, nullptr, 0},
      {"jfxx rgb", jpegtest::fixture("jfxx_rgb.jpg"), kJFIF, 96, 96, TavColorType::default_ycbcr(), 0},
      {"jfxx palette", with_front("base_color.jpg", {jfif(1, 1, 150, 150), jfxx(palette_thumb)}), kJFIF, 150, 150,
       TavColorType::default_ycbcr(), 0},
      {"jfxx palette short", with_front("base_color.jpg", {jfif(1, 1, 150, 150), jfxx({0x11, 2, 1, 0})}), kPlain, 0, 0,
       nullptr, 0},
      {"g3fax color", jpegtest::fixture("g3fax.jpg"), kFax, 200, 200, TavColorType::itu_lab(), 0},
      {"g3fax gray", with_front("base_gray.jpg", {g3fax(1994, 400)}), kFax, 400, 400, TavColorType::icc_lstar(), 0},
      {"g3fax 1993", with_front("base_gray.jpg", {g3fax(1993, 200)}), kPlain, 0, 0, nullptr, 0},
      {"g3fax not first", with_front("base_gray.jpg", {jfif(1, 2, 1, 1), g3fax(1994, 200)}), kJFIF, 3, 3,
       TavColorType::default_gray(), 0},
      {"cjpeg default", jpegtest::fixture("base_color.jpg"), kJFIF, 0, 0, TavColorType::default_ycbcr(),
       tav::kWarnAspectOnly},
      {"plain", with_front("base_color.jpg", {}), kPlain, 0, 0, nullptr, 0},
      // The colour of a plain stream as its Adobe segment or its component ids say.
      {"cjpeg -rgb: adobe transform 0", jpegtest::fixture("rgb_adobe.jpg"), kPlain, 0, 0, TavColorType::default_rgb(),
       0},
      {"component ids R G B", jpegtest::fixture("rgb_ids.jpg"), kPlain, 0, 0, TavColorType::default_rgb(), 0},
      {"adobe transform 1", jpegtest::fixture("adobe_ycc.jpg"), kPlain, 0, 0, TavColorType::default_ycbcr(), 0},
      {"not jpeg", text("\x89PNG\r\n\x1a\n", 8), kNone, 0, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scope for each case, so that a warning from one stream is not counted for the next.
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(c.data.data(), static_cast<std::int32_t>(c.data.size()));
    std::unique_ptr<TavReadJPEGHeader> h(TavReadJPEG::private_header(&storage));
    EXPECT_EQ(kind_of(h.get()), c.kind);
    // The probe must put the position back whether or not it recognises the stream. The check
    // stands before the early continue so that "not jpeg" is covered too.
    EXPECT_EQ(storage.tell(), 0);
    int reported_warning = 0;
    for (const auto& r : scope.messager.reports) {
      // Codes above 1 are warnings; any other report fails the case. The stream that is not JPEG
      // must therefore be turned down silently.
      if (r.code > 1) {
        reported_warning = r.code;
      } else {
        ADD_FAILURE() << "unexpected report " << r.code << " " << r.text;
      }
    }
    EXPECT_EQ(reported_warning, c.warning);
    // Also keeps a case whose header is unexpectedly null from being dereferenced; the kind check
    // above has already failed it.
    if (!h) continue;
    EXPECT_EQ(h->x_dpi(), c.x_dpi);
    EXPECT_EQ(h->y_dpi(), c.y_dpi);
    EXPECT_EQ(h->color_type(), c.color);
    const TavHeader& th = h->tav_header();
    // All streams that get here come from fixtures of 24 x 16 pixels, so one size serves for them
    // all.
    EXPECT_EQ(th.width, 24);
    EXPECT_EQ(th.height, 16);
    EXPECT_EQ(th.encode_type, kTavJPEG);
  }
}

// RGB-coded streams (cjpeg -rgb, and the same with only its component ids) read as RGB lines equal
// to djpeg's decoding within the rounding of the inverse transform; transform-1 streams stay
// YCbCr, and RGB of them is djpeg's within the conversion's rounding. The colour conversion every
// consumer runs leaves the RGB ones as they are.
TEST(JpegFamily, RgbCodedStreamsAreLabelledAndReadAsDjpegDecodesThem) {
  struct Case {
    const char* file;
    TavColorType* color;
    int tolerance;
  };
  const Case cases[] = {{"rgb_adobe.jpg", TavColorType::default_rgb(), 1},
                        {"rgb_ids.jpg", TavColorType::default_rgb(), 1},
                        {"adobe_ycc.jpg", TavColorType::default_ycbcr(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes data = jpegtest::fixture(c.file);
    // The reference is named after the whole file name, for example rgb_adobe.jpg.ppm.
    const formatstest::Image want = formatstest::parse_pnm(jpegtest::fixture(std::string(c.file) + ".ppm"));
    ASSERT_EQ(want.width, 24);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&storage, 1));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->color_type, c.color);
    // The info query worked on the same storage, so the position is set to the start before the
    // raster reader is made over it.
    storage.seek_from_begin(0);
    TavRoot* link = TavReadRaster::create(&storage, 1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).color_type, c.color);
    // From here on only rgb is used: it is the end of the chain, and end is set over it rather
    // than over link.
    TavRoot* rgb = TavTransformColorTo::create(link, TavColorType::s_rgb());
    ASSERT_NE(rgb, nullptr);
    formatstest::LinkEnd end{rgb};
    const formatstest::Image got = formatstest::rgb_of(rgb);
    // The loop below indexes both images by the size of one, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(got.rgb.size(), want.rgb.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.rgb.size(); ++i) worst = std::max(worst, std::abs(got.rgb[i] - want.rgb[i]));
    EXPECT_LE(worst, c.tolerance);
    // Warnings may be reported; codes of 0 and below are failures and may not.
    for (const auto& r : scope.messager.reports) EXPECT_GT(r.code, 0) << r.text;
  }
}

// cjpeg's arithmetic-coded stream is well-formed: refused as unsupported, never as malformed.
TEST(JpegFamily, ArithmeticCodingIsRefusedAsUnsupported) {
  const Bytes data = jpegtest::fixture("arithmetic.jpg");
  // The first pass asks the JPEG probe directly, the second goes through the raster reader, which
  // must not turn the reason into another one.
  for (int through_raster = 0; through_raster < 2; ++through_raster) {
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
    if (through_raster) {
      EXPECT_EQ(TavReadRaster::create(&storage, 1), nullptr);
    } else {
      EXPECT_EQ(TavReadJPEG::private_header(&storage), nullptr);
    }
    // Points into the scope's reports, so it is valid only while scope lives and nothing more is
    // reported.
    const tavtest::Report* first = nullptr;
    for (const auto& r : scope.messager.reports) {
      EXPECT_NE(r.code, tav::kMalformed) << r.text;
      // Warnings are passed over. Further failures may follow the first from callers higher up;
      // they are free in their code, except that none may be kMalformed.
      if (!first && r.code <= 0) first = &r;
    }
    ASSERT_NE(first, nullptr) << through_raster;
    EXPECT_EQ(first->code, tav::kUnsupported) << first->text;
  }
}

TEST(JpegFamily, ThumbnailsKeepTheirBytesAndPalette) {
  Bytes palette_thumb = {0x11, 2, 1};
  for (int i = 0; i < 768; ++i) palette_thumb.push_back(static_cast<std::uint8_t>(i % 251));
  palette_thumb.insert(palette_thumb.end(), {7, 9});
  const Bytes data = with_front("base_color.jpg", {jfif(1, 1, 150, 150), jfxx(palette_thumb)});
  ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
  std::unique_ptr<TavReadJFIFHeader> h(TavReadJFIF::private_header(&storage));
  ASSERT_TRUE(h);
  // Refers into the header, which h keeps alive for the checks that follow.
  const TavReadJFIFAppMarker& m = h->jfif;
  EXPECT_EQ(m.thumbnail_kind(), TavReadJFIFAppMarker::kThumbnailPalette);
  EXPECT_EQ(m.thumbnail_width, 2);
  EXPECT_EQ(m.thumbnail_height, 1);
  ASSERT_TRUE(m.thumbnail_palette());
  EXPECT_EQ(m.thumbnail_palette()->entries(), 256);
  // The last byte of the palette: entry 255, third component, is byte 767, and 767 % 251 = 14.
  // Together with the last index below it shows that palette and pixel data are divided at the
  // right place.
  EXPECT_EQ(m.thumbnail_palette()->data()[255 * 3 + 2], 767 % 251);
  ASSERT_TRUE(m.thumbnail_data());
  EXPECT_EQ(m.thumbnail_data()->length(), 2);
  EXPECT_EQ(m.thumbnail_data()->data()[1], 9);

  const Bytes t = jpegtest::fixture("jfif_thumb.jpg");
  ByteArrayInputStorage s2(t.data(), static_cast<std::int32_t>(t.size()));
  std::unique_ptr<TavReadJFIFHeader> h2(TavReadJFIF::private_header(&s2));
  ASSERT_TRUE(h2);
  EXPECT_EQ(h2->jfif.thumbnail_kind(), TavReadJFIFAppMarker::kThumbnailRGB);
  ASSERT_TRUE(h2->jfif.thumbnail_data());
  // Six bytes are two pixels of three components, with no palette in between.
  EXPECT_EQ(h2->jfif.thumbnail_data()->length(), 6);

  const Bytes j = jpegtest::fixture("jfxx_jpeg.jpg");
  ByteArrayInputStorage s3(j.data(), static_cast<std::int32_t>(j.size()));
  std::unique_ptr<TavReadJFIFHeader> h3(TavReadJFIF::private_header(&s3));
  ASSERT_TRUE(h3);
  EXPECT_EQ(h3->jfif.thumbnail_kind(), TavReadJFIFAppMarker::kThumbnailJPEG);
  ASSERT_TRUE(h3->jfif.thumbnail_data());
  // The data begin with the thumbnail's own SOI, so the extension code in front of it is not part
  // of them.
  EXPECT_EQ(h3->jfif.thumbnail_data()->data()[0], 0xFF);
  EXPECT_EQ(h3->jfif.thumbnail_data()->data()[1], 0xD8);
}

TEST(JpegFamily, StatusRule) {
  // A damaged stream of the family is reported and refused; a missing storage is a bad argument.
  Bytes truncated = jpegtest::fixture("jfif_dpi.jpg");
  // The start of the fixture is intact, so the stream is still recognised as JPEG, and the failure
  // has to be reported rather than passed off as another format.
  truncated.resize(40);
  struct Bad {
    // One signature for three probes with different return types. The lambdas below capture
    // nothing, so they convert to this pointer, and their declared return type turns each header
    // into the common base.
    TavPrivateHeader* (*probe)(InputStorage*);
    const char* text;
  };
  {
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(truncated.data(), static_cast<std::int32_t>(truncated.size()));
    EXPECT_EQ(TavReadJPEG::private_header(&storage), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kMalformed, "TavReadJPEG::check_header()"));
  }
  const std::vector<Bad> bad = {{[](InputStorage* s) -> TavPrivateHeader* { return TavReadJPEG::private_header(s); },
                                 "TavReadJPEG::private_header()"},
                                {[](InputStorage* s) -> TavPrivateHeader* { return TavReadJFIF::private_header(s); },
                                 "TavReadJFIF::private_header()"},
                                {[](InputStorage* s) -> TavPrivateHeader* { return TavReadJPEGFax::private_header(s); },
                                 "TavReadJPEGFax::private_header()"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(b.probe(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kBadArgument, b.text));
  }
  {
    tavtest::StatusScope scope(true);
    // Null gives kNoMemory here, unlike the kBadArgument of the probes above.
    EXPECT_EQ(TavReadJPEG::check_header(nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kNoMemory, "TavReadJPEG::check_header()"));
  }
}

Bytes marker_fixture(const std::string& name) {
  return tavtest::read_file(std::string(TAV_FIXTURES "/jpeg-markers/") + name);
}

// A stream through the raster reader, as RGB, with what was reported.
struct RasterRead {
  // Keeps its default value when no reader or no colour transform could be made; the reason is
  // then in reports.
  formatstest::Image image;
  std::vector<tavtest::Report> reports;
};

RasterRead read_raster(const Bytes& data) {
  RasterRead out;
  tavtest::StatusScope scope(true);
  ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
  TavRoot* link = TavReadRaster::create(&storage, 1);
  // Only streams of three samples are converted; gray ones go to rgb_of() as they are. The
  // transform's result replaces link and may be null, hence the second test of link.
  if (link && TavHeader(link).samples_per_pixel == 3) link = TavTransformColorTo::create(link, TavColorType::s_rgb());
  if (link) {
    // This block closes before the reports are copied, so anything reported while end goes out of
    // scope is included.
    formatstest::LinkEnd end{link};
    out.image = formatstest::rgb_of(link);
  }
  // Copied because the messager goes away with scope on return.
  out.reports = scope.messager.reports;
  return out;
}

int worst_delta(const formatstest::Image& a, const formatstest::Image& b) {
  // 256 is more than two 8-bit samples can differ by, so images of unequal size fail every
  // tolerance. Two empty images give 0; callers therefore check the reference's size first.
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// 0xFF fill bytes may stand in front of any marker: cjpeg's streams with 1 to 3 of them in front of
// every marker after SOI (APP0, COM, DQT, SOF, DHT, DRI, SOS, restart markers, the DHT and SOS
// segments between progressive scans, EOI) read as djpeg decodes them, and exactly as the same
// streams without them.
TEST(JpegFamily, FillBytesInFrontOfMarkersArePassedOver) {
  struct Case {
    const char* file;
    std::size_t fills;  // runs of fill bytes in the stream
    int tolerance;      // colour: YCbCr to RGB as djpeg rounds it
  };
  const Case cases[] = {
      {"g8_fill.jpg", 1, 1}, {"fill_gray.jpg", 8, 1}, {"fill_color.jpg", 16, 3}, {"fill_progressive.jpg", 25, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes data = marker_fixture(c.file);
    // A run of 0xFF bytes is fill in front of a marker, all but its last byte.
    Bytes plain;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      // Drops each 0xFF that another 0xFF follows: FF FF FF E0 becomes FF E0. Coded data are not
      // touched, as a 0xFF in them is followed by a zero byte or a marker.
      if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0xFF) {
        // Counted at the first byte of a run only, so three fill bytes are one run just as one is.
        if (i == 0 || data[i - 1] != 0xFF) ++runs;
        continue;
      }
      plain.push_back(data[i]);
    }
    // Guards the comparison below: with no runs found, plain would equal data and the test would
    // prove nothing. A 0xFF pair inside a segment's payload would also change the count.
    ASSERT_EQ(runs, c.fills);
    const RasterRead got = read_raster(data), without = read_raster(plain);
    const formatstest::Image want = formatstest::parse_pnm(marker_fixture(std::string(c.file) + ".pnm"));
    ASSERT_GT(want.width, 0);
    // Two failed reads would be equal as well; the comparison with the reference after it catches
    // that, because an empty image has the wrong size.
    EXPECT_EQ(got.image, without.image);
    EXPECT_LE(worst_delta(got.image, want), c.tolerance);
    for (const auto& r : got.reports) EXPECT_GT(r.code, 0) << r.code << " " << r.text;
  }
}

// A progressive stream whose data end after its last scan without an EOI reads as djpeg decodes
// it (with its warning of a premature end): every line, each with warning 3, since the data may
// lack later scans.
TEST(JpegFamily, ProgressiveStreamWithoutEoiReadsItsScans) {
  const RasterRead got = read_raster(marker_fixture("g8p_noeoi.jpg"));
  const formatstest::Image want = formatstest::parse_pnm(marker_fixture("g8p_noeoi.jpg.pnm"));
  ASSERT_EQ(want.height, 8);
  EXPECT_LE(worst_delta(got.image, want), 1);
  std::size_t warned = 0;
  for (const auto& r : got.reports) {
    EXPECT_GT(r.code, 0) << r.code << " " << r.text;
    // The text is checked too, so that the same code reported by another reader is not counted as
    // a line.
    if (r.code == tav::kWarnRowInterrupted && r.text == "TavReadTessaly::read()") ++warned;
  }
  // One warning for each of the image's 8 lines, not one for the whole stream.
  EXPECT_EQ(warned, 8u);
}

std::string gif_fixture(const std::string& name) { return std::string(TAV_FIXTURES "/gif/") + name; }

TEST(GifProbe, DescribesTheFirstImage) {
  struct GifCase {
    const char* file;
    int bits;
    TavColorType* color;
    bool colormap;
  };
  // The first two files keep their colours in a colormap. The gb_ files come out as 1-bit gray
  // without one, and the order of their two colours is told by the colour type alone: gray or
  // reversed gray.
  const std::vector<GifCase> cases = {
      {"pam_87a.gif", 8, TavColorType::s_rgb(), true},
      {"im_interlaced.gif", 8, TavColorType::s_rgb(), true},
      {"gb_two_black.gif", 1, TavColorType::s_gray(), false},
      {"gb_two_white.gif", 1, TavColorType::s_gray_reverse(), false},
  };
  for (const GifCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes data = tavtest::read_file(gif_fixture(c.file));
    ByteArrayInputStorage storage(data.data(), static_cast<std::int32_t>(data.size()));
    std::unique_ptr<TavReadGIFHeader> h(TavReadGIF23::private_header(&storage));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, tav::kOk);
    EXPECT_EQ(h->header.encode_type, kTavLZW);
    EXPECT_EQ(h->header.bits_per_sample, c.bits);
    // One sample even where the colour type is RGB: the sample is then an index, and the colour
    // type describes the colormap's entries.
    EXPECT_EQ(h->header.samples_per_pixel, 1);
    EXPECT_EQ(h->header.color_type, c.color);
    EXPECT_EQ(static_cast<bool>(h->header.colormap), c.colormap);
    EXPECT_GT(h->header.width, 0);
    EXPECT_GT(h->header.height, 0);
  }
  // Another format: nothing, and no report.
  const Bytes jpeg = jpegtest::fixture("base_gray.jpg");
  ByteArrayInputStorage storage(jpeg.data(), static_cast<std::int32_t>(jpeg.size()));
  tavtest::StatusScope scope(true);
  // A foreign stream must give null without a report, unlike a damaged stream of the reader's own
  // format.
  EXPECT_EQ(TavReadGIF23::private_header(&storage), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
}

}  // namespace
