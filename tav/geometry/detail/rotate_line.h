// The line form's choice of member, below both the single rotation entry and the block form,
// which falls back to it for input the block test refuses.
#pragma once

#include "tav/core/link.h"

namespace tav::detail {

// A quarter turn without blocks: the run-list form for run lists, else the line member for the
// layout; -2 for no link or an angle off the quarter turns, the link itself at 0 degrees.
TavRoot* rotate90_lines(TavRoot* link, int angle);

}  // namespace tav::detail
