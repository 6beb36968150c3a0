/*
 * Chooses at run time the look-up table class for 8- or 16-bit samples, whose widths are template
 * parameters. A table is either filled by running a transformer over its codes or copied from the
 * caller's values; the second kind is wrapped in a link once its size has been checked against the
 * link's header.
 */
#include "tav/color/lut.h"

#include <limits>

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavTransformColorLUT::create()";

template <class In, class Out>
ColorTransformer* tablized(const ColorTransformer& t) {
  auto* made = new (std::nothrow) CtTablizedLUT<In, Out>(t);
  // The constructor drops its clone when the transformer does not fit the widths, which leaves a
  // table of zeros; deleting it here turns that into null.
  if (made && !made->is_valid()) {
    delete made;
    return nullptr;
  }
  return made;
}

}  // namespace

// Mixed widths are needed for inversion too: the inverse of an 8 to 16 bit table is requested here
// as 16 to 8.
ColorTransformer* tav_make_tablized_lut(const ColorTransformer& t) {
  if (t.input_sample_format() != 0 || t.output_sample_format() != 0) return nullptr;
  const int in = t.input_bits(), out = t.output_bits();
  if (in == 8 && out == 8) return tablized<UIntNBit<8>, UIntNBit<8>>(t);
  if (in == 8 && out == 16) return tablized<UIntNBit<8>, UIntNBit<16>>(t);
  if (in == 16 && out == 8) return tablized<UIntNBit<16>, UIntNBit<8>>(t);
  if (in == 16 && out == 16) return tablized<UIntNBit<16>, UIntNBit<16>>(t);
  return nullptr;
}

TavTransformColorLUT::~TavTransformColorLUT() = default;

TavRoot* TavTransformColorLUT::create(TavRoot* link, const void* table, std::size_t entries, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  const TavHeader h(link);
  if (!table || h.bits_per_sample == 0) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  if (h.sample_format != 0) {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  // Stays null for other widths or a failed allocation, and is then passed to the constructor as
  // null.
  ColorTransformer* transformer = nullptr;
  if (h.bits_per_sample == 8 || h.bits_per_sample == 16) {
    // The caller's table must cover every code of every channel: it is read, not trusted.
    const std::size_t per_channel = std::size_t{1} << h.bits_per_sample;
    // A negative count becomes 0 instead of a huge unsigned value.
    const std::size_t channels = h.samples_per_pixel > 0 ? static_cast<std::size_t>(h.samples_per_pixel) : 0;
    // The division comes before the product so that the product cannot wrap. Three 16-bit channels
    // need 3 x 65536 = 196608 entries, counted in values, not bytes.
    if (channels == 0 || channels > std::numeric_limits<std::size_t>::max() / per_channel ||
        entries < channels * per_channel) {
      tav_report(tav::kBadArgument, kCreate);
      return nullptr;
    }
    const int m = static_cast<int>(channels);
    if (h.bits_per_sample == 8)
      transformer = new (std::nothrow) CtLUT<UIntNBit<8>, UIntNBit<8>>(m, static_cast<const std::uint8_t*>(table));
    else
      transformer = new (std::nothrow) CtLUT<UIntNBit<16>, UIntNBit<16>>(m, static_cast<const std::uint16_t*>(table));
  } else {
    tav_report(tav::kUnsupported, kCreate);
  }
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavTransformColorLUT(link, transformer, color_type)),
                        guard);
}
