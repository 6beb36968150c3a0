/*
 * Builds each output line from the background's line and copies foreground pixels over it wherever
 * the mask is set. Creation narrows in steps: the general factory picks by mask depth, the depth
 * factory by samples per pixel, and the member factory makes the object. Each step checks the
 * links and headers again, so each can also be called directly. `initiate` must succeed before the
 * first read, because it checks the line sizes and allocates the mask and foreground buffers. The
 * reads then fetch one line from all three inputs and select in place in the caller's line.
 */
#include "tav/pixel/select_plane.h"

#include <cstring>
#include <new>

#include "tav/core/detail/input_line.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// Filled by position in `headers_of`, so the field order must stay that of the links.
struct Three {
  TavHeader mask, background, foreground;
};

// The size is tested before any element is touched, and null before the reader test. `headers_of`
// indexes the links unchecked, so this must have passed first.
bool three_links(const std::vector<TavRoot*>& links) {
  return links.size() == 3 && links[0] && links[1] && links[2] && tav_as_read(links[0]) && tav_as_read(links[1]) &&
         tav_as_read(links[2]);
}

Three headers_of(const std::vector<TavRoot*>& links) {
  return {TavHeader(links[0]), TavHeader(links[1]), TavHeader(links[2])};
}

// Sizes agree, the mask is one sample, the pictures are 8-bit with equal samples per pixel.
// Every input must be raw; the pictures carry no colormap (their bytes are copied as samples).
bool agree(const Three& t, int mask_bits) {
  const TavHeader &m = t.mask, &b = t.background, &f = t.foreground;
  // A `mask_bits` of 0 leaves the mask's depth open, for the factory that has yet to choose by it.
  return m.width == b.width && m.width == f.width && m.height == b.height && m.height == f.height &&
         (mask_bits == 0 || m.bits_per_sample == mask_bits) && m.samples_per_pixel == 1 && b.bits_per_sample == 8 &&
         f.bits_per_sample == 8 && b.samples_per_pixel == f.samples_per_pixel && m.encode_type == kTavRaw &&
         b.encode_type == kTavRaw && f.encode_type == kTavRaw && m.sample_format == 0 && b.sample_format == 0 &&
         f.sample_format == 0 && !b.colormap && !f.colormap && m.width > 0;
}

template <class Member>
TavRoot* make_member(const std::vector<TavRoot*>& links, int mask_bits, int samples, const char* text) {
  TavCreateGuard guard(links);
  if (!three_links(links)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  Three t = headers_of(links);
  if (!agree(t, mask_bits) || t.background.samples_per_pixel != samples) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(Member::make(links), guard);
}

// Only the background's samples are looked at, since `agree` has already made the foreground's
// equal. Bad links are reported with `null_text`, everything else with `text`.
template <class M1, class M3, class M4>
TavRoot* dispatch_depth(const std::vector<TavRoot*>& links, int mask_bits, const char* null_text, const char* text) {
  TavCreateGuard guard(links);
  if (!three_links(links)) {
    tav_report(tav::kBadArgument, null_text);
    return nullptr;
  }
  Three t = headers_of(links);
  if (!agree(t, mask_bits)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  TavRoot* r;
  switch (t.background.samples_per_pixel) {
    case 1: r = M1::create(links); break;
    case 3: r = M3::create(links); break;
    case 4: r = M4::create(links); break;
    // Reached by pictures that agree with each other but have no member, such as 2 samples per
    // pixel.
    default: tav_report(tav::kUnsupported, text); return nullptr;
  }
  return tav_create_end(r, guard);
}

}  // namespace

// The order of `add_upstream` fixes the input numbers used everywhere below: 0 mask, 1 background,
// 2 foreground.
TavSelectPlaneMask::TavSelectPlaneMask(const std::vector<TavRoot*>& links) {
  for (TavRoot* l : links) add_upstream(l);
  TavHeader m(links[0]);
  mask_width_ = static_cast<std::uint32_t>(m.width);
  mask_line_size_ = static_cast<std::uint32_t>(input(0)->line_size());
  foreground_line_size_ = static_cast<std::uint32_t>(input(2)->line_size());
}

bool TavSelectPlaneMask::initiate() {
  // The loops index mask bits and picture bytes by the mask width: both lines must hold them.
  const std::uint64_t p = static_cast<std::uint64_t>(TavHeader(input(1)).samples_per_pixel);
  TavHeader m(input(0));
  // Rounded up to whole bytes: a width of 10 needs 2 bytes at 1 bit and 10 bytes at 8 bits. The
  // 64-bit product cannot wrap for a large width.
  const std::uint64_t mask_need = (static_cast<std::uint64_t>(mask_width_) * m.bits_per_sample + 7) / 8;
  // The background's line must equal the foreground's exactly, because `line_size` and the length
  // checks in `read_inputs` use the foreground's size for both.
  if (mask_line_size_ < mask_need || foreground_line_size_ < mask_width_ * p ||
      static_cast<std::uint32_t>(input(1)->line_size()) != foreground_line_size_) {
    tav_report(tav::kBadInput, "TavSelectPlaneMask::initiate()");
    return false;
  }
  return mask_line_.allocate(mask_line_size_, "TavSelectPlaneMask::initiate()") &&
         foreground_line_.allocate(foreground_line_size_, "TavSelectPlaneMask::initiate()");
}

// The first short line stops the chain, so the later inputs are not read for that row. The members
// turn false into a read of 0 bytes.
bool TavSelectPlaneMask::read_inputs(std::uint8_t* line) {
  constexpr const char* text = "TavSelectPlaneMask::read()";
  return tav::detail::read_whole_line(input(0)->read(mask_line_.data()), mask_line_size_, text) &&
         tav::detail::read_whole_line(input(1)->read(line), foreground_line_size_, text) &&
         tav::detail::read_whole_line(input(2)->read(foreground_line_.data()), foreground_line_size_, text);
}

// The pictures skip the count the mask gave back, not `n`, so they do not run ahead of a mask that
// ends early.
int TavSelectPlaneMask::skip(int n) {
  if (n == 0) return 0;
  int m = input(0)->skip(n);
  input(1)->skip(m);
  return input(2)->skip(m);
}

// All three go back together, as a read pairs whatever line each input is at.
void TavSelectPlaneMask::reset() {
  input(0)->reset();
  input(1)->reset();
  input(2)->reset();
}

TavRoot* TavSelectPlaneMask::create(const std::vector<TavRoot*>& links) {
  TavCreateGuard guard(links);
  if (!three_links(links)) {
    tav_report(tav::kBadArgument, "TavSelectPlaneMask()");
    return nullptr;
  }
  Three t = headers_of(links);
  // Colour types are compared at this level only; the depth and member factories do not look at
  // them.
  if (!agree(t, 0) || t.background.color_type != t.foreground.color_type) {
    tav_report(tav::kBadInput, "TavSelectPlaneMask::create()");
    return nullptr;
  }
  TavRoot* r;
  switch (t.mask.bits_per_sample) {
    case 1: r = TavSelectPlaneMask1::create(links); break;
    case 8: r = TavSelectPlaneMask8::create(links); break;
    default: tav_report(tav::kUnsupported, "TavSelectPlaneMask::create()"); return nullptr;
  }
  return tav_create_end(r, guard);
}

TavRoot* TavSelectPlaneMask8::create(const std::vector<TavRoot*>& links) {
  return dispatch_depth<TavSelectPlane8Mask8, TavSelectPlane24Mask8, TavSelectPlane32Mask8>(
      links, 8, "TavSelectPlaneMask8()", "TavSelectPlaneMask8::create()");
}

TavRoot* TavSelectPlaneMask1::create(const std::vector<TavRoot*>& links) {
  return dispatch_depth<TavSelectPlane8Mask1, TavSelectPlane24Mask1, TavSelectPlane32Mask1>(
      links, 1, "TavSelectPlaneMask1()", "TavSelectPlaneMask1::create()");
}

namespace {
template <int P>
const char* member_text8() {
  return P == 1   ? "TavSelectPlane8Mask8::create()"
         : P == 3 ? "TavSelectPlane24Mask8::create()"
                  : "TavSelectPlane32Mask8::create()";
}
template <int P>
const char* member_text1() {
  return P == 1   ? "TavSelectPlane8Mask1::create()"
         : P == 3 ? "TavSelectPlane24Mask1::create()"
                  : "TavSelectPlane32Mask1::create()";
}
}  // namespace

template <int P>
TavRoot* TavSelectPlaneMask8P<P>::create(const std::vector<TavRoot*>& links) {
  // A local struct shares the access of the member function around it, so `make` can reach the
  // protected constructor that the free template `make_member` cannot.
  struct M {
    static TavRoot* make(const std::vector<TavRoot*>& l) { return new (std::nothrow) TavSelectPlaneMask8P<P>(l); }
  };
  return make_member<M>(links, 8, P, member_text8<P>());
}

template <int P>
TavRoot* TavSelectPlaneMask1P<P>::create(const std::vector<TavRoot*>& links) {
  struct M {
    static TavRoot* make(const std::vector<TavRoot*>& l) { return new (std::nothrow) TavSelectPlaneMask1P<P>(l); }
  };
  return make_member<M>(links, 1, P, member_text1<P>());
}

// Any non-zero mask byte takes the foreground pixel; zero keeps the background already in `line`.
template <int P>
int TavSelectPlaneMask8P<P>::read(std::uint8_t* line) {
  if (!read_inputs(line)) return 0;
  const std::uint8_t* mask = mask_line_.data();
  const std::uint8_t* fg = foreground_line_.data();
  const std::uint32_t w = mask_width_;
  std::uint32_t i = 0;
  // The odd pixels go first, so that the rest divides into fours: a width of 10 does pixels 0 and
  // 1 here, then 2 to 5 and 6 to 9 below.
  for (; i < w % 4; ++i)
    if (mask[i]) std::memcpy(line + i * P, fg + i * P, P);
  for (; i < w; i += 4) {
    std::uint32_t four;
    // Copied rather than read through a cast pointer, since `mask + i` may be unaligned. The test
    // for zero does not depend on byte order.
    std::memcpy(&four, mask + i, 4);
    if (!four) continue;
    for (std::uint32_t k = 0; k < 4; ++k)
      if (mask[i + k]) std::memcpy(line + (i + k) * P, fg + (i + k) * P, P);
  }
  return static_cast<int>(foreground_line_size_);
}

template <int P>
int TavSelectPlaneMask1P<P>::read(std::uint8_t* line) {
  if (!read_inputs(line)) return 0;
  const std::uint8_t* mask = mask_line_.data();
  const std::uint8_t* fg = foreground_line_.data();
  const std::uint32_t whole = mask_width_ / 8;
  for (std::uint32_t b = 0; b < whole; ++b) {
    const std::uint8_t m = mask[b];
    if (m == 0) continue;
    // Byte offset of the first of this mask byte's 8 pixels: with `P` 3 and `b` 2 it is 48, the
    // start of pixel 16.
    const std::size_t at = std::size_t{b} * 8 * P;
    if (m == 0xFF) {
      std::memcpy(line + at, fg + at, 8 * P);
      continue;
    }
    // The highest bit is the leftmost pixel: 0xA0 takes pixels 0 and 2 of the eight from the
    // foreground.
    for (int bit = 0; bit < 8; ++bit)
      if (m & (0x80 >> bit)) std::memcpy(line + at + bit * P, fg + at + bit * P, P);
  }
  // A width of 10 leaves 2 pixels, taken from bits 0x80 and 0x40 of `mask[1]`; the padding bits
  // are ignored. With no remainder `mask[whole]` may lie past the line, so it must not be read.
  if (tail_pixels_) {
    const std::uint8_t m = mask[whole];
    const std::size_t at = std::size_t{whole} * 8 * P;
    for (std::uint32_t bit = 0; bit < tail_pixels_; ++bit)
      if (m & (0x80 >> bit)) std::memcpy(line + at + bit * P, fg + at + bit * P, P);
  }
  return static_cast<int>(foreground_line_size_);
}

// The template bodies are visible only here, so another value of `P` needs its own instantiation
// in this list to link.
template class TavSelectPlaneMask8P<1>;
template class TavSelectPlaneMask8P<3>;
template class TavSelectPlaneMask8P<4>;
template class TavSelectPlaneMask1P<1>;
template class TavSelectPlaneMask1P<3>;
template class TavSelectPlaneMask1P<4>;
