// Rows of the colour transforms and their links.
#include <vector>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

using Links = std::vector<TavRoot*>;

// A transformer made from a link's attributes: a product that is no link, deleted after.
Product transformer(ColorTransformer* t) {
  // The transformer is built beside the source link and not on top of it, so the source stays with
  // the test, which ends it itself once it sees that nothing has freed it.
  return Product::of_object<ColorTransformer>(t, [](ColorTransformer* p) { delete p; });
}

// Makes a transformer for each kind of link, including kinds it cannot serve; those must give null
// with an error reported. make is copied into the lambda because the row is called long after this
// returns.
Row attributes_row(std::string factory, std::string form, std::function<ColorTransformer*(TavRoot*)> make) {
  Row r = make_row(std::move(factory), std::move(form), each_kind());
  r.call = [make](const Call& c) { return transformer(make(c.links[0])); };
  return r;
}

TavMatrix<double> identity3(bool affine) {
  // Three rows by three columns, or by four when affine; the first index is the row, as set(1, 3,
  // e) further down only fits that way. Column 3 is then the added term of each output.
  TavMatrix<double> m(3, affine ? 4 : 3, affine);
  for (int i = 0; i < 3; ++i) m.set(i, i, 1.0);
  return m;
}

const TavColormap* rgb_map() {
  static TavColormapUInt8x3 map(4);
  // The map is filled once, on the first call, through the initialiser of a second static. Entry i
  // holds 60 * i + c, so entry 3 is 180, 181, 182, and all values fit in 8 bits. Being static, the
  // map outlives any link that was given its address.
  static const bool filled = [] {
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) map.set(i, c, i * 60 + c);
    return true;
  }();
  (void)filled;
  return &map;
}

}  // namespace

// Most rows fix all arguments but one and let the test vary that one or the kind of link. The test
// reads a link after the row's lambda has returned, so tables passed by address are static inside
// their lambdas: a plain local would be gone by the first read. Objects made per call are passed
// through counted pointers or handed over instead.
void add_color_rows(std::vector<Row>& v) {
  v.push_back(one_value("TavExtendChannel", "channels", {Kind::gray8, Kind::bits1, Kind::gray16, Kind::rgb8},
                        [](TavRoot* l, std::int64_t n) {
                          // The value is cut to int here, so counts beyond 32 bits reach the
                          // factory as their low half. A rgb8 link already has three channels, so
                          // for it only a count above 3 adds one.
                          return TavExtendChannel::create(l, 0, static_cast<int>(n), TavColorType::s_rgb());
                        }));
  v.push_back(
      one_value("TavExtendChannel", "offset", {Kind::gray8, Kind::bits1, Kind::gray16}, [](TavRoot* l, std::int64_t n) {
        return TavExtendChannel::create(l, static_cast<int>(n), 3, TavColorType::s_rgb());
      }));
  // One sample at offset 1 fits in three channels, while three samples there would need four, so
  // the kinds of link split into those that fit and those that do not.
  v.push_back(one("TavExtendChannel", "to 3", [](TavRoot* l) { return TavExtendChannel::create(l, 1, 3, nullptr); }));
  v.push_back(
      one_value("TavSelectChannel", "channel", {Kind::rgb8, Kind::gray8, Kind::cmyk8}, [](TavRoot* l, std::int64_t n) {
        // The channels that exist are 0 to 2 for rgb8, 0 alone for gray8 and 0 to 3 for cmyk8, so
        // the same value can be sound for one source and out of range for another.
        return TavSelectChannel::create(l, static_cast<int>(n), TavColorType::s_gray());
      }));
  // Channel 1 exists in the kinds with three or four samples but not in gray ones, whose only
  // channel is 0.
  v.push_back(one("TavSelectChannel", "1", [](TavRoot* l) { return TavSelectChannel::create(l, 1, nullptr); }));
  v.push_back(one("TavAppendChannelMaxValue", "",
                  [](TavRoot* l) { return TavAppendChannelMaxValue::create(l, TavColorType::s_cmyk()); }));
  v.push_back(one("TavConvertColorRange", "Lab ranges", [](TavRoot* l) {
    return TavConvertColorRange::create(l, tav_full_lab_range(), tav_full_lab_range(), nullptr);
  }));
  v.push_back(one_real("TavConvertColorRange", "matrix element", {Kind::rgb8, Kind::lab8}, [](TavRoot* l, double e) {
    // Only the input range is disturbed and the output range stays the identity, so a fault points
    // at the handling of in. An e of 0 leaves its first row empty, and the matrix then has no
    // inverse.
    TavMatrix<double> in = identity3(false), out = identity3(false);
    in.set(0, 0, e);
    return TavConvertColorRange::create(l, in, out, nullptr);
  }));
  v.push_back(one("TavColorizeTo8C", "", [](TavRoot* l) {
    // Two colours of three bytes each, to match the RGB type they are given with.
    static const std::vector<std::uint8_t> c0{0, 0, 0}, c1{255, 255, 255};
    return TavColorizeTo8C::create(l, TavColorType::s_rgb(), &c0, &c1);
  }));
  {
    Row r = make_row("TavReadColormap", "of a header", {{}});
    r.variants = 4;
    r.call = [](const Call& c) {
      // A sound 3 x 1 header of 8-bit gray, so that the colormap alone decides the result: none in
      // variant 0, one of 256 entries in variant 1, and maps built with a zero as last or first
      // argument in variants 2 and 3. The header dies with the call, so a link that reads the map
      // later needs its own count on it.
      TavHeader h;
      h.width = 3;
      h.height = 1;
      h.bits_per_sample = 8;
      h.samples_per_pixel = 1;
      h.color_type = TavColorType::s_gray();
      if (c.variant == 1) h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(256));
      if (c.variant == 2) h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 0));
      if (c.variant == 3) h.colormap = TavCountedPtr<TavColormap>(new TavColormap(0, 3, 5));
      return Product::of(TavReadColormap::create(h));
    };
    v.push_back(std::move(r));
  }
  {
    Row r = make_row("TavWriteColormap", "into a handle", each_kind());
    r.call = [](const Call& c) {
      // The link writes into this handle after the call has returned, so it cannot be a local. The
      // shared pointer kept in release_other holds it, and the test ends the links before it calls
      // release_other, so the handle goes last.
      auto handle = std::make_shared<TavCountedPtr<TavColormap>>();
      Product p = Product::of(TavWriteColormap::create(c.links[0], *handle));
      p.release_other = [handle]() mutable { handle.reset(); };
      return p;
    };
    v.push_back(std::move(r));
    v.push_back(refusal("TavWriteColormap", "of run lists or code", just({Kind::runs, Kind::mmr, Kind::runs_n}),
                        tav::kBadInput, [](const Call& c) {
                          // A local is enough here, since a refused call leaves no link that could
                          // write into it later.
                          TavCountedPtr<TavColormap> handle;
                          return Product::of(TavWriteColormap::create(c.links[0], handle));
                        }));
  }
  v.push_back(one("TavTransformColormapTo", "to gray", [](TavRoot* l) {
    return TavTransformColormapTo::create(l, TavColorType::s_gray(), tav_full_lab_range());
  }));
  {
    Row r = make_row("TavTransformColorGamma", "gamma", just({Kind::gray8, Kind::gray16, Kind::rgb8}));
    r.reals = extreme_reals();
    // An ordinary gamma beside the extremes, so that the row also tries a value the factory can be
    // expected to accept.
    r.reals.push_back(2.2);
    r.call = [](const Call& c) {
      return transformer(TavTransformColorGamma::create(TavColorAttributes(c.links[0]), c.real));
    };
    v.push_back(std::move(r));
    Row nan = make_row("TavTransformColorGamma", "of no number", just({Kind::gray8}));
    // NaN makes every ordered comparison false, so a check for "gamma <= 0" lets it through, and
    // infinity passes a check for "gamma > 0". Each of the four has to be refused with the same
    // code, over a source that is itself sound.
    nan.reals = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -2.0};
    nan.expect = Expect::refuse;
    nan.code = tav::kBadArgument;
    nan.call = [](const Call& c) {
      return transformer(TavTransformColorGamma::create(TavColorAttributes(c.links[0]), c.real));
    };
    v.push_back(std::move(nan));
  }
  v.push_back(attributes_row("TavTransformColorLightness", "", [](TavRoot* l) {
    return TavTransformColorLightness::create(TavColorAttributes(l), true);
  }));
  v.push_back(
      one("TavTransformColorRGBToHSL", "", [](TavRoot* l) { return TavTransformColorRGBToHSL::create(l, nullptr); }));
  v.push_back(
      one("TavTransformColorHSLToRGB", "", [](TavRoot* l) { return TavTransformColorHSLToRGB::create(l, nullptr); }));
  v.push_back(attributes_row("TavTransformColorRGBToHSL", "transformer", [](TavRoot* l) {
    // The same conversion as the link row above, but made from attributes alone, so a kind can be
    // refused here without any link being built.
    return TavTransformColorRGBToHSL::create_color_transformer(TavColorAttributes(l));
  }));
  v.push_back(one("TavTransformColorSRGBToITULAB", "",
                  [](TavRoot* l) { return TavTransformColorSRGBToITULAB::create(l, TavColorType::itu_lab()); }));
  v.push_back(one("TavTransformColorSRGBToITULAB", "white",
                  [](TavRoot* l) { return TavTransformColorSRGBToITULAB::create(l, tav_white_d50, nullptr); }));
  v.push_back(one("TavTransformColorSRGBToITULAB", "range", [](TavRoot* l) {
    // The three forms of this factory differ in what the caller states: the target type alone, the
    // white point, or the Lab range and the white point. The way back from Lab below has the same
    // three.
    return TavTransformColorSRGBToITULAB::create(l, tav_full_lab_range(), tav_white_d50, nullptr);
  }));
  v.push_back(one("TavTransformColorITULABToSRGB", "",
                  [](TavRoot* l) { return TavTransformColorITULABToSRGB::create(l, TavColorType::s_rgb()); }));
  v.push_back(one("TavTransformColorITULABToSRGB", "white",
                  [](TavRoot* l) { return TavTransformColorITULABToSRGB::create(l, tav_white_d50, nullptr); }));
  v.push_back(one("TavTransformColorITULABToSRGB", "range", [](TavRoot* l) {
    return TavTransformColorITULABToSRGB::create(l, tav_full_lab_range(), tav_white_d50, nullptr);
  }));
  v.push_back(
      refusal("TavTransformColorSRGBToITULAB", "of gray", just({Kind::gray8, Kind::cmyk8}), tav::kBadInput,
              [](const Call& c) { return Product::of(TavTransformColorSRGBToITULAB::create(c.links[0], nullptr)); }));
  v.push_back(one_value(
      "TavTransformColorLUT", "entries", {Kind::gray8, Kind::gray16, Kind::rgb8}, [](TavRoot* l, std::int64_t n) {
        // Entries of the widest sample, so that the table holds what any depth reads.
        static const std::vector<std::uint16_t> table(1 << 16, 7);
        // The count is held between 0 and the 65536 entries the table really has: -5 becomes 0 and
        // 100000 becomes 65536. Without this the row itself would promise entries beyond the
        // vector, and the factory could not know. Counts too small for the samples remain, such as
        // 10 entries for 8-bit input.
        const std::size_t entries = static_cast<std::size_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(n, 0), static_cast<std::int64_t>(table.size())));
        return TavTransformColorLUT::create(l, table.data(), entries, nullptr);
      }));
  v.push_back(one("TavTransformColorLUT", "256", [](TavRoot* l) {
    // 256 entries cover each value of an 8-bit sample but not of a 16-bit one, which can reach
    // 65535.
    static const std::vector<std::uint8_t> table(256, 7);
    return TavTransformColorLUT::create(l, table.data(), 256, nullptr);
  }));
  v.push_back(one("TavTransformColorMatrix", "3 x 3", [](TavRoot* l) {
    TavMatrix<double> m = identity3(false);
    // The first row becomes 1, 0.5, 0, so samples of 200 and 200 add up to 300, more than 8 bits
    // hold.
    m.set(0, 1, 0.5);
    return TavTransformColorMatrix::create(l, m, nullptr);
  }));
  v.push_back(one_real("TavTransformColorMatrix", "element", {Kind::rgb8, Kind::gray16}, [](TavRoot* l, double e) {
    TavMatrix<double> m = identity3(true);
    // Changes the added term of the second output only; the 3 x 3 part stays the identity. The
    // gray16 source has one sample for a matrix that takes three.
    m.set(1, 3, e);
    return TavTransformColorMatrix::create(l, m, nullptr);
  }));
  v.push_back(
      one_value("TavTransformColorMDLUTLinear", "points", {Kind::rgb8, Kind::gray8}, [](TavRoot* l, std::int64_t n) {
        // 17 points on each of four axes make 83521 nodes; at three samples a node that is 250563
        // entries, within the 334084 held here. Three axes need only 14739.
        static const std::vector<std::uint16_t> table(4 * 17 * 17 * 17 * 17, 9);  // room for four inputs of 16 bits
        return TavTransformColorMDLUTLinear::create(l, 3, static_cast<int>(n), table.data(), nullptr, true);
      }));
  v.push_back(one("TavTransformColorMDLUTLinear", "17 points", [](TavRoot* l) {
    static const std::vector<std::uint16_t> table(4 * 17 * 17 * 17 * 17, 9);  // room for four inputs of 16 bits
    return TavTransformColorMDLUTLinear::create(l, 3, 17, table.data(), TavColorType::s_rgb(), false);
  }));
  v.push_back(one_value("TavTransformColorByMDLUT", "points", {Kind::lab8, Kind::rgb8}, [](TavRoot* l, std::int64_t n) {
    return TavTransformColorByMDLUT::create(
        l, TavMDLUTLabParameters{tav_full_lab_range(), tav_white_d50, TavColorType::s_rgb()}, static_cast<int>(n));
  }));
  v.push_back(one("TavTransformColorByMDLUT", "9 points", [](TavRoot* l) {
    // The table is computed from the Lab range and white point and not passed in, so no static is
    // needed. Nine points on three axes make 729 nodes.
    return TavTransformColorByMDLUT::create(
        l, TavMDLUTLabParameters{tav_full_lab_range(), tav_white_d50, TavColorType::s_rgb()}, 9);
  }));
  v.push_back(many("TavPixelConditionalOperation", "", 3, Kind::gray8, [](const Links& l) {
    TavPixelConditionalOPCommand<TavPixelOperator::Opaque> command;
    // The three links come in a fixed order, and each position has its own part in the operation,
    // so l[0], l[1] and l[2] are not interchangeable.
    return TavPixelConditionalOperation::create(l[0], l[1], l[2], command, 0, 0);
  }));
  v.push_back(many("TavPixelConditionalOperation", "1-bit mask", 3, Kind::bits1, [](const Links& l) {
    TavPixelConditionalOPCommand<TavPixelOperator::Opaque> command;
    return TavPixelConditionalOperation::create(l[0], l[1], l[2], command, -3, 5);
  }));
  v.push_back(many("TavPixelConditionalOP", "", 3, Kind::gray8, [](const Links& l) {
    // The list is const here, so create gets a copy that it may change. The test's own list stays
    // whole, and it needs that to end the inputs a refusal left behind.
    Links copy = l;
    return TavPixelConditionalOP<TavPixelOperator::Opaque>::create(copy, 0, 0);
  }));
  v.push_back(many("TavPixelConditionalOP1", "", 3, Kind::bits1, [](const Links& l) {
    Links copy = l;
    return TavPixelConditionalOP1<TavPixelOperator::Opaque>::create(copy, 0, 0);
  }));
  v.push_back(many("TavPixelConditionalOP8", "", 3, Kind::gray8, [](const Links& l) {
    Links copy = l;
    // The last argument is the number of samples, 1 to match the gray8 sources; the row below
    // varies it.
    return TavPixelConditionalOP8<TavPixelOperator::Opaque>::create(copy, 0, 0, 1);
  }));
  v.push_back(many_value("TavPixelConditionalOP8", "samples", 3, Kind::gray8, [](const Links& l, std::int64_t n) {
    Links copy = l;
    // The cast turns a negative value into a huge count, -1 into 4294967295, so small negatives
    // test the upper end.
    return TavPixelConditionalOP8<TavPixelOperator::Opaque>::create(copy, 1, 1, static_cast<std::uint32_t>(n));
  }));
  v.push_back(
      one("TavReduceColor8x3To8CCmap", "", [](TavRoot* l) { return TavReduceColor8x3To8CCmap::create(l, rgb_map()); }));
  v.push_back(one("TavReduceColor8x3To8CCmap", "handle", [](TavRoot* l) {
    // The map has no other owner than this temporary handle, so the link must take a count of its
    // own to read the map after the call.
    return TavReduceColor8x3To8CCmap::create(l, TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2)));
  }));
  v.push_back(one("TavReduceColor8x3To8CCmap", "table", [](TavRoot* l) {
    // Passed by reference and built once, so the table and the map it counts stay alive for links
    // read later.
    static const TavColormapIndexTable table(TavCountedPtr<TavColormap>(new TavColormapUInt8x3(3)), 4);
    return TavReduceColor8x3To8CCmap::create(l, table);
  }));
  v.push_back(one("TavReduceColor8x4To8CCmap", "", [](TavRoot* l) {
    static TavColormapUInt8 map(4, 3);
    return TavReduceColor8x4To8CCmap::create(l, &map);
  }));
  v.push_back(
      one("TavReduceColor8xNTo8CCmap", "", [](TavRoot* l) { return TavReduceColor8xNTo8CCmap::create(l, rgb_map()); }));
  v.push_back(one("TavReverseChannel", "", [](TavRoot* l) { return TavReverseChannel::create(l); }));
  v.push_back(attributes_row("TavReverseChannel", "transformer", [](TavRoot* l) {
    return TavReverseChannel::create_color_transformer(TavColorAttributes(l));
  }));
  v.push_back(one("TavReverseChannel3UInt8", "", [](TavRoot* l) { return TavReverseChannel3UInt8::create(l); }));
  v.push_back(one("TavReverseRGB", "", [](TavRoot* l) { return TavReverseRGB::create(l); }));
  v.push_back(one("TavReverseGray", "", [](TavRoot* l) { return TavReverseGray::create(l); }));
  v.push_back(one("TavTransformColor", "one transformer", [](TavRoot* l) {
    // The inner factory runs first and may refuse the link's attributes, in which case a null
    // transformer goes on to TavTransformColor. Nothing here deletes the transformer, so it is
    // handed over with the call.
    return TavTransformColor::create(l, TavReverseChannel::create_color_transformer(TavColorAttributes(l)), nullptr);
  }));
  v.push_back(one("TavTransformColor", "a list", [](TavRoot* l) {
    TavTransformerList list;
    // The list form of the row above: a single entry, which is null when the inner factory
    // refuses. The list itself is a local and ends with the call.
    list.push_back(TavReverseChannel::create_color_transformer(TavColorAttributes(l)));
    return TavTransformColor::create(l, list, nullptr);
  }));
  for (TavColorType* target : {TavColorType::s_gray(), TavColorType::s_rgb(), TavColorType::itu_lab(),
                               TavColorType::s_cmyk(), TavColorType::unknown()}) {
    // target is captured by value because the loop variable changes. The five rows have the same
    // name and an empty form, so only the row index in the test name shows which target failed.
    v.push_back(
        one("TavTransformColorTo", "", [target](TavRoot* l) { return TavTransformColorTo::create(l, target); }));
  }
  v.push_back(one("TavTransformColorTo", "range", [](TavRoot* l) {
    return TavTransformColorTo::create(l, TavColorType::itu_lab(), tav_full_lab_range());
  }));
}

}  // namespace factories
