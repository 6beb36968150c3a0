#include "tav/geometry/rotate.h"

#include "tav/core/create.h"
#include "tav/geometry/detail/rotate_line.h"
#include "tav/geometry/rotate_block.h"

TavRoot* TavRotate90::create(TavRoot* link, int angle, bool use_blocks) {
  const std::int32_t a = tav_normalize_angle(angle);
  // Refusals and the unturned link are the line form's answers; only a turn may take blocks.
  if (!use_blocks || !link || a % 90 != 0 || a == 0) return tav::detail::rotate90_lines(link, a);
  TavCreateGuard guard(link);
  const TavHeader h(link);
  if ((h.bits_per_sample == 1 && tav_rotate90_block_test(h, a, 32)) ||
      (h.bits_per_sample == 8 && tav_rotate90_block_test(h, a, 200)))
    return tav_create_end(TavRotate90Block::create(link, a), guard);
  // The line form ends its own link; a second end here would report its failure twice.
  TavRoot* r = tav::detail::rotate90_lines(link, a);
  if (r) guard.disarm();
  return r;
}
