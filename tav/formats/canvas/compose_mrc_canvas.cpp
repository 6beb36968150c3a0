/*
 * Turns a canvas into a chain of links: a constant-colour page at the bottom, then one paste per
 * drawn object, in list order. The visitor owns the growing page chain; a visit decodes and scales
 * its object, brings page and object to a common form, pastes, and stores the new chain for the
 * next visit. Failures travel through the shared status centre, which run_visit() clears first and
 * reads afterwards. When the objects are done, create() moves the chain from the visitor into the
 * composer.
 */
#include "tav/formats/canvas/compose_mrc_canvas.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "tav/bilevel/rlc.h"
#include "tav/bilevel/rle_link.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"
#include "tav/formats/canvas/detail/canvas_steps.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/constant_color.h"
#include "tav/pixel/convert_bits.h"
#include "tav/tiff/tiff_codecs.h"

using tav::detail::LinkHolder;
using Visitor = TavComposeMRCCanvas::MRCObjectVisitor;

namespace {

constexpr const char* kCreate = "TavComposeMRCCanvas::create()";

using tav::detail::then;

// The page chain, held raw by the visitor: replaced by make(page); on null it stays as it was.
template <class F>
bool step(TavRoot*& link, F&& make) {
  TavRoot* next = make(link);
  if (!next) return false;
  link = next;
  return true;
}

std::int32_t centre_status() { return TavStatusCenter::instance()->status(); }
// Gives back the code that was set before, which run_visit() keeps to restore.
std::int32_t set_centre_status(std::int32_t code) { return TavStatusCenter::instance()->set_status(code); }

// A double placement value kept far inside 64 bits, so that no conversion is undefined.
std::int64_t to_int(double v) {
  // NaN has to be caught first: clamp would let it through, and converting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  // The bound of 1e15 is far below the 64-bit limit of about 9.2e18 and is exact as a double.
  return static_cast<std::int64_t>(std::clamp(v, -1e15, 1e15));
}

// The status protocol around a visit's steps: the centre set to 1 before, and afterwards either
// the failure it holds or, with the previous code put back, the code the steps left.
// Steps that stop without a report (a factory that answers null silently) fail the visit all the same.
template <class F>
int run_visit(F&& steps) {
  // Without this reset, good() would take an earlier failure for one of this visit's steps.
  const std::int32_t previous = set_centre_status(tav::kOk);
  const bool done = steps();
  const std::int32_t left = centre_status();
  // A failure stays in the centre for the caller to see; the previous code is put back only on
  // success.
  if (left < 1) return left;
  if (!done) return tav::kNoMemory;
  set_centre_status(previous);
  return left;
}

TavRoot* constant_source(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                         const std::vector<std::uint8_t>& bytes, TavColorType* color_type) {
  TavHeader h;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.bits_per_sample = static_cast<std::int32_t>(bits);
  // The channel count follows the number of bytes given, not the colour type.
  h.samples_per_pixel = static_cast<std::int32_t>(bytes.size());
  h.sample_format = 0;
  h.encode_type = kTavRaw;
  h.color_type = color_type;
  return TavGenerateConstantColorRaster(h, bytes.data());
}

}  // namespace

// ---- the visitor ----

Visitor::MRCObjectVisitor(TavRoot* page, const ScaleMethod& method, double x_factor, double y_factor)
    : chain_(page), method_(method), x_factor_(x_factor), y_factor_(y_factor) {}

// Ends the page chain if a visit failed and create() gave up; after release_chain() there is
// nothing left to end.
Visitor::~MRCObjectVisitor() {
  if (chain_) tav_holder_end(chain_);
}

// Clearing chain_ leaves one owner at a time: while a paste runs, the visit's local holder owns
// the page, and an exception there cannot make the destructor end it again.
TavRoot* Visitor::release_chain() {
  TavRoot* c = chain_;
  chain_ = nullptr;
  return c;
}

// Rect edges are inclusive and are widened to 64 bits before the subtraction. With left 10, right
// 19 and a factor of 0.25, the 10 columns become trunc(2.5 + 0.5) = 3 and x becomes round(2.5) =
// 3. A single column gives trunc(0.75) = 0, and the visits skip such an object.
Visitor::Placement Visitor::place(const TavMRCCanvas::MRCObject::Rect& r) const {
  const double cols = static_cast<double>(std::int64_t{r.right} - r.left + 1);
  const double rows = static_cast<double>(std::int64_t{r.bottom} - r.top + 1);
  return {to_int(std::round(r.left * x_factor_)), to_int(std::round(r.top * y_factor_)),
          to_int(std::trunc(cols * x_factor_ + 0.5)), to_int(std::trunc(rows * y_factor_ + 0.5))};
}

// Gives no result of its own: callers check good() afterwards, since an unknown coding shows only
// in the status centre.
void Visitor::decode(LinkHolder& link) {
  const TavHeader h(link.get());
  // The library's own codings, which no file's codec table names.
  switch (h.encode_type) {
    case kTavRaw: return;
    case kTavByteEncode: then(link, TavByteDecode::create); return;
    case kTavRLE: then(link, TavDecodeRLE::create); return;
    default: break;
  }
  const TavTIFFCodec* codec = tav_tiff_codec_of_coding(h.encode_type);
  if (!codec || !codec->decode_coded) {
    tav_report(tav::kUnsupported, "TavComposeMRCCanvas::MRCObjectVisitor::decode()");
    return;
  }
  // Once the decoder has taken the coded link it ends it; until then the holder does.
  bool taken = false;
  TavRoot* decoded = nullptr;
  try {
    decoded = codec->decode_coded(link.get(), taken);
  } catch (...) {
    // The decoder may throw after it has taken the link; still holding it here would end it twice
    // during unwinding.
    if (taken) link.release();
    throw;
  }
  // The holder lets go before it receives the decoded chain, because that chain now ends the coded
  // link.
  if (taken) link.release();
  if (decoded) link = LinkHolder(decoded);
}

void Visitor::scale(LinkHolder& link, int width, int height) {
  const TavHeader h(link.get());
  // A link that already has the right size gets no scaling step, so the method is not called for
  // it.
  if (h.width == width && h.height == height) return;
  if (width <= 0) {
    tav_report(tav::kBadInput, "TavComposeMRCCanvas::MRCObjectVisitor::scale()");
    return;
  }
  then(link, [&](TavRoot* l) { return method_(l, width, height); });
}

void Visitor::scale_mask(LinkHolder& mask, int width, int height, TavRoot* page, TavRoot* object) {
  const TavHeader m(mask.get());
  if (m.width == width && m.height == height) return;
  if (width <= 0) {
    tav_report(tav::kBadInput, "TavComposeMRCCanvas::MRCObjectVisitor::scale_mask()");
    return;
  }
  const TavHeader p(page), o(object);
  // Nearest neighbour serves only where both sides are below 8 bits; one 8-bit side is enough for
  // the dithered route.
  if (std::max(p.bits_per_sample, o.bits_per_sample) == 8) {
    // Widened, area-averaged and diffused back, so that scaled edges are dithered.
    if (then(mask, [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }) &&
        then(mask, [&](TavRoot* l) { return tav::detail::canvas_scale_pp(l, width, height); }))
      then(mask, TavConvertBits8To1EDType1::create);
    return;
  }
  then(mask, [&](TavRoot* l) { return tav::detail::canvas_scale_nn(l, width, height); });
}

// Until something has been pasted the page is plain background, so it can still take the form of
// the first object: a 1-bit page under an 8-bit object is widened, then converted to the object's
// colour type. Later objects find the page's form settled. Colormaps are applied to both sides for
// each object, so that colours are pasted and not palette indices.
bool Visitor::conform_page(LinkHolder& object) {
  if (first_) {
    const TavHeader p(chain_), o(object.get());
    if (p.bits_per_sample == 1 && o.bits_per_sample == 8 &&
        !step(chain_, [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }))
      return false;
    if (!step(chain_, [&](TavRoot* l) { return TavTransformColorTo::create(l, o.color_type); })) return false;
  }
  return step(chain_, TavApplyColormap::create) && then(object, TavApplyColormap::create);
}

// Brings the page down when the first object has fewer bits: a 1-bit image on an 8-bit page cuts
// the page at 127. Later objects must leave the depth alone, since the page then carries earlier
// pastes.
bool Visitor::threshold_page(TavRoot* object) {
  if (!first_) return true;
  const TavHeader p(chain_), o(object);
  if (o.bits_per_sample >= p.bits_per_sample) return true;
  return step(chain_, [](TavRoot* l) { return TavConvertBits8To1Threshold::create(l, 127); });
}

namespace {

// One step of a visit: false once the centre holds a failure.
bool good() { return centre_status() >= 1; }

// Tests only the upper bound, ahead of the casts to int. A negative width is left to scale(), and
// x and y need no test because the paste clamps them to 32 bits.
bool fits_int(const Visitor::Placement& p) { return p.w <= INT32_MAX && p.h <= INT32_MAX; }

}  // namespace

int Visitor::visit_unmasked_image(const TavMRCCanvas::UnmaskedImage& object) {
  const Placement at = place(object.rect());
  // The holder owns the link from here on, so an early return ends it.
  LinkHolder img(object.image());
  // A skipped object changes nothing and is no failure, whatever an earlier report left behind.
  if (!img || at.w == 0 || at.h == 0) return 1;
  return run_visit([&] {
    decode(img);
    if (!good()) return false;
    if (!fits_int(at)) {
      tav_report(tav::kBadInput, "TavComposeMRCCanvas::MRCObjectVisitor::scale()");
      return false;
    }
    scale(img, static_cast<int>(at.w), static_cast<int>(at.h));
    if (!good()) return false;
    const bool conformed = conform_page(img);
    // Both the result and the centre are checked: a step can answer null without a report, or
    // leave a failure code without answering null.
    if (!conformed || !good() || !threshold_page(img.get()) || !good()) return false;
    LinkHolder page(release_chain());
    const bool pasted = tav::detail::paste_opaque(page, img, at.x, at.y);
    // After a failed paste the holder still has the old page, so the chain goes back to the
    // visitor in either case.
    chain_ = page.release();
    if (!pasted) return false;
    // Cleared only after a paste, so a skipped object leaves the next one to set the page's form.
    first_ = false;
    return true;
  });
}

// Works as the unmasked visit does, with a mask that must be 1-bit before it is decoded and must
// end up at the same size as the image.
int Visitor::visit_masked_image(const TavMRCCanvas::MaskedImage& object) {
  const Placement at = place(object.rect());
  LinkHolder mask(object.mask());
  LinkHolder img(object.image());
  if (!mask || !img || at.w == 0 || at.h == 0) return 1;
  return run_visit([&] {
    if (TavHeader(mask.get()).bits_per_sample != 1) {
      tav_report(tav::kBadInput, "TavComposeMRCCanvas::visit_masked_image()");
      return false;
    }
    decode(mask);
    if (!good()) return false;
    decode(img);
    if (!good()) return false;
    if (!fits_int(at)) {
      tav_report(tav::kBadInput, "TavComposeMRCCanvas::MRCObjectVisitor::scale()");
      return false;
    }
    const int w = static_cast<int>(at.w), h = static_cast<int>(at.h);
    scale(img, w, h);
    if (!good()) return false;
    const bool conformed = conform_page(img);
    if (!conformed || !good() || !threshold_page(img.get()) || !good()) return false;
    // Comes after the page and image have their final depths, because those decide between
    // dithering and nearest neighbour.
    scale_mask(mask, w, h, chain_, img.get());
    if (!good()) return false;
    LinkHolder page(release_chain());
    const bool pasted = tav::detail::paste_masked(page, mask, img, at.x, at.y);
    chain_ = page.release();
    if (!pasted) return false;
    first_ = false;
    return true;
  });
}

int Visitor::visit_masked_color(const TavMRCCanvas::MaskedColor& object) {
  const Placement at = place(object.rect());
  LinkHolder mask(object.mask());
  if (!mask || at.w == 0 || at.h == 0) return 1;
  return run_visit([&] {
    if (TavHeader(mask.get()).bits_per_sample != 1) {
      tav_report(tav::kBadInput, "TavComposeMRCCanvas::visit_masked_color()");
      return false;
    }
    decode(mask);
    if (!good()) return false;
    // Negative sizes are refused here because they are cast to unsigned for the source below,
    // where -4 would become 4294967292.
    if (!fits_int(at) || at.w < 0 || at.h < 0) {
      tav_report(tav::kBadInput, "TavComposeMRCCanvas::MRCObjectVisitor::scale_mask()");
      return false;
    }
    const int w = static_cast<int>(at.w), h = static_cast<int>(at.h);
    const TavMRCCanvas::ConstantColor& c = object.color();
    // A colour refused when it was made holds nothing to draw.
    if (!c.color_type()) {
      tav_report(tav::kBadArgument, "TavComposeMRCCanvas::visit_masked_color()");
      return false;
    }
    // The source is at least as deep as the page, 8 bits for a 1-bit colour on an 8-bit page; this
    // visit has no threshold_page() step to lower the page.
    const std::uint32_t bits =
        std::max<std::uint32_t>(c.bits(), static_cast<std::uint32_t>(TavHeader(chain_).bits_per_sample));
    // Made at the placed size already, so only the mask needs scaling.
    LinkHolder src(constant_source(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), bits, c.samples(),
                                   c.color_type()));
    if (!src) {
      tav_report(tav::kNoMemory, "TavComposeMRCCanvas::visit_masked_color()");
      return false;
    }
    const bool conformed = conform_page(src);
    if (!conformed || !good()) return false;
    scale_mask(mask, w, h, chain_, src.get());
    if (!good()) return false;
    LinkHolder page(release_chain());
    const bool pasted = tav::detail::paste_masked(page, mask, src, at.x, at.y);
    chain_ = page.release();
    if (!pasted) return false;
    first_ = false;
    return true;
  });
}

// ---- the composer ----

TavComposeMRCCanvas::~TavComposeMRCCanvas() {
  // Ownership starts in initiate(); a composer dropped before that leaves the canvas to the
  // caller, as create() promises on failure.
  if (owns_canvas_) delete canvas_;
}

TavRoot* TavComposeMRCCanvas::create(TavMRCCanvas* canvas, double factor, const ScaleMethod& method) {
  // Written as a negated test so that a NaN factor is refused too.
  if (!canvas || !(factor > 0)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  // Rounds half up: a width of 101 at factor 0.5 gives trunc(50.5 + 0.5) = 51. A result of 0
  // passes here and is refused by the overload below.
  const auto w = tav::checked_from_double<std::uint32_t>(std::trunc(canvas->width() * factor + 0.5));
  const auto h = tav::checked_from_double<std::uint32_t>(std::trunc(canvas->height() * factor + 0.5));
  if (!w || !h) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  return create(canvas, *w, *h, method);
}

TavRoot* TavComposeMRCCanvas::create(TavMRCCanvas* canvas, std::uint32_t width, std::uint32_t height,
                                     const ScaleMethod& method) {
  // The upper limit is there because TavHeader holds sizes as signed 32-bit values; a canvas size
  // of 0 would be a divisor below.
  if (!canvas || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !method ||
      canvas->width() == 0 || canvas->height() == 0) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  const TavMRCCanvas::ConstantColor& bg = canvas->background();
  TavRoot* base = bg.color_type() ? constant_source(width, height, bg.bits(), bg.samples(), bg.color_type()) : nullptr;
  if (!base) {
    tav_report(tav::kNoMemory, kCreate);
    return nullptr;
  }
  // The visitor takes over base, so the returns inside the loop need no cleanup. The factors are
  // separate per axis: a 200 x 100 canvas drawn at 100 x 100 gets 0.5 and 1.
  MRCObjectVisitor visitor(base, method, static_cast<double>(width) / canvas->width(),
                           static_cast<double>(height) / canvas->height());
  for (TavMRCCanvas::MRCObject* object : canvas->objects()) {
    const int status = static_cast<const TavMRCCanvas::MRCObject*>(object)->accept(visitor);
    // A skipped object answers 1 and the loop goes on; 0 or below abandons the whole page.
    if (status <= 0) {
      tav_report(tav::kNoMemory, kCreate);
      return nullptr;
    }
  }
  TavRead* chain = tav_as_read(visitor.release_chain());
  TavHolder<TavRoot> composer(chain ? new (std::nothrow) TavComposeMRCCanvas(chain, canvas) : nullptr);
  if (!composer) {
    // No composer took the chain, and the visitor has let go of it, so it is ended here.
    tav_holder_end(chain);
    tav_report(tav::kNoMemory, kCreate);
    return nullptr;
  }
  return tav_create_end(composer);
}
