/*
 * Replaces colormap indices by the colours they stand for, so that the output has the colormap's
 * depth and channels and no colormap. The general create picks the template instance for the index
 * and colour depths. Its initiate unpacks the colormap into a table of 32-bit values, plus two
 * faster tables for 8-bit RGB-like layouts of three channels, and read then looks up one line at a
 * time. The tables are built once, so read depends on initiate having succeeded.
 */
#include "tav/pixel/apply_colormap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// One sample of In bits, unsigned, raw lines, with a colormap of Out bits (0: any bits).
bool acceptable(const TavHeader& h, int in_bits, int out_bits) {
  if (!h.colormap || h.samples_per_pixel != 1 || h.sample_format != 0 || h.encode_type != kTavRaw) return false;
  if (in_bits && h.bits_per_sample != in_bits) return false;
  if (out_bits && h.colormap->bits() != out_bits) return false;
  return true;
}

}  // namespace

TavRoot* TavApplyColormap::create(TavRoot* link) {
  if (!link) {
    tav_report(tav::kBadArgument, "TavApplyColormap::create()");
    return nullptr;
  }
  TavHeader h(link);
  // Without a colormap there is nothing to apply, so the caller gets the same link back and not a
  // new one.
  if (!h.colormap) return link;
  TavCreateGuard guard(link);
  // A colormap of no channels would give lines of no samples.
  if (h.colormap->channels() < 1) {
    tav_report(tav::kBadArgument, "TavApplyColormap::create()");
    return nullptr;
  }
  if (!acceptable(h, 0, 0) || !tav_as_read(link)) {
    tav_report(tav::kBadInput, "TavApplyColormap::create()");
    return nullptr;
  }
  TavRoot* made = nullptr;
  const int out = h.colormap->bits();
  // Turns run-time depths into template arguments: the tag's type carries In and the switch
  // selects Out. The result tells whether the pair is supported, not whether creation worked; made
  // may still be null when it is true.
  auto pick = [&](auto in_tag) -> bool {
    constexpr int In = decltype(in_tag)::value;
    switch (out) {
      case 1: made = TavApplyColormapNBit<In, 1>::create(link); return true;
      case 8: made = TavApplyColormapNBit<In, 8>::create(link); return true;
      case 16: made = TavApplyColormapNBit<In, 16>::create(link); return true;
      default: return false;
    }
  };
  bool known = false;
  switch (h.bits_per_sample) {
    case 1: known = pick(std::integral_constant<int, 1>{}); break;
    case 8: known = pick(std::integral_constant<int, 8>{}); break;
    case 16: known = pick(std::integral_constant<int, 16>{}); break;
    default: break;
  }
  if (!known) {
    tav_report(tav::kUnsupported, "TavApplyColormap::create()");
    return nullptr;
  }
  return tav_create_end(made, guard);
}

// Depth and channel count have to be read before the colormap is released. An 8-bit index image
// with three 8-bit channels is announced as three samples of 8 bits.
void TavApplyColormap::header(TavHeader& out) const {
  source()->header(out);
  if (out.colormap) {
    out.bits_per_sample = out.colormap->bits();
    out.samples_per_pixel = out.colormap->channels();
    out.colormap.release();
  }
}

bool TavApplyColormap::initiate() {
  TavHeader h(source());
  input_line_size_ = source()->line_size();
  // The buffer holds the input's own line and never less than a line of width indices.
  if (!tav::detail::allocate_input_line(input_line_, input_line_size_,
                                        tav::packed_line_bytes(h.width, 1, h.bits_per_sample))) {
    tav_report(tav::kNoMemory, "TavApplyColormap::initiate()");
    return false;
  }
  return true;
}

void TavApplyColormap::reset() { source()->reset(); }

template <int In, int Out>
TavRoot* TavApplyColormapNBit<In, Out>::create(TavRoot* link) {
  if (!link) {
    tav_report(tav::kBadArgument, "TavApplyColormapNBit::create()");
    return nullptr;
  }
  TavHeader h(link);
  if (!h.colormap) return link;
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (h.colormap->channels() < 1) {
    tav_report(tav::kBadArgument, "TavApplyColormapNBit::create()");
    return nullptr;
  }
  if (!acceptable(h, In, Out) || !input) {
    tav_report(tav::kBadInput, "TavApplyColormapNBit::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavApplyColormapNBit(input), guard);
}

template <int In, int Out>
bool TavApplyColormapNBit<In, Out>::initiate() {
  if (!TavApplyColormap::initiate()) return false;
  TavHeader h(source());
  // create has already refused to build this link without a colormap, so one missing here is
  // reported as lack of memory.
  if (!h.colormap) {
    tav_report(tav::kNoMemory, "TavApplyColormapNBit::initiate()");
    return false;
  }
  const TavColormap& cm = *h.colormap;
  width_ = h.width;
  channels_ = cm.channels();
  // Only the entries an index of In bits can reach are unpacked; one more entry of zeros
  // answers every index beyond the colormap.
  constexpr std::int64_t kIndices = std::int64_t{1} << In;
  // A three-channel map of 200 entries gives 600 values, a table of 603 and last_ = 200, so
  // indices 200 to 255 share the zero entry. For 1-bit indices at most two entries are taken.
  const std::int64_t entries = std::clamp<std::int64_t>(cm.entries(), 0, kIndices);
  auto values = tav::checked_mul(channels_, entries);
  auto table_size = tav::checked_mul(channels_, entries + 1);
  auto line = tav::packed_line_bytes(width_, channels_, Out);
  // The line size must fit 32 bits because read returns it as an int. A null data pointer is
  // accepted when there are no values to unpack.
  bool ok = values && table_size && line && *line <= std::numeric_limits<std::int32_t>::max() &&
            tav::allocatable(*table_size * 4) && (cm.data() || *values == 0);
  ok = ok && table_.try_allocate(*table_size);
  if (!ok) {
    tav_report(tav::kNoMemory, "TavApplyColormapNBit::initiate ()");
    return false;
  }
  line_size_ = static_cast<std::int32_t>(*line);
  last_ = static_cast<std::uint32_t>(entries);
  const std::uint8_t* data = cm.data();
  for (std::int64_t i = 0; i < *values; ++i) {
    std::uint32_t v;
    if constexpr (Out == 1) {
      // Bits are packed across entries without padding, highest first: value 10 is bit 5 of byte
      // 1.
      v = (data[i >> 3] >> (7 - (i & 7))) & 1u;
    } else if constexpr (Out == 8) {
      v = data[i];
    } else {
      std::uint16_t w;
      std::memcpy(&w, data + 2 * i, 2);
      v = w;
    }
    table_[static_cast<std::size_t>(i)] = v;
  }
  if constexpr (In == 8 && Out == 8) {
    // The packed words are copied to the output as they lie in memory, so the first channel comes
    // first just on a little-endian machine. Channels 0x10, 0x20, 0x30 pack to 0x302010, stored as
    // 10 20 30 00.
    if (channels_ == 3 && std::endian::native == std::endian::little) {
      if (!packed_.try_allocate(256) || !runs_.try_allocate(256 * 96)) {
        tav_report(tav::kNoMemory, "TavApplyColormapNBit::initiate ()");
        return false;
      }
      for (std::uint32_t k = 0; k < 256; ++k) {
        const std::uint32_t* e = table_.data() + std::min(k, last_) * 3;
        packed_[k] = e[0] | (e[1] << 8) | (e[2] << 16);
        // Holds 32 ready pixels of three bytes per index, for copying stretches of one colour.
        for (int p = 0; p < 96; ++p)
          runs_[k * 96 + static_cast<std::uint32_t>(p)] = static_cast<std::uint8_t>(e[p % 3]);
      }
    }
  }
  return true;
}

template <int In, int Out>
int TavApplyColormapNBit<In, Out>::read(std::uint8_t* buffer) {
  if (source()->read(input_line_.data()) != input_line_size_) return 0;
  if constexpr (In == 8 && Out == 8) {
    // packed_ is allocated just for the fast layout, so it doubles as the switch. A width of 0
    // must not enter, because the last pixel is read at width_ - 1.
    if (packed_ && width_ > 0) {
      // Four bytes stored per pixel; the fourth is overwritten by the next pixel, and the last
      // pixel stores only its three.
      const std::uint8_t* in = input_line_.data();
      const std::uint32_t* packed = packed_.data();
      std::uint8_t* out = buffer;
      std::int32_t p = 0;
      // Eight or 32 pixels of one index (paper, mostly) are copied whole; a group never holds the
      // last pixel, which stores only its own three bytes.
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      const auto load = [in](std::int32_t at) {
        std::uint64_t w;
        std::memcpy(&w, in + at, 8);
        return w;
      };
      // A width of 10 takes pixels 0 to 7 here, pixel 8 in the loop below and pixel 9 byte by
      // byte, 24 + 3 + 3 = 30 bytes. The strict comparison leaves room for the spare fourth byte
      // of the group's last store.
      while (p + 8 < width_) {
        const std::uint64_t group = load(p);
        // The product repeats the index in eight bytes, 7 becoming 0x0707070707070707, and cannot
        // carry between them since an index is at most 255.
        if (group == in[p] * kOnes) {
          const std::uint8_t* run = runs_.data() + in[p] * 96u;
          // The width test comes first, as it also keeps the three further loads inside the line.
          if (p + 32 < width_ && load(p + 8) == group && load(p + 16) == group && load(p + 24) == group) {
            std::memcpy(out, run, 96);
            p += 32;
            out += 96;
          } else {
            std::memcpy(out, run, 24);
            p += 8;
            out += 24;
          }
          continue;
        }
        for (int k = 0; k < 8; ++k) {
          const std::uint32_t v = packed[in[p + k]];
          std::memcpy(out + 3 * k, &v, 4);
        }
        p += 8;
        out += 24;
      }
      for (; p + 1 < width_; ++p, out += 3) {
        const std::uint32_t v = packed[in[p]];
        std::memcpy(out, &v, 4);
      }
      const std::uint32_t v = packed[in[width_ - 1]];
      out[0] = static_cast<std::uint8_t>(v);
      out[1] = static_cast<std::uint8_t>(v >> 8);
      out[2] = static_cast<std::uint8_t>(v >> 16);
      return line_size_;
    }
  }
  // Handles the other depth pairs, and 8-bit lines for which no packed table was made. last_ is
  // passed so that indices past the colormap can use the zero entry.
  tav::apply_colormap_line<In, Out>(input_line_.data(), width_, table_.data(), channels_, last_, buffer);
  return line_size_;
}

// The template bodies live in this source file, so the instances that other sources link against
// are listed here. They match the nine pairs that pick can choose; a new depth needs both a case
// there and its lines here.
template class TavApplyColormapNBit<1, 1>;
template class TavApplyColormapNBit<1, 8>;
template class TavApplyColormapNBit<1, 16>;
template class TavApplyColormapNBit<8, 1>;
template class TavApplyColormapNBit<8, 8>;
template class TavApplyColormapNBit<8, 16>;
template class TavApplyColormapNBit<16, 1>;
template class TavApplyColormapNBit<16, 8>;
template class TavApplyColormapNBit<16, 16>;
