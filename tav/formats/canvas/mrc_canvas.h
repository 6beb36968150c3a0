// A mixed-raster-content page before it is drawn: a size, a background colour and an ordered list
// of placed objects whose pixels are link chains, read only when the canvas is composed.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/color/color_transformer.h"
#include "tav/core/link.h"

class TavColorType;
class TavDivide;
class TavDivideReader;

class TavMRCCanvas : public Cloneable<TavMRCCanvas> {
 public:
  // A colour in one colour type: one byte per sample, at least one per channel.
  class ConstantColor {
   public:
    // Fewer bytes than channels, no colour type or 0 bits: -2, and the colour is left empty.
    ConstantColor(const std::vector<std::uint8_t>& samples, TavColorType* color_type, unsigned bits);

    const std::vector<std::uint8_t>& samples() const { return samples_; }
    TavColorType* color_type() const { return color_type_; }
    unsigned bits() const { return bits_; }

   private:
    std::vector<std::uint8_t> samples_;
    TavColorType* color_type_ = nullptr;
    unsigned bits_ = 0;
  };

  // The holder of one object's source: a no-buffer divide and one reader of it kept for the
  // holder's life, so every request makes a fresh reader that pulls the source from its start.
  class TavLink {
   public:
    // The source passes in; null reports -2 and leaves the holder empty.
    explicit TavLink(TavRoot* source);
    // Shares the divide and keeps a reader of its own.
    TavLink(const TavLink& o);
    TavLink& operator=(const TavLink&) = delete;
    ~TavLink();

    // A new reader of the source, owned by the caller; null when the holder is empty.
    TavRead* reader() const;
    bool empty() const { return kept_ == nullptr; }

   private:
    void keep(TavRoot* divide);

    TavDivide* divide_ = nullptr;
    TavDivideReader* kept_ = nullptr;
  };

  class ObjectVisitor;
  class UnmaskedImage;
  class MaskedImage;
  class MaskedColor;

  // An object placed on a rectangle of the page; all four sides inclusive, in page pixels.
  class MRCObject : public Cloneable<MRCObject> {
   public:
    struct Rect {
      std::int32_t left = 0;
      std::int32_t right = -1;
      std::int32_t top = 0;
      std::int32_t bottom = -1;
    };

    ~MRCObject() override = default;
    MRCObject* clone() const override = 0;
    virtual void release() { delete this; }
    virtual int accept(ObjectVisitor& visitor) = 0;
    virtual int accept(ObjectVisitor& visitor) const = 0;

    const Rect& rect() const { return rect_; }

   protected:
    explicit MRCObject(const Rect& r) : rect_(r) {}
    MRCObject(const MRCObject&) = default;

    Rect rect_;
  };

  class ObjectVisitor {
   public:
    virtual ~ObjectVisitor() = default;
    // 1 or above done (above 1 a warning), 0 or below failure.
    virtual int visit_unmasked_image(const UnmaskedImage& object) = 0;
    virtual int visit_masked_image(const MaskedImage& object) = 0;
    virtual int visit_masked_color(const MaskedColor& object) = 0;
  };

  class UnmaskedImage : public MRCObject {
   public:
    // The image passes into the object; null only when memory runs out.
    static UnmaskedImage* create(TavRoot* image, const Rect& r);
    UnmaskedImage* clone() const override;
    int accept(ObjectVisitor& v) override { return v.visit_unmasked_image(*this); }
    int accept(ObjectVisitor& v) const override { return v.visit_unmasked_image(*this); }
    TavRead* image() const { return image_.reader(); }

   private:
    UnmaskedImage(TavRoot* image, const Rect& r) : MRCObject(r), image_(image) {}
    UnmaskedImage(const UnmaskedImage&) = default;
    TavLink image_;
  };

  class MaskedImage : public MRCObject {
   public:
    // The mask must be 1 bit, 1 sample: else -3 and null (both links stay the caller's).
    static MaskedImage* create(TavRoot* image, TavRoot* mask, const Rect& r);
    MaskedImage* clone() const override;
    int accept(ObjectVisitor& v) override { return v.visit_masked_image(*this); }
    int accept(ObjectVisitor& v) const override { return v.visit_masked_image(*this); }
    TavRead* image() const { return image_.reader(); }
    TavRead* mask() const { return mask_.reader(); }

   private:
    MaskedImage(TavRoot* image, TavRoot* mask, const Rect& r) : MRCObject(r), image_(image), mask_(mask) {}
    MaskedImage(const MaskedImage&) = default;
    TavLink image_;
    TavLink mask_;
  };

  class MaskedColor : public MRCObject {
   public:
    // The mask must be 1 bit, 1 sample: else -3 and null (the mask stays the caller's).
    static MaskedColor* create(const ConstantColor& color, TavRoot* mask, const Rect& r);
    MaskedColor* clone() const override;
    int accept(ObjectVisitor& v) override { return v.visit_masked_color(*this); }
    int accept(ObjectVisitor& v) const override { return v.visit_masked_color(*this); }
    const ConstantColor& color() const { return color_; }
    TavRead* mask() const { return mask_.reader(); }

   private:
    MaskedColor(const ConstantColor& c, TavRoot* mask, const Rect& r) : MRCObject(r), color_(c), mask_(mask) {}
    MaskedColor(const MaskedColor&) = default;
    ConstantColor color_;
    TavLink mask_;
  };

  // Null after -1 when memory runs out.
  static TavMRCCanvas* create(std::uint32_t width, std::uint32_t height, const ConstantColor& background);
  TavMRCCanvas* clone() const override;
  ~TavMRCCanvas() override;
  TavMRCCanvas& operator=(const TavMRCCanvas&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const ConstantColor& background() const { return background_; }
  void set_background(const ConstantColor& c) { background_ = c; }
  // Owned objects, drawn first to last; a builder appends to it.
  std::vector<MRCObject*>& objects() { return objects_; }
  const std::vector<MRCObject*>& objects() const { return objects_; }

 private:
  TavMRCCanvas(std::uint32_t width, std::uint32_t height, const ConstantColor& background)
      : width_(width), height_(height), background_(background) {}
  // Clones every object; on failure reports -1 and holds none.
  TavMRCCanvas(const TavMRCCanvas& o);

  std::uint32_t width_;
  std::uint32_t height_;
  ConstantColor background_;
  std::vector<MRCObject*> objects_;
};
