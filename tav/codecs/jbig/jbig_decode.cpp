// The JBIG decoder: header, floating marker segments, stripe ends, typical prediction and the QM
// decoder over the two templates with A at its default place, near or far to the left.
#include <cstring>

#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/codecs/jbig/detail/jbig_shared.h"
#include "tav/codecs/jbig/detail/jbig_templates.h"

using namespace tav::detail;
using Plane = TavJBIGContext::Plane;

namespace {

int default_input(TavJBIGContext* c, void*) {
  tavjbig_set_error(c, kTavJBIGIOFailure);
  return 0;
}

bool lines_allowed(const TavJBIGContext* c) {
  return c->state == kJBIGDecStripeEnd || c->state == kJBIGDecReady || c->state == kJBIGDecInStripe;
}

std::uint32_t next_byte(TavJBIGContext* c) {
  if (c->pushback_count > 0) return c->pushback[--c->pushback_count];
  return static_cast<std::uint32_t>(c->input(c, c->user)) & 0xFF;
}

void push_back(TavJBIGContext* c, std::uint32_t b) {
  if (c->pushback_count < sizeof c->pushback) c->pushback[c->pushback_count++] = static_cast<std::uint8_t>(b);
}

std::uint32_t next_u32(TavJBIGContext* c) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | next_byte(c);
  return v;
}

// BYTEIN: coded data up to the stripe's end marker, zeros after it.
[[gnu::noinline]] std::uint32_t byte_in(TavJBIGContext* c) {
  if (c->state != kJBIGDecInStripe) return 0;
  const std::uint32_t b = next_byte(c);
  if (b != kJBIGEsc) return b;
  const std::uint32_t m = next_byte(c);
  switch (m) {
    case kJBIGStuff: return kJBIGEsc;
    case kJBIGSdNorm: c->state = kJBIGDecStripeEnd; return 0;
    case kJBIGSdRst: c->state = kJBIGDecReady; return 0;
    case kJBIGAbort: tavjbig_set_error(c, kTavJBIGAbort); return 0;
    default:
      // No marker of the coded data: the ESC is a data byte and the byte after it is read again.
      push_back(c, m);
      return kJBIGEsc;
  }
}

void add_at_change(TavJBIGContext* c, std::uint32_t line, int tx, int ty) {
  if (c->pending_count >= TavJBIGContext::kAtSlots) {
    tavjbig_set_error(c, kTavJBIGTooManyAtMoves);
    return;
  }
  const int low = ty != 0 ? -c->mx : 0;
  if (tx < low || tx > c->mx) {
    tavjbig_set_error(c, kTavJBIGBadTx);
    tx = 0;
  }
  if (ty < 0 || ty > c->my) {
    tavjbig_set_error(c, kTavJBIGBadTy);
    ty = 0;
  }
  // Entries for the same line keep their order of arrival: the last one read wins.
  int at = c->pending_count;
  while (at > 0 && c->pending[at - 1].line > line) {
    c->pending[at] = c->pending[at - 1];
    --at;
  }
  c->pending[at] = {line, static_cast<std::int8_t>(tx), static_cast<std::uint8_t>(ty)};
  ++c->pending_count;
}

bool more_stripes_follow(const TavJBIGContext* c) {
  return c->plane + 1 < c->p || (std::uint64_t{c->stripe} + 1) * c->l0 < c->yd;
}

bool late_newlen(const TavJBIGContext* c, std::uint32_t yd) {
  if (yd == c->yd) return false;
  if (!(c->order & kTavJBIGSmid) && c->plane > 0) return true;
  return yd <= std::uint64_t{c->stripe} * c->l0;
}

// Marker segments between stripes; stops at the first byte that does not start one.
void read_floating_markers(TavJBIGContext* c) {
  while (c->error == 0) {
    const std::uint32_t b = next_byte(c);
    if (b != kJBIGEsc) {
      push_back(c, b);
      return;
    }
    const std::uint32_t m = next_byte(c);
    switch (m) {
      case kJBIGAbort: tavjbig_set_error(c, kTavJBIGAbort); return;
      case kJBIGNewLen: {
        const std::uint32_t yd = next_u32(c);
        // A new height may only shorten the image, and only from the stripe that holds its new
        // last line: one behind a later stripe, or behind a later plane of a plane-by-plane
        // stream, comes after lines past its end were decoded, and leaves a plane of another
        // height than the image's.
        if (!(c->options & kTavJBIGVLength) || yd == 0 || yd > c->yd || late_newlen(c, yd))
          tavjbig_set_error(c, kTavJBIGBadNewLen);
        else if (c->error == 0)
          c->yd = yd;
        // Nothing need follow a NEWLEN that ends the image in this stripe: do not read past it.
        if (c->error == 0 && !more_stripes_follow(c)) return;
        break;
      }
      case kJBIGAtMove: {
        const std::uint32_t line = next_u32(c);
        const int tx = static_cast<std::int8_t>(next_byte(c));
        const int ty = static_cast<int>(next_byte(c));
        if (c->error == 0) add_at_change(c, line, tx, ty);
        break;
      }
      case kJBIGComment: {
        std::uint32_t n = next_u32(c);
        for (; n > 0 && c->error == 0; --n) next_byte(c);
        break;
      }
      default:
        push_back(c, m);
        push_back(c, b);
        return;
    }
  }
}

// The end marker that must follow a stripe's last line. The coded data may hold a few bytes
// after those the last line needed (an encoder's flush writes out its whole register): skipped.
void take_stripe_end(TavJBIGContext* c) {
  std::uint32_t b = next_byte(c), m = 0;
  for (std::uint32_t left = kJBIGFlushBytes;; --left) {
    if (b == kJBIGEsc) {
      m = next_byte(c);
      if (m != kJBIGStuff) break;
    }
    if (left == 0 || c->error) {
      tavjbig_set_error(c, kTavJBIGNoStripeEnd);
      return;
    }
    b = next_byte(c);
  }
  if (m == kJBIGSdNorm)
    c->state = kJBIGDecStripeEnd;
  else if (m == kJBIGSdRst)
    c->state = kJBIGDecReady;
  else if (m == kJBIGAbort)
    tavjbig_set_error(c, kTavJBIGAbort);
  else {
    push_back(c, m);
    push_back(c, b);
  }
}

struct Decoder {
  TavJBIGContext* cx;
  std::uint32_t a;
  std::uint32_t c;
  std::int32_t ct;
  // max(C >> 16, 0x7FFF): while A after its LSZ step stays above it, the pixel is the MPS and
  // neither the state nor C change. C moves only on the slow path, which sets it again.
  std::uint32_t lim;

  void set_limit() { lim = (c >> 16) > 0x7FFFu ? (c >> 16) : 0x7FFFu; }

  inline std::uint32_t decode(std::uint8_t& state) {
    const std::uint32_t s = state;
    const std::uint32_t lsz = kJBIGStates.lsz[s];
    std::uint32_t pix;
    a -= lsz;
    if ((c >> 16) < a) {
      if (a >= 0x8000) return s >> 7;
      if (a < lsz) {
        pix = (s >> 7) ^ 1u;
        state = kJBIGStates.next_lps[s];
      } else {
        pix = s >> 7;
        state = kJBIGStates.next_mps[s];
      }
    } else {
      c -= a << 16;
      if (a < lsz) {
        pix = s >> 7;
        state = kJBIGStates.next_mps[s];
      } else {
        pix = (s >> 7) ^ 1u;
        state = kJBIGStates.next_lps[s];
      }
      a = lsz;
    }
    do {
      if (ct == 0) {
        c += byte_in(cx) << 8;
        ct = 8;
      }
      a <<= 1;
      c <<= 1;
      --ct;
    } while (a < 0x8000);
    set_limit();
    return pix;
  }
};

// An empty barrier the optimiser cannot see through or merge across branches.
inline void keep_in_branch(std::uint32_t& v) {
#if defined(__GNUC__)
  asm("" : "+r"(v));
#else
  (void)v;
#endif
}

enum AtPlace { kAtDefault, kAtNear, kAtFar };
constexpr int kAtNearLimit = 31;  // the pixel register reaches this far to the left

template <bool kTwoLine, AtPlace kAt>
inline void decode_byte(Decoder& q, std::uint8_t* st, std::uint8_t* out, std::uint32_t w2, std::uint32_t w1,
                        std::uint32_t& cur, std::uint32_t j, int count, int tx) {
  // Unrolled, the template's shifts are constants and the upper lines' part of each context is
  // worked out beside the decoding chain.
#pragma GCC unroll 8
  for (int k = 0; k < count; ++k) {
    std::uint32_t ctx;
    if constexpr (kAt == kAtDefault) {
      ctx = jbig_context<kTwoLine>(w2, w1, cur, k);
    } else if constexpr (kAt == kAtNear) {
      ctx = jbig_context_at<kTwoLine>(w2, w1, cur, k, (cur >> (tx - 1)) & 1u);
    } else {
      ctx = jbig_context_at<kTwoLine>(w2, w1, cur, k, jbig_pixel(out, static_cast<int>(8 * j) + k - tx));
    }
    const std::uint32_t s = st[ctx];
    const std::uint32_t lsz = kJBIGStates.lsz[s];
    if (q.a - lsz > q.lim) [[likely]] {
      q.a -= lsz;
      // A branch on the MPS, where its value would do: predicted, the next pixel's context is
      // formed at once instead of after this one's state has loaded, which halves the time of a
      // busy page. The barriers keep the compiler from turning the branch back into a value.
      if (s & 0x80) {
        cur = (cur << 1) | 1u;
        keep_in_branch(cur);
      } else {
        cur <<= 1;
        keep_in_branch(cur);
      }
    } else {
      cur = (cur << 1) | q.decode(st[ctx]);
    }
  }
}

template <bool kTwoLine, AtPlace kAt>
void decode_pixels(Decoder& q, Plane& pl, std::uint8_t* out, const std::uint8_t* l1, const std::uint8_t* l2,
                   std::uint32_t xd) {
  std::uint8_t* st = pl.st;
  const int tx = pl.tx;
  const std::uint32_t full = xd / 8;
  std::uint32_t w1 = l1[0], w2 = l2[0], cur = 0;
  for (std::uint32_t j = 0; j < full; ++j) {
    w1 = (w1 << 8) | l1[j + 1];
    w2 = (w2 << 8) | l2[j + 1];
    if constexpr (kAt == kAtDefault) {
      // Eight white pixels in white surroundings share context 0. While its state's MPS is white
      // and A stays above the limit after eight LSZ steps (no renormalisation), each of the
      // eight decodes would answer the MPS and only lower A: done at once.
      if (jbig_white_around<kTwoLine>(w2, w1, cur) && st[0] < 0x80) {
        const std::uint32_t run = 8 * kJBIGStates.lsz[st[0]];
        if (q.a > run && q.a - run > q.lim) {
          q.a -= run;
          cur <<= 8;
          out[j] = 0;
          continue;
        }
      }
    }
    decode_byte<kTwoLine, kAt>(q, st, out, w2, w1, cur, j, 8, tx);
    out[j] = static_cast<std::uint8_t>(cur);
  }
  const int rest = static_cast<int>(xd % 8);
  if (rest) {
    w1 = (w1 << 8) | l1[full + 1];
    w2 = (w2 << 8) | l2[full + 1];
    decode_byte<kTwoLine, kAt>(q, st, out, w2, w1, cur, full, rest, tx);
    out[full] = static_cast<std::uint8_t>(cur << (8 - rest));
  }
}

template <bool kTwoLine>
void decode_line_pixels(Decoder& q, Plane& pl, std::uint8_t* out, const std::uint8_t* l1, const std::uint8_t* l2,
                        std::uint32_t xd) {
  if (pl.tx == 0)
    decode_pixels<kTwoLine, kAtDefault>(q, pl, out, l1, l2, xd);
  else if (pl.tx > 0 && pl.tx <= kAtNearLimit)
    decode_pixels<kTwoLine, kAtNear>(q, pl, out, l1, l2, xd);
  else
    decode_pixels<kTwoLine, kAtFar>(q, pl, out, l1, l2, xd);
}

}  // namespace

int tavjbig_dec_init(TavJBIGContext* c, int profile, int version, int unit, std::size_t size) {
  return jbig_init(c, profile, version, unit, size, kJBIGDecInit, default_input, nullptr);
}

int tavjbig_dec_set_input(TavJBIGContext* c, TavJBIGInput input, void* user) {
  if (c->error) return c->error;
  if (c->state != kJBIGDecInit) return tavjbig_set_error(c, kTavJBIGBadState);
  c->input = input ? input : default_input;
  c->user = user;
  return 0;
}

int tavjbig_dec_read_header(TavJBIGContext* c) {
  if (c->error) return c->error;
  if (c->state != kJBIGDecInit) return tavjbig_set_error(c, kTavJBIGBadState);
  c->dl = static_cast<std::uint8_t>(next_byte(c));
  c->d = static_cast<std::uint8_t>(next_byte(c));
  c->p = static_cast<std::uint8_t>(next_byte(c));
  next_byte(c);
  c->xd = next_u32(c);
  c->yd = next_u32(c);
  c->l0 = next_u32(c);
  c->mx = static_cast<std::uint8_t>(next_byte(c));
  c->my = static_cast<std::uint8_t>(next_byte(c));
  c->order = static_cast<std::uint8_t>(next_byte(c));
  c->options = static_cast<std::uint8_t>(next_byte(c));
  tavjbig_check_bih(c);
  c->state = kJBIGDecHeader;
  return c->error;
}

int tavjbig_dec_begin(TavJBIGContext* c) {
  if (c->error == 0 && c->state == kJBIGDecInit) {
    tavjbig_check_bih(c);
    c->state = kJBIGDecHeader;
  }
  if (c->error == 0) {
    if (c->state == kJBIGDecHeader) {
      jbig_clear_lines(c);
      c->state = kJBIGDecReady;
    } else {
      tavjbig_set_error(c, kTavJBIGBadState);
    }
  }
  read_floating_markers(c);
  return c->error;
}

int tavjbig_dec_read_line(TavJBIGContext* c, std::uint8_t* line) {
  if (c->error) return c->error;
  if (!lines_allowed(c)) return tavjbig_set_error(c, kTavJBIGBadState);
  if (c->line >= c->yd || c->plane >= c->p) return 0;
  if (c->line == 0) c->state = kJBIGDecReady;
  Plane& pl = c->planes[c->plane];
  const bool stripe_start = c->line % c->l0 == 0;
  // Lines after the end of a stripe's data are decoded from zeros, as the bytes an encoder may
  // leave out; no page needs more of them than this in one stripe.
  if (stripe_start) {
    c->without_data = 0;
  } else if (c->state != kJBIGDecInStripe && ++c->without_data > kJBIGMaxLinesWithoutData) {
    return tavjbig_set_error(c, kTavJBIGNoData);
  }
  Decoder q{c, pl.a, pl.c, pl.ct, 0};
  if (stripe_start) {
    if (pl.reset) {
      pl.prev_lntp = 1;
      pl.tx = 0;
      pl.ty = 0;
      std::memset(pl.st, 0, sizeof pl.st);
    }
    c->state = kJBIGDecInStripe;
    q.c = byte_in(c) << 8;
    q.c <<= 8;
    q.c += byte_in(c) << 8;
    q.c <<= 8;
    q.c += byte_in(c) << 8;
    q.ct = 8;
    q.a = 0x10000;
  }
  q.set_limit();
  jbig_line_setup(c, pl, stripe_start);

  const std::uint32_t n = jbig_line_bytes(c);
  std::uint8_t* cur = jbig_line(c, c->current);
  const std::uint8_t* l1 = jbig_line(c, pl.line1);
  const std::uint8_t* l2 = jbig_line(c, pl.line2);
  const bool two_line = (c->options & kTavJBIGLrlTwo) != 0;
  bool typical = false;
  if (c->options & kTavJBIGTpbOn) {
    const std::uint32_t slntp = q.decode(pl.st[two_line ? kJBIGTpContextTwoLine : kJBIGTpContextThreeLine]);
    const std::uint8_t lntp = static_cast<std::uint8_t>((slntp ^ pl.prev_lntp) ^ 1u);
    pl.prev_lntp = lntp;
    typical = lntp == 0;
  }
  if (typical)
    std::memcpy(cur, l1, n);
  else if (two_line)
    decode_line_pixels<true>(q, pl, cur, l1, l2, c->xd);
  else
    decode_line_pixels<false>(q, pl, cur, l1, l2, c->xd);
  pl.a = q.a;
  pl.c = q.c;
  pl.ct = q.ct;
  std::memcpy(line, cur, n);

  // The stripe's data may end before its last line: look for the end marker.
  if (c->state == kJBIGDecInStripe && c->error == 0) {
    const std::uint32_t b = next_byte(c);
    if (b == kJBIGEsc) {
      const std::uint32_t m = next_byte(c);
      if (m == kJBIGSdNorm)
        c->state = kJBIGDecStripeEnd;
      else if (m == kJBIGSdRst)
        c->state = kJBIGDecReady;
      else {
        push_back(c, m);
        push_back(c, b);
      }
    } else {
      push_back(c, b);
    }
  }
  if ((c->state == kJBIGDecStripeEnd || c->state == kJBIGDecReady) &&
      (more_stripes_follow(c) || c->yd == 0xFFFFFFFFu)) {
    read_floating_markers(c);
  }
  const bool stripe_end = jbig_is_stripe_end(c);
  if (stripe_end) {
    if (c->state == kJBIGDecInStripe && c->error == 0) take_stripe_end(c);
    if (c->state != kJBIGDecStripeEnd && c->state != kJBIGDecReady) tavjbig_set_error(c, kTavJBIGBadState);
    if (more_stripes_follow(c)) read_floating_markers(c);
  }
  jbig_line_end(c, pl, stripe_end, c->state == kJBIGDecReady);
  return c->error;
}

int tavjbig_dec_finish(TavJBIGContext* c) {
  if (c->error) return c->error;
  if (!lines_allowed(c)) return tavjbig_set_error(c, kTavJBIGBadState);
  if (c->state == kJBIGDecInStripe) take_stripe_end(c);
  c->state = kJBIGDecDone;
  return c->error;
}
