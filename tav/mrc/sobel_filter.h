// The 3 x 3 Sobel gradient magnitude in one direction, as an 8-bit image; 1-bit masks are widened
// to 0 and 255 first. Magnitudes above 255 give 255, so strong edges stay strong.
#pragma once

#include <cstdint>

#include "tav/core/link.h"
#include "tav/pixel/kernel.h"

class TavSobelFilter3x3 : public TavFilter<1> {
 public:
  // direction 1: the horizontal kernel (it finds horizontal edges); any other value: the vertical one.
  static TavRoot* create(TavRoot* source, int direction);

  int read(std::uint8_t* line) override;
  void header(TavHeader& out) const override;

 protected:
  explicit TavSobelFilter3x3(TavRead* input);
  // |G| at each column from the three ring rows; a, b, c start at source column x - 1.
  virtual void gradient(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                        std::int32_t width) const = 0;
  // The source widened to 8 bits and the link over it; text names the factory.
  template <class Filter>
  static TavRoot* make(TavRoot* source, const char* text);
};

// 1 2 1 / 0 0 0 / -1 -2 -1.
class TavSobelFilter3x3Horizontal : public TavSobelFilter3x3 {
 public:
  static TavRoot* create(TavRoot* source);

 protected:
  void gradient(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                std::int32_t width) const override;

 private:
  friend class TavSobelFilter3x3;
  using TavSobelFilter3x3::TavSobelFilter3x3;
};

// 1 0 -1 / 2 0 -2 / 1 0 -1.
class TavSobelFilter3x3Vertical : public TavSobelFilter3x3 {
 public:
  static TavRoot* create(TavRoot* source);

 protected:
  void gradient(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                std::int32_t width) const override;

 private:
  friend class TavSobelFilter3x3;
  using TavSobelFilter3x3::TavSobelFilter3x3;
};
