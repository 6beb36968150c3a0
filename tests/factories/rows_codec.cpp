// Rows of the codec readers, the push writers and their bridge, the chroma upsamplers and the
// TIFF fix-ups and MRC child planes.
#include <limits>
#include <memory>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

// Describes calls rather than making them: add_codec_rows appends rows whose lambdas run later,
// when the test walks a row's inputs, values, reals and variants and runs each combination under a
// returning and a throwing observer. Rows with the input list {{}} get no links and build their
// source from storage_bytes or their header from kind_header; the others work on the links in the
// call. The writers share one static output storage and static options, since the lambdas run
// after add_codec_rows has returned. A row's variant count has to match the cases its lambda
// switches on or indexes.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// The storages a reader is tried over: empty, one byte, and bytes that are no stream.
std::vector<std::uint8_t> storage_bytes(int variant) {
  if (variant == 0) return {};
  if (variant == 1) return {0xFF};
  // 37 is odd, so each stretch of 256 bytes holds every byte value once before the pattern
  // repeats; it starts 11, 48, 85. Any variant but 0, 1 and 3 gets this plain pattern, which is
  // what callers that pass a fixed 2 rely on.
  std::vector<std::uint8_t> b(4096);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
  if (variant == 3) {
    b[0] = 0xFF;  // a JPEG start of image, then nothing that follows the format
    // Byte 2 keeps the pattern's 85, where a JPEG marker would have to start with 0xFF.
    b[1] = 0xD8;
  }
  return b;
}

// A reader over one of those storages; the storage is freed after the links.
Row storage_reader(std::string factory, std::string form, std::function<TavRoot*(InputStorage*)> make) {
  Row r = make_row(std::move(factory), std::move(form), {{}});
  // The four variants are the storages 0 to 3 of storage_bytes, so a storage added there is not
  // tried until this count grows with it.
  r.variants = 4;
  r.call = [make](const Call& c) { return over_storage(storage_bytes(c.variant), make); };
  return r;
}

// Sizes come in as 64-bit so that callers can pass a row's value directly; the casts keep the low
// 32 bits, so 4294967341 becomes 45. Three samples give RGB whatever the depth, one bit gives
// reversed gray, and the rest, four samples included, are labelled plain gray.
TavHeader kind_header(int bits, int samples, std::int64_t width, std::int64_t height) {
  TavHeader h;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.color_type = samples == 3 ? TavColorType::s_rgb()
                 : bits == 1  ? TavColorType::default_gray_reverse()
                              : TavColorType::s_gray();
  return h;
}

// A push writer is handed over as an object with its own way of being released, which is end() and
// not delete.
Product push_writer(TavPushWrite* w) {
  return Product::of_object<TavPushWrite>(w, [](TavPushWrite* p) { p->end(); });
}

}  // namespace

void add_codec_rows(std::vector<Row>& v) {
  // One output for all writer rows, so what a call leaves in it is still there for the next. The
  // test judges lines, reports and live links, not these bytes.
  static MemoryOutputStorage out(1 << 12);
  static const TavWriteJPEGOption jpeg(72, 72, 75, 0x11101110);
  static const TavEncodeJBIGT85Option t85(128, 0, 0);
  static const TavEncodeJBIGT43Option t43(128, 0, 200, 0);

  v.push_back(one("TavReadProcessBridge", "to the JPEG reader", [](TavRoot* l) -> TavRoot* {
    return TavReadProcessBridge<TavReadJPEG>::create(l, TavReadJPEGCreator(), nullptr);
  }));
  v.push_back(one("TavReadProcessBridge", "to the T.85 reader",
                  [](TavRoot* l) -> TavRoot* { return TavReadProcessBridge<TavReadJBIGT85>::create_default(l); }));
  v.push_back(one("TavWriteCode", "", [](TavRoot* l) { return TavWriteCode::create(l, &out, 0); }));
  v.push_back(storage_reader("TavReadGIF23", "", [](InputStorage* s) { return TavReadGIF23::create(s); }));
  v.push_back(storage_reader("TavReadJBIGT43", "", [](InputStorage* s) { return TavReadJBIGT43::create(s); }));
  v.push_back(storage_reader("TavReadJBIGT85", "", [](InputStorage* s) { return TavReadJBIGT85::create(s); }));
  v.push_back(
      storage_reader("TavReadJPEG", "", [](InputStorage* s) { return TavReadJPEG::create(s, nullptr, nullptr); }));
  v.push_back(
      storage_reader("TavReadJPEG23", "", [](InputStorage* s) { return TavReadJPEG23::create(s, 0, nullptr); }));
  {
    Row r = make_row("TavReadLZW23", "sizes", {{}});
    r.values = extreme_values();
    r.variants = 4;
    r.call = [](const Call& c) {
      const auto n = static_cast<std::int32_t>(c.value);
      return over_storage(storage_bytes(2), [&](InputStorage* storage) -> TavRoot* {
        // Each case puts n in one place and keeps the rest consistent: 45 is the bytes of a line
        // of 45 8-bit samples, and 135 is 45 times 3 samples. In case 2 the width changes while
        // the 45 stays, so header and line size disagree unless n is 45.
        switch (c.variant) {
          case 0: return TavReadLZW23::create(storage, kind_header(8, 1, 45, 17), n, 8, 0, 1);
          case 1: return TavReadLZW23::create(storage, kind_header(8, 1, 45, 17), 45, n, 0, 1);
          case 2: return TavReadLZW23::create(storage, kind_header(8, 1, n, 17), 45, 8, 1, 0);
          default: return TavReadLZW23::create(storage, kind_header(8, 3, 45, n), 135, 8, 0, 1);
        }
      });
    };
    v.push_back(std::move(r));
  }
  {
    // Push writers of every kind of header, and extreme sizes.
    const auto writer_row = [&v](std::string name, std::function<TavPushWrite*(const TavHeader&)> make) {
      Row r = make_row(name, "header", {{}});
      r.values = extreme_values();
      r.variants = 6;
      r.call = [make](const Call& c) {
        // All six headers are built on each call and one is picked. Only the first three depend on
        // the value; the other three are fixed forms, repeated for each value, so a new form needs
        // the variant count raised as well.
        const TavHeader forms[] = {kind_header(1, 1, c.value, 17), kind_header(8, 1, 45, c.value),
                                   kind_header(8, 3, c.value, 5),  kind_header(16, 1, 45, 17),
                                   kind_header(1, 3, 45, 17),      kind_header(8, 4, 45, 17)};
        return push_writer(make(forms[c.variant]));
      };
      v.push_back(std::move(r));
    };
    writer_row("TavPushWriteJPEG", [](const TavHeader& h) { return TavPushWriteJPEG::create(&out, h, &jpeg, false); });
    writer_row("TavPushWriteT85", [](const TavHeader& h) { return TavPushWriteT85::create(&out, h, &t85, false); });
    writer_row("TavPushWriteT43", [](const TavHeader& h) { return TavPushWriteT43::create(&out, h, &t43, false); });
  }
  v.push_back(one("TavWriteJPEG", "", [](TavRoot* l) { return TavWriteJPEG::create(l, &out, &jpeg, false); }));
  v.push_back(one("TavWriteJBIGT85", "", [](TavRoot* l) { return TavWriteJBIGT85::create(l, &out, &t85, false); }));
  v.push_back(one("TavWriteJBIGT43", "", [](TavRoot* l) { return TavWriteJBIGT43::create(l, &out, &t43, false); }));
  for (const bool colour : {false, true}) {
    // The bridge over every kind of link to a coder of 1-bit, or of 8-bit RGB, lines.
    v.push_back(
        one("TavPushPullWriteBridge", colour ? "to a colour coder" : "to a bi-level coder", [colour](TavRoot* l) {
          // The coder gets the link's own width and height, so the two can differ only in their
          // samples: a gray8 link meets a coder of three samples, or of one bit, with the same 45
          // x 17 lines.
          const TavHeader h = TavHeader(l);
          const TavHeader coder = colour ? kind_header(8, 3, h.width, h.height) : kind_header(1, 1, h.width, h.height);
          TavPushWrite* w = colour ? static_cast<TavPushWrite*>(TavPushWriteJPEG::create(&out, coder, &jpeg, false))
                                   : static_cast<TavPushWrite*>(TavPushWriteT85::create(&out, coder, &t85, false));
          // A coder refused for its header, such as one of no width, ends the call before there is
          // a bridge. The test accepts the null only if an error was reported on the way.
          if (!w) return static_cast<TavRoot*>(nullptr);
          return static_cast<TavRoot*>(TavPushPullWriteBridge::create(l, w, &out));
        }));
  }
  v.push_back(refusal("TavPushPullWriteBridge", "of lines the coder does not take",
                      just({Kind::gray16, Kind::runs, Kind::mmr, Kind::gray8, Kind::rgb8}), tav::kBadInput,
                      [](const Call& c) {
                        // The sources are 45 x 17 like this coder, so only the form of the lines
                        // can be the reason to refuse: too many bits or samples, run lists, or
                        // code. Nothing here ends w after this; that is left to the bridge.
                        TavPushWrite* w = TavPushWriteT85::create(&out, kind_header(1, 1, 45, 17), &t85, false);
                        return Product::of(TavPushPullWriteBridge::create(c.links[0], w, &out));
                      }));
  {
    Row r = make_row("TavReadRawTiles", "tiles", {{}});
    r.values = extreme_values();
    r.variants = 3;
    r.call = [](const Call& c) {
      const auto n = static_cast<std::uint32_t>(c.value);
      // With no field changed the tile agrees with the 45 x 17 header, and its 765 bytes of 8-bit
      // samples fit in the 4096 of the storage. Each variant then breaks one field; a value of -1
      // arrives there as 4294967295.
      TavTileSpec spec{1024, 45, 17, 0};
      if (c.variant == 0) spec.width = n;
      if (c.variant == 1) spec.height = n;
      if (c.variant == 2) spec.offset = n;
      TavCountedPtr<TavTileSpecArray> tiles(new TavTileSpecArray(std::vector<TavTileSpec>{spec}));
      // The lambda refers to locals of this call, tiles among them, so it must be run before
      // over_storage returns.
      return over_storage(storage_bytes(2), [&](InputStorage* storage) -> TavRoot* {
        return TavReadRawTiles::create(storage, kind_header(8, 1, 45, 17), tiles, false);
      });
    };
    v.push_back(std::move(r));
  }
  // The six rows share one name and form, and describe does not print the code; the row index at
  // the end of the test name is what tells them apart.
  for (std::uint32_t code : {0x11101110u, 0x12201110u, 0x12201220u, 0x14401110u, 0u, 0xFFFFFFFFu})
    v.push_back(one("TavUpsampleChroma", "code", [code](TavRoot* l) { return TavUpsampleChroma::create(l, code); }));
  v.push_back(one("TavUpsampleChroma422", "", [](TavRoot* l) { return TavUpsampleChroma422::create(l); }));
  v.push_back(one("TavUpsampleChroma411", "", [](TavRoot* l) { return TavUpsampleChroma411::create(l); }));
  v.push_back(one("TavUpsampleChroma420", "", [](TavRoot* l) { return TavUpsampleChroma420::create(l); }));

  v.push_back(one("TavUndiffHorizontal", "", [](TavRoot* l) { return TavUndiffHorizontal::create(l); }));
  v.push_back(one("TavUndiffHorizontal1x1", "", [](TavRoot* l) { return TavUndiffHorizontal1x1::create(l); }));
  v.push_back(one("TavUndiffHorizontal8xN", "3", [](TavRoot* l) { return TavUndiffHorizontal8xN<3>::create(l); }));
  v.push_back(one("TavUndiffHorizontal16xN", "1", [](TavRoot* l) { return TavUndiffHorizontal16xN<1>::create(l); }));
  v.push_back(one("TavSwapSampleBytes", "", [](TavRoot* l) { return TavSwapSampleBytes::create(l, true); }));
  v.push_back(refusal("TavUndiffHorizontal", "of run lists or code", just({Kind::runs, Kind::mmr}), tav::kBadInput,
                      [](const Call& c) { return Product::of(TavUndiffHorizontal::create(c.links[0])); }));
  v.push_back(refusal("TavUndiffHorizontal1x1", "of run lists or code", just({Kind::runs, Kind::mmr}), tav::kBadInput,
                      [](const Call& c) { return Product::of(TavUndiffHorizontal1x1::create(c.links[0])); }));

  {
    // The default-colour plane of a band: corners at the ends of the signed grid.
    Row r = make_row("TavReadTIFFMRCChild", "band", {{}});
    r.variants = 6;
    r.call = [](const Call& c) {
      // From kMin32 to kMax32 the distance is 4294967295, which no int32 holds, so extents must be
      // worked out in a wider type. The fourth band has its second corner before the first, 4
      // against 5, and the last spans 0 to 44 and 0 to 16, the usual 45 x 17.
      const TavRect bands[] = {
          {false, 0, 0, kMax32, 0}, {false, kMin32, 0, kMax32, 3}, {false, 0, kMin32, 3, kMax32}, {false, 5, 0, 4, 3},
          {true, 0, 0, 9, 9},       {false, 0, 0, 44, 16}};
      // The flag alternates with the variant, so each band is tried with one setting of it and not
      // with both.
      return Product::of(TavReadTIFFMRCChild::create(bands[c.variant], c.variant % 2 == 0));
    };
    v.push_back(std::move(r));
    Row nulls = make_row("TavReadTIFFMRCChild", "without a layer", {{}});
    nulls.reals = extreme_reals();
    nulls.variants = 2;
    nulls.expect = Expect::refuse;
    nulls.code = tav::kBadArgument;
    nulls.call = [](const Call& c) {
      const TavRect band{false, 0, 0, kMax32, 3};
      // The layers are missing in both variants, so the refusal has to come whatever the real
      // numbers are, ordinary ones included.
      if (c.variant == 0) return Product::of(TavReadTIFFMRCChild::create({}, {}, band, c.real, c.real, 17));
      return Product::of(TavReadTIFFMRCChild::create(nullptr, nullptr, band, c.real, c.real, 17));
    };
    v.push_back(std::move(nulls));
  }
}

}  // namespace factories
