// Chain steps of the mask makers that end what a refused stage was given, so that a failed maker
// leaves no link of its own alive (a refused factory gives its inputs back to its caller).
#pragma once

#include <initializer_list>
#include <utility>

#include "tav/core/divide.h"
#include "tav/core/link.h"

namespace tav::detail {

// Ends every link that is there.
inline void end_each(std::initializer_list<TavRoot*> links) {
  for (TavRoot* l : links)
    if (l) l->end();
}

// make(link) builds on link; when it refuses, link is ended. A null link gives null.
template <class F>
TavRoot* then(TavRoot* link, F&& make) {
  if (!link) return nullptr;
  TavRoot* made = std::forward<F>(make)(link);
  if (!made) link->end();
  return made;
}

// make over a new reader of d; a reader make refused is ended. A null divide gives null.
template <class F>
TavRoot* over(TavDivide* d, F&& make) {
  return d ? then(TavDivideReader::create(d), std::forward<F>(make)) : nullptr;
}

// make(a, b) over two links; when it refuses, or either is missing, both are ended.
template <class F>
TavRoot* both(TavRoot* a, TavRoot* b, F&& make) {
  TavRoot* made = a && b ? std::forward<F>(make)(a, b) : nullptr;
  if (!made) end_each({a, b});
  return made;
}

}  // namespace tav::detail
