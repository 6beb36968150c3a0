// Renders an MRC canvas into raw lines: a page-sized background source with every object laid
// over it in list order, built as a chain of links when the composer is made.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/formats/canvas/mrc_canvas.h"

class TavComposeMRCCanvas : public TavReadDecorator {
 public:
  // The scale method: a scaled link of (link, width, height), or null after a report.
  using ScaleMethod = std::function<TavRoot*(TavRoot*, int, int)>;

  // Lays the objects of the canvas at width x height. Once the composer stands it owns the
  // canvas; on failure the canvas stays the caller's.
  static TavRoot* create(TavMRCCanvas* canvas, std::uint32_t width, std::uint32_t height, const ScaleMethod& method);
  // At the canvas size x factor + 0.5.
  static TavRoot* create(TavMRCCanvas* canvas, double factor, const ScaleMethod& method);
  // Any scale command object with apply(link, width, height) (const or not), used only while
  // the chain is built.
  template <class Command>
  requires requires(std::remove_reference_t<Command>& c, TavRoot* l) {
    { c.apply(l, 1, 1) } -> std::convertible_to<TavRoot*>;
  }
  static TavRoot* create(TavMRCCanvas* canvas, std::uint32_t width, std::uint32_t height, Command&& command) {
    return create(canvas, width, height,
                  ScaleMethod([&command](TavRoot* l, int w, int h) { return command.apply(l, w, h); }));
  }
  template <class Command>
  requires requires(std::remove_reference_t<Command>& c, TavRoot* l) {
    { c.apply(l, 1, 1) } -> std::convertible_to<TavRoot*>;
  }
  static TavRoot* create(TavMRCCanvas* canvas, double factor, Command&& command) {
    return create(canvas, factor, ScaleMethod([&command](TavRoot* l, int w, int h) { return command.apply(l, w, h); }));
  }

  bool initiate() override {
    owns_canvas_ = true;
    return true;
  }
  const TavMRCCanvas* canvas() const { return canvas_; }

  // Lays objects over the page chain it holds; the composer's factory drives it.
  class MRCObjectVisitor : public TavMRCCanvas::ObjectVisitor {
   public:
    MRCObjectVisitor(TavRoot* page, const ScaleMethod& method, double x_factor, double y_factor);
    ~MRCObjectVisitor() override;
    MRCObjectVisitor(const MRCObjectVisitor&) = delete;
    MRCObjectVisitor& operator=(const MRCObjectVisitor&) = delete;

    int visit_unmasked_image(const TavMRCCanvas::UnmaskedImage& object) override;
    int visit_masked_image(const TavMRCCanvas::MaskedImage& object) override;
    int visit_masked_color(const TavMRCCanvas::MaskedColor& object) override;

    // The steps replace the held link by the new chain over it; after a failure the holder keeps
    // what was not consumed.
    // The coded link decoded into raw lines by its encode type; -50 (the link kept) for others.
    void decode(TavHolder<TavRoot>& link);
    // Scaled by the scale method unless it is width x height already; a width of 0 or below -3.
    void scale(TavHolder<TavRoot>& link, int width, int height);
    // The mask scaled to width x height: dithered area averaging when page or object is 8-bit,
    // nearest neighbour otherwise.
    void scale_mask(TavHolder<TavRoot>& mask, int width, int height, TavRoot* page, TavRoot* object);

    // Hands the composed chain over; the visitor holds none afterwards.
    TavRoot* release_chain();

    // The object's scaled placement on the output grid.
    struct Placement {
      std::int64_t x, y, w, h;
    };
    Placement place(const TavMRCCanvas::MRCObject::Rect& r) const;

   private:
    // The first object's rules: page widened and converted to the object's colour type.
    bool conform_page(TavHolder<TavRoot>& object);
    bool threshold_page(TavRoot* object);

    TavRoot* chain_;
    const ScaleMethod& method_;
    double x_factor_;
    double y_factor_;
    bool first_ = true;
  };

 protected:
  ~TavComposeMRCCanvas() override;

 private:
  TavComposeMRCCanvas(TavRead* chain, TavMRCCanvas* canvas) : TavReadDecorator(chain), canvas_(canvas) {}

  TavMRCCanvas* canvas_;
  bool owns_canvas_ = false;
};
