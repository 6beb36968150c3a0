// The JBIG encoder: header, typical prediction, the two templates and the QM coder's output.
#include <cstring>

#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/codecs/jbig/detail/jbig_shared.h"
#include "tav/codecs/jbig/detail/jbig_templates.h"

using namespace tav::detail;
using Plane = TavJBIGContext::Plane;

namespace {

// The sink in use until the caller gives one, so that the code below can call c->output without
// testing it for null.
void discard_output(TavJBIGContext*, int, void*) {}

bool lines_allowed(const TavJBIGContext* c) {
  return c->state == kJBIGEncStripeEnd || c->state == kJBIGEncReady || c->state == kJBIGEncInStripe;
}

// The byte-output stage: values of 256 and more are dropped, 0x00 bytes are held back until a
// later byte needs them (so a stripe's trailing zeros never leave), 0xFF is stuffed.
void put_byte(TavJBIGContext* c, Plane& pl, std::uint32_t v) {
  if (v >= 256) return;
  if (v == 0) {
    ++pl.zeros;
    return;
  }
  // A nonzero byte releases the zeros counted before it, so the order of bytes is kept although
  // they leave late.
  for (; pl.zeros > 0; --pl.zeros) c->output(c, 0, c->user);
  c->output(c, static_cast<int>(v), c->user);
  if (v == kJBIGEsc) c->output(c, kJBIGStuff, c->user);
}

// Hands the byte at bits 19-26 of the code register on, resolving carries through BUFFER and SC.
[[gnu::noinline]] void byte_out(TavJBIGContext* c, Plane& pl, std::uint32_t creg) {
  // Bit 8 of temp is the carry. For creg 0x8100000 temp is 0x102: the held byte leaves one higher,
  // the counted 0xFF bytes leave as 0x00, and 0x02 becomes the new held byte.
  const std::uint32_t temp = creg >> 19;
  if (temp > 0xFF) {
    put_byte(c, pl, pl.buffer + 1);
    for (; pl.sc > 0; --pl.sc) put_byte(c, pl, 0x00);
    pl.buffer = temp & 0xFF;
  } else if (temp == 0xFF) {
    // A later carry would turn this 0xFF into 0x00 and raise the byte before it, so it is only
    // counted until the carry is settled.
    ++pl.sc;
  } else {
    put_byte(c, pl, pl.buffer);
    for (; pl.sc > 0; --pl.sc) put_byte(c, pl, 0xFF);
    pl.buffer = temp;
  }
}

// The coder's registers as a local copy for one line, which the caller must store back into the
// plane. The held byte and the SC and zero counts stay in the plane throughout.
struct Coder {
  std::uint32_t a;
  std::uint32_t c;
  std::int32_t ct;

  inline void encode(TavJBIGContext* cx, Plane& pl, std::uint8_t& state, std::uint32_t pix) {
    const std::uint32_t s = state;
    const std::uint32_t lsz = kJBIGStates.lsz[s];
    a -= lsz;
    // Bit 7 of the state is the more probable colour. While A stays at 0x8000 or above, coding
    // that colour changes neither the state nor C.
    if (pix == (s >> 7)) {
      if (a >= 0x8000) return;
      // The probable colour takes the larger part even when that is the upper one. With A 0x8000
      // and LSZ 0x5000, 0x3000 is left: C rises by 0x3000, A becomes 0x5000, and one shift brings
      // it to 0xA000.
      if (a < lsz) {
        c += a;
        a = lsz;
      }
      state = kJBIGStates.next_mps[s];
    } else {
      if (a >= lsz) {
        c += a;
        a = lsz;
      }
      state = kJBIGStates.next_lps[s];
    }
    do {
      a <<= 1;
      c <<= 1;
      if (--ct == 0) {
        byte_out(cx, pl, c);
        // The bits above have been handed to byte_out; left in place, they would be counted again
        // in the next byte.
        c &= 0x7FFFF;
        ct = 8;
      }
    } while (a < 0x8000);
  }

  void flush(TavJBIGContext* cx, Plane& pl) {
    // Picks the value in the final interval with the most trailing zeros, since put_byte can drop
    // them. With C 0x12345 and A 0x9000 the top is 0x1B344, cut to 0x10000; that is below C, so
    // 0x18000 is taken.
    const std::uint32_t temp = (c + a - 1) & 0xFFFF0000u;
    c = temp < c ? temp + 0x8000 : temp;
    // Makes up the shifts still missing before the next byte, so that carry and byte lie where
    // byte_out would find them.
    c <<= ct;
    if (c > 0x7FFFFFF) {
      put_byte(cx, pl, pl.buffer + 1);
      for (; pl.sc > 0; --pl.sc) put_byte(cx, pl, 0x00);
    } else {
      put_byte(cx, pl, pl.buffer);
      for (; pl.sc > 0; --pl.sc) put_byte(cx, pl, 0xFF);
    }
    put_byte(cx, pl, (c >> 19) & 0xFF);
    put_byte(cx, pl, (c >> 11) & 0xFF);
  }
};

template <bool kTwoLine>
void encode_pixels(TavJBIGContext* cx, Plane& pl, Coder& q, const std::uint8_t* l0, const std::uint8_t* l1,
                   const std::uint8_t* l2) {
  std::uint8_t* st = pl.st;
  const std::uint32_t xd = cx->xd;
  const std::uint32_t full = xd / 8;
  // The byte being coded sits at bits 8-15 of each window, with the following byte below it as
  // lookahead. Each row must therefore have one readable byte after its data.
  std::uint32_t w0 = l0[0], w1 = l1[0], w2 = l2[0];
  for (std::uint32_t j = 0; j < full; ++j) {
    w0 = (w0 << 8) | l0[j + 1];
    w1 = (w1 << 8) | l1[j + 1];
    w2 = (w2 << 8) | l2[j + 1];
    // Eight white pixels in white surroundings, context 0 each: while its MPS is white and A
    // stays at 0x8000 or above after the eight LSZ steps, the eight codings only lower A.
    if ((w0 & 0xFF00u) == 0 && jbig_white_around<kTwoLine>(w2, w1, w0 >> 16) && st[0] < 0x80) {
      // With LSZ 0x100 the run is 0x800, so A must be at least 0x8800; 0x9000 becomes 0x8800.
      // Testing the final value is enough, as A only falls on the way.
      const std::uint32_t run = 8 * kJBIGStates.lsz[st[0]];
      if (q.a >= run + 0x8000) {
        q.a -= run;
        continue;
      }
    }
    // Unrolled, every shift of the template is a constant.
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t ctx = jbig_context<kTwoLine>(w2, w1, w0 >> (16 - k), k);
      q.encode(cx, pl, st[ctx], (w0 >> (15 - k)) & 1);
    }
  }
  const int rest = static_cast<int>(xd % 8);
  if (rest) {
    w0 = (w0 << 8) | l0[full + 1];
    w1 = (w1 << 8) | l1[full + 1];
    w2 = (w2 << 8) | l2[full + 1];
    for (int k = 0; k < rest; ++k) {
      const std::uint32_t ctx = jbig_context<kTwoLine>(w2, w1, w0 >> (16 - k), k);
      q.encode(cx, pl, st[ctx], (w0 >> (15 - k)) & 1);
    }
  }
}

// A moved: never reached by lines this encoder writes alone, kept so that the record's AT state
// means the same in both directions.
template <bool kTwoLine>
void encode_pixels_at(TavJBIGContext* cx, Plane& pl, Coder& q, const std::uint8_t* l0, const std::uint8_t* l1,
                      const std::uint8_t* l2, int tx) {
  std::uint8_t* st = pl.st;
  const std::uint32_t xd = cx->xd;
  std::uint32_t w0 = l0[0], w1 = l1[0], w2 = l2[0];
  for (std::uint32_t j = 0; 8 * j < xd; ++j) {
    w0 = (w0 << 8) | l0[j + 1];
    w1 = (w1 << 8) | l1[j + 1];
    w2 = (w2 << 8) | l2[j + 1];
    for (int k = 0; k < 8 && 8 * j + static_cast<std::uint32_t>(k) < xd; ++k) {
      const int x = static_cast<int>(8 * j) + k;
      // The moved pixel is fetched from the line itself, by position, not from the window.
      const std::uint32_t ctx = jbig_context_at<kTwoLine>(w2, w1, w0 >> (16 - k), k, jbig_pixel(l0, x - tx));
      q.encode(cx, pl, st[ctx], (w0 >> (15 - k)) & 1);
    }
  }
}

// Most significant byte first, straight to the output: header bytes must not pass put_byte, which
// would hold back zeros and stuff 0xFF.
void write_u32(TavJBIGContext* c, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) c->output(c, static_cast<int>((v >> shift) & 0xFF), c->user);
}

}  // namespace

int tavjbig_enc_init(TavJBIGContext* c, int profile, int version, int unit, std::size_t size) {
  return jbig_init(c, profile, version, unit, size, kJBIGEncInit, nullptr, discard_output);
}

int tavjbig_enc_set_output(TavJBIGContext* c, TavJBIGOutput output, void* user) {
  if (c->error) return c->error;
  if (!jbig_before_header(c)) return c->error;
  c->output = output ? output : discard_output;
  c->user = user;
  return 0;
}

int tavjbig_enc_write_header(TavJBIGContext* c) {
  if (c->error) return c->error;
  if (c->state != kJBIGEncInit) return tavjbig_set_error(c, kTavJBIGBadState);
  // Checked before the first byte, so refused parameters leave the output untouched.
  if (tavjbig_check_bih(c)) return c->error;
  c->output(c, c->dl, c->user);
  c->output(c, c->d, c->user);
  c->output(c, c->p, c->user);
  c->output(c, 0, c->user);
  write_u32(c, c->xd);
  write_u32(c, c->yd);
  write_u32(c, c->l0);
  c->output(c, c->mx, c->user);
  c->output(c, c->my, c->user);
  c->output(c, c->order, c->user);
  c->output(c, c->options, c->user);
  c->state = kJBIGEncHeader;
  return 0;
}

int tavjbig_enc_begin(TavJBIGContext* c) {
  if (c->error) return c->error;
  // A caller may skip the header; its parameters are then checked here instead.
  if (c->state == kJBIGEncInit) {
    if (tavjbig_check_bih(c)) return c->error;
    c->state = kJBIGEncHeader;
  }
  if (c->state != kJBIGEncHeader) return tavjbig_set_error(c, kTavJBIGBadState);
  jbig_clear_lines(c);
  c->state = kJBIGEncReady;
  return 0;
}

// Codes one line of the plane and row the record stands at, so a caller with several planes must
// ask for the current plane before each call. Lines past the last row or plane are ignored and
// return 0.
int tavjbig_enc_write_line(TavJBIGContext* c, const std::uint8_t* line) {
  if (c->error) return c->error;
  if (!lines_allowed(c)) return tavjbig_set_error(c, kTavJBIGBadState);
  if (c->line >= c->yd || c->plane >= c->p) return 0;
  if (c->line == 0) c->state = kJBIGEncReady;
  Plane& pl = c->planes[c->plane];
  const bool stripe_start = c->line % c->l0 == 0;
  if (stripe_start) {
    // Without a reset, the statistics and the AT position carry over from the plane's previous
    // stripe; the coder registers below start afresh in either case.
    if (pl.reset) {
      pl.prev_lntp = 1;
      pl.tx = 0;
      pl.ty = 0;
      std::memset(pl.st, 0, sizeof pl.st);
    }
    pl.a = 0x10000;
    pl.c = 0;
    // The first 11 shifts bring bits 8-15 of C to bits 19-26, where byte_out reads; later bytes
    // take 8.
    pl.ct = 11;
    pl.sc = 0;
    pl.zeros = 0;
    pl.buffer = kJBIGNoByte;
    c->state = kJBIGEncInStripe;
  }
  jbig_line_setup(c, pl, stripe_start);

  const std::uint32_t n = jbig_line_bytes(c);
  std::uint8_t* cur = jbig_line(c, c->current);
  const std::uint8_t* l1 = jbig_line(c, pl.line1);
  const std::uint8_t* l2 = jbig_line(c, pl.line2);
  std::memcpy(cur, line, n);
  // Clears the padding, which would otherwise upset the comparison with the line above and the
  // contexts of the next lines. For a width of 13 the mask is 0xF8, keeping 5 pixels.
  if (c->xd % 8) cur[n - 1] &= static_cast<std::uint8_t>(0xFF << (8 - c->xd % 8));

  Coder q{pl.a, pl.c, pl.ct};
  const bool two_line = (c->options & kTavJBIGLrlTwo) != 0;
  bool code_pixels = true;
  if (c->options & kTavJBIGTpbOn) {
    const std::uint8_t lntp = std::memcmp(cur, l1, n) != 0 ? 1 : 0;
    // The coded bit is 1 when LNTP is unchanged. After a line that differed, a repeated line gives
    // (0 ^ 1) ^ 1 = 0, and its pixels are not coded.
    const std::uint32_t slntp = (lntp ^ pl.prev_lntp) ^ 1u;
    q.encode(c, pl, pl.st[two_line ? kJBIGTpContextTwoLine : kJBIGTpContextThreeLine], slntp);
    pl.prev_lntp = lntp;
    code_pixels = lntp != 0;
  }
  if (code_pixels) {
    if (pl.tx == 0) {
      if (two_line)
        encode_pixels<true>(c, pl, q, cur, l1, l2);
      else
        encode_pixels<false>(c, pl, q, cur, l1, l2);
    } else {
      if (two_line)
        encode_pixels_at<true>(c, pl, q, cur, l1, l2, pl.tx);
      else
        encode_pixels_at<false>(c, pl, q, cur, l1, l2, pl.tx);
    }
  }

  const bool stripe_end = jbig_is_stripe_end(c);
  if (stripe_end) {
    q.flush(c, pl);
    // The marker follows the flushed data and bypasses put_byte, which would stuff its 0xFF.
    c->output(c, kJBIGEsc, c->user);
    c->output(c, kJBIGSdNorm, c->user);
    c->state = kJBIGEncStripeEnd;
  }
  pl.a = q.a;
  pl.c = q.c;
  pl.ct = q.ct;
  jbig_line_end(c, pl, stripe_end, false);
  return c->error;
}

// Writes nothing, since the last line of each stripe has already flushed the coder and put its
// marker. Further lines are refused afterwards.
int tavjbig_enc_finish(TavJBIGContext* c) {
  if (c->error) return c->error;
  if (!lines_allowed(c)) return tavjbig_set_error(c, kTavJBIGBadState);
  c->state = kJBIGEncDone;
  return 0;
}
