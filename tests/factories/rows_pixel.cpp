// Rows of the pixel operations.
#include <limits>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

using Links = std::vector<TavRoot*>;

// Builds a header from 64-bit sizes so that extreme values can be passed straight in; the casts
// keep the low 32 bits, so 4294967301 arrives as 5. Fields not named here keep the defaults of
// TavHeader.
TavHeader plain(std::int64_t width, std::int64_t height, int bits, int samples, std::int32_t encode) {
  TavHeader h;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  h.encode_type = encode;
  // Exactly three samples give RGB and any other count gives gray, including the extreme counts
  // tried below.
  h.color_type = samples == 3 ? TavColorType::s_rgb() : TavColorType::s_gray();
  return h;
}

// Both places of an offset, extreme values in x and in y.
template <class Make>
void offsets(std::vector<Row>& v, const std::string& name, Kind good, Make make) {
  // A baseline with both offsets at zero; the next two rows move one axis and leave the other at
  // 0, so a failure points to one direction.
  v.push_back(many(name, "at the origin", 2, good, [make](const Links& l) { return make(l, 0u, 0u); }));
  // The offset wraps to 32 bits unsigned, so -1 becomes 4294967295, far outside the page. Adding a
  // width of 45 to that in 32 bits would wrap round to 44.
  v.push_back(many_value(name, "x", 2, good, [make](const Links& l, std::int64_t x) {
    return make(l, static_cast<std::uint32_t>(x), 0u);
  }));
  v.push_back(many_value(name, "y", 2, good, [make](const Links& l, std::int64_t y) {
    return make(l, 0u, static_cast<std::uint32_t>(y));
  }));
}

}  // namespace

// Works like add_mrc_rows: it only stores closures in v, and the factories run later, when a row
// is called.
void add_pixel_rows(std::vector<Row>& v) {
  v.push_back(one("TavApplyColormap", "", [](TavRoot* l) { return TavApplyColormap::create(l); }));
  v.push_back(one("TavApplyColormapNBit", "", [](TavRoot* l) { return TavApplyColormapNBit<8, 8>::create(l); }));
  // The cast keeps the low 8 bits, so the threshold stays in 0 to 255 whatever the value: 256
  // arrives as 0, 300 as 44 and -1 as 255.
  v.push_back(one_value("TavConvertBits8To1Threshold", "threshold", {Kind::gray8, Kind::rgb8, Kind::runs},
                        [](TavRoot* l, std::int64_t t) {
                          return TavConvertBits8To1Threshold::create(l, static_cast<unsigned char>(t));
                        }));
  v.push_back(
      one("TavConvertBits8To1Threshold", "", [](TavRoot* l) { return TavConvertBits8To1Threshold::create(l, 128); }));
  v.push_back(one("TavReduceTone256To2Threshold", "",
                  [](TavRoot* l) { return TavReduceTone256To2Threshold::create(l, 128, 0, 255); }));
  v.push_back(one("TavConvertBits8To1EDType1", "", [](TavRoot* l) { return TavConvertBits8To1EDType1::create(l); }));
  // Adds three rows for a clip factory that takes a start and an extent. v is captured by
  // reference, which holds because the lambda is used only within this function, while make is
  // copied into the rows.
  const auto clip_value = [&v](const std::string& name, auto make) {
    v.push_back(one(name, "", [make](TavRoot* l) { return make(l, 3, 10); }));
    // With an extent of 10 on a page 17 lines high, 7 is the last start that fits, since 8 + 10 is
    // 18. A start of -1 becomes 4294967295, and adding 10 to it in 32 bits wraps to 9, which looks
    // like a valid end.
    v.push_back(one_value(name, "start", {Kind::gray8, Kind::bits1, Kind::runs, Kind::runs_n, Kind::rgb8},
                          [make](TavRoot* l, std::int64_t s) { return make(l, static_cast<unsigned>(s), 10u); }));
    // From a start of 3, up to 14 lines of 17 or 42 columns of 45 remain; an extent of 0 asks for
    // nothing.
    v.push_back(one_value(name, "extent", {Kind::gray8, Kind::bits1, Kind::runs, Kind::runs_n, Kind::rgb8},
                          [make](TavRoot* l, std::int64_t n) { return make(l, 3u, static_cast<unsigned>(n)); }));
  };
  clip_value("TavClipHeight", [](TavRoot* l, unsigned y, unsigned h) { return TavClipHeight::create(l, y, h); });
  clip_value("TavClipHeightRLE", [](TavRoot* l, unsigned y, unsigned h) { return TavClipHeightRLE::create(l, y, h); });
  clip_value("TavClipHeightRLEN",
             [](TavRoot* l, unsigned y, unsigned h) { return TavClipHeightRLEN::create(l, y, h); });
  clip_value("TavClipWidth", [](TavRoot* l, unsigned x, unsigned w) { return TavClipWidth::create(l, x, w); });
  clip_value("TavClipWidthBS", [](TavRoot* l, unsigned x, unsigned w) { return TavClipWidthBS::create(l, x, w); });
  clip_value("TavClipWidthIS", [](TavRoot* l, unsigned x, unsigned w) { return TavClipWidthIS::create(l, x, w); });
  clip_value("TavClipWidthRLE", [](TavRoot* l, unsigned x, unsigned w) { return TavClipWidthRLE::create(l, x, w); });
  clip_value("TavClipWidthRLEN",
             [](TavRoot* l, unsigned x, unsigned w) { return TavClipWidthRLEN<unsigned int>::create(l, x, w); });
  // The same start and extent serve both axes, so the shorter side decides: a start of 20 with an
  // extent of 10 fits in 45 columns but not in 17 lines.
  clip_value("TavClip", [](TavRoot* l, unsigned x, unsigned w) { return TavClip::create(l, x, x, w, w); });

  // Constant sources: extreme sizes of every form.
  {
    Row r = make_row("TavGenerateConstantColorRasterRaw", "size", {{}});
    r.values = extreme_values();
    // Must equal the number of entries in forms, because c.variant indexes that array; a larger
    // number would read past its end.
    r.variants = 6;
    r.call = [](const Call& c) {
      static const std::uint8_t colour[4] = {1, 2, 3, 4};
      const std::int64_t big = c.value;
      // The first five forms place the value in turn in the width, the height, both sides, the
      // bits and the samples. With both sides at 65536 the pixel count is 4294967296, which is 0
      // in 32 bits. The sixth ignores the value and asks this raw source for kTavMMR.
      const TavHeader forms[] = {plain(big, 5, 8, 1, kTavRaw),
                                 plain(5, big, 8, 3, kTavRaw),
                                 plain(big, big, 1, 1, kTavRaw),
                                 plain(5, 5, static_cast<int>(big), 1, kTavRaw),
                                 plain(5, 5, 8, static_cast<int>(big), kTavRaw),
                                 plain(5, 5, 8, 1, kTavMMR)};
      return Product::of(TavGenerateConstantColorRasterRaw::create(forms[c.variant], colour));
    };
    v.push_back(std::move(r));
  }
  {
    Row r = make_row("TavGenerateConstantColorRasterRLE", "size", {{}});
    r.values = extreme_values();
    r.variants = 4;
    r.call = [](const Call& c) {
      const std::int64_t big = c.value;
      // The first two forms vary the width and the height of a 1-bit page. The other two ignore
      // the value and change one property instead, 8 bits or raw encoding.
      const TavHeader forms[] = {plain(big, 5, 1, 1, kTavRLE), plain(5, big, 1, 1, kTavRLE), plain(5, 5, 8, 1, kTavRLE),
                                 plain(5, 5, 1, 1, kTavRaw)};
      return Product::of(TavGenerateConstantColorRasterRLE::create(forms[c.variant], 1));
    };
    v.push_back(std::move(r));
  }
  v.push_back(one("TavConvertBits1To8", "", [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }));
  v.push_back(one("TavConvertBits4To8NoRangeConversion", "",
                  [](TavRoot* l) { return TavConvertBits4To8NoRangeConversion::create(l); }));
  {
    // Static, so the lambdas below can use it without a capture and it still exists when the rows
    // run, after this function has returned.
    static const int weights[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    v.push_back(one("TavConvolutionFilter", "3x3",
                    [](TavRoot* l) { return TavConvolutionFilter::create(l, TavKernel(3, 3, 1, 1, weights), false); }));
    v.push_back(
        one_value("TavConvolutionFilter", "kernel width", {Kind::gray8, Kind::rgb8}, [](TavRoot* l, std::int64_t w) {
          // The weights pointer is null at every width, since the nine ones above could not back
          // an arbitrary one.
          return TavConvolutionFilter::create(l, TavKernel(static_cast<std::uint32_t>(w), 1, 0, 0, nullptr), false);
        }));
    v.push_back(one("TavConvolutionFilterN", "3x3", [](TavRoot* l) {
      return TavConvolutionFilterN<1>::create(l, TavKernel(3, 3, 1, 1, weights), false);
    }));
  }
  // Three 8-bit links, one for each channel of the RGB colour type.
  v.push_back(many("TavMerge8bitPlanes", "three", 3, Kind::gray8,
                   [](const Links& l) { return TavMerge8bitPlanes::create(l, TavColorType::s_rgb()); }));
  offsets(v, "TavPixelAnd", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelAnd::create(l, x, y); });
  offsets(v, "TavPixelAnd1xoff8", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelAnd1xoff8::create(l, x, y); });
  offsets(v, "TavPixelAnd1xoffnon8", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelAnd1xoffnon8::create(l, x, y); });
  offsets(v, "TavPixelAndN", Kind::gray8,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelAndN::create(l, x, y); });
  // This factory takes no offset, so it gets a single row and does not go through offsets().
  v.push_back(
      many("TavPixelAndSameSize", "", 2, Kind::bits1, [](const Links& l) { return TavPixelAndSameSize::create(l); }));
  offsets(v, "TavPixelOr", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelOr::create(l, x, y); });
  offsets(v, "TavPixelOr1xoff8", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelOr1xoff8::create(l, x, y); });
  offsets(v, "TavPixelOr1xoffnon8", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelOr1xoffnon8::create(l, x, y); });
  offsets(v, "TavPixelOrN", Kind::gray8,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelOrN::create(l, x, y); });
  v.push_back(
      many("TavPixelOrSameSize", "", 2, Kind::bits1, [](const Links& l) { return TavPixelOrSameSize::create(l); }));
  offsets(v, "TavPaste", Kind::gray8,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPaste::create(l, x, y); });
  offsets(v, "TavPaste1xoff8", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPaste1xoff8::create(l, x, y); });
  offsets(v, "TavPaste1xoffnon8", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPaste1xoffnon8::create(l, x, y); });
  offsets(v, "TavPasteN", Kind::gray8,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPasteN::create(l, x, y); });
  offsets(v, "TavPixelSub", Kind::bits1,
          [](const Links& l, std::uint32_t x, std::uint32_t y) { return TavPixelSub::create(l, x, y); });
  // Takes the non-zero offset to 8-bit links, as the next row does to run lists; the offsets rows
  // above name 1-bit links.
  v.push_back(many("TavPixelSub", "8-bit at an offset", 2, Kind::gray8,
                   [](const Links& l) { return TavPixelSub::create(l, 1, 1); }));
  v.push_back(many("TavPixelSub", "run lists at an offset", 2, Kind::runs,
                   [](const Links& l) { return TavPixelSub::create(l, 1, 1); }));
  v.push_back(
      many("TavPixelSubSameSize", "", 2, Kind::gray8, [](const Links& l) { return TavPixelSubSameSize::create(l); }));
  v.push_back(many("TavPixelAndSameSizeRLE1", "", 2, Kind::runs,
                   [](const Links& l) { return TavPixelAndSameSizeRLE1::create(l); }));
  v.push_back(many("TavPixelOrSameSizeRLE1", "", 2, Kind::runs,
                   [](const Links& l) { return TavPixelOrSameSizeRLE1::create(l); }));
  v.push_back(many("TavPixelAndSameSizeRLEN32_RLE1", "", 2, Kind::runs_n,
                   [](const Links& l) { return TavPixelAndSameSizeRLEN32_RLE1::create(l); }));
  v.push_back(one("TavPixelNot", "", [](TavRoot* l) { return TavPixelNot::create(l); }));
  v.push_back(one("TavPixelNotRLE", "", [](TavRoot* l) { return TavPixelNotRLE::create(l); }));
  // Unlike the offsets rows, x is cast to a signed type, so -1 stays -1 and can ask for a shift to
  // the left; y is fixed at 0.
  v.push_back(many_value("TavPixelBinaryOperation", "x", 2, Kind::gray8, [](const Links& l, std::int64_t x) {
    TavPixelAndCommand command;
    return TavPixelBinaryOperation::create(l[0], l[1], command, static_cast<std::int32_t>(x), 0);
  }));
  v.push_back(many("TavPixelBinaryOperation", "or", 2, Kind::bits1, [](const Links& l) {
    TavPixelOrCommand command;
    return TavPixelBinaryOperation::create(l[0], l[1], command, 2, 2);
  }));
  v.push_back(
      many("TavSelectPlaneMask", "", 3, Kind::gray8, [](const Links& l) { return TavSelectPlaneMask::create(l); }));
  v.push_back(
      many("TavSelectPlaneMask8", "", 3, Kind::gray8, [](const Links& l) { return TavSelectPlaneMask8::create(l); }));
  v.push_back(
      many("TavSelectPlaneMask1", "", 3, Kind::bits1, [](const Links& l) { return TavSelectPlaneMask1::create(l); }));
  v.push_back(many("TavSelectPlaneMask8P", "", 3, Kind::gray8,
                   [](const Links& l) { return TavSelectPlaneMask8P<1>::create(l); }));
  v.push_back(many("TavSelectPlaneMask1P", "", 3, Kind::bits1,
                   [](const Links& l) { return TavSelectPlaneMask1P<1>::create(l); }));
}

}  // namespace factories
