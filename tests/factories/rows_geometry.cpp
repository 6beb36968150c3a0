// Rows of the geometry: alignment, mirroring, rotation and every scaling family.
#include <functional>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

using Links = std::vector<TavRoot*>;
using Sized = std::function<TavRoot*(TavRoot*, int, int)>;

// A scaling factory over every kind at a fit size, then over the extreme sizes in each direction.
void sized(std::vector<Row>& v, const std::string& name, Sized make) {
  // The two sizes lie on opposite sides of 45 x 17, the size used below for the dimension that is
  // held: 20 and 90 around the width, 30 and 8 around the height. make is captured by copy, since
  // the rows outlive this function.
  v.push_back(one(name, "to 20 x 30", [make](TavRoot* l) { return make(l, 20, 30); }));
  v.push_back(one(name, "to 90 x 8", [make](TavRoot* l) { return make(l, 90, 8); }));
  // The height is held at 17 here and the width at 45 in the next row, so a refusal can be put
  // down to the one dimension that varies. The cast to int happens before make sees the value.
  v.push_back(one_value(name, "width", {Kind::gray8, Kind::bits1, Kind::rgb8, Kind::runs},
                        [make](TavRoot* l, std::int64_t w) { return make(l, static_cast<int>(w), 17); }));
  v.push_back(one_value(name, "height", {Kind::gray8, Kind::bits1, Kind::rgb8, Kind::runs},
                        [make](TavRoot* l, std::int64_t h) { return make(l, 45, static_cast<int>(h)); }));
}

// A pass of one direction: every kind at a fit size, then the extreme sizes.
void pass(std::vector<Row>& v, const std::string& name, std::function<TavRoot*(TavRoot*, std::int64_t)> make) {
  v.push_back(one(name, "to 20", [make](TavRoot* l) { return make(l, 20); }));
  v.push_back(one(name, "to 90", [make](TavRoot* l) { return make(l, 90); }));
  // make is handed on as it is, with the full 64-bit value. Narrowing is left to the lambda the
  // caller gives, which knows whether its factory takes int or unsigned.
  v.push_back(one_value(name, "size", {Kind::gray8, Kind::bits1, Kind::rgb8, Kind::runs}, make));
}

template <class T>
TavRoot* as_root(T* p) {
  return p;
}

}  // namespace

// Appends to v through sized for factories with two dimensions, through pass for those with one,
// and directly for the rest. A row's name can differ from the class it calls, because instances of
// one template share a name.
void add_geometry_rows(std::vector<Row>& v) {
  // The alignment factories take the whole list of links, where the mirrors and rotations further
  // down take a single one.
  v.push_back(many("TavAlignY", "two", 2, Kind::gray8, [](const Links& l) { return TavAlignY::create(l); }));
  v.push_back(many("TavAlignY", "two run lists", 2, Kind::runs, [](const Links& l) { return TavAlignY::create(l); }));
  v.push_back(many("TavAlignX", "two", 2, Kind::gray8, [](const Links& l) { return TavAlignX::create(l); }));
  v.push_back(many("TavAlignX", "two 1-bit", 2, Kind::bits1, [](const Links& l) { return TavAlignX::create(l); }));
  v.push_back(many("TavAlignX1bits", "two", 2, Kind::bits1, [](const Links& l) { return TavAlignX1bits::create(l); }));
  v.push_back(many("TavAlignX8bits", "two", 2, Kind::gray8, [](const Links& l) { return TavAlignX8bits::create(l); }));
  v.push_back(many("TavAlignXRLE", "two", 2, Kind::runs, [](const Links& l) { return TavAlignXRLE::create(l); }));
  for (Kind good : {Kind::bits1, Kind::gray8}) {
    // The first input stays of the kind the factory accepts and the second one changes, so what
    // gets refused is the mismatch between them.
    const auto second = [good](Kind k) { return std::vector<Input>{{good, false}, {k, false}}; };
    std::vector<std::vector<Input>> wrong;
    // The matching pair is left out because it would be accepted, which a refusal row must not
    // contain. Five of the six kinds remain: for bits1 these are runs, gray8, gray16, mmr and
    // rgb8.
    for (Kind k : {Kind::runs, Kind::gray8, Kind::gray16, Kind::mmr, Kind::bits1, Kind::rgb8})
      if (k != good) wrong.push_back(second(k));
    const char* name = good == Kind::bits1 ? "TavAlignX1bits" : "TavAlignX8bits";
    // good is captured by copy, since the loop variable is gone by the time the row is called. It
    // picks the same class that the name above was picked for.
    v.push_back(refusal(name, "with a second input of another kind", wrong, tav::kBadInput, [good](const Call& c) {
      return Product::of(good == Kind::bits1 ? TavAlignX1bits::create(c.links) : TavAlignX8bits::create(c.links));
    }));
  }

  v.push_back(one("TavMirrorX", "", [](TavRoot* l) { return TavMirrorX::create(l); }));
  v.push_back(one("TavMirrorX1", "", [](TavRoot* l) { return TavMirrorX1::create(l); }));
  // Three classes share the row name TavMirrorXPixels, and the form says which one is meant. A
  // search for TavMirrorX24 among the row names finds nothing.
  v.push_back(one("TavMirrorXPixels", "8", [](TavRoot* l) { return TavMirrorX8::create(l); }));
  v.push_back(one("TavMirrorXPixels", "24", [](TavRoot* l) { return TavMirrorX24::create(l); }));
  v.push_back(one("TavMirrorXPixels", "any", [](TavRoot* l) { return TavMirrorXany::create(l); }));
  v.push_back(one("TavMirrorXRLE", "", [](TavRoot* l) { return TavMirrorXRLE::create(l); }));
  v.push_back(one("TavMirrorY", "", [](TavRoot* l) { return TavMirrorY::create(l); }));
  v.push_back(one("TavMirrorYRLE", "", [](TavRoot* l) { return TavMirrorYRLE::create(l); }));

  sized(v, "TavScaleRescon", [](TavRoot* l, int w, int h) { return TavScaleRescon::create(l, w, h); });
  // The angle runs through the extreme values here, so mostly through angles that are no quarter
  // turn. The loop below tries the three proper ones.
  v.push_back(one_value("TavRotate90", "angle", {Kind::gray8, Kind::bits1, Kind::runs, Kind::rgb8},
                        [](TavRoot* l, std::int64_t a) { return TavRotate90::create(l, static_cast<int>(a), false); }));
  // Each angle adds eight rows, 24 in all, with the angle as the form. The lambdas capture it by
  // copy because they run long after the loop has ended.
  for (int angle : {90, 180, 270}) {
    const std::string form = std::to_string(angle);
    v.push_back(one("TavRotate90", form, [angle](TavRoot* l) { return TavRotate90::create(l, angle, false); }));
    // The last argument is what separates this row from the one above; the link and the angle are
    // the same.
    v.push_back(
        one("TavRotate90", form + " in blocks", [angle](TavRoot* l) { return TavRotate90::create(l, angle, true); }));
    v.push_back(one("TavRotate90_1", form, [angle](TavRoot* l) { return TavRotate90_1::create(l, angle); }));
    v.push_back(one("TavRotate90_8", form, [angle](TavRoot* l) { return TavRotate90_8::create(l, angle); }));
    v.push_back(one("TavRotate90_24", form, [angle](TavRoot* l) { return TavRotate90_24::create(l, angle); }));
    v.push_back(one("TavRotate90_32", form, [angle](TavRoot* l) { return TavRotate90_32::create(l, angle); }));
    v.push_back(one("TavRotate90Block", form, [angle](TavRoot* l) { return TavRotate90Block::create(l, angle); }));
    v.push_back(one("TavRotate90RLE", form, [angle](TavRoot* l) { return TavRotate90RLE::create(l, angle); }));
  }
  // From here the angle belongs to the class and is no longer an argument. These classes can be
  // created without the ones in the loop above, so each has a row to itself.
  v.push_back(one("TavRotate90_8_90", "", [](TavRoot* l) { return TavRotate90_8_90::create(l); }));
  v.push_back(one("TavRotate90_8_180", "", [](TavRoot* l) { return TavRotate90_8_180::create(l); }));
  v.push_back(one("TavRotate90_8_270", "", [](TavRoot* l) { return TavRotate90_8_270::create(l); }));
  v.push_back(one("TavRotate90_24_90", "", [](TavRoot* l) { return TavRotate90_24_90::create(l); }));
  v.push_back(one("TavRotate90_24_180", "", [](TavRoot* l) { return TavRotate90_24_180::create(l); }));
  v.push_back(one("TavRotate90_24_270", "", [](TavRoot* l) { return TavRotate90_24_270::create(l); }));
  v.push_back(one("TavRotate90_32_90", "", [](TavRoot* l) { return TavRotate90_32_90::create(l); }));
  v.push_back(one("TavRotate90_32_180", "", [](TavRoot* l) { return TavRotate90_32_180::create(l); }));
  v.push_back(one("TavRotate90_32_270", "", [](TavRoot* l) { return TavRotate90_32_270::create(l); }));
  v.push_back(one("TavRotate90_1_90", "", [](TavRoot* l) { return TavRotate90_1_90::create(l); }));
  v.push_back(one("TavRotate90_1_180", "", [](TavRoot* l) { return TavRotate90_1_180::create(l); }));
  v.push_back(one("TavRotate90_1_270", "", [](TavRoot* l) { return TavRotate90_1_270::create(l); }));
  // The block height is unsigned, so -1 arrives as 4294967295 and a negative height cannot be told
  // from a huge one. Zero stays zero. The angle is held at a valid 90.
  v.push_back(
      one_value("TavRotate90Block", "block height", {Kind::gray8, Kind::bits1, Kind::rgb8},
                [](TavRoot* l, std::int64_t b) { return TavRotate90Block::create(l, 90, static_cast<unsigned>(b)); }));
  // The same sweep for the 1-bit class at the other angle, 270. Gray lines and run lists are added
  // as inputs of a kind other than its own.
  v.push_back(one_value(
      "TavRotate90Block_1", "block height", {Kind::bits1, Kind::gray8, Kind::runs},
      [](TavRoot* l, std::int64_t b) { return TavRotate90Block_1::create(l, 270, static_cast<unsigned>(b)); }));
  // The block height is a small constant here, so the kind of the link is what varies. This row
  // turns by 90 and the next by 270.
  v.push_back(one("TavRotate90Block_8", "", [](TavRoot* l) { return TavRotate90Block_8::create(l, 90, 8); }));
  v.push_back(one("TavRotate90Block_24", "", [](TavRoot* l) { return TavRotate90Block_24::create(l, 270, 8); }));
  // With the angle settled by the class, the 8 moves up to second place. It is still the block
  // height, which comes third in the rows above.
  v.push_back(one("TavRotate90Block_1_90", "", [](TavRoot* l) { return TavRotate90Block_1_90::create(l, 8); }));
  v.push_back(one("TavRotate90Block_1_270", "", [](TavRoot* l) { return TavRotate90Block_1_270::create(l, 8); }));
  v.push_back(one("TavRotate90Block_8_90", "", [](TavRoot* l) { return TavRotate90Block_8_90::create(l, 8); }));
  v.push_back(one("TavRotate90Block_8_270", "", [](TavRoot* l) { return TavRotate90Block_8_270::create(l, 8); }));
  v.push_back(one("TavRotate90Block_24_90", "", [](TavRoot* l) { return TavRotate90Block_24_90::create(l, 8); }));
  v.push_back(one("TavRotate90Block_24_270", "", [](TavRoot* l) { return TavRotate90Block_24_270::create(l, 8); }));

  // The scaling method is passed as an object built for this call, and this row tries the linear
  // one.
  sized(v, "TavScale", [](TavRoot* l, int w, int h) { return TavScale::create(l, w, h, TavScale::Linear()); });
  sized(v, "TavScaleNN", [](TavRoot* l, int w, int h) { return TavScaleNN::create(l, w, h); });
  sized(v, "TavScaleLI", [](TavRoot* l, int w, int h) { return TavScaleLI::create(l, w, h); });
  sized(v, "TavScalePP", [](TavRoot* l, int w, int h) { return TavScalePP::create(l, w, h); });
  sized(v, "TavScaleCC", [](TavRoot* l, int w, int h) { return TavScaleCC::create(l, w, h); });
  sized(v, "TavScale2D", [](TavRoot* l, int w, int h) { return TavScale2D::create(l, w, h); });
  sized(v, "TavScaleAND", [](TavRoot* l, int w, int h) { return TavScaleAND::create(l, w, h); });
  sized(v, "TavScaleOR", [](TavRoot* l, int w, int h) { return TavScaleOR::create(l, w, h); });
  // This factory takes unsigned sizes, so sized's int is converted once more: a width of -1
  // becomes 4294967295 and has to be refused as too large, not as negative.
  sized(v, "TavScaleIAR", [](TavRoot* l, int w, int h) {
    return TavScaleIAR::create(l, static_cast<unsigned>(w), static_cast<unsigned>(h));
  });
  sized(v, "TavScaleLightness", [](TavRoot* l, int w, int h) { return TavScaleLightness::create(l, w, h, true); });
  // The run-list scalers also go through sized, so they meet gray, 1-bit and RGB links besides the
  // run lists they work on.
  sized(v, "TavScaleRLEOR", [](TavRoot* l, int w, int h) { return TavScaleRLEOR::create(l, w, h); });
  sized(v, "TavScaleRLEAND", [](TavRoot* l, int w, int h) { return TavScaleRLEAND::create(l, w, h); });
  sized(v, "TavScaleRLENN", [](TavRoot* l, int w, int h) { return TavScaleRLENN::create(l, w, h); });
  // The class is a template over the comparison. The row with a plain size uses std::less and the
  // one with extreme widths uses std::greater, so both instances are compiled and run.
  v.push_back(many("TavScaleLightness8xNR", "two", 2, Kind::gray8,
                   [](const Links& l) { return TavScaleLightness8xNR<std::less<unsigned char>>::create(l, 20, 8); }));
  v.push_back(many_value("TavScaleLightness8xNR", "width", 2, Kind::gray8, [](const Links& l, std::int64_t w) {
    return TavScaleLightness8xNR<std::greater<unsigned char>>::create(l, static_cast<unsigned>(w), 8);
  }));

  // The two casts let each row below say which type its factory takes. Both keep the low 32 bits:
  // -1 becomes 4294967295 through u and stays -1 through i, while 2^32 + 20 becomes 20 through
  // either.
  const auto u = [](std::int64_t n) { return static_cast<unsigned>(n); };
  const auto i = [](std::int64_t n) { return static_cast<int>(n); };
  pass(v, "TavScaleWidthIAR", [u](TavRoot* l, std::int64_t n) { return TavScaleWidthIAR::create(l, u(n)); });
  // The Pixel rows carry the template's name and call one instance of it, here TavScaleWidthIAR24.
  // Which instance is tried can be seen in the lambda alone.
  pass(v, "TavScaleWidthIARPixel", [u](TavRoot* l, std::int64_t n) { return TavScaleWidthIAR24::create(l, u(n)); });
  pass(v, "TavScaleHeightIAR", [u](TavRoot* l, std::int64_t n) { return TavScaleHeightIAR::create(l, u(n)); });
  pass(v, "TavScaleWidthIRE", [u](TavRoot* l, std::int64_t n) { return TavScaleWidthIRE::create(l, u(n)); });
  pass(v, "TavScaleWidthIRE1", [u](TavRoot* l, std::int64_t n) { return TavScaleWidthIRE1::create(l, u(n)); });
  // A different instance from the IAR row above, the one ending in 8. Between them the Pixel rows
  // of this group reach more than one pixel size.
  pass(v, "TavScaleWidthIREPixel", [u](TavRoot* l, std::int64_t n) { return TavScaleWidthIRE8::create(l, u(n)); });
  pass(v, "TavScaleHeightIRE", [u](TavRoot* l, std::int64_t n) { return TavScaleHeightIRE::create(l, u(n)); });
  // This family takes int in both directions, where IAR and IRE take unsigned, so a negative size
  // reaches these factories as a negative number.
  pass(v, "TavScaleWidthCC", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthCC::create(l, i(n)); });
  pass(v, "TavScaleWidthCCPixel", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthCC8::create(l, i(n)); });
  pass(v, "TavScaleHeightCC", [i](TavRoot* l, std::int64_t n) { return TavScaleHeightCC::create(l, i(n)); });
  pass(v, "TavScaleWidthLI", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthLI::create(l, i(n)); });
  pass(v, "TavScaleWidthLIPixel", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthLI24::create(l, i(n)); });
  // The height pass takes unsigned although the two width passes of the same family take int, so
  // the cast has to follow the factory and not the family.
  pass(v, "TavScaleHeightLI", [u](TavRoot* l, std::int64_t n) { return TavScaleHeightLI::create(l, u(n)); });
  // The width row tries the AND instance and the height row below tries OR, so each operation is
  // met in one direction here. sized covers both operations through TavScaleAND and TavScaleOR.
  pass(v, "TavScaleWidthLogical", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthAND::create(l, i(n)); });
  pass(v, "TavScaleHeightLogical",
       [i](TavRoot* l, std::int64_t n) { return TavScaleHeightLogical<tav::LogicalOr>::create(l, i(n)); });
  pass(v, "TavScaleWidthNN", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthNN::create(l, i(n)); });
  pass(v, "TavScaleWidthNN1", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthNN1::create(l, i(n)); });
  pass(v, "TavScaleWidthNNPixel", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthNNPixel<3>::create(l, i(n)); });
  // The last argument is true for this class and for the one ending in R, and false for the one
  // ending in E, so both values occur within the group.
  pass(v, "TavScaleHeight0D", [u](TavRoot* l, std::int64_t n) { return TavScaleHeight0D::create(l, u(n), true); });
  pass(v, "TavScaleHeight0DE", [u](TavRoot* l, std::int64_t n) { return TavScaleHeight0DE::create(l, u(n), false); });
  pass(v, "TavScaleHeight0DR", [u](TavRoot* l, std::int64_t n) { return TavScaleHeight0DR::create(l, u(n), true); });
  pass(v, "TavScaleWidthPP", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthPP::create(l, i(n)); });
  pass(v, "TavScaleWidthPPE", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthPPE::create(l, i(n)); });
  pass(v, "TavScaleWidthPPR", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthPPR::create(l, i(n)); });
  // The first template argument is the class that does the scaling, so this row tries the pixel
  // form on top of TavScaleWidthPPE. The R variant is tried through its own row above.
  pass(v, "TavScaleWidthPPPixel",
       [i](TavRoot* l, std::int64_t n) { return TavScaleWidthPPPixel<TavScaleWidthPPE, 1>::create(l, i(n)); });
  pass(v, "TavScaleHeightPP", [u](TavRoot* l, std::int64_t n) { return TavScaleHeightPP::create(l, u(n)); });
  pass(v, "TavScaleHeightPPE", [u](TavRoot* l, std::int64_t n) { return TavScaleHeightPPE::create(l, u(n)); });
  pass(v, "TavScaleHeightPPR", [u](TavRoot* l, std::int64_t n) { return TavScaleHeightPPR::create(l, u(n)); });
  // Of the four kinds that pass uses for its extreme sizes, runs is the run list. The other three
  // put a link of another kind together with an extreme size.
  pass(v, "TavScaleWidthRLEOR", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthRLEOR::create(l, i(n)); });
  pass(v, "TavScaleWidthRLEAND", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthRLEAND::create(l, i(n)); });
  pass(v, "TavScaleWidthRLENN", [i](TavRoot* l, std::int64_t n) { return TavScaleWidthRLENN::create(l, i(n)); });
  pass(v, "TavScaleHeightRLEOR", [i](TavRoot* l, std::int64_t n) { return TavScaleHeightRLEOR::create(l, i(n)); });
  pass(v, "TavScaleHeightRLEAND", [i](TavRoot* l, std::int64_t n) { return TavScaleHeightRLEAND::create(l, i(n)); });
  pass(v, "TavScaleHeightRLENN", [i](TavRoot* l, std::int64_t n) { return TavScaleHeightRLENN::create(l, i(n)); });
  // The 2D family ends the single passes. Its two directions and the pixel form take int, and the
  // combined factory has its rows through sized.
  pass(v, "TavScaleWidth2D", [i](TavRoot* l, std::int64_t n) { return TavScaleWidth2D::create(l, i(n)); });
  pass(v, "TavScaleWidth2DPixel", [i](TavRoot* l, std::int64_t n) { return TavScaleWidth2DPixel<1>::create(l, i(n)); });
  pass(v, "TavScaleHeight2D", [i](TavRoot* l, std::int64_t n) { return TavScaleHeight2D::create(l, i(n)); });

  // Image and mask: the image of every kind beside a 1-bit mask, and the reverse.
  const auto mask_row = [&v](const std::string& name, std::function<TavRoot*(TavRoot*, TavRoot*, int, int)> make) {
    // The first link is taken as the image and the second as the mask, an order that make relies
    // on. This closure adds to the caller's vector by reference, so it is good only while
    // add_geometry_rows runs.
    v.push_back(many(name, "to 20 x 30", 2, Kind::rgb8, [make](const Links& l) { return make(l[0], l[1], 20, 30); }));
    v.push_back(many(name, "mask", 2, Kind::bits1, [make](const Links& l) { return make(l[0], l[1], 90, 8); }));
    // A single set of two inputs, an RGB image and a 1-bit mask. This is the pairing the factories
    // are made for, so the size is left as the thing that can be wrong.
    Row r = make_row(name, "sizes", {{{Kind::rgb8, false}, {Kind::bits1, false}}});
    r.values = extreme_values();
    r.variants = 2;
    r.call = [make](const Call& c) {
      const int n = static_cast<int>(c.value);
      // Variant 0 varies the width at a height of 17 and variant 1 varies the height at a width of
      // 45. Both start from the same cast value, so a size is tried once in each direction.
      return Product::of(c.variant == 0 ? make(c.links[0], c.links[1], n, 17) : make(c.links[0], c.links[1], 45, n));
    };
    v.push_back(std::move(r));
  };
  // This factory has no height parameter, so the lambda leaves the fourth argument unnamed and
  // drops it. For variant 1 of the sizes row that means a width of 45 each time, whatever the
  // value is.
  mask_row("TavScaleMaskRef", [](TavRoot* a, TavRoot* m, int w, int) { return TavScaleMaskRef::create(a, m, w); });
  mask_row("TavScaleMaskRefCC",
           [](TavRoot* a, TavRoot* m, int w, int h) { return TavScaleMaskRefCC::create(a, m, w, h); });
  // The pixel template is called as its instance for 3, which goes with the RGB image of the sizes
  // row. The LI row at the end uses the instance for 1 and meets the same RGB image as a link of
  // another kind.
  mask_row("TavScaleMaskRefCCPixel",
           [](TavRoot* a, TavRoot* m, int w, int h) { return TavScaleMaskRefCCPixel<3>::create(a, m, w, h); });
  mask_row("TavScaleMaskRefLI",
           [](TavRoot* a, TavRoot* m, int w, int h) { return TavScaleMaskRefLI::create(a, m, w, h); });
  mask_row("TavScaleMaskRefLIPixel",
           [](TavRoot* a, TavRoot* m, int w, int h) { return TavScaleMaskRefLIPixel<1>::create(a, m, w, h); });
}

}  // namespace factories
