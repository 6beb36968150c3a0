// A chain step of the mask makers over a fan-out: a refused stage's reader is ended, so that a
// failed maker leaves no link of its own alive (a refused factory gives its inputs back to its
// caller). Stages over one link or two go through the core chain helper.
#pragma once

#include <utility>

#include "tav/core/chain.h"
#include "tav/core/divide.h"
#include "tav/core/link.h"

namespace tav::detail {

// make over a new reader of d; a reader make refused is ended. A null divide gives null.
template <class F>
TavRoot* over(TavDivide* d, F&& make) {
  return d ? tav_stage_over(TavDivideReader::create(d), std::forward<F>(make)) : nullptr;
}

}  // namespace tav::detail
