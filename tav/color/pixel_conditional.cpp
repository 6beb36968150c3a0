/*
 * Lays an overlay onto a base through a 1-bit mask, one line at a time. Creation runs from the
 * public create() through the command, which can conform base and overlay, to the family factory,
 * which picks the 1-bit or 8-bit member. That member checks the links, clips mask and overlay to
 * the base and builds the operation. Each read() then takes its lines through read_lines() and
 * merges them in the caller's buffer. The three inputs must advance together: current_line_ counts
 * base lines and decides when the mask and overlay are read, skipped or left alone.
 */
#include "tav/color/pixel_conditional.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/color/conform.h"
#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/clip.h"

namespace {

using i64 = std::int64_t;
using u8 = std::uint8_t;
using u32 = std::uint32_t;

bool three_links(const std::vector<TavRoot*>& links) { return links.size() == 3 && links[0] && links[1] && links[2]; }

// Width and height the mask and the overlay have in common.
struct Common {
  i64 bw, bh, cw, ch;
};

Common common_of(const std::vector<TavRoot*>& links) {
  const TavHeader b(links[0]);
  const TavHeader m(links[1]);
  const TavHeader o(links[2]);
  return {b.width, b.height, std::min<i64>(m.width, o.width), std::min<i64>(m.height, o.height)};
}

// The overlap rule, in 64 bits so that neither -x nor a sum wraps.
bool meet(const Common& c, i64 x, i64 y) {
  // A negative x hides the first -x columns, so some must remain: with 8 common columns, x = -7
  // still meets the base and x = -8 does not.
  const bool across = x >= 0 ? x < c.bw : -x < c.cw;
  const bool down = y >= 0 ? y < c.bh : -y < c.ch;
  return across && down;
}

// Raw line bytes of a header, or -1 when they cannot be formed.
i64 raw_bytes(const TavHeader& h) {
  auto n = tav::packed_line_bytes(h.width, h.samples_per_pixel, h.bits_per_sample);
  return n && h.width >= 0 ? *n : -1;
}

bool raw_plain(const TavHeader& h) { return h.sample_format == 0 && h.encode_type == kTavRaw && h.colormap.empty(); }

// The condition rule, plus line sizes that match the descriptions: the lines are read into
// buffers and the caller's line of those sizes.
bool condition_holds(const std::vector<TavRoot*>& links) {
  const TavHeader b(links[0]);
  const TavHeader m(links[1]);
  const TavHeader o(links[2]);
  if (m.bits_per_sample != 1 || m.samples_per_pixel != 1) return false;
  if (b.bits_per_sample != o.bits_per_sample || b.samples_per_pixel != o.samples_per_pixel ||
      b.color_type != o.color_type)
    return false;
  if (!raw_plain(b) || !raw_plain(m) || !raw_plain(o)) return false;
  // The constructor takes its byte counts from the headers and read_lines() compares them with
  // what each read returns, so a link whose line_size() differs must be refused here.
  for (TavRoot* l : links) {
    TavRead* r = tav_as_read(l);
    if (!r || raw_bytes(TavHeader(l)) != r->line_size()) return false;
  }
  return true;
}

// Mask and overlay cut to the part on the base; false when a clip gave no link.
bool clip_inputs(std::vector<TavRoot*>& links, i64 x, i64 y) {
  // Callers must have passed meet() first, otherwise width or height could be negative and wrap in
  // the casts below. With a base 100 wide and 10 common columns, x = 95 gives left 0 and width 5,
  // while x = -3 gives left 3 and width 7.
  const Common c = common_of(links);
  const i64 left = std::max<i64>(-x, 0);
  const i64 top = std::max<i64>(-y, 0);
  const i64 width = std::min(c.cw + x, c.bw) - std::max<i64>(x, 0);
  const i64 height = std::min(c.ch + y, c.bh) - std::max<i64>(y, 0);
  // The base at index 0 is not cut. Mask and overlay get the same rectangle, which lets the mask's
  // width and height stand for both later.
  for (std::size_t i = 1; i < 3; ++i) {
    links[i] = TavClip::create(links[i], static_cast<unsigned>(left), static_cast<unsigned>(top),
                               static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!links[i]) return false;
  }
  return true;
}

TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

// Where m is set the bits of o, elsewhere those of q.
u8 select(u8 q, u8 m, u8 o) { return static_cast<u8>((q & ~m) | (o & m)); }

}  // namespace

// ---- the frame ----

TavPixelConditionalOperation::TavPixelConditionalOperation(TavRead* base, TavRead* mask, TavRead* overlay,
                                                           std::uint32_t x, std::uint32_t y)
    : x_(x), y_(y), base_(base), mask_(mask), overlay_(overlay) {
  add_input(base);
  add_input(mask);
  add_input(overlay);
  const TavHeader m(mask);
  base_line_bytes_ = static_cast<u32>(raw_bytes(TavHeader(base)));
  mask_line_bytes_ = static_cast<u32>(raw_bytes(m));
  overlay_line_bytes_ = static_cast<u32>(raw_bytes(TavHeader(overlay)));
  mask_height_ = static_cast<u32>(m.height);
  mask_width_ = static_cast<u32>(m.width);
}

bool TavPixelConditionalOperation::initiate() {
  // Never shorter than what the clipped inputs say they write.
  if (!tav::detail::allocate_input_line(mask_line_, mask_->line_size(), i64{mask_line_bytes_}) ||
      !tav::detail::allocate_input_line(overlay_line_, overlay_->line_size(), i64{overlay_line_bytes_})) {
    tav_report(tav::kNoMemory, "TavPixelConditionalOperation::initiate()");
    return false;
  }
  return true;
}

int TavPixelConditionalOperation::read_lines(std::uint8_t* line, bool& band) {
  band = false;
  if (base_->read(line) != static_cast<int>(base_line_bytes_)) return 0;
  if (current_line_ < y_ || i64{current_line_} >= i64{y_} + mask_height_) {
    ++current_line_;
    return static_cast<int>(base_line_bytes_);
  }
  if (mask_->read(mask_line_.data()) != static_cast<int>(mask_line_bytes_)) return 0;
  if (overlay_->read(overlay_line_.data()) != static_cast<int>(overlay_line_bytes_)) return 0;
  band = true;
  ++current_line_;
  return static_cast<int>(base_line_bytes_);
}

int TavPixelConditionalOperation::skip(int n) {
  if (n == 0) return 0;
  // The number of lines the base really skipped, not n, moves the other inputs; on zero or less
  // nothing else moves.
  const int k = base_->skip(n);
  if (k <= 0) return k;
  const i64 from = current_line_;
  const i64 to = from + k;  // first line not skipped
  const i64 band_end = i64{y_} + mask_height_;
  if (to > y_ && from < band_end) {
    const i64 count = y_ <= from ? k : to - y_;
    mask_->skip(static_cast<int>(count));
    overlay_->skip(static_cast<int>(count));
  }
  current_line_ = static_cast<u32>(to);
  return k;
}

void TavPixelConditionalOperation::reset() {
  base_->reset();
  mask_->reset();
  overlay_->reset();
  // The counter must return to 0 together with the inputs, or mask lines would be paired with the
  // wrong base lines.
  current_line_ = 0;
}

TavRoot* TavPixelConditionalOperation::create(TavRoot* base, TavRoot* mask, TavRoot* overlay,
                                              TavPixelConditionalOperationCommand& command, std::int32_t x,
                                              std::int32_t y) {
  TavCreateGuard guard(base, mask, overlay);
  if (!base || !mask || !overlay) return fail(tav::kBadArgument, "TavPixelConditionalOperation::create()");
  std::vector<TavRoot*> links{base, mask, overlay};
  // A miss is settled before the command runs, so the base comes back in its own attributes, not
  // conformed.
  if (!meet(common_of(links), x, y)) {
    mask->end();
    overlay->end();
    return tav_create_end(base, guard);
  }
  return tav_create_end(command.create(links, x, y, true), guard);
}

// ---- the command ----

template <class OPBin>
TavRoot* TavPixelConditionalOPCommand<OPBin>::create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y,
                                                     bool conform) {
  constexpr const char* text = "TavPixelConditionalOPCommand<OPBin>::create()";
  TavCreateGuard guard(links);
  if (!three_links(links)) return fail(tav::kBadArgument, text);
  // Keeps the original base and overlay so that end_made can tell links created here from the
  // caller's. The mask is not conformed and so is not listed.
  const std::vector<TavRoot*> inputs{links[0], links[2]};
  // The links made here in front of the operation go when it cannot be made; under the guard the
  // inputs they read stay the caller's.
  const auto end_made = [&inputs](const std::vector<TavRoot*>& pair) {
    for (std::size_t i = 0; i < pair.size(); ++i)
      if (pair[i] && pair[i] != inputs[i]) pair[i]->end();
  };
  if (conform) {
    std::vector<TavRoot*> pair{links[0], links[2]};
    TavBinarize::EDFloyd floyd;
    TavConformAttribute conformer(&floyd);
    conformer.conform_all(pair, 0, 3);
    // Links that still carry a colormap would be refused by condition_holds(), so both are
    // expanded to direct samples.
    if (pair[0] && pair[1] && !TavHeader(pair[0]).colormap.empty()) {
      for (std::size_t i = 0; i < pair.size(); ++i) {
        TavRoot* expanded = TavApplyColormap::create(pair[i]);
        // The slot is about to become null, which end_made passes over, so a conformed link must
        // be ended now if its expansion fails.
        if (!expanded && pair[i] != inputs[i]) pair[i]->end();
        pair[i] = expanded;
      }
    }
    if (!pair[0] || !pair[1]) {
      end_made(pair);
      return nullptr;
    }
    links[0] = pair[0];
    links[2] = pair[1];
  }
  TavRoot* made = TavPixelConditionalOP<OPBin>::create(links, x, y);
  if (!made) end_made({links[0], links[2]});
  return tav_create_end(made, guard);
}

// The template bodies are in this source file, so another operator needs its own instantiations
// here and at the end of the file to be linkable from elsewhere.
template class TavPixelConditionalOPCommand<TavPixelOperator::Opaque>;

// ---- the family and its members ----

template <class OPBin>
TavRoot* TavPixelConditionalOP<OPBin>::create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y) {
  constexpr const char* text = "TavPixelConditionalOP<OPBin>::create()";
  TavCreateGuard guard(links);
  if (!three_links(links)) return fail(tav::kBadArgument, text);
  if (!meet(common_of(links), x, y)) {
    links[1]->end();
    links[2]->end();
    return tav_create_end(links[0], guard);
  }
  // The base's depth alone picks the member; the member's own condition check then makes sure that
  // the overlay agrees.
  const TavHeader b(links[0]);
  switch (b.bits_per_sample) {
    case 1: return tav_create_end(TavPixelConditionalOP1<OPBin>::create(links, x, y), guard);
    case 8:
      return tav_create_end(TavPixelConditionalOP8<OPBin>::create(links, x, y, static_cast<u32>(b.samples_per_pixel)),
                            guard);
    default: return fail(tav::kBadArgument, text);
  }
}

template <class OPBin>
TavRoot* TavPixelConditionalOP1<OPBin>::create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y) {
  constexpr const char* text = "TavPixelConditionalOP1<OPBin>::create()";
  TavCreateGuard guard(links);
  // The null test must stay first, because the later tests read headers from the links.
  if (!three_links(links) || !condition_holds(links) || TavHeader(links[0]).bits_per_sample != 1 ||
      !meet(common_of(links), x, y))
    return fail(tav::kBadArgument, text);
  // Clipping removes what lies left of or above the base, so a negative offset becomes 0 in the
  // constructor call.
  if (!clip_inputs(links, x, y)) return nullptr;
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavPixelConditionalOP1(
                            tav_as_read(links[0]), tav_as_read(links[1]), tav_as_read(links[2]),
                            static_cast<u32>(std::max(x, 0)), static_cast<u32>(std::max(y, 0)))),
                        guard);
}

template <class OPBin>
TavRoot* TavPixelConditionalOP8<OPBin>::create(std::vector<TavRoot*>& links, std::int32_t x, std::int32_t y,
                                               std::uint32_t samples) {
  constexpr const char* text = "TavPixelConditionalOP8<OPBin>::create()";
  TavCreateGuard guard(links);
  if (!three_links(links) || !condition_holds(links)) return fail(tav::kBadArgument, text);
  const TavHeader b(links[0]);
  // samples becomes the byte size of a pixel in read(), so it has to equal the base's real sample
  // count.
  if (b.bits_per_sample != 8 || static_cast<u32>(b.samples_per_pixel) != samples || !meet(common_of(links), x, y))
    return fail(tav::kBadArgument, text);
  if (!clip_inputs(links, x, y)) return nullptr;
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavPixelConditionalOP8(
                            tav_as_read(links[0]), tav_as_read(links[1]), tav_as_read(links[2]),
                            static_cast<u32>(std::max(x, 0)), static_cast<u32>(std::max(y, 0)), samples)),
                        guard);
}

template <class OPBin>
int TavPixelConditionalOP1<OPBin>::read(std::uint8_t* line) {
  bool band = false;
  const int n = read_lines(line, band);
  // A zero width must leave here, since the tail masking below indexes count - 1.
  if (!band || mask_width_ == 0) return n;
  u8* m = mask_line_.data();
  const u8* o = overlay_line_.data();
  const u32 count = mask_line_bytes_;
  // Bits beyond the mask's width never select.
  if (const u32 tail = mask_width_ % 8) m[count - 1] &= static_cast<u8>(0xFF << (8 - tail));
  u8* q = line + x_ / 8;
  // Bit offset of the overlay inside its first base byte. At 0 the bytes line up and merge one to
  // one.
  const u32 s = x_ % 8;
  if (s == 0) {
    for (u32 k = 0; k < count; ++k) q[k] = select(q[k], m[k], o[k]);
    return n;
  }
  // Each mask and overlay byte straddles two base bytes. With x_ = 3, its upper 5 bits go to the
  // low end of one byte and its lower 3 bits to the top of the next. The extra byte q[count] is
  // touched only if pixels reach it, which keeps the write inside the base line: for s = 3 and two
  // mask bytes, width 16 needs it (16 < 19) but width 10 does not (16 < 13 fails).
  const u32 r = 8 - s;
  q[0] = select(q[0], static_cast<u8>(m[0] >> s), static_cast<u8>(o[0] >> s));
  for (u32 k = 1; k < count; ++k)
    q[k] = select(q[k], static_cast<u8>((m[k - 1] << r) | (m[k] >> s)), static_cast<u8>((o[k - 1] << r) | (o[k] >> s)));
  if (8 * i64{count} < s + i64{mask_width_})
    q[count] = select(q[count], static_cast<u8>(m[count - 1] << r), static_cast<u8>(o[count - 1] << r));
  return n;
}

template <class OPBin>
int TavPixelConditionalOP8<OPBin>::read(std::uint8_t* line) {
  bool band = false;
  const int n = read_lines(line, band);
  if (!band || mask_width_ == 0) return n;
  const std::size_t p = samples_;
  u8* q = line + std::size_t{x_} * p;
  const u8* o = overlay_line_.data();
  const u8* m = mask_line_.data();
  const u32 whole = mask_width_ / 8;
  // One mask byte governs 8 pixels, or 8 * p bytes. The pointers advance in the loop header, so
  // the continue statements below still move on to the next group.
  for (u32 k = 0; k < whole; ++k, q += 8 * p, o += 8 * p) {
    const u8 bits = m[k];
    if (bits == 0) continue;
    if (bits == 0xFF) {
      std::memcpy(q, o, 8 * p);
      continue;
    }
    // The highest bit is the leftmost pixel: bits 0xA0 copies pixels 0 and 2 of the group.
    for (u32 j = 0; j < 8; ++j)
      if (bits & (0x80 >> j)) std::memcpy(q + j * p, o + j * p, p);
  }
  // Handles the last partial mask byte without looking at its padding bits. For width 19, whole is
  // 2 and rest is 3, so q and o already stand at pixel 16 and only pixels 16 to 18 are tested.
  // When the width is a multiple of 8, m[whole] is not read.
  if (const u32 rest = mask_width_ % 8) {
    const u8 bits = m[whole];
    for (u32 j = 0; j < rest; ++j)
      if (bits & (0x80 >> j)) std::memcpy(q + j * p, o + j * p, p);
  }
  return n;
}

// These must stay below the create() and read() bodies, because an explicit class instantiation
// covers only members already defined at that point.
template class TavPixelConditionalOP<TavPixelOperator::Opaque>;
template class TavPixelConditionalOP1<TavPixelOperator::Opaque>;
template class TavPixelConditionalOP8<TavPixelOperator::Opaque>;
