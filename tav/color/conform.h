// Conforming several images to one attribute: a common target (depth, colour type, colormap,
// coding) is derived from their descriptions, widened and never narrowed, and each link gets the
// processes that bring it there.
#pragma once

#include <vector>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/pixel/binarize.h"

// Run-list policy: what happens to run-list coded links.
//   0: always decoded; binarised links never run-list coded.
//   1: a run-list link stays when the target is raw 1-bit of its very colour type or run-list
//      coded; binarised links always run-list coded.
//   2: as 1; binarised links run-list coded when the target is.
//   3: as 1; binarised links never run-list coded.
class TavConformAttribute {
 public:
  // command binarises for 1-bit targets; the caller keeps it alive while the conformer is used.
  explicit TavConformAttribute(TavBinarize::BinarizeCommand* command);

  // Replaces link by the end of the chain built in front of it, or leaves it untouched. A stage
  // that cannot be made ends the chain so far and leaves link null; the input stays the caller's.
  void conform(TavRoot*& link, const TavHeader& target, int policy);
  // Derives the target from the links and conforms each in place; null entries are skipped.
  // mode 1 keeps the first link's attribute while no colormap is involved.
  void conform_all(std::vector<TavRoot*>& links, int mode, int policy);
  // Widens target by one more header.
  void merge_attribute(TavHeader& target, const TavHeader& header);
  // Both carry a colormap at one depth, and the colormaps are the same or equal.
  bool is_conformed(const TavHeader& target, const TavHeader& header);
  TavRoot* binarize(TavRoot* link);

 private:
  void convert(TavRoot*& link, const TavHeader& target, int policy);
  TavBinarize::BinarizeCommand* command_;  // not owned
};
