// Rows of the MRC separation, the image analysis and the MRC canvas.
#include <memory>

#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

namespace {

using Links = std::vector<TavRoot*>;

// Output records a link fills while it is read; freed after the links.
struct Outputs {
  std::vector<TavHistogramData> histograms;
  // Owned at both levels: pointers to lists, and in those lists pointers to histograms. A vector
  // does not delete what its pointers refer to, so the destructor walks both.
  std::vector<std::vector<TavHistogramData*>*> label_histograms;
  std::vector<TavLabelHistogramSet> sets;
  TavLabelHistogramSet set;
  // Owning pointers, deleted one by one in the destructor; a record put here must come from new
  // and must not be freed elsewhere.
  std::vector<TavLabelRectInfo*> rect_pointers;
  std::vector<TavLabelRectInfo> rects;
  // An input rather than an output: TavExtractLabelRLE is given its address, and keeping it here
  // lets the three entries live as long as the product.
  std::vector<unsigned int> keep{0, 1, 2};
  TavProjectionData projection;
  int count = 0;
  bool found = false;
  // Runs when the last shared reference to the Outputs goes, which with_outputs arranges through
  // release_other. Fields that hold their records by value need no loop here.
  ~Outputs() {
    for (auto* list : label_histograms) {
      // A null entry is skipped because the loop below dereferences list; delete alone would have
      // accepted null.
      if (!list) continue;
      for (TavHistogramData* h : *list) delete h;
      delete list;
    }
    for (TavLabelRectInfo* r : rect_pointers) delete r;
  }
};

// A row whose call fills outputs.
Row with_outputs(std::string factory, std::string form, std::vector<std::vector<Input>> inputs,
                 std::function<TavRoot*(const Call&, Outputs&)> make) {
  // In inputs, an inner vector is one set of links for a call, so a set of two kinds gives
  // links[0] and links[1]. Rows that vary a number set r.values on the returned row.
  Row r = make_row(std::move(factory), std::move(form), std::move(inputs));
  r.call = [make](const Call& c) {
    // A fresh Outputs for a call, so counts and lists left by one call do not show up in the next.
    // It is on the heap because make passes addresses of its fields to the link, which outlives
    // this lambda.
    auto out = std::make_shared<Outputs>();
    Product p = Product::of(make(c, *out));
    // The closure takes a second reference, and once the local out goes at the return it holds the
    // last one. release_other must therefore run after the links that write to these records are
    // gone. mutable is needed because reset changes the captured pointer.
    p.release_other = [out]() mutable { out.reset(); };
    return p;
  };
  return r;
}

// Square kernel of equal weights with its anchor at side / 2 both ways: box(3) has it at 1, 1 and
// box(5) at 2, 2. A side of 0 gives a 0 by 0 kernel with the anchor at 0, 0.
TavKernel box(unsigned side) {
  // Holds 4096 ones, enough for a side of 64 and no more, so callers must keep side at 64 or
  // below. Being static, the table outlives the kernels that point to it.
  static const std::vector<int> ones(64 * 64, 1);
  return TavKernel(side, side, side / 2, side / 2, ones.data());
}

TavORVIKParam orvik_param() {
  TavORVIKParam p;
  p.set(100, 8, 2, 30, 30, 10, 2, 1);
  p.light_contrast = 20;
  return p;
}

template <class List>
Product list_of(const List& l) {
  return Product::of(l);
}

}  // namespace

// Appends rows to v and creates no link itself: the factory calls sit in closures that run when a
// row is called. Whatever a closure refers to must be copied into it or be static, because the
// locals of this function are gone by then.
void add_mrc_rows(std::vector<Row>& v) {
  v.push_back(one("TavAverageFilter", "3x3", [](TavRoot* l) { return TavAverageFilter::create(l, box(3), nullptr); }));
  v.push_back(one_value("TavAverageFilter", "window", {Kind::gray8, Kind::rgb8}, [](TavRoot* l, std::int64_t n) {
    // The clamp keeps box() within its table: -1 becomes 0 and 65 becomes 64. It has to come
    // before the cast to unsigned, which would turn -1 into 4294967295.
    return TavAverageFilter::create(
        l, box(static_cast<unsigned>(std::min<std::int64_t>(std::max<std::int64_t>(n, 0), 64))), nullptr);
  }));
  v.push_back(
      one("TavAverageFilterN", "3", [](TavRoot* l) { return TavAverageFilterN<3>::create(l, box(3), nullptr); }));
  v.push_back(
      one("TavAverageFilterForORVIK", "", [](TavRoot* l) { return TavAverageFilterForORVIK::create(l, box(5)); }));
  v.push_back(many_value("TavMakeBack", "method", 2, Kind::lab8, [](const Links& l, std::int64_t m) {
    return TavMakeBack::create(l[0], l[1], static_cast<int>(m));
  }));
  v.push_back(many("TavMakeBack", "page and mask", 2, Kind::lab8,
                   [](const Links& l) { return TavMakeBack::create(l[0], l[1], 0); }));
  v.push_back(one("TavExpandMask", "", [](TavRoot* l) { return TavExpandMask::create(l); }));
  v.push_back(many("TavGenerateBackFromMask", "", 3, Kind::lab8,
                   [](const Links& l) { return TavGenerateBackFromMask::create(l[0], l[1], l[2], box(3)); }));
  // The cast to unsigned wraps modulo 4294967296: -1 reaches the factory as 4294967295 and
  // 4294967296 arrives as 0. A negative value thus tries a huge block, and the other unsigned
  // casts in these rows act alike.
  v.push_back(many_value("TavGenerateBlockBackFromMask", "block", 2, Kind::lab8, [](const Links& l, std::int64_t n) {
    return TavGenerateBlockBackFromMask::create(l[0], l[1], static_cast<unsigned>(n), 16);
  }));
  v.push_back(one("TavExpansionFilter", "", [](TavRoot* l) {
    // Static because create is given its address; a plain local would be gone once the lambda
    // returned, while the link may still read it.
    static const std::uint8_t fill = 0;
    return TavExpansionFilter::create(l, box(3), &fill, 0, 255);
  }));
  // Four filters with the same signature share two rows: one with n fixed at 2, and one that
  // varies n over 1-bit and run list links.
  for (const auto& [name, make] : std::vector<std::pair<std::string, OneValue>>{
           {"TavExpansionFilter1",
            [](TavRoot*l, std::int64_t n) { return TavExpansionFilter1::create(l, static_cast<std::uint32_t>(n)); }},
           {"TavShrinkFilter1",
            [](TavRoot*l, std::int64_t n) { return TavShrinkFilter1::create(l, static_cast<std::uint32_t>(n)); }},
           {"TavExpansionFilter1RLE",
            [](TavRoot*l, std::int64_t n) { return TavExpansionFilter1RLE::create(l, static_cast<std::uint32_t>(n)); }},
           {"TavShrinkFilter1RLE",
            [](TavRoot*l, std::int64_t n) { return TavShrinkFilter1RLE::create(l, static_cast<std::uint32_t>(n)); }}}) {
    // make refers into the temporary vector of the loop, which is destroyed when the loop ends, so
    // the closure keeps a copy.
    v.push_back(one(name, "2", [make](TavRoot* l) { return make(l, 2); }));
    v.push_back(one_value(name, "n", {Kind::bits1, Kind::runs}, make));
  }
  v.push_back(many_value("TavMakeFore", "parameter", 2, Kind::lab8, [](const Links& l, std::int64_t m) {
    return TavMakeFore::create(l[0], l[1], static_cast<int>(m));
  }));
  v.push_back(one("TavShrinkMask", "", [](TavRoot* l) { return TavShrinkMask::create(l, true); }));
  v.push_back(one("TavMoveMid", "", [](TavRoot* l) { return TavMoveMid::create(l); }));
  v.push_back(many_value("TavGenerateForeFromMask", "block", 2, Kind::lab8, [](const Links& l, std::int64_t n) {
    return TavGenerateForeFromMask::create(l, static_cast<unsigned>(n), 8);
  }));
  v.push_back(with_outputs("TavHistogram", "", each_kind(),
                           [](const Call& c, Outputs& o) { return TavHistogram::create(c.links[0], &o.histograms); }));
  {
    // One set of two links, in the order create takes them: the 8-bit image is links[0] and the
    // 32-bit labels are links[1].
    Row r = with_outputs("TavLabelHistogramForAllLabel", "count", {{{Kind::gray8, false}, {Kind::labels32, false}}},
                         [](const Call& c, Outputs& o) {
                           return TavLabelHistogramForAllLabel::create(c.links[0], c.links[1], &o.label_histograms,
                                                                       static_cast<int>(c.value), nullptr);
                         });
    r.values = extreme_values();
    v.push_back(std::move(r));
    Row runs = with_outputs("TavLabelHistogramForAllLabelRLE", "count", {{{Kind::gray8, false}, {Kind::runs_n, false}}},
                            [](const Call& c, Outputs& o) {
                              return TavLabelHistogramForAllLabelRLE::create(c.links[0], c.links[1], &o.sets,
                                                                             static_cast<int>(c.value));
                            });
    runs.values = extreme_values();
    v.push_back(std::move(runs));
    Row contour = with_outputs("TavLabelHistogramForAllLabelOuterContourRLE", "count",
                               {{{Kind::gray8, false}, {Kind::runs_n, false}}}, [](const Call& c, Outputs& o) {
                                 return TavLabelHistogramForAllLabelOuterContourRLE::create(
                                     c.links[0], c.links[1], &o.set, static_cast<int>(c.value));
                               });
    contour.values = extreme_values();
    v.push_back(std::move(contour));
    Row many_labels = make_row("TavLabelHistogramForAllLabel", "more labels than pixels",
                               {{{Kind::gray8, false}, {Kind::labels32, false}}});
    many_labels.expect = Expect::refuse;
    many_labels.code = tav::kBadArgument;
    many_labels.call = [](const Call& c) {
      auto o = std::make_shared<Outputs>();
      // 45 * 17 is 765, the pixel count of a 45 by 17 page, so 766 is the smallest label count
      // that exceeds it. If the size of the input pages changes, this number must follow, or the
      // row leaves the boundary.
      Product p = Product::of(
          TavLabelHistogramForAllLabel::create(c.links[0], c.links[1], &o->label_histograms, 45 * 17 + 1, nullptr));
      p.release_other = [o]() mutable { o.reset(); };
      return p;
    };
    v.push_back(std::move(many_labels));
  }
  v.push_back(one("TavKESTO", "white background",
                  [](TavRoot* l) { return TavKESTO::create(l, TavMRCParamWhiteBG(8, 4, 1), 0); }));
  v.push_back(one_value("TavKESTO", "resolution", {Kind::lab8}, [](TavRoot* l, std::int64_t r) {
    return TavKESTO::create(l, TavMRCParamColorBG(8, 4, 1, static_cast<std::int32_t>(r), 2), 0);
  }));
  v.push_back(one_value("TavKESTO", "strip lines", {Kind::lab8}, [](TavRoot* l, std::int64_t n) {
    return TavKESTO::create(l, TavMRCParamWhiteBG(static_cast<std::uint32_t>(n), 4, 1), 0);
  }));
  // Two links fill four inputs: l[0] and l[1] are passed twice, so the factory meets the same link
  // in two places.
  v.push_back(many("TavKESTOStrip", "four", 2, Kind::gray8,
                   [](const Links& l) { return TavKESTOStrip::create(l[0], l[1], l[0], l[1], 400, true); }));
  {
    Row r = make_row("TavMergeStrip", "strips", pairs_with(Kind::bits1));
    r.values = extreme_values();
    r.call = [](const Call& c) {
      static const unsigned char colour[4] = {0, 0, 0, 0};  // a sample for each channel of any kind
      // A separate header object, so changing its height leaves the link itself alone. The 34
      // lines are twice 17, two pages of 17 lines one below the other.
      TavHeader page(c.links[0]);
      page.height = 34;
      return Product::of(TavMergeStrip::create(c.links, page, static_cast<unsigned>(c.value), 0, colour));
    };
    v.push_back(std::move(r));
  }
  v.push_back(one_value("TavConvertBits24To8", "limit", {Kind::lab8, Kind::rgb8}, [](TavRoot* l, std::int64_t n) {
    return TavConvertBits24To8::create(l, static_cast<int>(n), 25, 0, 255);
  }));
  v.push_back(one("TavConvertLabToiLab", "", [](TavRoot* l) { return TavConvertLabToiLab::create(l); }));
  v.push_back(one("TavReduceTone256To2ThresholdByHist", "",
                  [](TavRoot* l) { return TavReduceTone256To2ThresholdByHist::create(l); }));
  // The type of the last argument selects the form: this row collects pointers, which Outputs
  // deletes, and the next one collects records held by value.
  v.push_back(with_outputs("TavGetLabelRectInfo", "pointers", each_kind(), [](const Call& c, Outputs& o) {
    return TavGetLabelRectInfo::create(c.links[0], 1, &o.count, &o.rect_pointers);
  }));
  v.push_back(with_outputs("TavGetLabelRectInfo", "records", each_kind(), [](const Call& c, Outputs& o) {
    return TavGetLabelRectInfo::create(c.links[0], 0, &o.count, &o.rects);
  }));
  v.push_back(with_outputs("TavLabelingRLE", "", each_kind(),
                           [](const Call& c, Outputs& o) { return TavLabelingRLE::create(c.links[0], &o.count); }));
  v.push_back(with_outputs("TavGetLabelRectInfoRLE", "", each_kind(), [](const Call& c, Outputs& o) {
    return TavGetLabelRectInfoRLE::create(c.links[0], &o.count, &o.rects);
  }));
  v.push_back(with_outputs("TavRemoveLabelRLE", "", each_kind(), [](const Call& c, Outputs& o) {
    // Sized before create because rects is an input here: the link is handed three
    // value-initialised records, where the rows above pass the vector empty.
    o.rects.resize(3);
    return TavRemoveLabelRLE::create(c.links[0], &o.rects, 1);
  }));
  {
    Row r =
        with_outputs("TavExtractLabelRLE", "n", just({Kind::runs_n, Kind::labels32}), [](const Call& c, Outputs& o) {
          return TavExtractLabelRLE::create(c.links[0], &o.keep, static_cast<int>(c.value), 1);
        });
    r.values = extreme_values();
    v.push_back(std::move(r));
  }
  v.push_back(
      one_list("TavMakeMRC3Layers", "strip lines", [](TavRoot* l) { return TavMakeMRC3Layers::create(l, 8u); }));
  v.push_back(one_list_value("TavMakeMRC3Layers", "background method", {Kind::lab8}, [](TavRoot* l, std::int64_t m) {
    return TavMakeMRC3Layers::create(l, TavMRCParamWhiteBG(0, 4, static_cast<std::int32_t>(m)));
  }));
  v.push_back(refusal(
      "TavMakeMRC3Layers", "with a background method of -1", just({Kind::lab8}), tav::kBadArgument,
      [](const Call& c) { return Product::of(TavMakeMRC3Layers::create(c.links[0], TavMRCParamWhiteBG(0, 4, -1))); }));
  v.push_back(one_list("TavMakeMRC2LayersFore", "", [](TavRoot* l) { return TavMakeMRC2LayersFore::create(l); }));
  v.push_back(one_list("TavMakeMRC2LayersBack", "", [](TavRoot* l) { return TavMakeMRC2LayersBack::create(l); }));
  // The first height is fixed at 5 and the second is the tested value, so a bad height follows a
  // good one in the list.
  v.push_back(one_list_value("TavStripe", "heights", {Kind::gray8, Kind::runs}, [](TavRoot* l, std::int64_t n) {
    return TavStripe::create(l, std::vector<unsigned>{5, static_cast<unsigned>(n)}, 2, 8);
  }));
  v.push_back(one_list_value("TavStripe", "starts", {Kind::gray8}, [](TavRoot* l, std::int64_t n) {
    return TavStripe::create(l, {5, 5}, {0, static_cast<unsigned>(n)}, 4, 8);
  }));
  v.push_back(one_list_value("TavStripe", "lines", {Kind::gray8, Kind::bits1}, [](TavRoot* l, std::int64_t n) {
    return TavStripe::create(l, static_cast<unsigned>(n), 1, 2, 1);
  }));
  v.push_back(one_list("TavStripe", "of 5 and 2", [](TavRoot* l) { return TavStripe::create(l, 5u, 2u, 2, 2); }));
  v.push_back(one_list_value("TavORVIKForKESTO", "lines", {Kind::gray8, Kind::lab8}, [](TavRoot* l, std::int64_t n) {
    return TavORVIKForKESTO::create(l, static_cast<unsigned>(n), 0);
  }));
  v.push_back(one_list_value("TavORVIKCore", "count", {Kind::gray8, Kind::rgb8}, [](TavRoot* l, std::int64_t n) {
    return TavORVIKCore::create(l, orvik_param(), static_cast<unsigned>(n));
  }));
  v.push_back(
      one_list("TavORVIKCore", "one strip", [](TavRoot* l) { return TavORVIKCore::create(l, orvik_param(), 0); }));
  v.push_back(many("TavORVIKStrip", "", 3, Kind::gray8,
                   [](const Links& l) { return TavORVIKStrip::create(l[0], l[1], l[2], orvik_param()); }));
  v.push_back(one_value("TavExtractLine", "reduction", {Kind::gray8, Kind::bits1}, [](TavRoot* l, std::int64_t n) {
    return TavExtractLine::create(l, static_cast<unsigned>(n), 0, 0);
  }));
  v.push_back(one("TavExtractLine", "kind 1", [](TavRoot* l) { return TavExtractLine::create(l, 1, 1, 0); }));
  {
    Row r = make_row("TavRemoveDependency", "", pairs_with(Kind::gray8));
    r.call = [](const Call& c) {
      // On the heap because create gets its address and the link outlives this lambda;
      // release_other holds the last reference, as in with_outputs.
      auto found = std::make_shared<bool>(false);
      const TavORVIKParam p = orvik_param();
      Product out = Product::of(TavRemoveDependency::create(c.links[0], c.links[1], true, &p, found.get()));
      out.release_other = [found]() mutable { found.reset(); };
      return out;
    };
    v.push_back(std::move(r));
  }
  v.push_back(many("TavRemoveBackground", "", 3, Kind::gray8,
                   [](const Links& l) { return TavRemoveBackground::create(l[0], l[1], l[2], 3, 2); }));
  v.push_back(one("TavORVIKPatternMatch", "", [](TavRoot* l) {
    static const std::uint8_t fill = 255;
    return TavORVIKPatternMatch::create(l, box(5), &fill, TavORVIKPatternMatchParam{});
  }));
  v.push_back(with_outputs("TavProjectionDistribution", "", each_kind(), [](const Call& c, Outputs& o) {
    return TavProjectionDistribution::create(c.links[0], &o.projection);
  }));
  v.push_back(with_outputs("TavRemoveArea", "limits", each_kind(), [](const Call& c, Outputs& o) {
    static const TavAreaLimits limits{2, 2, 2};
    return TavRemoveArea::create(c.links[0], &o.rect_pointers, &limits, 1, nullptr);
  }));
  // The Outputs is new for this call, so rect_pointers is an empty list here, passed by a valid
  // address and not as null.
  v.push_back(with_outputs("TavRemoveArea", "", each_kind(), [](const Call& c, Outputs& o) {
    return TavRemoveArea::create(c.links[0], &o.rect_pointers, 0, nullptr);
  }));
  v.push_back(with_outputs("TavRemoveThinLine", "", each_kind(), [](const Call& c, Outputs& o) {
    return TavRemoveThinLine::create(c.links[0], &o.rect_pointers, 2, 1);
  }));
  v.push_back(one_value("TavSobelFilter3x3", "direction", {Kind::gray8, Kind::rgb8},
                        [](TavRoot* l, std::int64_t d) { return TavSobelFilter3x3::create(l, static_cast<int>(d)); }));
  v.push_back(
      one("TavSobelFilter3x3Horizontal", "", [](TavRoot* l) { return TavSobelFilter3x3Horizontal::create(l); }));
  v.push_back(one("TavSobelFilter3x3Vertical", "", [](TavRoot* l) { return TavSobelFilter3x3Vertical::create(l); }));
  v.push_back(one_value("TavConvertBits32To1Threshold", "threshold", {Kind::labels32, Kind::gray8},
                        [](TavRoot* l, std::int64_t t) {
                          return TavConvertBits32To1Threshold::create(l, static_cast<unsigned>(t), nullptr);
                        }));
  v.push_back(one("TavConvertBits32To1Threshold", "", [](TavRoot* l) {
    return TavConvertBits32To1Threshold::create(l, 1, TavColorType::default_gray_reverse());
  }));
  v.push_back(one("TavConvertBits32To1ThresholdRLE", "", [](TavRoot* l) {
    return TavConvertBits32To1ThresholdRLE::create(l, 1, TavColorType::default_gray_reverse());
  }));

  // The MRC canvas: objects of links of every kind, and a null image.
  const auto object = [](TavMRCCanvas::MRCObject* o) {
    // An MRC object is given back through its own release(), while the canvas rows further down
    // use delete, so the two need different callbacks.
    return Product::of_object<TavMRCCanvas::MRCObject>(o, [](TavMRCCanvas::MRCObject* p) { p->release(); });
  };
  // First and last indices, not sizes: 0 to 44 spans 45 columns and 0 to 16 spans 17 lines, the
  // full area of the 45 by 17 canvas built below.
  const TavMRCCanvas::MRCObject::Rect rect{0, 44, 0, 16};
  v.push_back(make_row("TavMRCCanvas::UnmaskedImage", "", each_kind(), [object, rect](const Call& c) {
    return object(TavMRCCanvas::UnmaskedImage::create(c.links[0], rect));
  }));
  v.push_back(make_row("TavMRCCanvas::MaskedImage", "", pairs_with(Kind::bits1), [object, rect](const Call& c) {
    return object(TavMRCCanvas::MaskedImage::create(c.links[0], c.links[1], rect));
  }));
  v.push_back(make_row("TavMRCCanvas::MaskedColor", "", each_kind(), [object, rect](const Call& c) {
    return object(TavMRCCanvas::MaskedColor::create(TavMRCCanvas::ConstantColor({1, 2, 3}, TavColorType::s_rgb(), 8),
                                                    c.links[0], rect));
  }));
  {
    // The inputs are one set with no links in it, not an empty list of sets, so there is still a
    // set to make the call for.
    Row r = make_row("TavMRCCanvas::UnmaskedImage", "of no image", {{}});
    r.expect = Expect::refuse;
    r.code = tav::kBadArgument;
    r.call = [object, rect](const Call&) { return object(TavMRCCanvas::UnmaskedImage::create(nullptr, rect)); };
    v.push_back(std::move(r));
    // The mask is a real 1-bit link, so the null image is what the refusal with kBadArgument is
    // tied to.
    Row m = make_row("TavMRCCanvas::MaskedImage", "of no image", just({Kind::bits1}));
    m.expect = Expect::refuse;
    m.code = tav::kBadArgument;
    m.call = [object, rect](const Call& c) {
      return object(TavMRCCanvas::MaskedImage::create(nullptr, c.links[0], rect));
    };
    v.push_back(std::move(m));
  }
  {
    Row r = make_row("TavMRCCanvas", "size", {{}});
    r.values = extreme_values();
    r.call = [](const Call& c) {
      return Product::of_object<TavMRCCanvas>(
          TavMRCCanvas::create(static_cast<std::uint32_t>(c.value), 3,
                               TavMRCCanvas::ConstantColor({5}, TavColorType::s_gray(), 8)),
          [](TavMRCCanvas* p) { delete p; });
    };
    v.push_back(std::move(r));
  }
  {
    // The composer over a canvas of one image, at extreme sizes and factors; a composer made
    // takes the canvas over, a refusal leaves it to the caller.
    const auto canvas_of = [](TavRoot* image) {
      auto* canvas = TavMRCCanvas::create(45, 17, TavMRCCanvas::ConstantColor({9}, TavColorType::s_gray(), 8));
      // When the object is refused, create gives null and the canvas stays without objects, so a
      // null pointer never enters the list.
      if (auto* o = TavMRCCanvas::UnmaskedImage::create(image, {0, 44, 0, 16})) canvas->objects().push_back(o);
      return std::make_shared<TavHolder<TavMRCCanvas>>(canvas);
    };
    const auto composed = [](std::shared_ptr<TavHolder<TavMRCCanvas>> canvas, TavRoot* made) {
      // Without this the holder and the composer would both free the canvas. After a refusal made
      // is null, so the holder keeps the canvas and frees it when release_other resets it.
      if (made) canvas->release();
      Product p = Product::of(made);
      p.release_other = [canvas]() mutable { canvas.reset(); };
      return p;
    };
    const TavComposeMRCCanvas::ScaleMethod nn = [](TavRoot* l, int w, int h) { return TavScaleNN::create(l, w, h); };
    Row sizes = make_row("TavComposeMRCCanvas", "size", just({Kind::gray8, Kind::rgb8, Kind::bits1}));
    sizes.values = extreme_values();
    // The two variants put the same value in different places: 0 in the width with a height of 17,
    // 1 in the height with a width of 45.
    sizes.variants = 2;
    sizes.call = [canvas_of, composed, nn](const Call& c) {
      auto canvas = canvas_of(c.links[0]);
      const auto n = static_cast<std::uint32_t>(c.value);
      return composed(canvas, c.variant == 0 ? TavComposeMRCCanvas::create(canvas->get(), n, 17, nn)
                                             : TavComposeMRCCanvas::create(canvas->get(), 45, n, nn));
    };
    v.push_back(std::move(sizes));
    Row factors = make_row("TavComposeMRCCanvas", "factor", just({Kind::gray8}));
    factors.reals = extreme_reals();
    // Adds an ordinary reduction to the extreme factors. Half of 45 by 17 is 22.5 by 8.5, so this
    // factor also brings in the rounding of odd sizes.
    factors.reals.push_back(0.5);
    factors.call = [canvas_of, composed, nn](const Call& c) {
      auto canvas = canvas_of(c.links[0]);
      return composed(canvas, TavComposeMRCCanvas::create(canvas->get(), c.real, nn));
    };
    v.push_back(std::move(factors));
  }
}

}  // namespace factories
