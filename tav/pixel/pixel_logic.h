// AND, OR, paste and subtraction of an overlay into a base on raw lines, at any offset.
// The family factories pick the member for the case: same size at the origin, 8-bit samples,
// 1-bit pixels at a byte-aligned x or at an unaligned x. Same-size run lists go to the run-list
// operations. Offsets are already clamped (never negative).
#pragma once

#include <cstdint>
#include <vector>

#include "tav/pixel/pixel_op_frame.h"

// ---- AND ----

class TavPixelAnd : public TavPixelBinaryOperationDifferentSize {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);

 protected:
  using TavPixelBinaryOperationDifferentSize::TavPixelBinaryOperationDifferentSize;
};

class TavPixelAnd1xoff8 : public TavPixelAnd {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  TavPixelAnd1xoff8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);
  std::uint8_t tail_mask_;  // tail positions that stay
};

class TavPixelAnd1xoffnon8 : public TavPixelAnd {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  TavPixelAnd1xoffnon8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);
  std::uint8_t first_mask_;  // positions of the first byte that change
  std::uint8_t last_mask_;   // positions of the last byte that stay
};

class TavPixelAndN : public TavPixelAnd {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  using TavPixelAnd::TavPixelAnd;
};

class TavPixelAndSameSize : public TavPixelBinaryOperationSameSize {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  void operate(std::uint8_t* line) override;

 private:
  using TavPixelBinaryOperationSameSize::TavPixelBinaryOperationSameSize;
};

// ---- OR ----

class TavPixelOr : public TavPixelBinaryOperationDifferentSize {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);

 protected:
  using TavPixelBinaryOperationDifferentSize::TavPixelBinaryOperationDifferentSize;
};

class TavPixelOr1xoff8 : public TavPixelOr {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  TavPixelOr1xoff8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);
  std::uint8_t tail_mask_;  // tail positions that change
};

class TavPixelOr1xoffnon8 : public TavPixelOr {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  TavPixelOr1xoffnon8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);
  std::uint8_t last_mask_;  // positions of the last byte that change
};

class TavPixelOrN : public TavPixelOr {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  using TavPixelOr::TavPixelOr;
};

class TavPixelOrSameSize : public TavPixelBinaryOperationSameSize {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  void operate(std::uint8_t* line) override;

 private:
  using TavPixelBinaryOperationSameSize::TavPixelBinaryOperationSameSize;
};

// ---- paste: the overlay's pixels replace the base's ----

class TavPaste : public TavPixelBinaryOperationDifferentSize {
 public:
  // At the origin and the same size the base is ended and the overlay itself comes back.
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);

 protected:
  using TavPixelBinaryOperationDifferentSize::TavPixelBinaryOperationDifferentSize;
};

class TavPaste1xoff8 : public TavPaste {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  TavPaste1xoff8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);
  std::uint8_t tail_mask_;  // tail positions that stay
};

class TavPaste1xoffnon8 : public TavPaste {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  TavPaste1xoffnon8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);
  std::uint8_t first_mask_;  // positions of the first byte that stay
  std::uint8_t last_mask_;   // positions of the last byte that stay
};

class TavPasteN : public TavPaste {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 private:
  using TavPaste::TavPaste;
};

// ---- subtraction: b - o saturating at 0 for samples, b AND NOT o for 1-bit pixels ----

// The family root, and itself the 8-bit member at an offset. 1-bit subtraction is an AND link
// over the inverted overlay.
class TavPixelSub : public TavPixelBinaryOperationDifferentSize {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y);
  void operate(std::uint8_t* line) override;

 protected:
  using TavPixelBinaryOperationDifferentSize::TavPixelBinaryOperationDifferentSize;
};

class TavPixelSubSameSize : public TavPixelBinaryOperationSameSize {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  void operate(std::uint8_t* line) override;

 private:
  using TavPixelBinaryOperationSameSize::TavPixelBinaryOperationSameSize;
};
