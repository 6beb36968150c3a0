// Moving a TIFF writer's output to a position that may lie beyond the data written so far.
#pragma once

#include <cstdint>

#include "tav/core/storage.h"

namespace tav::detail {

// Seeks to target; beyond the end the gap is filled with zero bytes. False when the storage
// does not stand at target afterwards.
bool seek_output(OutputStorage& storage, std::uint32_t target);

}  // namespace tav::detail
