// The commands behind TavPixelBinaryOperation::create: each brings two arbitrary links to one
// form (colormaps expanded, overlay clipped to the base and the offset clamped, depth and colour
// type unified) and then makes its operation. Commands hold no state; callers keep them on the
// stack for one call.
#pragma once

#include <cstdint>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/pixel/pixel_op_frame.h"

class TavPixelBinaryOperationCommandBasic {
 public:
  virtual ~TavPixelBinaryOperationCommandBasic() = default;
  // Replaces each link by its colormap applied (a link without colormap stays).
  virtual void expand_colormap(TavRoot*& base, TavRoot*& overlay);
  // 1 bit with 1 sample or 8 bits with 1, 3 or 4 samples; unsigned; raw lines or run lists.
  virtual bool is_supported_attribute(TavHeader header) const;
  // Brings both links to one depth and colour type; true only when it replaced the base.
  bool change_depth_color(TavRoot*& base, TavRoot*& overlay);

 protected:
  // The same, with ok false after a reported failure.
  bool change_depth_color_checked(TavRoot*& base, TavRoot*& overlay, bool& ok);
};

class TavPixelBinaryOperationCommand : public TavPixelBinaryOperationCommandBasic {
 public:
  ~TavPixelBinaryOperationCommand() override = default;
  // Unifies both links, then makes the operation at the clamped offset; null after a report.
  virtual TavRoot* create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) = 0;
  // Clips the overlay to the base, clamps x and y to 0 or more and unifies depth and colour
  // type; true only when it replaced the base (false also after a reported failure).
  virtual bool unify_attribute(TavRoot*& base, TavRoot*& overlay, std::int32_t& x, std::int32_t& y);

 protected:
  // The steps of every create: guard, expand, unify, then make(list, x, y). text is the
  // command's own report text.
  template <class Make>
  TavRoot* create_with(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y, const char* text, Make make);
  // unify_attribute with ok false after a reported failure.
  bool unify(TavRoot*& base, TavRoot*& overlay, std::int32_t& x, std::int32_t& y, bool& ok);
};

class TavPixelAndCommand : public TavPixelBinaryOperationCommand {
 public:
  TavRoot* create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) override;
};

// Paste: the overlay's pixels replace the base's. Two images indexed into one palette stay indexed.
class TavPixelOpaqueCommand : public TavPixelBinaryOperationCommand {
 public:
  void expand_colormap(TavRoot*& base, TavRoot*& overlay) override;
  TavRoot* create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) override;
};

class TavPixelOrCommand : public TavPixelBinaryOperationCommand {
 public:
  TavRoot* create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) override;
};

class TavPixelSubCommand : public TavPixelBinaryOperationCommand {
 public:
  TavRoot* create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) override;
};
