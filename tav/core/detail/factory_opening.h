// The opening every geometry factory over one input writes first: the guard over the input, the
// refusal of a missing input or bad arguments, and the input's header for the rest.
#pragma once

#include <algorithm>
#include <vector>

#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace tav::detail {

// What the factory must be given: a reader, or only a link (the members then judge a link that
// does not read, most with kBadInput).
enum class FactoryInput { reader, link };

// Locks link; kBadArgument with text when the input is missing or arguments_ok is false, else
// rest(reader or null, header, guard). The guard abandons the input unless rest ends it.
template <FactoryInput Need = FactoryInput::reader, class Rest>
TavRoot* open_factory(TavRoot* link, bool arguments_ok, const char* text, Rest rest) {
  TavCreateGuard guard(link);
  TavRead* in = tav_as_read(link);
  const bool present = Need == FactoryInput::reader ? in != nullptr : link != nullptr;
  if (!present || !arguments_ok) {
    tav_report(kBadArgument, text);
    return nullptr;
  }
  if (in && !input_line_fits(in, text)) return nullptr;
  return rest(in, TavHeader(link), guard);
}

// The same over a list of inputs joined into one image: kBadArgument for an empty list or a null
// entry, the only input itself for a list of one, else rest(header of the first, guard).
template <class Rest>
TavRoot* open_factory(const std::vector<TavRoot*>& links, const char* text, Rest rest) {
  if (links.empty()) {
    tav_report(kBadArgument, text);
    return nullptr;
  }
  if (links.size() == 1) return links[0];
  TavCreateGuard guard(links);
  if (std::find(links.begin(), links.end(), nullptr) != links.end()) {
    tav_report(kBadArgument, text);
    return nullptr;
  }
  for (TavRoot* l : links)
    if (const TavRead* in = tav_as_read(l); in && !input_line_fits(in, text)) return nullptr;
  return rest(TavHeader(links[0]), guard);
}

}  // namespace tav::detail
