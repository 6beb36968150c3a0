// IMS and IMT lists: parsing, the edge cases of the byte format, and lists of every object kind
// composed over a data storage, against the model compositor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "canvas_model.h"
#include "imt_writer.h"
#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"
#include "tav/formats/imt/read_imt.h"

namespace {

using namespace canvastest;
using imttest::List;
using imttest::Record;
using Type = TavColorType;
using Rect = TavMRCCanvas::MRCObject::Rect;

Rect at(int x, int y, int w, int h) { return {x, x + w - 1, y, y + h - 1}; }

Image gradient(int w, int h, int seed = 0) {
  return made(w, h, 8, 1, Type::s_gray(), [&](int x, int y, int) { return (x * 29 + y * 13 + seed * 41) % 256; });
}
Image bits(int w, int h, int seed = 0) {
  return made(w, h, 1, 1, Type::s_gray(), [&](int x, int y, int) { return ((x * 5 + y * 3 + seed) % 9) < 4; });
}

// The CCITT code of a 1-bit image: 16 MH, 17 MMR.
std::vector<std::uint8_t> coded(Image im, std::uint32_t compression) {
  im.type = Type::s_gray_reverse();  // the coders' polarity: a set bit is black
  TavRoot* src = source(im);
  TavHolder<TavRoot> enc(compression == 16 ? TavEncodeMH::create(src) : TavEncodeMMR::create(src));
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(tav_as_read(enc.get())->line_size()) + 64);
  for (int n; (n = tav_as_read(enc.get())->read(line.data())) > 0;)
    out.insert(out.end(), line.begin(), line.begin() + n);
  return out;
}

Record image_record(const Image& im, Rect r) {
  Record rec;
  rec.kind = 1;
  rec.color = 16;
  rec.data_width = static_cast<std::uint32_t>(im.width);
  rec.data_height = static_cast<std::uint32_t>(im.height);
  rec.data = pack_bytes(im);
  rec.place(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
  return rec;
}

Record mask_record(std::uint32_t kind, const Image& m, std::uint32_t compression, Rect r) {
  Record rec;
  rec.kind = kind;
  rec.color = 1;
  rec.compression = compression;
  rec.data_width = static_cast<std::uint32_t>(m.width);
  rec.data_height = static_cast<std::uint32_t>(m.height);
  rec.data = compression == 16 || compression == 17 ? coded(m, compression) : pack_bytes(m);
  rec.place(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
  return rec;
}

struct Parsed {
  TavHolder<TavReadIMTHeader> header;
  std::vector<std::uint8_t> list, data;
};

Parsed parse(const List& l) {
  Parsed p;
  p.list = imttest::write(l, 0, p.data);
  ByteArrayInputStorage s(p.list.data(), static_cast<std::int32_t>(p.list.size()));
  p.header = TavHolder<TavReadIMTHeader>(new TavReadIMTHeader(&s));
  return p;
}

// A page of every kind; the model page draws the same.
struct EveryKind {
  List list;
  Page model;
};

EveryKind every_kind(std::uint32_t tag) {
  EveryKind k;
  k.list.tag = tag;
  k.list.width = 60;
  k.list.height = 40;
  k.model = {60, 40, {255}, Type::s_gray(), 8, {}};
  // 3: an RGB colour through an MH-coded mask; first, so the page becomes RGB.
  const Image m3 = bits(21, 13, 1);
  Record r3 = mask_record(3, m3, 16, at(4, 3, 21, 13));
  r3.color = 32;
  r3.components[0] = 200, r3.components[1] = 30, r3.components[2] = 90;
  k.list.records.push_back(r3);
  k.model.objects.push_back({Object::masked_color, at(4, 3, 21, 13), {}, m3, {200, 30, 90}, Type::s_rgb()});
  // 1: a gray image, clipped at the right edge.
  const Image i1 = gradient(19, 11);
  k.list.records.push_back(image_record(i1, at(50, 20, 19, 11)));
  k.model.objects.push_back({Object::unmasked, at(50, 20, 19, 11), i1, {}, {}, Type::s_gray()});
  // 6: a thumbnail, never drawn.
  Record r6 = image_record(gradient(4, 4, 9), at(0, 0, 60, 40));
  r6.kind = 6;
  k.list.records.push_back(r6);
  // 2 + 1: an image through an MMR-coded mask, scaled twice larger.
  const Image m2 = bits(13, 7, 2), i2 = gradient(13, 7, 3);
  k.list.records.push_back(mask_record(2, m2, 17, at(20, 14, 26, 14)));
  k.list.records.push_back(image_record(i2, at(0, 0, 1, 1)));
  k.model.objects.push_back({Object::masked_image, at(20, 14, 26, 14), i2, m2, {}, Type::s_gray()});
  // 4: a gray colour over its whole rectangle.
  Record r4 = mask_record(4, bits(5, 5), 1, at(-3, 30, 12, 7));
  r4.color = 16;
  r4.components[0] = 70;
  r4.data_width = 12, r4.data_height = 7;
  r4.data.clear();
  k.list.records.push_back(r4);
  k.model.objects.push_back(
      {Object::masked_color, at(-3, 30, 12, 7), {}, filled(12, 7, 1, Type::s_gray(), {1}), {70}, Type::s_gray()});
  // 7: a bi-level image in gray (1 white) with padded lines.
  const Image i7 = bits(17, 5, 4);
  Record r7 = mask_record(7, i7, 1, at(33, 2, 17, 5));
  r7.color = 2;
  r7.line_bytes = 5;
  r7.data.clear();
  for (auto& line : pack(i7)) {
    r7.data.insert(r7.data.end(), line.begin(), line.end());
    r7.data.insert(r7.data.end(), {0xAB, 0xCD});
  }
  k.list.records.push_back(r7);
  k.model.objects.push_back({Object::unmasked, at(33, 2, 17, 5), i7, {}, {}, Type::s_gray()});
  return k;
}

TEST(ImtRead, ListsOfEveryKindComposeOverADataStorage) {
  for (std::uint32_t tag : {kTavIMTTag, kTavIMSTag}) {
    SCOPED_TRACE(tag == kTavIMTTag ? ".imt" : ".ims");
    EveryKind k = every_kind(tag);
    std::vector<std::uint8_t> data(7, 0xEE);  // the data need not start the storage
    const std::vector<std::uint8_t> list = imttest::write(k.list, 0, data);
    ByteArrayInputStorage ls(list.data(), static_cast<std::int32_t>(list.size()));
    ByteArrayInputStorage ds(data.data(), static_cast<std::int32_t>(data.size()));
    TavMRCCanvas* canvas = TavReadIMTToMRCCanvas::create(&ls, &ds);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->objects().size(), 5u);  // the thumbnail is not among them
    TavRoot* link = TavComposeMRCCanvas::create(canvas, 1.0, scale_nn);
    ASSERT_NE(link, nullptr);
    const Image got = read_image(link);
    const Image want = compose_model(k.model, 60, 40);
    EXPECT_TRUE(got == want) << diff(got, want);
    EXPECT_EQ(TavRoot::live_count(), 0);
  }
}

TEST(ImtRead, HeaderWordsAndRecords) {
  EveryKind k = every_kind(kTavIMTTag);
  Parsed p = parse(k.list);
  ASSERT_EQ(p.header->status, tav::kOk);
  EXPECT_EQ(p.header->page_width, 60u);
  EXPECT_EQ(p.header->x_resolution, 300u);
  ASSERT_EQ(p.header->objects.size(), k.list.records.size() + 1);
  EXPECT_EQ(p.header->objects.back().kind, kTavIMSTerminator);
  const TavIMSObjectRecord& mmr = p.header->objects[3];
  EXPECT_EQ(mmr.header.encode_type, kTavMMR);
  EXPECT_EQ(mmr.header.bits_per_sample, 1);
  EXPECT_EQ(mmr.header.color_type, Type::default_gray_reverse());
  EXPECT_EQ(p.header->objects[0].header.samples_per_pixel, 3);
  EXPECT_EQ(p.header->objects[0].header.encode_type, kTavMH);
}

// The ".imt" rectangle: f is the row below the object, a and |d| its size, rounded.
TEST(ImtRead, MatrixRectangle) {
  TavIMSObjectRecord r;
  r.a = 99.6f, r.d = -50.4f, r.e = 10, r.f = 200;
  Rect got;
  ASSERT_TRUE(TavReadIMSToMRCCanvasCore::rectangle(kTavIMTTag, r, got));
  EXPECT_EQ(got.left, 10);
  EXPECT_EQ(got.right, 109);
  EXPECT_EQ(got.top, 150);
  EXPECT_EQ(got.bottom, 199);
  // Out of 32 bits, or not a number: no rectangle.
  r.a = 3e9f;
  EXPECT_FALSE(TavReadIMSToMRCCanvasCore::rectangle(kTavIMTTag, r, got));
  r.a = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(TavReadIMSToMRCCanvasCore::rectangle(kTavIMTTag, r, got));
  TavIMSObjectRecord s;
  s.x = INT32_MAX, s.rect_width = 5, s.y = 0, s.rect_height = 1;
  EXPECT_FALSE(TavReadIMSToMRCCanvasCore::rectangle(kTavIMSTag, s, got));
}

TEST(ImtRead, FirstBiLevelImageSetsAOneBitBackground) {
  for (std::uint32_t color : {1u, 2u}) {
    List l;
    Record r = mask_record(7, bits(8, 8), 1, at(0, 0, 8, 8));
    r.color = color;
    l.records = {r};
    Parsed p = parse(l);
    ASSERT_EQ(p.header->status, tav::kOk);
    ByteArrayInputStorage ds(p.data.data(), static_cast<std::int32_t>(p.data.size()));
    TavHolder<TavMRCCanvas> c(TavReadIMSToMRCCanvasCore::convert_to_canvas(&ds, *p.header));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->background().bits(), 1u);
    EXPECT_EQ(c->background().color_type(), color == 1 ? Type::default_gray_reverse() : Type::default_gray());
    EXPECT_EQ(c->background().samples(), std::vector<std::uint8_t>{static_cast<std::uint8_t>(color == 1 ? 0 : 1)});
  }
}

// Status of the parse and the outcome of the conversion for broken lists.
TEST(ImtRead, BrokenLists) {
  tavtest::StatusScope scope(true);
  const Record one = image_record(gradient(4, 4), at(0, 0, 4, 4));
  struct Case {
    const char* name;
    List list;
    std::int32_t status;
    const char* text;      // the report that gave the status, or null
    std::int32_t convert;  // the conversion's report (0: it succeeds, 1: not run)
  };
  auto with = [&](auto&& f) {
    List l;
    l.records = {one};
    f(l);
    return l;
  };
  Record no_colour = one;
  no_colour.color = 0;
  Record big_reserved = one;
  big_reserved.reserved[1] = 256;
  Record last_mask = mask_record(2, bits(4, 4), 1, at(0, 0, 4, 4));
  Record mask_over_mask = last_mask;
  Record bad_pair = one;
  bad_pair.color = 32;
  bad_pair.compression = 16;
  Record unknown = one;
  unknown.kind = 5;
  Record wrong_code = one;
  wrong_code.compression = 17;  // MMR for a gray image
  const std::vector<Case> cases = {
      {"only header and trailer", with([](List& l) { l.records.clear(); }), tav::kBadInput, nullptr, 1},
      {"count without the plus one", with([](List& l) { l.count = 1; }), tav::kBadInput,
       "TavReadIMSHeaderCore::first_object()", 1},
      {"no trailer", with([](List& l) { l.trailer = false; }), tav::kIOFailure, "TavReadIMSHeaderCore::first_object()",
       1},
      {"wrong tag", with([](List& l) { l.tag = 0x666D692E; }), tav::kNotThisFormat, nullptr, 1},
      {"wrong version", with([](List& l) { l.version = 0x00020000; }), tav::kNotThisFormat, nullptr, 1},
      {"page kind 5 warns", with([](List& l) { l.page_kind = 5; }), 13, "TavReadIMSHeaderCore::init()", 0},
      {"resolution 0 warns", with([](List& l) { l.y_resolution = 0; }), 13, "TavReadIMSHeaderCore::init()", 0},
      {"colour code 0 warns, conversion refuses", with([&](List& l) { l.records = {no_colour}; }), 13,
       "TavReadIMSHeaderCore::init()", tav::kBadInput},
      {"reserved word 256 warns", with([&](List& l) { l.records = {big_reserved}; }), 13,
       "TavReadIMSHeaderCore::init()", 0},
      {"mask last before the trailer", with([&](List& l) {
         l.records = {one, last_mask};
       }),
       1, nullptr, tav::kBadInput},
      {"mask followed by a mask", with([&](List& l) {
         l.records = {mask_over_mask, last_mask};
       }),
       1, nullptr, tav::kBadInput},
      {"colour image with MH", with([&](List& l) { l.records = {bad_pair}; }), 1, nullptr, tav::kBadInput},
      {"gray image with MMR", with([&](List& l) { l.records = {wrong_code}; }), 1, nullptr, tav::kBadInput},
      {"unknown kind", with([&](List& l) { l.records = {unknown}; }), 13, "TavReadIMSHeaderCore::init()",
       tav::kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scope.messager.reports.clear();
    Parsed p = parse(c.list);
    EXPECT_EQ(p.header->status, c.status);
    if (c.text) {
      EXPECT_TRUE(scope.messager.has(c.status, c.text));
    } else {
      EXPECT_TRUE(scope.messager.reports.empty());
    }
    if (c.convert == 1) continue;
    ByteArrayInputStorage ds(p.data.data(), static_cast<std::int32_t>(p.data.size()));
    TavHolder<TavMRCCanvas> canvas(TavReadIMSToMRCCanvasCore::convert_to_canvas(&ds, *p.header));
    EXPECT_EQ(!canvas, c.convert != 0);
    if (c.convert) {
      EXPECT_TRUE(scope.messager.has(c.convert, "TavReadIMSToMRCCanvasCore::convert_to_canvas()"));
    }
  }
  // A short list: fewer than 28 bytes.
  const std::uint8_t shorty[] = {0x2E, 0x69, 0x6D, 0x74};
  ByteArrayInputStorage s(shorty, 4);
  scope.messager.reports.clear();
  EXPECT_EQ(TavReadIMTHeader(&s).status, tav::kNotThisFormat);
  EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadIMSHeaderCore::init()"));
  EXPECT_EQ(TavRoot::live_count(), 0);
}

TEST(ImtRead, EntryPoints) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadIMTToMRCCanvas::private_header(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadIMTToMRCCanvas::private_header()"));
  List l;
  l.records = {image_record(gradient(4, 4), at(0, 0, 4, 4))};
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> list = imttest::write(l, 0, data);
  ByteArrayInputStorage ls(list.data(), static_cast<std::int32_t>(list.size()));
  ByteArrayInputStorage ds(data.data(), static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(TavReadIMTToMRCCanvas::create(&ls, nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavReadIMTToMRCCanvas::create()"));
  // A warning is reported with the entry's text, and the header is still given.
  l.page_kind = 0;
  std::vector<std::uint8_t> d2;
  std::vector<std::uint8_t> warned = imttest::write(l, 0, d2);
  ByteArrayInputStorage ws(warned.data(), static_cast<std::int32_t>(warned.size()));
  TavHolder<TavReadIMTHeader> h(TavReadIMTToMRCCanvas::private_header(&ws));
  ASSERT_TRUE(h);
  EXPECT_TRUE(scope.messager.has(13, "TavReadIMTToMRCCanvas::private_header()"));
  TavHolder<TavMRCCanvas> c(TavReadIMTToMRCCanvas::create(&ls, &ds, h.get()));
  EXPECT_TRUE(c);
  // Not a list: no header, and create reports -12.
  const std::vector<std::uint8_t> junk(40, 0x11);
  ByteArrayInputStorage js(junk.data(), 40);
  scope.messager.reports.clear();
  EXPECT_EQ(TavReadIMTToMRCCanvas::private_header(&js), nullptr);
  EXPECT_TRUE(scope.messager.reports.empty());
  EXPECT_EQ(TavReadIMTToMRCCanvas::create(&js, &ds), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kNotThisFormat, "TavReadIMTToMRCCanvas::create()"));
}

// Data windows beyond what storage positions can hold are refused, and so are windows that
// reach past the data storage's end or hold fewer bytes than the raw lines need (short data).
// The object's reader is refused with the report, and with it the canvas: one composed without
// the object would pass for the page, also when the report returns.
TEST(ImtRead, DataWindows) {
  tavtest::StatusScope scope(true);
  const struct {
    std::uint32_t offset, length;
    int code;
  } cases[] = {{0x7FFFFFF0u, 16, tav::kBadInput}, {0, 17, tav::kIOFailure}, {1, 16, tav::kIOFailure},
               {100, 16, tav::kIOFailure},        {0, 15, tav::kIOFailure}, {0, 16, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    scope.messager.reports.clear();
    Record r = image_record(gradient(4, 4), at(0, 0, 4, 4));
    r.offset = c.offset;
    r.length = c.length;
    List l;
    l.records = {r};
    Parsed p = parse(l);
    ByteArrayInputStorage ds(p.data.data(), static_cast<std::int32_t>(p.data.size()));
    TavHolder<TavMRCCanvas> canvas(TavReadIMSToMRCCanvasCore::convert_to_canvas(&ds, *p.header));
    if (c.code) {
      EXPECT_FALSE(canvas);
      EXPECT_TRUE(scope.messager.has(c.code, "TavReadIMSToMRCCanvasCore::create_object_reader()"));
      continue;
    }
    ASSERT_TRUE(canvas);
    TavMRCCanvas::UnmaskedImage* object = static_cast<TavMRCCanvas::UnmaskedImage*>(canvas->objects()[0]);
    TavHolder<TavRead> reader(object->image());
    EXPECT_FALSE(reader.empty());
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// The same for every kind of object whose data a reader is made over, and behind an object
// that was made: a mask of a masked image or of a colour, the image behind a mask.
TEST(ImtRead, AnObjectWhoseReaderFailsLeavesNoCanvas) {
  tavtest::StatusScope scope(true);
  const Image m = bits(8, 6, 1), im = gradient(8, 6, 2);
  const auto masked_image = [&](bool bad_mask) {
    List l;
    l.records = {image_record(gradient(5, 5), at(0, 0, 5, 5)), mask_record(2, m, 17, at(2, 2, 8, 6)),
                 image_record(im, at(0, 0, 1, 1))};
    Record& bad = bad_mask ? l.records[1] : l.records[2];
    bad.length = static_cast<std::uint32_t>(bad.data.size()) + 1000;
    return l;
  };
  List colour;
  colour.records = {mask_record(3, m, 16, at(1, 1, 8, 6))};
  colour.records[0].color = 16;
  colour.records[0].components[0] = 90;
  colour.records[0].offset = 1u << 20;
  const struct {
    const char* name;
    List list;
  } cases[] = {{"mask of an image", masked_image(true)},
               {"image behind a mask", masked_image(false)},
               {"mask of a colour", colour}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scope.messager.reports.clear();
    Parsed p = parse(c.list);
    ByteArrayInputStorage ds(p.data.data(), static_cast<std::int32_t>(p.data.size()));
    EXPECT_EQ(TavReadIMSToMRCCanvasCore::convert_to_canvas(&ds, *p.header), nullptr);
    EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadIMSToMRCCanvasCore::create_object_reader()"));
    EXPECT_EQ(TavRoot::live_count(), 0);
  }
}

// The fuzz target's seeds, written when TAV_IMT_SEEDS names a folder (fuzz/corpus/imt_read/make.sh).
TEST(ImtSeeds, Write) {
  const char* dir = std::getenv("TAV_IMT_SEEDS");
  if (!dir) GTEST_SKIP() << "TAV_IMT_SEEDS not set";
  auto save = [&](const std::string& name, const List& l) {
    const auto bytes = imttest::write_single(l);
    std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  save("every_kind_imt", every_kind(kTavIMTTag).list);
  save("every_kind_ims", every_kind(kTavIMSTag).list);
  List small;
  small.width = small.height = 16;
  small.records = {image_record(gradient(6, 5), at(3, 2, 6, 5))};
  save("one_image", small);
  List bilevel;
  bilevel.width = bilevel.height = 24;
  bilevel.records = {mask_record(7, bits(20, 9), 17, at(2, 3, 20, 9))};
  save("bilevel_mmr", bilevel);
}

}  // namespace

// Sizes in a record that neither the page nor the object's rectangle can justify are refused when
// the canvas is made; a list within them composes in bounded memory. Each list is a few hundred
// bytes; drawn as written, the worst of them would take gigabytes.
TEST(ImtRead, HostileSizesAreBoundedByThePageAndTheRectangle) {
  tavtest::StatusScope scope(true);
  auto colour_rect = [](std::uint32_t dw, std::uint32_t dh, Rect r) {
    Record rec = mask_record(4, bits(1, 1), 1, r);
    rec.data.clear();
    rec.data_width = dw, rec.data_height = dh;
    return rec;
  };
  auto raw_image = [](std::uint32_t dw, std::uint32_t dh, std::uint32_t line_bytes, Rect r) {
    Record rec = image_record(gradient(2, 2), r);
    rec.data_width = dw, rec.data_height = dh, rec.line_bytes = line_bytes;
    return rec;
  };
  auto mmr_mask = [](std::uint32_t dw, std::uint32_t dh, Rect r) {
    Record rec = mask_record(3, bits(8, 8), 17, r);
    rec.data_width = dw, rec.data_height = dh;
    return rec;
  };
  struct Case {
    const char* name;
    std::uint32_t page_width, page_height;
    Record record;
    std::int32_t refused;  // the conversion's report, 0 when the page composes
    const char* by = "TavReadIMSToMRCCanvasCore::convert_to_canvas()";  // the report's text
  };
  const std::vector<Case> cases = {
      {"colour rectangle of 65535 x 32768 data on a 100 x 100 page", 100, 100,
       colour_rect(65535, 32768, at(0, 0, 100, 100)), tav::kBadWidth},
      {"colour rectangle data wider than the rectangle allows", 100, 100, colour_rect(4000, 10, at(0, 0, 10, 10)),
       tav::kBadWidth},
      {"colour rectangle data taller than the rectangle allows", 100, 100, colour_rect(10, 4000, at(0, 0, 10, 10)),
       tav::kBadHeight},
      {"colour rectangle at the rectangle's size", 100, 100, colour_rect(50, 40, at(10, 10, 50, 40)), 0},
      {"rectangle far larger than the page", 100, 100, colour_rect(8, 8, at(0, 0, 1 << 30, 1 << 30)), tav::kBadInput},
      {"rectangle far outside the page", 100, 100, colour_rect(8, 8, at(1 << 30, 0, 8, 8)), tav::kBadInput},
      {"page of 2^31 x 2^31 pixels", 0x80000000u, 0x80000000u, colour_rect(8, 8, at(0, 0, 8, 8)), tav::kBadWidth},
      {"page of 100 x 2^20 + 1 pixels", 100, (1u << 20) + 1, colour_rect(8, 8, at(0, 0, 8, 8)), tav::kBadHeight},
      {"coded mask of 2^30 x 2^30 pixels from 64 bytes", 100, 100, mmr_mask(1u << 30, 1u << 30, at(0, 0, 10, 10)),
       tav::kBadWidth},
      // The data cannot hold such lines: the object's reader is refused, and with it the page
      // (one composed without the object would pass for it).
      {"raw image whose line bytes take 2 GiB", 100, 100, raw_image(2, 2, 0x7FFFFFFF, at(0, 0, 2, 2)), tav::kIOFailure,
       "TavReadIMSToMRCCanvasCore::create_object_reader()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scope.messager.reports.clear();
    List l;
    l.width = c.page_width, l.height = c.page_height;
    l.records = {c.record};
    Parsed p = parse(l);
    ByteArrayInputStorage ds(p.data.data(), static_cast<std::int32_t>(p.data.size()));
    tavtest::AllocationMeter meter;
    TavHolder<TavMRCCanvas> canvas(TavReadIMSToMRCCanvasCore::convert_to_canvas(&ds, *p.header));
    if (c.refused) {
      EXPECT_FALSE(canvas);
      EXPECT_TRUE(scope.messager.has(c.refused, c.by));
    } else {
      ASSERT_TRUE(canvas);
      TavRoot* link = TavComposeMRCCanvas::create(canvas.release(), 1.0, scale_nn);  // the composer owns it
      ASSERT_NE(link, nullptr);
      const Image got = read_image(link);
      EXPECT_EQ(got.width, static_cast<int>(c.page_width));
      EXPECT_EQ(got.height, static_cast<int>(c.page_height));
    }
    EXPECT_LE(meter.total(), std::int64_t{64} << 20);
    EXPECT_EQ(TavRoot::live_count(), 0);
  }
}
