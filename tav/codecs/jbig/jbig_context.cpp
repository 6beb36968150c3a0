// The JBIG coder's record: set-up, parameters, their check, getters and the coding order.
#include <algorithm>
#include <cstring>

#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/codecs/jbig/detail/jbig_shared.h"

namespace tav::detail {

namespace {

// The size test compares the caller's record layout with this one, so a mismatch is refused before
// any field but error is written. An error already in the record is kept.
bool jbig_init_check(TavJBIGContext* c, int version, int unit, std::size_t size) {
  if (version == kTavJBIGVersion && unit == kTavJBIGUnit && size == sizeof(TavJBIGContext)) return true;
  if (c != nullptr && c->error == 0) c->error = kTavJBIGBadInit;
  return false;
}

void jbig_setup(TavJBIGContext* c, int profile) {
  c->error = 0;
  c->profile = profile;
  c->dl = 0;
  c->d = 0;
  c->p = 1;
  c->xd = 1;
  c->yd = 1;
  c->l0 = 128;
  c->mx = 0;
  c->my = 0;
  c->options = 0;
  if (profile >= 0 && profile <= 2) c->order = 0;
  if (profile == 3) c->order = 0x02;
  c->current = 0;
  for (int i = 0; i < TavJBIGContext::kPlanes; ++i) {
    TavJBIGContext::Plane& pl = c->planes[i];
    // Plane i starts with buffers 1 + 2i and 2 + 2i, so plane 2 has 5 and 6. Buffer 0 is the first
    // current line, shared by the planes.
    pl.line1 = static_cast<std::uint8_t>(1 + 2 * i);
    pl.line2 = static_cast<std::uint8_t>(2 + 2 * i);
    // Makes each plane's first stripe start from blank previous lines in jbig_line_setup.
    pl.reset = 1;
    pl.prev_lntp = 1;
    pl.at_count = 0;
    pl.tx = 0;
    pl.ty = 0;
  }
  c->pending_count = 0;
  c->plane = 0;
  c->stripe = 0;
  c->line = 0;
  c->without_data = 0;
  c->pushback_count = 0;
}

}  // namespace

int jbig_init(TavJBIGContext* c, int profile, int version, int unit, std::size_t size, std::uint32_t state,
              TavJBIGInput input, TavJBIGOutput output) {
  if (!jbig_init_check(c, version, unit, size)) return c ? c->error : kTavJBIGBadInit;
  jbig_setup(c, profile);
  c->state = state;
  c->input = input;
  c->output = output;
  c->user = nullptr;
  return 0;
}

void jbig_clear_lines(TavJBIGContext* c) {
  // Only the current line and two per plane take part: a one-plane image touches three buffers,
  // not all of them (a third of a megabyte, and its page faults, for every page).
  const std::size_t used = 1 + 2 * std::size_t{std::min<std::uint8_t>(c->p, TavJBIGContext::kPlanes)};
  // One plane clears buffers 0 to 2. This relies on the planes still holding their starting buffer
  // numbers, before jbig_line_end has rotated them.
  std::memset(c->lines, 0, std::min(used, std::size_t{TavJBIGContext::kLineBuffers}) * sizeof c->lines[0]);
}

bool jbig_before_header(TavJBIGContext* c) {
  if (c->state == kJBIGEncInit || c->state == kJBIGDecInit) return true;
  tavjbig_set_error(c, kTavJBIGBadState);
  return false;
}

bool jbig_is_stripe_end(const TavJBIGContext* c) {
  return c->line % c->l0 == c->l0 - 1 || std::uint64_t{c->line} + 1 >= c->yd;
}

void jbig_line_setup(TavJBIGContext* c, TavJBIGContext::Plane& pl, bool stripe_start) {
  if (stripe_start) {
    // Without a reset, the plane's last two lines stay as context across the stripe boundary.
    if (pl.reset) {
      const std::uint32_t n = jbig_line_bytes(c);
      std::memset(jbig_line(c, pl.line1), 0, n);
      std::memset(jbig_line(c, pl.line2), 0, n);
    }
    std::copy(c->pending, c->pending + c->pending_count, pl.at);
    pl.at_count = c->pending_count;
    // Emptied so that the next stripe, perhaps of another plane, does not take the same changes
    // again.
    c->pending_count = 0;
  }
  const std::uint32_t in_stripe = c->line % c->l0;
  // Only the front entry is compared, so the list must be sorted by line. Several entries for one
  // line are all taken here and the last stands.
  while (pl.at_count > 0 && pl.at[0].line == in_stripe) {
    pl.tx = pl.at[0].tx;
    pl.ty = pl.at[0].ty;
    std::copy(pl.at + 1, pl.at + pl.at_count, pl.at);
    --pl.at_count;
  }
}

// The finished line becomes line1, the old line1 becomes line2, and the old line2 buffer is free
// for the next line. From current 0, line1 1, line2 2 this gives 2, 0, 1. Only numbers move, so
// each plane keeps its history while other planes are coded.
void jbig_line_end(TavJBIGContext* c, TavJBIGContext::Plane& pl, bool stripe_end, bool reset_next) {
  const std::uint8_t old2 = pl.line2;
  pl.line2 = pl.line1;
  pl.line1 = c->current;
  c->current = old2;
  ++c->line;
  if (!stripe_end) return;
  pl.reset = reset_next ? 1 : 0;
  std::uint64_t stripe = c->stripe;
  std::uint64_t plane = c->plane;
  // Rounded up: 300 lines in stripes of 128 make 3. The decoder reads a NEWLEN before this call,
  // so yd is already the shortened height.
  const std::uint64_t stripes = (std::uint64_t{c->yd} + c->l0 - 1) / c->l0;
  // With SMID set, every plane of a stripe comes before the next stripe; otherwise a plane runs
  // through all its stripes first.
  if (c->order & kTavJBIGSmid) {
    if (++plane >= c->p) {
      plane = 0;
      ++stripe;
    }
  } else {
    if (++stripe >= stripes) {
      stripe = 0;
      ++plane;
    }
  }
  // Recomputed because the next stripe may belong to another plane and start at an earlier line
  // than the count reached.
  const std::uint64_t line = stripe * c->l0;
  if (line >= c->yd || plane >= c->p) {
    // Both positions are put past the end, which makes the decoder's read call return without
    // reading.
    c->line = c->yd;
    c->plane = c->p;
    c->stripe = static_cast<std::uint32_t>(stripes);
    return;
  }
  c->line = static_cast<std::uint32_t>(line);
  c->plane = static_cast<std::uint32_t>(plane);
  c->stripe = static_cast<std::uint32_t>(stripe);
}

}  // namespace tav::detail

using namespace tav::detail;

namespace {

// Out-of-range values are kept out of range, so that the check refuses them.
std::uint8_t byte_value(int v) { return static_cast<std::uint8_t>(v < 0 || v > 255 ? 255 : v); }

}  // namespace

int tavjbig_set_size(TavJBIGContext* c, std::uint32_t xd, std::uint32_t yd) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  c->xd = xd;
  c->yd = yd;
  return 0;
}

int tavjbig_set_stripe_lines(TavJBIGContext* c, std::uint32_t l0) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  c->l0 = l0;
  return 0;
}

int tavjbig_set_planes(TavJBIGContext* c, int p) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  // A count of 300 is stored as 255, which tavjbig_check_bih refuses, instead of wrapping to 44.
  c->p = byte_value(p);
  return 0;
}

int tavjbig_set_mx(TavJBIGContext* c, int mx) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  c->mx = byte_value(mx);
  return 0;
}

int tavjbig_set_order(TavJBIGContext* c, int order) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  c->order = static_cast<std::uint8_t>(order);
  return 0;
}

int tavjbig_set_options(TavJBIGContext* c, int options) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  c->options = static_cast<std::uint8_t>(options);
  return 0;
}

int tavjbig_set_error(TavJBIGContext* c, int number) {
  // The first error stays, so later failures that follow from it do not hide the cause.
  if (c->error == 0) c->error = number;
  return c->error;
}

// Reports the first rule broken, in the order tested. Later code depends on these limits: l0 is a
// divisor, and mx up to 127 lets an AT offset fit a signed byte.
int tavjbig_check_bih(TavJBIGContext* c) {
  if (c->error) return c->error;
  int e = 0;
  if (c->dl != 0)
    e = kTavJBIGBadDL;
  else if (c->d != 0)
    e = kTavJBIGBadD;
  else if (c->profile == 3 ? (c->p < 1 || c->p > 35) : c->p != 1)
    e = kTavJBIGBadP;
  else if (c->xd < 1 || c->xd > 32768)
    e = kTavJBIGBadXD;
  else if (c->yd == 0)
    e = kTavJBIGBadYD;
  else if (c->l0 == 0)
    e = kTavJBIGBadL0;
  else if (c->mx > 127)
    e = kTavJBIGBadMX;
  else if (c->my != 0)
    e = kTavJBIGBadMY;
  if (e) tavjbig_set_error(c, e);
  return c->error;
}

int tavjbig_error(const TavJBIGContext* c) { return c->error; }
// After an error this and the getters below give 0, so tavjbig_error must be asked to tell the
// cases apart.
std::uint32_t tavjbig_width(const TavJBIGContext* c) { return c->error ? 0 : c->xd; }
std::uint32_t tavjbig_height(const TavJBIGContext* c) { return c->error ? 0 : c->yd; }
std::uint32_t tavjbig_stripe_lines(const TavJBIGContext* c) { return c->error ? 0 : c->l0; }
int tavjbig_planes(const TavJBIGContext* c) { return c->error ? 0 : c->p; }
int tavjbig_order(const TavJBIGContext* c) { return c->error ? 0 : c->order; }
int tavjbig_plane(const TavJBIGContext* c) { return c->error ? 0 : static_cast<int>(c->plane); }

std::uint32_t tavjbig_line(const TavJBIGContext* c) {
  if (c->error) return 0;
  return c->line < c->yd && c->plane < c->p ? c->line : c->yd;
}

std::uint32_t tavjbig_stripe_line(const TavJBIGContext* c) {
  if (c->error) return 0;
  // The l0 test avoids a division by zero, as a setter may have stored 0 before the check ran.
  return c->line < c->yd && c->l0 != 0 ? c->line % c->l0 : c->l0;
}
