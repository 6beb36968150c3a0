// The codec records: colour codes, descriptions kept in step with link headers, the error node,
// and the stream callbacks over input and output storages.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/lines.h"
#include "support/temp_dir.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/tessaly.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using CT = TavColorType;

// One table drives both directions, so a new code needs one new row here. These eight types
// survive the round trip.
TEST(TessalyColorCode, MapsTheEightCodesBothWaysAndNothingElse) {
  const struct {
    std::int32_t code;
    TavColorType* type;
  } cases[] = {
      {0x08, CT::s_rgb()},     {0x25, CT::icc_lab()}, {0x27, CT::itu_lab()},        {0x28, CT::s_ycbcr()},
      {0x47, CT::icc_lstar()}, {0x48, CT::s_gray()},  {0x49, CT::s_gray_reverse()}, {0x60, CT::s_cmyk()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tav_color_type_from_code(c.code), c.type) << c.code;
    // Setting bits 16 to 30 must not change the answer: the lookup goes by the low 16 bits, so a
    // whole depth code such as 0x00180028 can be passed unmasked.
    EXPECT_EQ(tav_color_type_from_code(0x7FFF0000 | c.code), c.type) << "high bits count: " << c.code;
    EXPECT_EQ(tav_code_from_color_type(c.type), c.code);
  }
  EXPECT_EQ(tav_color_type_from_code(0x1234), CT::unknown());
  // 0xFFFF means that there is no code. It does not lead back to what came in: 0x1234 becomes
  // unknown(), which answers 0xFFFF.
  EXPECT_EQ(tav_code_from_color_type(CT::unknown()), 0xFFFF);
  for (TavColorType* other : {CT::ntsc_rgb(), CT::cmy(), CT::hsl()}) EXPECT_EQ(tav_code_from_color_type(other), 0xFFFF);
  EXPECT_EQ(tav_code_from_color_type(nullptr), 0xFFFF);
}

// Fills the map with i * 7 + 1 modulo 256, so neighbouring bytes differ and a misplaced copy
// shows. With 3 channels of 8 bits, entry 1 is bytes 3, 4 and 5, that is 22, 29 and 36.
TavCountedPtr<TavColormap> colormap(std::int32_t bits, std::int32_t channels, std::int32_t entries) {
  auto* m = new TavColormap(bits, channels, entries);
  for (std::int64_t i = 0; i < m->byte_size(); ++i) m->data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return TavCountedPtr<TavColormap>(m);
}

TavHeader header(std::int32_t bits, std::int32_t samples, TavColorType* type) {
  TavHeader h;
  h.width = 33;
  h.height = 5;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.color_type = type;
  return h;
}

// The depth code holds the bits of a whole pixel in its upper 16 bits and the colour code in its
// lower 16: 8 bits by 3 samples is 24 = 0x18, over 0x28 for s_ycbcr. A type without a code, or a
// null one, puts 0xFFFF in the lower half and leaves the depth intact.
TEST(TavHeaderTessaly, DescribesAHeaderAsTheCodecsSeeIt) {
  const struct {
    std::int32_t bits, samples;
    TavColorType* type;
    std::int32_t depth_code;
  } cases[] = {
      {8, 3, CT::s_ycbcr(), 0x00180028}, {1, 1, CT::s_gray(), 0x00010048}, {16, 4, CT::s_cmyk(), 0x00400060},
      {8, 3, CT::hsl(), 0x0018FFFF},     {8, 1, nullptr, 0x0008FFFF},
  };
  for (const auto& c : cases) {
    const TavHeaderTessaly t(header(c.bits, c.samples, c.type));
    EXPECT_EQ(t.image_info().width, 33);
    EXPECT_EQ(t.image_info().height, 5);
    EXPECT_EQ(t.image_info().depth_code, c.depth_code);
    EXPECT_EQ(t.image_info().layout, 0x10200);
    EXPECT_EQ(t.image_info().palette, nullptr);
    EXPECT_EQ(t.codec_color_code(), c.depth_code & 0xFFFF);
  }
}

TEST(TavHeaderTessaly, PaletteIsPlanarAndOnlyFor3x8BitColormaps) {
  // A colormap of 2 entries, (1 8 15) and (22 29 36) (see colormap()); the other places are 0.
  TavHeader h = header(8, 1, CT::s_rgb());
  h.colormap = colormap(8, 3, 2);
  const TavHeaderTessaly t(h);
  const std::uint8_t* p = t.image_info().palette;
  ASSERT_NE(p, nullptr);
  // A colormap keeps an entry's bytes together, while the palette gives each channel 256 bytes in
  // a row, so channel c of entry e is at c * 256 + e. Entry 1 is therefore at 1, 257 and 513.
  EXPECT_EQ(Bytes({p[0], p[1], p[2], p[256], p[257], p[512], p[513]}), Bytes({1, 22, 0, 8, 29, 15, 36}));

  // Shapes that do not fit 768 bytes: none, or cut to 256 entries (the sanitizer watches the copy).
  const struct {
    std::int32_t bits, channels, entries;
    bool palette;
  } shapes[] = {{8, 1, 256, false}, {16, 3, 256, false}, {8, 4, 16, false}, {8, 3, 300, true}, {8, 3, 0, true}};
  // The shape alone decides: 3 channels of 8 bits give a palette even with 0 entries. A null
  // palette therefore does not mean that the header has no colormap.
  for (const auto& s : shapes) {
    TavHeader g = header(8, 1, CT::s_rgb());
    g.colormap = colormap(s.bits, s.channels, s.entries);
    const TavHeaderTessaly u(g);
    EXPECT_EQ(u.image_info().palette != nullptr, s.palette) << s.channels << " x " << s.bits << ", " << s.entries;
  }
  TavHeader big = header(8, 1, CT::s_rgb());
  big.colormap = colormap(8, 3, 300);
  const TavHeaderTessaly u(big);
  // Entry 255, the last one kept of the 300, begins at byte 765 of the colormap, and 765 * 7 + 1 =
  // 5356 is 236 modulo 256.
  EXPECT_EQ(u.image_info().palette[255], static_cast<std::uint8_t>(3 * 255 * 7 + 1));
}

// The palette pointer leads into bytes owned by the object itself, so copy construction and
// assignment both have to aim it at the new object's bytes. A pointer copied as it is would dangle
// after first.reset(), which is why the palettes are compared after that call.
TEST(TavHeaderTessaly, CopiesPointAtTheirOwnPalette) {
  TavHeader h = header(8, 1, CT::s_rgb());
  h.colormap = colormap(8, 3, 4);
  auto first = std::make_unique<TavHeaderTessaly>(h);
  TavHeaderTessaly copy(*first);
  TavHeaderTessaly assigned;
  assigned = *first;
  const Bytes want(first->image_info().palette, first->image_info().palette + 768);
  first.reset();
  for (const TavHeaderTessaly* t : {&copy, &assigned}) {
    ASSERT_NE(t->image_info().palette, nullptr);
    EXPECT_EQ(Bytes(t->image_info().palette, t->image_info().palette + 768), want);
  }
  EXPECT_NE(copy.image_info().palette, assigned.image_info().palette);
}

// The way back from a codec's description: the upper half of the depth code is split into samples
// and bits, and the lower half picks the colour type. 24 bits of s_ycbcr give 3 samples of 8 and
// 32 bits of s_rgb give 4 of 8, but 16 bits of reversed gray stay one sample of 16.
TEST(TavHeaderTessaly, AppliesADescriptionToTheHeader) {
  Bytes palette(768);
  for (int i = 0; i < 768; ++i) palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 3);
  const struct {
    std::int32_t depth_code, layout;
    bool palette;
    std::int32_t samples, bits;
    TavColorType* type;
  } cases[] = {
      {0x00080008, 0x10200, true, 1, 8, CT::s_rgb()},
      {0x00200008, static_cast<std::int32_t>(0xFF010200u), false, 4, 8, CT::s_rgb()},
      {0x00200060, 0x010200FF, false, 4, 8, CT::s_cmyk()},
      {0x00180028, 0, false, 3, 8, CT::s_ycbcr()},
      {0x00080048, 0, false, 1, 8, CT::s_gray()},
      {0x00100049, 0x10200, false, 1, 16, CT::s_gray_reverse()},
      // No colour type for the code: one sample of all the pixel's bits, never a division by 0.
      {0x00181234, 0x10200, false, 1, 24, CT::unknown()},
      {0x00180027, 0x12345, false, 3, 8, CT::itu_lab()},
  };
  for (const auto& c : cases) {
    TessalyImageInfo info;
    info.width = 640;
    info.height = 3;
    info.depth_code = c.depth_code;
    info.layout = c.layout;
    info.palette = c.palette ? palette.data() : nullptr;
    TavHeaderTessaly t;
    // These two start away from the expected values, so the checks below prove that
    // set_image_info() resets them.
    t.encode_type = kTavJPEG;
    t.sample_format = 3;
    t.set_image_info(info);
    SCOPED_TRACE(c.depth_code);
    EXPECT_EQ(t.width, 640);
    EXPECT_EQ(t.height, 3);
    EXPECT_EQ(t.samples_per_pixel, c.samples);
    EXPECT_EQ(t.bits_per_sample, c.bits);
    EXPECT_EQ(t.color_type, c.type);
    EXPECT_EQ(t.encode_type, kTavRaw);
    EXPECT_EQ(t.sample_format, 0);
    EXPECT_EQ(t.image_info().layout, 0x10200);
    // A palette in the description becomes a colormap of 256 entries, turned from planar to three
    // bytes per entry, so entry 100 starts at byte 300. Without a palette the colormap is null.
    ASSERT_EQ(t.colormap.get() != nullptr, c.palette);
    if (c.palette) {
      EXPECT_EQ(t.colormap->entries(), 256);
      EXPECT_EQ(t.colormap->channels(), 3);
      // Entry 100 is (p[100], p[356], p[612]); the header's own palette is the same again.
      EXPECT_EQ(Bytes(t.colormap->data() + 300, t.colormap->data() + 303), Bytes({33, 118, 204}));
      EXPECT_EQ(Bytes(t.image_info().palette, t.image_info().palette + 768), palette);
    }
  }
}

// Just the lower half of the depth code follows the new type: 0x00180008 becomes 0x00180027. A
// type without a code must overwrite the old 0x27 with 0xFFFF.
TEST(TavHeaderTessaly, SetColorTypeKeepsTheDepthBits) {
  TavHeaderTessaly t(header(8, 3, CT::s_rgb()));
  t.set_color_type(CT::itu_lab());
  EXPECT_EQ(t.color_type, CT::itu_lab());
  EXPECT_EQ(t.image_info().depth_code, 0x00180027);
  EXPECT_EQ(t.codec_color_code(), 0x27);
  t.set_color_type(CT::cmy());
  EXPECT_EQ(t.image_info().depth_code, 0x0018FFFF);
}

// The info, start and line callbacks answer the status the node was made with, 0 included. free
// answers 1 and releases the node, so n must not be used after it.
TEST(TessalyErrorNode, AnswersItsStatusAndFreesItself) {
  for (std::int32_t status : {-3, 0, -1}) {
    TessalyNode* n = tav_tessaly_error_node(status);
    ASSERT_NE(n, nullptr);
    TessalyImageInfo info;
    std::uint8_t line[4] = {};
    EXPECT_EQ(n->status, status);
    EXPECT_EQ(n->info(n, &info), status);
    EXPECT_EQ(n->start(n, nullptr), status);
    EXPECT_EQ(n->line(n, line), status);
    EXPECT_EQ(n->free(n), 1);
  }
  TessalyNode* n = tav_tessaly_error_node(-3);
  // A null node is refused with -2 and nothing is freed, so n still has to be released below.
  EXPECT_EQ(n->free(nullptr), -2);
  n->free(n);
}

// ---- streams ----

struct InStream {
  // Members are initialised in the order of their declaration, so bytes must stay ahead of
  // storage, which is built from its pointer and size. Use an InStream in place: a copy would hold
  // the same s and close it a second time.
  explicit InStream(Bytes b) : bytes(std::move(b)), storage(bytes.data(), static_cast<std::int32_t>(bytes.size())) {
    s = tavCreateStreamByLorvenaInputStorage(&storage);
  }
  ~InStream() {
    if (s) s->close(s);
  }
  Bytes bytes;
  ByteArrayInputStorage storage;
  LorvenaStream* s;
};

TEST(LorvenaInputStream, ReadsTypedValuesInEitherByteOrder) {
  InStream in({0x12, 0x34, 0x56, 0x78, 0x9A});
  LorvenaStream* s = in.s;
  // Calls that move data or the position take s->storage; the byte-order calls and close take the
  // stream itself.
  void* st = s->storage;
  EXPECT_EQ(s->is_little_endian(s), 0);
  EXPECT_EQ(s->read16(st), 0x1234);
  EXPECT_EQ(s->set_little_endian(s, 1), 0);
  EXPECT_EQ(s->is_little_endian(s), 1);
  EXPECT_EQ(s->seek(st, 0, 0), 0);
  EXPECT_EQ(s->read16(st), 0x3412);
  EXPECT_EQ(s->seek(st, 0, 0), 0);
  EXPECT_EQ(s->read32(st), 0x78563412);
  EXPECT_EQ(s->set_little_endian(s, 7), 1);  // any flag but 0 is little-endian
  EXPECT_EQ(s->set_little_endian(s, 0), 1);
  EXPECT_EQ(s->seek(st, 1, 0), 0);
  EXPECT_EQ(s->read32(st), 0x3456789A);
  EXPECT_EQ(s->getc(st), -1);
}

// read() answers the number of items, 2 for two items of 2 bytes, but 0 when the bytes run short;
// the typed reads answer -1. A failed read still moves on: read32 at position 2 finds 3 bytes and
// leaves the position at 5, so a second try needs a seek back.
TEST(LorvenaInputStream, ShortReadsAnswerFailureAndConsumeWhatArrived) {
  const struct {
    std::int32_t at;  // position before the call
    int op;           // 0 read 6 x 1, 1 read 2 x 2, 2 read16, 3 read32, 4 getc
    std::int32_t answer, after;
  } cases[] = {
      {0, 0, 0, 5},  {0, 1, 2, 4},      {4, 2, -1, 5},   {2, 3, -1, 5},
      {5, 4, -1, 5}, {3, 2, 0x789A, 5}, {4, 4, 0x9A, 5}, {0, 3, 0x12345678, 4},
  };
  for (const auto& c : cases) {
    InStream in({0x12, 0x34, 0x56, 0x78, 0x9A});
    LorvenaStream* s = in.s;
    ASSERT_EQ(s->seek(s->storage, c.at, 0), 0);
    std::uint8_t buffer[8] = {};
    std::int32_t got = 0;
    switch (c.op) {
      case 0: got = s->read(buffer, 1, 6, s->storage); break;
      case 1: got = s->read(buffer, 2, 2, s->storage); break;
      case 2: got = s->read16(s->storage); break;
      case 3: got = s->read32(s->storage); break;
      case 4: got = s->getc(s->storage); break;
    }
    EXPECT_EQ(got, c.answer) << c.op << " at " << c.at;
    EXPECT_EQ(s->tell(s->storage), c.after) << c.op << " at " << c.at;
  }
  InStream in({1, 2, 3});
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(in.s->read(buffer, 1, 6, in.s->storage), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes({1, 2, 3}));  // the bytes that arrived stay
}

// whence counts from the start (0), the current position (1) or the end (2); 3 is refused without
// a move. A failed seek may still move: from 3, offset 12 from the start answers -1 and stops at
// 10, and -5 from the current position stops at 0.
TEST(LorvenaInputStream, SeekAnswersZeroOnlyWhenTheStorageMovedAsAsked) {
  tavtest::TempDir dir;
  const std::string path = dir.write("ten", Bytes(10, 0x55));
  const struct {
    std::int32_t from, offset, whence, answer, after;
    // The two columns differ in the last row alone, where -1 counts from the start. Relative moves
    // below 0 stop at 0 for both kinds of storage.
    std::int32_t after_file;  // a file refuses a negative position and stays
  } cases[] = {
      {3, 4, 0, 0, 4, 4},   {3, 12, 0, -1, 10, 10}, {3, 2, 1, 0, 5, 5},    {3, -5, 1, -1, 0, 0}, {3, 8, 1, -1, 10, 10},
      {3, 0, 2, 0, 10, 10}, {3, -4, 2, 0, 6, 6},    {3, -12, 2, -1, 0, 0}, {3, 1, 3, -1, 3, 3},  {3, -1, 0, -1, 0, 3},
  };
  for (bool file : {false, true}) {
    for (const auto& c : cases) {
      FileInputStorage f;
      ASSERT_TRUE(f.open(path));
      const Bytes bytes(10, 0x55);
      ByteArrayInputStorage array(bytes.data(), 10);
      InputStorage* storage = file ? static_cast<InputStorage*>(&f) : &array;
      LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(storage);
      ASSERT_EQ(s->seek(s->storage, c.from, 0), 0);
      SCOPED_TRACE(testing::Message() << (file ? "file " : "array ") << c.offset << " whence " << c.whence);
      const std::int32_t after = file ? c.after_file : c.after;
      EXPECT_EQ(s->seek(s->storage, c.offset, c.whence), c.answer);
      EXPECT_EQ(s->tell(s->storage), after);
      EXPECT_EQ(s->close(s), 1);
      EXPECT_EQ(storage->tell(), after);  // the storage stays open and where the stream left it
      EXPECT_FALSE(storage->is_closed());
    }
  }
}

// The entries of the other direction are callable rather than null: block calls answer 0 items and
// typed calls -1. They must also have no effect, which the size of memory and the position of i
// confirm.
TEST(LorvenaStream, EachSideAnswersTheOthersEntriesWithConstants) {
  InStream in({1, 2, 3, 4});
  MemoryOutputStorage memory(16);
  LorvenaStream* o = tavCreateStreamByLorvenaOutputStorage(&memory);
  LorvenaStream* i = in.s;
  std::uint8_t b[4] = {9, 9, 9, 9};
  EXPECT_EQ(i->write(b, 1, 4, i->storage), 0);
  EXPECT_EQ(i->putc(1, i->storage), -1);
  EXPECT_EQ(i->write16(1, i->storage), -1);
  EXPECT_EQ(i->write32(1, i->storage), -1);
  EXPECT_EQ(o->read(b, 1, 4, o->storage), 0);
  EXPECT_EQ(o->getc(o->storage), -1);
  EXPECT_EQ(o->read16(o->storage), -1);
  EXPECT_EQ(o->read32(o->storage), -1);
  for (LorvenaStream* s : {i, o}) {
    EXPECT_EQ(s->query_a(), 0);
    EXPECT_EQ(s->query_b(), 0);
    EXPECT_EQ(s->query_c(s), 1);
    EXPECT_EQ(s->query_d(), 0);
  }
  EXPECT_EQ(memory.size(), 0);
  EXPECT_EQ(i->tell(i->storage), 0);
  o->close(o);
  EXPECT_EQ(tavCreateStreamByLorvenaInputStorage(nullptr), nullptr);
  EXPECT_EQ(tavCreateStreamByLorvenaOutputStorage(nullptr), nullptr);
}

using tavtest::contents;

// The writes add up to 2 + 2 + 4 + 4 + 1 + 4 = 17 bytes, so the 4 given to the storage is no
// limit. Typed writes answer the value they wrote, write() its item count.
TEST(LorvenaOutputStream, WritesTypedValuesAndSeeksFromEitherEnd) {
  MemoryOutputStorage memory(4);
  LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&memory);
  void* st = s->storage;
  EXPECT_EQ(s->write16(0x0102, st), 0x0102);
  EXPECT_EQ(s->set_little_endian(s, 1), 0);
  EXPECT_EQ(s->write16(0x0102, st), 0x0102);
  EXPECT_EQ(s->write32(0x0A0B0C0D, st), 0x0A0B0C0D);
  EXPECT_EQ(s->set_little_endian(s, 0), 1);
  EXPECT_EQ(s->write32(0x0A0B0C0D, st), 0x0A0B0C0D);
  EXPECT_EQ(s->putc(0x1EE, st), 0xEE);
  const std::uint8_t block[4] = {0xB0, 0xB1, 0xB2, 0xB3};
  EXPECT_EQ(s->write(block, 2, 2, st), 2);
  EXPECT_EQ(s->tell(st), 17);
  // Going back overwrites in place: byte 1 turns from 0x02 into 0xFF and the length stays 17, so
  // -2 from the end is 15.
  EXPECT_EQ(s->seek(st, 1, 0), 0);
  EXPECT_EQ(s->putc(0xFF, st), 0xFF);
  EXPECT_EQ(s->seek(st, -2, 2), 0);
  EXPECT_EQ(s->tell(st), 15);
  EXPECT_EQ(s->seek(st, 1, 1), 0);
  EXPECT_EQ(s->tell(st), 16);
  EXPECT_EQ(s->seek(st, 5, 2), -1);  // never past the end
  EXPECT_EQ(s->seek(st, -1, 0), -1);
  EXPECT_EQ(s->seek(st, 0, 9), -1);
  s->close(s);
  EXPECT_EQ(contents(memory), Bytes({0x01, 0xFF, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x0A, 0x0B, 0x0C, 0x0D, 0xEE, 0xB0,
                                     0xB1, 0xB2, 0xB3}));
}

// The second write16 finds one free byte where it needs two. It answers -1 yet uses that byte up,
// since putc() fails right after it, so a failed write can leave part of its data behind.
TEST(LorvenaOutputStream, AFullStorageAnswersFailure) {
  std::uint8_t array[3] = {};
  ByteArrayOutputStorage storage(array, 3);
  LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&storage);
  EXPECT_EQ(s->write16(0x0102, s->storage), 0x0102);
  EXPECT_EQ(s->write16(0x0304, s->storage), -1);
  EXPECT_EQ(s->putc(5, s->storage), -1);
  EXPECT_EQ(s->write32(1, s->storage), -1);
  EXPECT_EQ(s->seek(s->storage, 0, 0), 0);
  const std::uint8_t four[4] = {7, 7, 7, 7};
  EXPECT_EQ(s->write(four, 4, 1, s->storage), 0);
  s->close(s);
}

}  // namespace
