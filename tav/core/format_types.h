// Constant holders mixed into the option and header classes of some formats.
#pragma once

#include <cstdint>

struct TavJBIGTypes {
  // T.82 image-header option bits that the T.85 writer passes on.
  static constexpr std::int32_t kLRLTWO = 0x40;
  static constexpr std::int32_t kVLENGTH = 0x20;
  static constexpr std::int32_t kTPBON = 0x08;
};

struct TavJBIGT43Types {};

struct TavJPEGTypes {
  // Sub-sampling codes: horizontal and vertical divisors of Y, Cb and Cr.
  static constexpr std::int32_t kSampling444 = 0x11101110;
  static constexpr std::int32_t kSampling422 = 0x12201110;
  static constexpr std::int32_t kSampling420 = 0x12201220;
  static constexpr std::int32_t kSampling411 = 0x14401110;
};

struct TavBMPTypes {};
