// Resolution conversion of gray pages, bi-level or 8-bit, by whole-number steps where it can.
#pragma once

#include <cstdint>

#include "tav/core/link.h"

namespace tav {

// How one dimension goes from size s to size t (t != s): 1 repeat by p; 2 project;
// 3 repeat by p, average by q, then project to t.
struct ResconRatio {
  int kind;
  std::int32_t p;
  std::int32_t q;
};

// t / s in lowest terms; a reduction whose terms are not both at most 11 is brought near the
// target by the nearest of a few simple ratios first. s and t positive.
ResconRatio rescon_ratio(std::int32_t s, std::int32_t t);

}  // namespace tav

class TavScaleRescon {
 public:
  // A negative width mirrors. A bi-level input gives a bi-level result (by error diffusion
  // unless only repetition was used), an 8-bit input an 8-bit one.
  static TavRoot* create(TavRoot* link, int width, int height);
};
