#include "tav/formats/canvas/detail/canvas_steps.h"

#include <algorithm>
#include <climits>

#include "tav/color/pixel_command.h"
#include "tav/color/pixel_conditional.h"
#include "tav/geometry/scale.h"
#include "tav/pixel/pixel_op_frame.h"

namespace tav::detail {

namespace {

// Placements beyond 32 bits lie outside any page, and stay outside when clamped.
std::int32_t placement32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

TavRoot* canvas_scale_nn(TavRoot* link, int width, int height) { return TavScaleNN::create(link, width, height); }

TavRoot* canvas_scale_pp(TavRoot* link, int width, int height) { return TavScalePP::create(link, width, height); }

// A failed operation leaves its inputs to the caller: the holders keep them until it is made.
bool paste_opaque(LinkHolder& page, LinkHolder& overlay, std::int64_t x, std::int64_t y) {
  TavPixelOpaqueCommand command;
  TavRoot* r = TavPixelBinaryOperation::create(page.get(), overlay.get(), command, placement32(x), placement32(y));
  if (!r) return false;
  overlay.release();
  page.release();
  page = LinkHolder(r);
  return true;
}

bool paste_masked(LinkHolder& page, LinkHolder& mask, LinkHolder& overlay, std::int64_t x, std::int64_t y) {
  TavPixelConditionalOPCommand<TavPixelOperator::Opaque> command;
  TavRoot* r = TavPixelConditionalOperation::create(page.get(), mask.get(), overlay.get(), command, placement32(x),
                                                    placement32(y));
  if (!r) return false;
  overlay.release();
  mask.release();
  page.release();
  page = LinkHolder(r);
  return true;
}

}  // namespace tav::detail
