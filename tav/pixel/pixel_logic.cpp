/*
 * Combines an overlay image into a base image at pixel offset x, y by AND, OR, paste or
 * subtraction that stops at zero. The factories choose a link by bit depth, by whether x falls on
 * a byte boundary and by whether both images coincide. Each link's operate() then changes a base
 * line in place from overlay_line_, using the byte offset, bit shift and tail counts of its frame.
 * The 1-bit work is shared by templates that take the byte rule as a parameter, and 1-bit
 * subtraction is an AND with the inverted overlay.
 */
#include "tav/pixel/pixel_logic.h"

#include <bit>
#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/pixel_logic_rle.h"
#include "tav/pixel/detail/pixel_op_create.h"
#include "tav/pixel/pixel_not.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using Frame = TavPixelBinaryOperation;

using tav::detail::fail;
using tav::detail::header_of;
using tav::detail::reader;

// ---- the per-byte rules; full bytes, and bytes of which only the positions in change move ----

struct AndOp {
  static u8 full(u8 q, u8 v) { return q & v; }
  static u64 full(u64 q, u64 v) { return q & v; }
  // Positions outside change are forced to 1, which an AND leaves alone. With q = 0xB6, v = 0 and
  // change = 0x0F the result is 0xB0.
  static u8 masked(u8 q, u8 v, u8 change) { return static_cast<u8>(q & (v | ~change)); }
};

struct OrOp {
  static u8 full(u8 q, u8 v) { return q | v; }
  static u64 full(u64 q, u64 v) { return q | v; }
  // Positions outside change are forced to 0, which an OR leaves alone.
  static u8 masked(u8 q, u8 v, u8 change) { return static_cast<u8>(q | (v & change)); }
};

struct PasteOp {
  static u8 full(u8, u8 v) { return v; }
  static u64 full(u64, u64 v) { return v; }
  // Paste has no neutral overlay value, so the kept base bits have to be picked out explicitly.
  static u8 masked(u8 q, u8 v, u8 change) { return static_cast<u8>((q & ~change) | (v & change)); }
};

// memcpy allows any address; the byte offsets into a line need not be multiples of 8.
u64 load64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

void store64(u8* p, u64 v) { std::memcpy(p, &v, 8); }

// Eight bytes read as one number with the first byte most significant.
u64 load_be64(const u8* p) {
  u64 v = load64(p);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// A byte swap undoes itself, so the same step turns a load_be64() style number back into memory
// order.
u64 be_to_native(u64 v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Q[k] = f(Q[k], O[k]) for k < n, eight bytes at a time.
template <class Op>
void combine_bytes(u8* q, const u8* o, u32 n) {
  u32 k = 0;
  // Native byte order is enough here, since the rules treat each bit by itself and the bytes go
  // back where they came from.
  for (; k + 8 <= n; k += 8) store64(q + k, Op::full(load64(q + k), load64(o + k)));
  for (; k < n; ++k) q[k] = Op::full(q[k], o[k]);
}

// Q[k] = f(Q[k], A(k)) for 1 <= k < b, A(k) = (O[k - 1] << r) | (O[k] >> s): every base byte made
// from two overlay bytes. Eight at a time: A(k..k+7) is O[k-1..k+6] shifted left by r, with the
// top bits of O[k+7] shifted in.
template <class Op>
void combine_shifted(u8* q, const u8* o, u32 b, u32 s, u32 r) {
  // Starts at 1 because base byte 0 has no overlay byte before it; the caller merges that one
  // under a mask.
  u32 k = 1;
  for (; k + 8 <= b; k += 8) {
    // The big-endian view makes bits leaving one byte enter the byte before it, as pixels in a
    // line do. The shift clears the low r bits, and o[k + 7] >> s supplies exactly r = 8 - s bits.
    // Since k + 8 <= b, the last byte read is at most o[b - 1].
    u64 a = (load_be64(o + k - 1) << r) | (o[k + 7] >> s);
    store64(q + k, Op::full(load64(q + k), be_to_native(a)));
  }
  for (; k < b; ++k) q[k] = Op::full(q[k], static_cast<u8>((o[k - 1] << r) | (o[k] >> s)));
}

// One overlay line of b whole bytes and t tail pixels into the base bytes from q, at bit shift s
// (1..7), r = 8 - s. first_change and last_change are the positions of the first and the last
// touched base byte that take overlay pixels.
template <class Op>
void combine_unaligned(u8* q, const u8* o, u32 b, u32 t, u32 s, u32 r, u8 first_change, u8 last_change) {
  if (b == 0) {
    // Narrow overlay: pixels x .. x + t - 1 only, split over q[0] and q[1].
    if (t == 0) return;
    // With s = 6 and t = 5, end is 11: q[0] changes under 0x03 and q[1] under 0xE0, 2 + 3 pixels.
    // With s = 2 and t = 3 the overlay stays inside q[0], under 0x38.
    u32 end = s + t;
    u8 m0 = static_cast<u8>((0xFF >> s) & ~(end < 8 ? 0xFF >> end : 0));
    q[0] = Op::masked(q[0], static_cast<u8>(o[0] >> s), m0);
    if (end > 8) q[1] = Op::masked(q[1], static_cast<u8>(o[0] << r), static_cast<u8>(~(0xFF >> (end - 8))));
    return;
  }
  // The first r overlay pixels go to positions s to 7 of the first byte. The bytes 1 to b - 1 that
  // follow are covered completely and need no mask.
  q[0] = Op::masked(q[0], static_cast<u8>(o[0] >> s), first_change);
  combine_shifted<Op>(q, o, b, s, r);
  // Byte b receives the s pixels left over from o[b - 1] and then the tail. With s = 3, r = 5 and
  // t = 6 it fills up with 3 + 5 pixels and one goes on to q[b + 1]; with t = 2 only 5 positions
  // of it change. When t equals r nothing spills, and q[b + 1] must not be touched because it may
  // lie past the line.
  if (t >= r) {
    q[b] = Op::full(q[b], static_cast<u8>((o[b - 1] << r) | (o[b] >> s)));
    if (t > r) q[b + 1] = Op::masked(q[b + 1], static_cast<u8>(o[b] << r), last_change);
  } else if (t > 0) {
    q[b] = Op::masked(q[b], static_cast<u8>((o[b - 1] << r) | (o[b] >> s)), last_change);
  } else {
    // No partial overlay byte: o[b] lies beyond the overlay line and is never read.
    q[b] = Op::masked(q[b], static_cast<u8>(o[b - 1] << r), last_change);
  }
}

// Last-byte masks of the unaligned members. "Stay" masks (AND, paste): the positions kept.
u8 last_stay_mask(u32 t, u32 s, u32 r) {
  // The spill into byte b + 1 is t - r pixels long. For r = 5 and t = 6 the mask is 0x7F, which
  // keeps all but the first position.
  if (t > r) return static_cast<u8>(0xFF >> (t - r));
  // The overlay ends inside byte b after s + t positions. For s = 3 and t = 2 the mask is 0x07,
  // and for t = 0 it is 0x1F.
  if (t < r) return static_cast<u8>(0xFF >> (s + t));
  // With t equal to r the overlay ends on a byte boundary and combine_unaligned() does not use its
  // last mask.
  return 0;
}

// "Change" mask (OR): the positions that take overlay pixels.
u8 last_change_mask(u32 t, u32 r) {
  // The complement of last_stay_mask() unless t equals r. For r = 5, t = 6 gives 0x80 and t = 2
  // gives 0xF8.
  if (t > r) return static_cast<u8>(0xFF << (8 - (t - r)));
  if (t < r) return static_cast<u8>(0xFF << (r - t));
  return 0;
}

// ---- factory plumbing shared by the families ----

enum class Member { kAligned1, kUnaligned1, kSamples8 };

// A family is the set of choices that family_create() and member_checks() leave open: the report
// text, the colormap rule, the result for images that coincide and the factory for each kind of
// member.
struct AndFamily {
  static constexpr const char* text = "TavPixelAnd::create()";
  static bool colormaps(const TavHeader& b, const TavHeader& o) { return Frame::no_colormaps(b, o); }
  static TavRoot* at_origin(const std::vector<TavRoot*>& links, TavCreateGuard& guard) {
    return tav_create_end(TavPixelAndSameSize::create(links), guard);
  }
  static TavRoot* aligned(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPixelAnd1xoff8::create(l, x, y); }
  static TavRoot* unaligned(const std::vector<TavRoot*>& l, u32 x, u32 y) {
    return TavPixelAnd1xoffnon8::create(l, x, y);
  }
  static TavRoot* samples(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPixelAndN::create(l, x, y); }
};

struct OrFamily {
  static constexpr const char* text = "TavPixelOr::create()";
  static bool colormaps(const TavHeader& b, const TavHeader& o) { return Frame::no_colormaps(b, o); }
  static TavRoot* at_origin(const std::vector<TavRoot*>& links, TavCreateGuard& guard) {
    return tav_create_end(TavPixelOrSameSize::create(links), guard);
  }
  static TavRoot* aligned(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPixelOr1xoff8::create(l, x, y); }
  static TavRoot* unaligned(const std::vector<TavRoot*>& l, u32 x, u32 y) {
    return TavPixelOr1xoffnon8::create(l, x, y);
  }
  static TavRoot* samples(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPixelOrN::create(l, x, y); }
};

struct PasteFamily {
  static constexpr const char* text = "TavPaste::create()";
  // Pasting moves pixel values without mixing them, so this family asks for matching colormaps
  // where AND and OR ask for none.
  static bool colormaps(const TavHeader& b, const TavHeader& o) { return Frame::compatible_colormaps(b, o); }
  // Nothing to combine: the base goes, the overlay is the result.
  static TavRoot* at_origin(const std::vector<TavRoot*>& links, TavCreateGuard& guard) {
    links[0]->end();
    return tav_create_end(links[1], guard);
  }
  static TavRoot* aligned(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPaste1xoff8::create(l, x, y); }
  static TavRoot* unaligned(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPaste1xoffnon8::create(l, x, y); }
  static TavRoot* samples(const std::vector<TavRoot*>& l, u32 x, u32 y) { return TavPasteN::create(l, x, y); }
};

template <class F>
TavRoot* family_create(const std::vector<TavRoot*>& links, u32 x, u32 y) {
  TavCreateGuard guard(links);
  // The list is checked first because the next lines index links[0] and links[1].
  if (!Frame::two_links(links)) return fail(tav::kBadArgument, F::text);
  TavHeader b = header_of(links[0]);
  TavHeader o = header_of(links[1]);
  if (!Frame::same_format(b, o) || !F::colormaps(b, o)) return fail(tav::kBadInput, F::text);
  // Tested ahead of depth and encoding, so coinciding images reach the same-size factories, which
  // for AND and OR also accept run lists.
  if (Frame::same_size_at_origin(b, o, x, y)) return F::at_origin(links, guard);
  if (!Frame::fits(b, o, x, y)) return fail(tav::kBadArgument, F::text);
  // From here the overlay is smaller or shifted. An 8-bit image is combined by whole bytes at any
  // x, while for 1-bit images x = 16 goes to the aligned member and x = 19 to the unaligned one.
  if (b.bits_per_sample == 8) return tav_create_end(F::samples(links, x, y), guard);
  if (b.bits_per_sample == 1)
    return tav_create_end(x % 8 == 0 ? F::aligned(links, x, y) : F::unaligned(links, x, y), guard);
  return fail(tav::kBadArgument, F::text);
}

// The member factories' checks. True: make the link. False: return result (null after a report,
// or what the same-size case gives).
template <class F>
bool member_checks(Member kind, const char* text, const std::vector<TavRoot*>& links, u32 x, u32 y,
                   TavCreateGuard& guard, TavRoot*& result) {
  result = nullptr;
  bool x8 = x % 8 == 0;
  // Each 1-bit member handles one sort of offset only: the aligned one does not shift, and the
  // unaligned one needs a shift of 1 to 7.
  if (!Frame::two_links(links) || (kind == Member::kAligned1 && !x8) || (kind == Member::kUnaligned1 && x8)) {
    fail(tav::kBadArgument, text);
    return false;
  }
  TavHeader b = header_of(links[0]);
  TavHeader o = header_of(links[1]);
  // The 1-bit members count pixels as bits, which holds only for one sample a pixel.
  bool depth = kind == Member::kSamples8 ? b.bits_per_sample == 8 : b.bits_per_sample == 1 && b.samples_per_pixel == 1;
  if (!Frame::same_format(b, o) || !depth || b.encode_type != kTavRaw || o.encode_type != kTavRaw) {
    fail(tav::kBadInput, text);
    return false;
  }
  if (!F::colormaps(b, o)) {
    fail(tav::kBadInput, text);
    return false;
  }
  // An unaligned x cannot be 0, so that kind has no coinciding case to look for.
  if (kind != Member::kUnaligned1 && Frame::same_size_at_origin(b, o, x, y)) {
    // The caller returns this result even when it is null, so no second link is made after
    // at_origin() has run.
    result = F::at_origin(links, guard);
    return false;
  }
  // Beyond the geometry, the lines the two links really deliver must be long enough, since
  // operate() indexes them without further tests.
  if (!Frame::fits(b, o, x, y) ||
      !Frame::lines_hold(b, o, x, reader(links[0])->line_size(), reader(links[1])->line_size())) {
    fail(tav::kBadArgument, text);
    return false;
  }
  return true;
}

// Same-size members combine whole lines of equal length.
bool same_lines(const std::vector<TavRoot*>& links) {
  // operate() in the same-size members runs over base_line_size_ bytes of both lines, so a shorter
  // overlay line would be overrun.
  int b = reader(links[0])->line_size();
  return b >= 0 && b == reader(links[1])->line_size();
}

// The same-size AND and OR: identical descriptions; run lists go to RunLists, raw lines of one
// line size to make(base, overlay).
template <class RunLists, class Make>
TavRoot* create_same_size(const std::vector<TavRoot*>& links, const char* text, Make make) {
  TavCreateGuard guard(links);
  if (!Frame::two_links(links)) return fail(tav::kBadArgument, text);
  TavHeader b = header_of(links[0]);
  TavHeader o = header_of(links[1]);
  if (!Frame::identical_description(b, o)) return fail(tav::kBadInput, text);
  // Run lists leave before the line comparison, which applies to raw lines only.
  if (b.encode_type == kTavRLE) return tav_create_end(RunLists::create(links), guard);
  if (b.encode_type != kTavRaw || !same_lines(links)) return fail(tav::kBadInput, text);
  return tav_create_end(static_cast<TavRoot*>(make(reader(links[0]), reader(links[1]))), guard);
}

}  // namespace

// Each member factory runs the shared checks, then makes its own link (its constructor is private).
#define TAV_MEMBER_CREATE(Class, Family, kind)                                                                       \
  TavRoot* Class::create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y) {                     \
    TavCreateGuard guard(links);                                                                                     \
    TavRoot* result;                                                                                                 \
    if (!member_checks<Family>(kind, #Class "::create()", links, x, y, guard, result)) return result;                \
    return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) Class(reader(links[0]), reader(links[1]), x, y)), \
                          guard);                                                                                    \
  }

// The kind must suit the class: it decides which offsets and depths get past member_checks(), and
// operate() depends on them.
TAV_MEMBER_CREATE(TavPixelAnd1xoff8, AndFamily, Member::kAligned1)
TAV_MEMBER_CREATE(TavPixelAnd1xoffnon8, AndFamily, Member::kUnaligned1)
TAV_MEMBER_CREATE(TavPixelAndN, AndFamily, Member::kSamples8)
TAV_MEMBER_CREATE(TavPixelOr1xoff8, OrFamily, Member::kAligned1)
TAV_MEMBER_CREATE(TavPixelOr1xoffnon8, OrFamily, Member::kUnaligned1)
TAV_MEMBER_CREATE(TavPixelOrN, OrFamily, Member::kSamples8)
TAV_MEMBER_CREATE(TavPaste1xoff8, PasteFamily, Member::kAligned1)
TAV_MEMBER_CREATE(TavPaste1xoffnon8, PasteFamily, Member::kUnaligned1)
TAV_MEMBER_CREATE(TavPasteN, PasteFamily, Member::kSamples8)

#undef TAV_MEMBER_CREATE

// ---- AND ----

TavRoot* TavPixelAnd::create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y) {
  return family_create<AndFamily>(links, x, y);
}

// Keeps the base positions behind the tail: 3 tail pixels give 0x1F.
TavPixelAnd1xoff8::TavPixelAnd1xoff8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : TavPixelAnd(base, overlay, x, y), tail_mask_(static_cast<u8>(0xFF >> tail_bits_)) {}

void TavPixelAnd1xoff8::operate(std::uint8_t* line) {
  u8* q = line + byte_offset_;
  combine_bytes<AndOp>(q, overlay_line_.data(), body_bytes_);
  // The mask sets those positions to 1 in the overlay byte, so the AND leaves the base there.
  // Without a tail neither byte is accessed.
  if (tail_bits_) q[body_bytes_] &= static_cast<u8>(overlay_line_[body_bytes_] | tail_mask_);
}

// The two masks have opposite senses: first_mask_ marks positions that change, 0x1F for a shift of
// 3, while last_mask_ marks positions that stay. That is why operate() inverts only the second.
TavPixelAnd1xoffnon8::TavPixelAnd1xoffnon8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : TavPixelAnd(base, overlay, x, y),
      first_mask_(static_cast<u8>(0xFF >> bit_shift_)),
      last_mask_(last_stay_mask(tail_bits_, bit_shift_, complement_shift_)) {}

void TavPixelAnd1xoffnon8::operate(std::uint8_t* line) {
  combine_unaligned<AndOp>(line + byte_offset_, overlay_line_.data(), body_bytes_, tail_bits_, bit_shift_,
                           complement_shift_, first_mask_, static_cast<u8>(~last_mask_));
}

// Samples are whole bytes here, so body_bytes_ covers the overlay line and no tail is left.
void TavPixelAndN::operate(std::uint8_t* line) {
  combine_bytes<AndOp>(line + byte_offset_, overlay_line_.data(), body_bytes_);
}

TavRoot* TavPixelAndSameSize::create(const std::vector<TavRoot*>& links) {
  // The lambda is written inside the member function so that it may call the private constructor.
  return create_same_size<TavPixelAndSameSizeRLE1>(links, "TavPixelAndSameSize::create()", [](TavRead* b, TavRead* o) {
    return new (std::nothrow) TavPixelAndSameSize(b, o);
  });
}

void TavPixelAndSameSize::operate(std::uint8_t* line) {
  combine_bytes<AndOp>(line, overlay_line_.data(), base_line_size_);
}

// ---- OR ----

TavRoot* TavPixelOr::create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y) {
  return family_create<OrFamily>(links, x, y);
}

// Marks the tail itself, the reverse of the AND mask: 3 tail pixels give 0xE0, and no tail gives 0
// after the cast.
TavPixelOr1xoff8::TavPixelOr1xoff8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : TavPixelOr(base, overlay, x, y), tail_mask_(static_cast<u8>(0xFF << (8 - tail_bits_))) {}

void TavPixelOr1xoff8::operate(std::uint8_t* line) {
  u8* q = line + byte_offset_;
  combine_bytes<OrOp>(q, overlay_line_.data(), body_bytes_);
  // Clearing the overlay bits behind the tail keeps padding in its last byte from setting base
  // pixels.
  if (tail_bits_) q[body_bytes_] |= static_cast<u8>(overlay_line_[body_bytes_] & tail_mask_);
}

TavPixelOr1xoffnon8::TavPixelOr1xoffnon8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : TavPixelOr(base, overlay, x, y), last_mask_(last_change_mask(tail_bits_, complement_shift_)) {}

void TavPixelOr1xoffnon8::operate(std::uint8_t* line) {
  // The first byte needs no mask: O[0] >> s is clear where the base must stay.
  combine_unaligned<OrOp>(line + byte_offset_, overlay_line_.data(), body_bytes_, tail_bits_, bit_shift_,
                          complement_shift_, 0xFF, last_mask_);
}

void TavPixelOrN::operate(std::uint8_t* line) {
  combine_bytes<OrOp>(line + byte_offset_, overlay_line_.data(), body_bytes_);
}

TavRoot* TavPixelOrSameSize::create(const std::vector<TavRoot*>& links) {
  return create_same_size<TavPixelOrSameSizeRLE1>(links, "TavPixelOrSameSize::create()", [](TavRead* b, TavRead* o) {
    return new (std::nothrow) TavPixelOrSameSize(b, o);
  });
}

void TavPixelOrSameSize::operate(std::uint8_t* line) {
  combine_bytes<OrOp>(line, overlay_line_.data(), base_line_size_);
}

// ---- paste ----

TavRoot* TavPaste::create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y) {
  return family_create<PasteFamily>(links, x, y);
}

// As for AND, the mask marks the base positions behind the tail that stay.
TavPaste1xoff8::TavPaste1xoff8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : TavPaste(base, overlay, x, y), tail_mask_(static_cast<u8>(0xFF >> tail_bits_)) {}

void TavPaste1xoff8::operate(std::uint8_t* line) {
  u8* q = line + byte_offset_;
  // The whole bytes are replaced outright; only the tail byte has to mix overlay and base.
  std::memcpy(q, overlay_line_.data(), body_bytes_);
  if (tail_bits_)
    q[body_bytes_] = static_cast<u8>((overlay_line_[body_bytes_] & ~tail_mask_) | (q[body_bytes_] & tail_mask_));
}

// Both masks mark positions that stay, unlike the AND member's first mask. A shift of 3 gives 0xFF
// << 5, cut to 0xE0: the three base pixels left of the overlay.
TavPaste1xoffnon8::TavPaste1xoffnon8(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : TavPaste(base, overlay, x, y),
      first_mask_(static_cast<u8>(0xFF << complement_shift_)),
      last_mask_(last_stay_mask(tail_bits_, bit_shift_, complement_shift_)) {}

void TavPaste1xoffnon8::operate(std::uint8_t* line) {
  // combine_unaligned() expects the positions that change, so both masks are inverted on the way
  // in.
  combine_unaligned<PasteOp>(line + byte_offset_, overlay_line_.data(), body_bytes_, tail_bits_, bit_shift_,
                             complement_shift_, static_cast<u8>(~first_mask_), static_cast<u8>(~last_mask_));
}

void TavPasteN::operate(std::uint8_t* line) { std::memcpy(line + byte_offset_, overlay_line_.data(), body_bytes_); }

// ---- subtraction ----

namespace {

void subtract_bytes(u8* q, const u8* o, u32 n) {
  // Stops at 0 instead of wrapping: 20 - 5 gives 15 and 10 - 20 gives 0.
  for (u32 k = 0; k < n; ++k) q[k] = q[k] > o[k] ? static_cast<u8>(q[k] - o[k]) : 0;
}

}  // namespace

TavRoot* TavPixelSub::create(const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y) {
  TavCreateGuard guard(links);
  const char* text = "TavPixelSub::create()";
  if (!two_links(links)) return fail(tav::kBadArgument, text);
  TavHeader b = header_of(links[0]);
  TavHeader o = header_of(links[1]);
  if (!same_format(b, o) || !no_colormaps(b, o)) return fail(tav::kBadInput, text);
  // Settled before the depth is looked at; the same-size factory makes its own choice between
  // 8-bit and 1-bit.
  if (same_size_at_origin(b, o, x, y)) return tav_create_end(TavPixelSubSameSize::create(links), guard);
  if (!fits(b, o, x, y)) return fail(tav::kBadArgument, text);
  if (b.bits_per_sample == 8) {
    // This link is the 8-bit member itself, so it makes the members' raw-line and line-size checks.
    if (b.encode_type != kTavRaw) return fail(tav::kBadInput, text);
    if (!lines_hold(b, o, x, reader(links[0])->line_size(), reader(links[1])->line_size()))
      return fail(tav::kBadArgument, text);
    return tav_create_end(
        static_cast<TavRoot*>(new (std::nothrow) TavPixelSub(reader(links[0]), reader(links[1]), x, y)), guard);
  }
  // On single bits, subtraction that stops at 0 is base AND NOT overlay: 1 - 0 is 1, while 1 - 1,
  // 0 - 0 and 0 - 1 are 0.
  if (b.bits_per_sample == 1) {
    // Held, so that a refused or raising AND ends the inverse built over the caller's link.
    TavHolder<TavRoot> inverted(TavPixelNot::create(links[1]));
    if (!inverted) return nullptr;
    // The AND factory checks x and y against the inverted overlay and picks the aligned or
    // unaligned member, so no 1-bit subtraction member is needed.
    TavRoot* made = TavPixelAnd::create({links[0], inverted.get()}, x, y);
    if (!made) return nullptr;
    // Let go only once the AND link exists and reads from the inverse; ending the inverse after
    // that would cut off its input.
    inverted.release();
    return tav_create_end(made, guard);
  }
  return fail(tav::kBadArgument, text);
}

void TavPixelSub::operate(std::uint8_t* line) {
  subtract_bytes(line + byte_offset_, overlay_line_.data(), body_bytes_);
}

TavRoot* TavPixelSubSameSize::create(const std::vector<TavRoot*>& links) {
  TavCreateGuard guard(links);
  const char* text = "TavPixelSubSameSize::create()";
  if (!two_links(links)) return fail(tav::kBadArgument, text);
  TavHeader b = header_of(links[0]);
  TavHeader o = header_of(links[1]);
  if (!identical_description(b, o)) return fail(tav::kBadInput, text);
  if (b.bits_per_sample == 8) {
    // subtract_bytes() below runs over the base line's length, so the overlay line must be equally
    // long.
    if (!same_lines(links)) return fail(tav::kBadInput, text);
    return tav_create_end(
        static_cast<TavRoot*>(new (std::nothrow) TavPixelSubSameSize(reader(links[0]), reader(links[1]))), guard);
  }
  // The same base AND NOT overlay identity, built from the same-size AND because neither image is
  // shifted.
  if (b.bits_per_sample == 1) {
    TavRoot* inverted = TavPixelNot::create(links[1]);
    if (!inverted) return tav_create_end(static_cast<TavRoot*>(nullptr), guard);
    return tav_create_end(TavPixelAndSameSize::create({links[0], inverted}), guard);
  }
  return fail(tav::kBadArgument, text);
}

void TavPixelSubSameSize::operate(std::uint8_t* line) { subtract_bytes(line, overlay_line_.data(), base_line_size_); }
