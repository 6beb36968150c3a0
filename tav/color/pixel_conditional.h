// Conditional operations: an overlay laid onto a base through a 1-bit mask at one pixel offset;
// where a mask bit is set the base pixel becomes the overlay pixel, elsewhere it stays.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

// The pixel operators the conditional operations stand for.
struct TavPixelOperator {
  // The overlay pixel replaces the base pixel where the mask is set.
  struct Opaque {};
};

class TavPixelConditionalOperationCommand {
 public:
  virtual ~TavPixelConditionalOperationCommand() = default;
  // links {base, mask, overlay}; conform brings base and overlay to one attribute first.
  virtual TavRoot* create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y, bool conform) = 0;
};

template <class OPBin>
class TavPixelConditionalOPCommand : public TavPixelConditionalOperationCommand {
 public:
  TavRoot* create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y, bool conform) override;
};

extern template class TavPixelConditionalOPCommand<TavPixelOperator::Opaque>;

class TavPixelConditionalOperation : public TavCompose {
 public:
  // x, y: the mask's and overlay's top-left corner on the base, possibly negative. The base
  // itself when mask and overlay lie wholly outside it (they are ended), else null after a report.
  static TavRoot* create(TavRoot* base, TavRoot* mask, TavRoot* overlay, TavPixelConditionalOperationCommand& command,
                         std::int32_t x, std::int32_t y);

  bool initiate() override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return static_cast<int>(base_line_bytes_); }

  std::uint32_t current_line() const { return current_line_; }

 protected:
  // Mask and overlay are clipped to one size and lie wholly on the base at (x, y).
  TavPixelConditionalOperation(TavRead* base, TavRead* mask, TavRead* overlay, std::uint32_t x, std::uint32_t y);

  // Reads the base line into line and, inside the mask's band, the mask and overlay lines. 0 on
  // a short line; band is true when the lines are there to combine.
  int read_lines(std::uint8_t* line, bool& band);

  std::uint32_t current_line_ = 0;
  TavBuffer<std::uint8_t> mask_line_;
  TavBuffer<std::uint8_t> overlay_line_;
  std::uint32_t base_line_bytes_;
  std::uint32_t mask_line_bytes_;
  std::uint32_t overlay_line_bytes_;
  std::uint32_t mask_height_;
  std::uint32_t mask_width_;
  std::uint32_t x_;
  std::uint32_t y_;
  TavRead* base_;
  TavRead* mask_;
  TavRead* overlay_;
};

// The family factory: the member for 1-bit or 8-bit images.
template <class OPBin>
class TavPixelConditionalOP {
 public:
  static TavRoot* create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y);
};

template <class OPBin>
class TavPixelConditionalOP1 : public TavPixelConditionalOperation {
 public:
  static TavRoot* create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y);
  int read(std::uint8_t* line) override;

 private:
  using TavPixelConditionalOperation::TavPixelConditionalOperation;
};

template <class OPBin>
class TavPixelConditionalOP8 : public TavPixelConditionalOperation {
 public:
  static TavRoot* create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y, std::uint32_t samples);
  int read(std::uint8_t* line) override;

 private:
  TavPixelConditionalOP8(TavRead* base, TavRead* mask, TavRead* overlay, std::uint32_t x, std::uint32_t y,
                         std::uint32_t samples)
      : TavPixelConditionalOperation(base, mask, overlay, x, y), samples_(samples) {}
  std::uint32_t samples_;
};

extern template class TavPixelConditionalOP<TavPixelOperator::Opaque>;
extern template class TavPixelConditionalOP1<TavPixelOperator::Opaque>;
extern template class TavPixelConditionalOP8<TavPixelOperator::Opaque>;
