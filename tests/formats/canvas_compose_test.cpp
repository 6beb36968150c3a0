// Composition of canvases against the model compositor, and the canvas model's own rules.
#include <gtest/gtest.h>

#include "support/leak_check.h"

#include "canvas_model.h"
#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "support/test_links.h"
#include "support/temp_dir.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/core/memory_storage.h"

namespace {

using namespace canvastest;
using Type = TavColorType;
using Rect = TavMRCCanvas::MRCObject::Rect;

Rect at(int x, int y, int w, int h) { return {x, x + w - 1, y, y + h - 1}; }

Image gradient(int w, int h, int seed = 0) {
  return made(w, h, 8, 1, Type::s_gray(), [&](int x, int y, int) { return (x * 37 + y * 11 + seed * 53) % 256; });
}
Image bits(int w, int h, int seed = 0, TavColorType* t = Type::s_gray()) {
  return made(w, h, 1, 1, t, [&](int x, int y, int) { return ((x * 3 + y * 5 + seed) % 7) < 3; });
}

Object unmasked(Rect r, Image im) { return {Object::unmasked, r, std::move(im), {}, {}, Type::s_gray()}; }
Object masked(Rect r, Image im, Image m) {
  return {Object::masked_image, r, std::move(im), std::move(m), {}, Type::s_gray()};
}
Object colour(Rect r, std::vector<std::uint8_t> c, TavColorType* t, Image m) {
  return {Object::masked_color, r, {}, std::move(m), std::move(c), t};
}

Page page(std::uint32_t w, std::uint32_t h, std::vector<Object> objects, std::vector<std::uint8_t> bg = {200},
          TavColorType* t = Type::s_gray(), unsigned b = 8) {
  return {w, h, std::move(bg), t, b, std::move(objects)};
}

struct Case {
  const char* name;
  Page page;
};

// Every case at factor 1: overlapping, clipped at each edge, off the page, masks at unaligned
// columns and widths that are no multiple of 8, constant colours, and the first-object rules.
std::vector<Case> cases() {
  return {
      {"empty canvas is the background", page(13, 7, {})},
      {"overlapping images, later over earlier",
       page(40, 30, {unmasked(at(2, 3, 20, 10), gradient(20, 10)), unmasked(at(10, 8, 17, 9), gradient(17, 9, 1))})},
      {"clipped left and top", page(30, 20, {unmasked(at(-5, -3, 12, 9), gradient(12, 9))})},
      {"clipped right and bottom", page(30, 20, {unmasked(at(24, 15, 12, 9), gradient(12, 9))})},
      {"larger than the page on every side", page(10, 6, {unmasked(at(-3, -2, 17, 11), gradient(17, 11))})},
      {"wholly off the page",
       page(10, 6, {unmasked(at(11, 0, 4, 4), gradient(4, 4)), unmasked(at(0, -9, 4, 4), gradient(4, 4))})},
      {"masked image at unaligned columns", page(45, 20,
                                                 {masked(at(3, 2, 21, 9), gradient(21, 9), bits(21, 9)),
                                                  masked(at(-4, 12, 13, 12), gradient(13, 12, 2), bits(13, 12, 1))})},
      {"mask bit order, one bit per column",
       page(16, 2,
            {masked(at(0, 0, 16, 2), gradient(16, 2),
                    made(16, 2, 1, 1, Type::s_gray(), [](int x, int y, int) { return x == 0 || x == 7 + y; }))})},
      {"masked gray colour", page(33, 17, {colour(at(5, 4, 19, 11), {17}, Type::s_gray(), bits(19, 11))})},
      {"RGB colour first turns the page RGB, later gray image converted",
       page(24, 12,
            {colour(at(1, 1, 10, 8), {250, 20, 40}, Type::s_rgb(), bits(10, 8)),
             unmasked(at(8, 4, 9, 6), gradient(9, 6))})},
      {"1-bit first object thresholds an 8-bit page at 127",
       page(30, 9, {unmasked(at(4, 1, 19, 6), bits(19, 6))}, {128})},
      {"background 127 thresholds to 0", page(30, 9, {unmasked(at(4, 1, 19, 6), bits(19, 6))}, {127})},
      {"gray-reverse first object inverts then thresholds",
       page(30, 9, {unmasked(at(3, 2, 20, 5), bits(20, 5, 0, Type::s_gray_reverse()))}, {255})},
      {"1-bit page: masked 1-bit image at unaligned x",
       page(40, 12,
            {unmasked(at(0, 0, 40, 12), bits(40, 12)), masked(at(5, 3, 27, 7), bits(27, 7, 4), bits(27, 7, 2))})},
      {"1-bit page widened by a later 8-bit image",
       page(25, 8, {unmasked(at(0, 0, 25, 8), bits(25, 8)), unmasked(at(3, 1, 11, 5), gradient(11, 5))})},
      {"8-bit page: later 1-bit image widened",
       page(20, 8, {unmasked(at(0, 0, 20, 8), gradient(20, 8)), unmasked(at(3, 1, 11, 5), bits(11, 5))})},
      {"RGB page: later 1-bit image widened and converted",
       page(20, 8,
            {colour(at(0, 0, 20, 8), {1, 2, 3}, Type::s_rgb(), bits(20, 8)), unmasked(at(3, 1, 11, 5), bits(11, 5))})},
      {"1-bit background widened by an 8-bit first object",
       page(20, 8, {unmasked(at(2, 2, 9, 4), gradient(9, 4))}, {1}, Type::s_gray(), 1)},
      {"1-bit page widened by a later 8-bit masked colour",
       page(30, 10,
            {unmasked(at(0, 0, 30, 10), bits(30, 10)), colour(at(6, 2, 15, 6), {10}, Type::s_gray(), bits(15, 6, 3))})},
      {"image and mask scaled twice larger",
       page(30, 20,
            {unmasked(at(1, 1, 10, 6), gradient(5, 3)), masked(at(14, 3, 12, 8), gradient(6, 4, 1), bits(6, 4))})},
      {"masked colour with its mask scaled on an 8-bit page",
       page(30, 20, {colour(at(3, 3, 16, 12), {40}, Type::s_gray(), bits(8, 6))})},
  };
}

TEST(CanvasCompose, MatchesTheModelAtFactorOne) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TavRoot* link = TavComposeMRCCanvas::create(build(c.page), c.page.width, c.page.height, scale_nn);
    ASSERT_NE(link, nullptr);
    const Image got = read_image(link);
    const Image want = compose_model(c.page, static_cast<int>(c.page.width), static_cast<int>(c.page.height));
    EXPECT_TRUE(got == want) << diff(got, want);
    EXPECT_EQ(TavRoot::live_count(), 0);
  }
}

// An A4 page at 300 dpi composed at factor 0.5; objects of 2x2 blocks at even places scale exactly.
TEST(CanvasCompose, FactorHalfOfAnA4Page) {
  auto blocks = [](int w, int h, int seed) {
    return made(w, h, 8, 1, Type::s_gray(),
                [=](int x, int y, int) { return ((x / 2) * 13 + (y / 2) * 7 + seed) % 256; });
  };
  auto block_bits = [](int w, int h) {
    return made(w, h, 1, 1, Type::s_gray(), [](int x, int y, int) { return ((x / 2) + (y / 2)) % 3 == 0; });
  };
  Page p = page(2480, 3508,
                {unmasked(at(100, 200, 800, 600), blocks(800, 600, 1)),
                 masked(at(600, 500, 1000, 400), blocks(1000, 400, 2), block_bits(1000, 400)),
                 colour(at(2000, 3000, 480, 508), {30}, Type::s_gray(), block_bits(480, 508))},
                {255});
  TavRoot* link = TavComposeMRCCanvas::create(build(p), 0.5, scale_nn);
  ASSERT_NE(link, nullptr);
  const TavHeader h(link);
  EXPECT_EQ(h.width, 1240);
  EXPECT_EQ(h.height, 1754);
  const Image got = read_image(link);
  const Image want = compose_model(p, 1240, 1754);
  EXPECT_TRUE(got == want) << diff(got, want);
  TavRoot* same = TavComposeMRCCanvas::create(build(p), 1.0, scale_nn);
  EXPECT_EQ(TavHeader(same).width, 2480);
  EXPECT_EQ(TavHeader(same).height, 3508);
  same->end();
}

// Composing a canvas twice, and its clone, reads each source from its first line every time.
TEST(CanvasCompose, EveryCompositionReadsTheSourcesAfresh) {
  const Image im = gradient(12, 6);
  auto* src = tavtest::CountingReader::create(header_of(im), pack(im));
  auto calls = src->calls;
  TavMRCCanvas* canvas = TavMRCCanvas::create(20, 10, TavMRCCanvas::ConstantColor({9}, Type::s_gray(), 8));
  canvas->objects().push_back(TavMRCCanvas::UnmaskedImage::create(src, at(4, 2, 12, 6)));
  TavMRCCanvas* copy = canvas->clone();
  ASSERT_NE(copy, nullptr);
  TavMRCCanvas* again = canvas->clone();
  const Image a = read_image(TavComposeMRCCanvas::create(canvas, 1.0, scale_nn));
  const Image b = read_image(TavComposeMRCCanvas::create(copy, 1.0, scale_nn));
  const Image c = read_image(TavComposeMRCCanvas::create(again, 1.0, scale_nn));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, compose_model(page(20, 10, {unmasked(at(4, 2, 12, 6), im)}, {9}), 20, 10));
  EXPECT_EQ(calls->lines_read, 3 * 6);
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// A scale command object, as the scaling front's commands are, serves as the scale method.
TEST(CanvasCompose, TakesAScaleCommandObject) {
  struct Nearest {
    TavRoot* apply(TavRoot* link, int width, int height) const { return scale_nn(link, width, height); }
  };
  const Page p = page(12, 8, {unmasked(at(2, 2, 8, 4), gradient(4, 2))});
  EXPECT_EQ(read_image(TavComposeMRCCanvas::create(build(p), 1.0, Nearest{})), compose_model(p, 12, 8));
  EXPECT_EQ(read_image(TavComposeMRCCanvas::create(build(p), 24u, 16u, Nearest{})), compose_model(p, 24, 16));
  // A command whose apply is not const, as a virtual one may be.
  struct Mutable {
    int calls = 0;
    TavRoot* apply(TavRoot* link, int width, int height) {
      ++calls;
      return scale_nn(link, width, height);
    }
  } counting;
  EXPECT_EQ(read_image(TavComposeMRCCanvas::create(build(p), 1.0, counting)), compose_model(p, 12, 8));
  EXPECT_EQ(counting.calls, 1);
}

// JPEG-coded objects are decoded by the JPEG reader run over their coded lines: the composed page
// holds the picture the reader decodes from the same file, placed at the object's rectangle.
TEST(CanvasCompose, DecodesJpegObjects) {
  const std::vector<std::uint8_t> file = tavtest::read_file(std::string(TAV_FIXTURES) + "/jpeg/base_gray.jpg");
  ByteArrayInputStorage storage(file.data(), static_cast<std::int32_t>(file.size()));
  const Image picture = read_image(TavReadJPEG::create(&storage, nullptr, nullptr));
  ASSERT_EQ(picture.width, 24);
  ASSERT_EQ(picture.height, 16);
  // The coded bytes as a link of 100-byte lines.
  TavHeader coded = header_of(picture);
  coded.encode_type = kTavJPEG;
  std::vector<std::vector<std::uint8_t>> chunks;
  for (std::size_t at = 0; at < file.size(); at += 100)
    chunks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 100)));
  auto* src = tavtest::CountingReader::create(coded, chunks);
  src->given_line_size = 100;
  TavMRCCanvas* canvas = TavMRCCanvas::create(40, 30, TavMRCCanvas::ConstantColor({200}, Type::s_gray(), 8));
  canvas->objects().push_back(TavMRCCanvas::UnmaskedImage::create(src, at(5, 7, 24, 16)));
  const Image got = read_image(TavComposeMRCCanvas::create(canvas, 1.0, scale_nn));
  const Image want = compose_model(page(40, 30, {unmasked(at(5, 7, 24, 16), picture)}, {200}), 40, 30);
  EXPECT_TRUE(got == want) << diff(got, want);
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Every allocation a composition makes fails in turn: each failed composition leaves no link of
// its own alive (the JPEG object's coded link included, also when the bridge fails before it took
// the link's bytes, and the page and objects a refused paste was given), and once nothing fails
// the page is composed.
TEST(CanvasCompose, EachFailedAllocationEndsWhatTheCompositionTook) {
  tavtest::StatusScope scope(true);
  const std::vector<std::uint8_t> file = tavtest::read_file(std::string(TAV_FIXTURES) + "/jpeg/base_gray.jpg");
  TavHeader coded;
  coded.width = 24, coded.height = 16, coded.bits_per_sample = 8, coded.samples_per_pixel = 1;
  coded.color_type = Type::s_gray();
  coded.encode_type = kTavJPEG;
  bool composed = false;
  int failures = 0;
  for (int skip = 0; !composed && skip < 5000; ++skip) {
    SCOPED_TRACE(skip);
    auto* src = tavtest::CountingReader::create(coded, {file});
    src->given_line_size = static_cast<int>(file.size());
    TavMRCCanvas* canvas = TavMRCCanvas::create(40, 30, TavMRCCanvas::ConstantColor({200}, Type::s_gray(), 8));
    canvas->objects().push_back(TavMRCCanvas::UnmaskedImage::create(src, at(5, 7, 24, 16)));
    // and a colour through a mask, scaled up
    canvas->objects().push_back(TavMRCCanvas::MaskedColor::create(TavMRCCanvas::ConstantColor({90}, Type::s_gray(), 8),
                                                                  source(filled(6, 4, 1, Type::s_gray(), {1})),
                                                                  at(2, 3, 12, 8)));
    const std::int64_t held = TavRoot::live_count();  // the objects' own links
    TavRoot* link = nullptr;
    bool failed = false;
    {
#if TAVTEST_ASAN
      // A counted handle whose count cannot be had keeps its object for good, by design.
      __lsan::ScopedDisabler counted_handles;
#endif
      tavtest::NothrowFailure failure(skip);
      link = TavComposeMRCCanvas::create(canvas, 1.0, scale_nn);
      failed = failure.failed();
    }

    if (!link) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(TavRoot::live_count(), held);
      delete canvas;  // a failed composition leaves the canvas to its caller
      ++failures;
    } else {
      const Image got = read_image(link);
      composed = !failed;
    }
    EXPECT_EQ(TavRoot::live_count(), 0);
  }
  EXPECT_TRUE(composed);
  EXPECT_GT(failures, 3);
}

// A skipped object is no failure, whatever code an earlier, caught failure left in the centre.
TEST(CanvasCompose, SkippedObjectsIgnoreAStaleStatus) {
  tavtest::StatusScope scope(true);
  TavMRCCanvas* canvas = TavMRCCanvas::create(10, 10, TavMRCCanvas::ConstantColor({9}, Type::s_gray(), 8));
  canvas->objects().push_back(TavMRCCanvas::UnmaskedImage::create(source(gradient(1, 4)), at(3, 3, 1, 4)));
  TavStatusCenter::instance()->set_status(tav::kBadInput);
  TavRoot* link = TavComposeMRCCanvas::create(canvas, 0.4, scale_nn);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(read_image(link), filled(4, 4, 8, Type::s_gray(), {9}));
  EXPECT_TRUE(scope.messager.reports.empty());
}

TEST(CanvasCompose, Failures) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavComposeMRCCanvas::create(nullptr, 1.0, scale_nn), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavComposeMRCCanvas::create()"));
  TavMRCCanvas* canvas = TavMRCCanvas::create(10, 10, TavMRCCanvas::ConstantColor({9}, Type::s_gray(), 8));
  EXPECT_EQ(TavComposeMRCCanvas::create(canvas, 0.0, scale_nn), nullptr);
  EXPECT_EQ(TavComposeMRCCanvas::create(canvas, 0u, 10u, scale_nn), nullptr);
  // JBIG colour data cannot be decoded: the visit fails and so does the composition.
  TavHeader jc = header_of(gradient(4, 4));
  jc.encode_type = kTavJBIGColor;
  canvas->objects().push_back(TavMRCCanvas::UnmaskedImage::create(
      tavtest::CountingReader::create(jc, std::vector<std::vector<std::uint8_t>>{}), at(0, 0, 4, 4)));
  EXPECT_EQ(TavComposeMRCCanvas::create(canvas, 1.0, scale_nn), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kUnsupported, "TavComposeMRCCanvas::MRCObjectVisitor::decode()"));
  EXPECT_TRUE(scope.messager.has(tav::kNoMemory, "TavComposeMRCCanvas::create()"));
  delete canvas;  // a failed composition leaves the canvas to its caller
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(CanvasModel, ObjectAndColourRules) {
  tavtest::StatusScope scope(true);
  // Extra bytes are allowed, too few for the channels are not.
  EXPECT_EQ(TavMRCCanvas::ConstantColor({1, 2, 3}, Type::s_gray(), 8).samples().size(), 3u);
  EXPECT_EQ(TavMRCCanvas::ConstantColor({1, 2}, Type::s_rgb(), 8).color_type(), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavMRCCanvas::ConstantColor::ConstantColor()"));
  EXPECT_EQ(TavMRCCanvas::ConstantColor({1}, Type::s_gray(), 0).color_type(), nullptr);
  // An 8-bit mask is refused, and stays the caller's.
  TavRoot* image = source(gradient(4, 4));
  TavRoot* gray_mask = source(gradient(4, 4));
  EXPECT_EQ(TavMRCCanvas::MaskedImage::create(image, gray_mask, at(0, 0, 4, 4)), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavMRCCanvas::MaskedImage::create()"));
  EXPECT_EQ(
      TavMRCCanvas::MaskedColor::create(TavMRCCanvas::ConstantColor({0}, Type::s_gray(), 8), gray_mask, at(0, 0, 4, 4)),
      nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavMRCCanvas::MaskedColor::create()"));
  image->end();
  gray_mask->end();
  // A missing source is reported, and no object is made of it; the mask stays the caller's.
  EXPECT_EQ(TavMRCCanvas::UnmaskedImage::create(nullptr, at(0, 0, 2, 2)), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavMRCCanvas::TavLink::TavLink()"));
  scope.messager.reports.clear();
  TavRoot* mask = source(filled(4, 4, 1, Type::default_gray_reverse(), {1}));
  EXPECT_EQ(TavMRCCanvas::MaskedImage::create(nullptr, mask, at(0, 0, 2, 2)), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavMRCCanvas::TavLink::TavLink()"));
  mask->end();
  EXPECT_EQ(TavRoot::live_count(), 0);
  TavMRCCanvas* canvas = TavMRCCanvas::create(3, 3, TavMRCCanvas::ConstantColor({5}, Type::s_gray(), 8));
  EXPECT_EQ(read_image(TavComposeMRCCanvas::create(canvas, 1.0, scale_nn)), filled(3, 3, 8, Type::s_gray(), {5}));
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
