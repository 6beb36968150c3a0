// The colour-transform link: runs one owned colour transformer over every line of its input.
// Base of the colour links; a chain of transformers becomes one link per step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/color/color_transformer.h"
#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

class TavColorType;

// An ordered path of transformers shared through counted handles; copies share the transformers.
// kind is 0 for a complete list, else the kind of the inverse that could not be had.
class TavTransformerList {
 public:
  using Handle = TavCountedPtr<ColorTransformer>;

  TavTransformerList() = default;
  explicit TavTransformerList(int kind) : kind_(kind) {}

  // Takes the transformer (null is kept as a missing step); false when its handle's count could
  // not be had: the transformer is then deleted, and must not be used.
  bool push_back(ColorTransformer* transformer) {
    items_.emplace_back(transformer);
    return !transformer || items_.back().get();
  }
  void push_back(const Handle& handle) { items_.push_back(handle); }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  ColorTransformer* operator[](std::size_t i) const { return items_[i].get(); }
  const Handle& handle(std::size_t i) const { return items_[i]; }
  ColorTransformer* back() const { return items_.empty() ? nullptr : items_.back().get(); }
  int kind() const { return kind_; }

  // The inverses of the steps, last step first; on the first step without an inverse an empty
  // list carrying the kind that step answered.
  TavTransformerList inverse() const;

 private:
  std::vector<Handle> items_;
  int kind_ = 0;
};

class TavTransformColor : public TavProcess {
 public:
  // The link over link; the transformer is the link's in every case (deleted when creation fails).
  // A null colour type keeps the input's.
  static TavRoot* create(TavRoot* link, ColorTransformer* transformer, TavColorType* color_type);
  // One link per step of the list; the list stays the caller's, the links keep clones.
  static TavRoot* create(TavRoot* link, const TavTransformerList& list, TavColorType* color_type);
  // The links of every step but the last over link, answering the last of them (link itself for a
  // list of one), or null after a report. Intermediate links keep the colour type of link.
  static TavRoot* create_previous(TavRoot* link, const TavTransformerList& list);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source() ? source()->skip(n) : 0; }
  void reset() override {
    if (source()) source()->reset();
  }
  int line_size() const override { return static_cast<int>(output_line_size_); }

  const ColorTransformer* transformer() const { return transformer_.get(); }

  // A line's pixels through the transformer, each run of equal pixels transformed once.
  using RunsLoop = void (*)(ColorTransformer&, const std::uint8_t*, std::uint8_t*, unsigned, std::size_t, std::size_t);

 protected:
  TavTransformColor(TavRoot* link, ColorTransformer* transformer, TavColorType* color_type);
  TavTransformColor(TavRoot* link, const TavTransformerList& list, TavColorType* color_type);
  ~TavTransformColor() override;

  // tav_create_end for a link made by the list constructor: a link left without input (its path
  // failed) is ended here, as nothing else would ever end it.
  static TavRoot* create_end(TavTransformColor* link, TavCreateGuard& guard);

 private:
  std::uint32_t input_pixel_bits_ = 0;
  std::uint32_t output_pixel_bits_ = 0;
  std::uint32_t output_line_size_ = 0;
  std::uint32_t input_line_size_ = 0;
  RunsLoop runs_ = nullptr;  // for a transformer worth it, of whole-byte pixels narrow enough
  TavBuffer<std::uint8_t> input_line_;
  std::unique_ptr<ColorTransformer> transformer_;
  TavColorType* color_type_ = nullptr;
};
