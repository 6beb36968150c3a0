/*
 * Keeps a page description: a size, a background colour and a list of owned objects whose images
 * and masks can be read more than once. Each source link is put under a divide that hands out
 * readers, and a wrapper holds one reader of its own for as long as it lives. Copies share the
 * divide instead of duplicating the source. Constructors cannot return a failure, so they leave an
 * empty wrapper or list behind, and the clone() methods look for that and answer null.
 */
#include "tav/formats/canvas/mrc_canvas.h"

#include <new>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/status_codes.h"

// ---- ConstantColor ----

TavMRCCanvas::ConstantColor::ConstantColor(const std::vector<std::uint8_t>& samples, TavColorType* color_type,
                                           unsigned bits) {
  // Returns before a member is set, and the composer knows such a colour by its null color_type().
  // Extra samples are accepted: a 3-channel type refuses 2 samples but takes 4.
  if (!color_type || samples.size() < static_cast<std::size_t>(color_type->channels()) || bits == 0) {
    tav_report(tav::kBadArgument, "TavMRCCanvas::ConstantColor::ConstantColor()");
    return;
  }
  samples_ = samples;
  color_type_ = color_type;
  bits_ = bits;
}

// ---- TavLink ----

TavMRCCanvas::TavLink::TavLink(TavRoot* source) {
  if (!source) {
    tav_report(tav::kBadArgument, "TavMRCCanvas::TavLink::TavLink()");
    return;
  }
  TavRoot* divide = TavDivide::create(source, 0, 0);
  if (!divide) {
    // The wrapper is responsible for the source from the moment of the call, so it is ended even
    // when no divide could be made.
    tav_holder_end(source);
    return;
  }
  keep(divide);
  if (!kept_) tav_holder_end(divide);  // the source ends with it
}

TavMRCCanvas::TavLink::TavLink(const TavLink& o) {
  // If no reader can be had, the copy stays empty, which clone() detects.
  if (o.divide_) keep(o.divide_);
}

// Sets both members only once the reader exists, so a non-null divide_ also means that a reader is
// kept.
void TavMRCCanvas::TavLink::keep(TavRoot* divide) {
  TavDivideReader* r = TavDivideReader::create(divide);
  if (!r) return;
  divide_ = static_cast<TavDivide*>(divide);
  kept_ = r;
}

TavMRCCanvas::TavLink::~TavLink() {
  // Ends only its own reader; the divide may still serve copies and readers handed out earlier.
  if (kept_) tav_holder_end(kept_);
}

// Gives a new reader at each call, which lets one canvas be composed repeatedly; null for an empty
// wrapper.
TavRead* TavMRCCanvas::TavLink::reader() const { return divide_ ? divide_->create_reader() : nullptr; }

// ---- objects ----

namespace {

using Rect = TavMRCCanvas::MRCObject::Rect;

// Looks at the header only, so a mask that is still coded passes if it declares one 1-bit sample.
bool one_bit_mask(TavRoot* mask) {
  if (!mask) return false;
  TavHeader h(mask);
  return h.bits_per_sample == 1 && h.samples_per_pixel == 1;
}

}  // namespace

TavMRCCanvas::UnmaskedImage* TavMRCCanvas::UnmaskedImage::create(TavRoot* image, const Rect& r) {
  // An object without its image would draw nothing as if it were good; the links stay the
  // caller's, as after any refusal.
  if (!image) {
    tav_report(tav::kBadArgument, "TavMRCCanvas::TavLink::TavLink()");
    return nullptr;
  }
  return new (std::nothrow) UnmaskedImage(image, r);
}

TavMRCCanvas::UnmaskedImage* TavMRCCanvas::UnmaskedImage::clone() const {
  auto* c = new (std::nothrow) UnmaskedImage(*this);
  // Only a link lost in copying counts as failure; one that was empty in the original does not.
  if (c && !image_.empty() && c->image_.empty()) {
    c->release();
    return nullptr;
  }
  return c;
}

TavMRCCanvas::MaskedImage* TavMRCCanvas::MaskedImage::create(TavRoot* image, TavRoot* mask, const Rect& r) {
  if (!one_bit_mask(mask)) {
    tav_report(tav::kBadInput, "TavMRCCanvas::MaskedImage::create()");
    return nullptr;
  }
  if (!image) {
    tav_report(tav::kBadArgument, "TavMRCCanvas::TavLink::TavLink()");
    return nullptr;
  }
  return new (std::nothrow) MaskedImage(image, mask, r);
}

TavMRCCanvas::MaskedImage* TavMRCCanvas::MaskedImage::clone() const {
  auto* c = new (std::nothrow) MaskedImage(*this);
  // Image and mask are checked separately, since either reader can fail while the other succeeds.
  if (c && ((!image_.empty() && c->image_.empty()) || (!mask_.empty() && c->mask_.empty()))) {
    c->release();
    return nullptr;
  }
  return c;
}

TavMRCCanvas::MaskedColor* TavMRCCanvas::MaskedColor::create(const ConstantColor& color, TavRoot* mask, const Rect& r) {
  if (!one_bit_mask(mask)) {
    tav_report(tav::kBadInput, "TavMRCCanvas::MaskedColor::create()");
    return nullptr;
  }
  return new (std::nothrow) MaskedColor(color, mask, r);
}

TavMRCCanvas::MaskedColor* TavMRCCanvas::MaskedColor::clone() const {
  auto* c = new (std::nothrow) MaskedColor(*this);
  if (c && !mask_.empty() && c->mask_.empty()) {
    c->release();
    return nullptr;
  }
  return c;
}

// ---- canvas ----

TavMRCCanvas* TavMRCCanvas::create(std::uint32_t width, std::uint32_t height, const ConstantColor& background) {
  // A size of 0 is accepted here and refused when a composer is created.
  auto* c = new (std::nothrow) TavMRCCanvas(width, height, background);
  if (!c) tav_report(tav::kNoMemory, "TavMRCCanvas::create()");
  return c;
}

TavMRCCanvas::TavMRCCanvas(const TavMRCCanvas& o)
    : Cloneable<TavMRCCanvas>(), width_(o.width_), height_(o.height_), background_(o.background_) {
  // With the space reserved, push_back cannot reallocate and throw while a fresh clone is held by
  // a raw pointer.
  objects_.reserve(o.objects_.size());
  for (const MRCObject* obj : o.objects_) {
    MRCObject* c = obj->clone();
    if (!c) {
      // Copies all or nothing: if the third of five clones fails, the first two are released and
      // the list is emptied, so clone() sees 0 against 5.
      for (MRCObject* made : objects_) made->release();
      objects_.clear();
      tav_report(tav::kNoMemory, "TavMRCCanvas::TavMRCCanvas()");
      return;
    }
    objects_.push_back(c);
  }
}

TavMRCCanvas* TavMRCCanvas::clone() const {
  TavHolder<TavMRCCanvas> c(new (std::nothrow) TavMRCCanvas(*this));
  if (!c) {
    tav_report(tav::kNoMemory, "TavMRCCanvas::clone()");
    return nullptr;
  }
  // The copy reported its own failure and holds no objects.
  if (c->objects_.size() != objects_.size()) return nullptr;
  // An original without objects also gets here, as 0 equals 0.
  return c.release();
}

TavMRCCanvas::~TavMRCCanvas() {
  for (MRCObject* obj : objects_) obj->release();
}
