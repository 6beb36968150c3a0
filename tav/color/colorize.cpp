/*
 * Expands packed 1-bit lines to one byte per pixel and attaches a two-entry colormap holding the
 * colours in the target colour type. The factory checks link, target and colour lengths; initiate
 * then allocates the input line, builds the expansion table and fills the colormap, so header
 * carries the colormap only after it. Each read pulls one packed line from the source and widens
 * it through the table. The base class can also run alone, writing the first byte of each colour
 * in place of an index.
 */
#include "tav/color/colorize.h"

#include <new>

#include "tav/color/pixel_color.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavColorizeTo8C::create()";
constexpr const char* kBaseInitiate = "TavColorizeTo8xN::initiate()";
constexpr const char* kInitiate = "TavColorizeTo8C::initiate()";

// Channels of the output colormap.
int colormap_channels(const TavColorType* target) { return target->is_cmyk() ? 4 : 3; }

bool raw_bilevel(const TavHeader& h) {
  return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw &&
         h.width >= 0;
}

}  // namespace

template <int N>
void TavColorizeTo8xN<N>::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 8;
  out.samples_per_pixel = 1;
  out.color_type = target_;
}

template <int N>
std::vector<std::uint8_t> TavColorizeTo8xN<N>::default_color(int bit) const {
  TavHeader h(source());
  // An input without a colour type counts as not gray, so its 0 bits become white.
  const bool gray = h.color_type && h.color_type->is_gray();
  // Gray: 0 is black; any other input: 0 is white.
  const std::uint8_t value = (bit != 0) == gray ? 255 : 0;
  TavPixelColorUInt pixel(TavColorType::default_gray(), 8, {value});
  return pixel.transform_to(target_);
}

template <int N>
bool TavColorizeTo8xN<N>::prepare_lines() {
  TavHeader h(source());
  // A negative width is taken as 0, which makes line_size and read give 0 as well.
  width_ = h.width > 0 ? h.width : 0;
  rest_bits_ = width_ % 8;
  input_line_size_ = source()->line_size();
  // Whole bytes from the width, so that a longer line size never writes past width output bytes.
  whole_bytes_ = width_ / 8;
  // The width is rounded up to whole bytes, so 20 pixels need 3. The sum is made in 64 bits
  // because adding 7 to a width near the 32-bit limit would overflow.
  if (!tav::detail::allocate_input_line(input_line_, input_line_size_, (std::int64_t{width_} + 7) / 8)) {
    width_ = 0;
    tav_report(tav::kNoMemory, kBaseInitiate);
    return false;
  }
  // Only the first byte of each colour enters the table. TavColorizeTo8C passes {0} and {1}, so
  // its output bytes are the colormap indices themselves.
  tav::build_expand_table(table_, color0_.empty() ? 0 : color0_[0], color1_.empty() ? 0 : color1_[0]);
  return true;
}

template <int N>
bool TavColorizeTo8xN<N>::initiate() {
  const auto channels = static_cast<std::size_t>(target_->channels());
  // Defaults fill only the empty vectors. Both colours must then have exactly one byte per target
  // channel, even though the table takes just the first.
  if (color0_.empty()) color0_ = default_color(0);
  if (color1_.empty()) color1_ = default_color(1);
  if (color0_.size() != channels || color1_.size() != channels || channels == 0) {
    tav_report(tav::kBadArgument, kBaseInitiate);
    return false;
  }
  return prepare_lines();
}

template <int N>
int TavColorizeTo8xN<N>::read(std::uint8_t* buffer) {
  // A line that does not arrive whole yields 0 and leaves the output buffer untouched; otherwise
  // the result is the pixel count.
  if (!tav::detail::read_whole_line(source()->read(input_line_.data()), input_line_size_, "TavColorizeTo8xN::read()"))
    return 0;
  tav::widen_1_to_8_line(input_line_.data(), static_cast<std::uint32_t>(width_), table_, buffer);
  return width_;
}

template class TavColorizeTo8xN<1>;

TavColorizeTo8C::TavColorizeTo8C(TavRead* input, TavColorType* target, const std::vector<std::uint8_t>* colour0,
                                 const std::vector<std::uint8_t>* colour1)
    : TavColorizeTo8xN<1>(input, target, {0}, {1}) {
  // The colours are copied, so the caller's vectors may go once create has returned. An unset
  // optional means that initiate computes the default.
  if (colour0) given0_ = *colour0;
  if (colour1) given1_ = *colour1;
}

TavColorizeTo8C::~TavColorizeTo8C() { colormap_.release(); }

TavRoot* TavColorizeTo8C::create(TavRoot* link, TavColorType* target, const std::vector<std::uint8_t>* colour0,
                                 const std::vector<std::uint8_t>* colour1) {
  TavCreateGuard guard(link);
  // An unknown target has no channels to paint in: refused like a missing one.
  if (!link || !target || target == TavColorType::unknown() || target->is_gray() || target->is_gray_reverse()) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  TavRead* input = tav_as_read(link);
  // The expansion reads packed bits: any other line form would overrun the output line.
  if (!input || !raw_bilevel(TavHeader(link))) {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  if (!tav::detail::input_line_fits(input, kCreate)) return nullptr;
  // A CMYK target needs 4 bytes per colour and any other 3. Longer vectors are accepted, and the
  // bytes past that count are ignored when the colormap is filled.
  const auto need = static_cast<std::size_t>(colormap_channels(target));
  if ((colour0 && colour0->size() < need) || (colour1 && colour1->size() < need)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavColorizeTo8C(input, target, colour0, colour1), guard);
}

void TavColorizeTo8C::header(TavHeader& out) const {
  TavColorizeTo8xN<1>::header(out);
  out.colormap = colormap_;
}

bool TavColorizeTo8C::initiate() {
  // The base's initiate is not called: it would compare the one-byte index colours {0} and {1}
  // with the target's channel count and refuse, for example, a 3-channel target.
  if (!prepare_lines()) return false;
  const auto channels = static_cast<std::size_t>(target_->channels());
  const int map_channels = colormap_channels(target_);
  std::vector<std::uint8_t> c0 = given0_ ? *given0_ : default_color(0);
  std::vector<std::uint8_t> c1 = given1_ ? *given1_ : default_color(1);
  // A default must have one byte per channel, and enough for the colormap's entries.
  if ((!given0_ && c0.size() != channels) || (!given1_ && c1.size() != channels) ||
      c0.size() < static_cast<std::size_t>(map_channels) || c1.size() < static_cast<std::size_t>(map_channels)) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  // The map is a plain pointer until colormap_ takes it over, so the failure path has to delete it
  // by hand.
  auto* map = new (std::nothrow) TavColormapUInt8(map_channels, 2);
  if (!map || !map->data()) {
    delete map;
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  // Entry 0 is the colour of 0 bits and entry 1 that of 1 bits, matching the indices written by
  // read.
  for (int c = 0; c < map_channels; ++c) {
    map->set(0, c, c0[static_cast<std::size_t>(c)]);
    map->set(1, c, c1[static_cast<std::size_t>(c)]);
  }
  colormap_ = TavCountedPtr<TavColormap>(map);
  return true;
}
