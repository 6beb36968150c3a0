// Colormap application: index images become the colour values their colormap names.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

namespace tav {

// One line of indices through an entry-major table of `channels` values per entry. In and Out
// are the bits of an index and of a value (1, 8 or 16). The table holds last + 1 entries; an
// index above last (beyond the colormap) takes entry last, which the caller keeps at zero.
// With Out 1 only the addressed bits of out change: the low bits of a partial last byte keep
// what the buffer held.
template <int In, int Out>
inline void apply_colormap_line(const std::uint8_t* in, std::int32_t width, const std::uint32_t* table,
                                std::int32_t channels, std::uint32_t last, std::uint8_t* out) {
  static_assert((In == 1 || In == 8 || In == 16) && (Out == 1 || Out == 8 || Out == 16));
  auto index = [in, last](std::int64_t p) -> std::uint32_t {
    std::uint32_t k;
    if constexpr (In == 1) {
      k = (in[p >> 3] >> (7 - (p & 7))) & 1u;
    } else if constexpr (In == 8) {
      k = in[p];
    } else {
      std::uint16_t w;
      std::memcpy(&w, in + 2 * p, 2);
      k = w;
    }
    return k < last ? k : last;
  };
  const std::int64_t c = channels;
  if constexpr (Out == 8) {
    if (c == 1) {
      for (std::int64_t p = 0; p < width; ++p) out[p] = static_cast<std::uint8_t>(table[index(p)]);
      return;
    }
    if (c == 3) {
      for (std::int64_t p = 0; p < width; ++p, out += 3) {
        const std::uint32_t* e = table + index(p) * 3;
        out[0] = static_cast<std::uint8_t>(e[0]);
        out[1] = static_cast<std::uint8_t>(e[1]);
        out[2] = static_cast<std::uint8_t>(e[2]);
      }
      return;
    }
    for (std::int64_t p = 0; p < width; ++p) {
      const std::uint32_t* e = table + index(p) * c;
      for (std::int64_t k = 0; k < c; ++k) *out++ = static_cast<std::uint8_t>(e[k]);
    }
  } else if constexpr (Out == 16) {
    for (std::int64_t p = 0; p < width; ++p) {
      const std::uint32_t* e = table + index(p) * c;
      for (std::int64_t k = 0; k < c; ++k) {
        const std::uint16_t w = static_cast<std::uint16_t>(e[k]);
        std::memcpy(out, &w, 2);
        out += 2;
      }
    }
  } else {
    // Whole bytes are assembled and stored at once; only a partial last byte is merged.
    std::uint32_t acc = 0;
    int nbits = 0;
    for (std::int64_t p = 0; p < width; ++p) {
      const std::uint32_t* e = table + index(p) * c;
      for (std::int64_t k = 0; k < c; ++k) {
        acc = (acc << 1) | (e[k] & 1u);
        if (++nbits == 8) {
          *out++ = static_cast<std::uint8_t>(acc);
          acc = 0;
          nbits = 0;
        }
      }
    }
    if (nbits) {
      const unsigned shift = 8u - static_cast<unsigned>(nbits);
      const std::uint8_t mask = static_cast<std::uint8_t>(0xFFu << shift);
      *out = static_cast<std::uint8_t>((*out & ~mask) | ((acc << shift) & mask));
    }
  }
}

}  // namespace tav

// Replaces every index by the colormap entry it names; the output carries no colormap.
class TavApplyColormap : public TavProcess {
 public:
  // The input itself when it has no colormap, else the instance for its index and value bits.
  static TavRoot* create(TavRoot* link);

  // The input's description with the colormap's bits and channels and no colormap.
  void header(TavHeader& out) const override;
  bool initiate() override;
  void reset() override;

 protected:
  explicit TavApplyColormap(TavRead* input) : TavProcess(input) {}

  TavBuffer<std::uint8_t> input_line_;
  std::int32_t input_line_size_ = 0;
};

// One instance for each pair of index bits In and value bits Out, each of 1, 8 and 16.
template <int In, int Out>
class TavApplyColormapNBit : public TavApplyColormap {
  static_assert((In == 1 || In == 8 || In == 16) && (Out == 1 || Out == 8 || Out == 16));

 public:
  static TavRoot* create(TavRoot* link);

  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  int line_size() const override { return line_size_; }

 protected:
  explicit TavApplyColormapNBit(TavRead* input) : TavApplyColormap(input) {}
  ~TavApplyColormapNBit() override = default;

  std::int32_t channels_ = 0;
  std::int32_t width_ = 0;
  std::int32_t line_size_ = 0;
  // channels values per entry, entry-major: the reachable colormap entries, then one of zeros
  // that every index beyond the colormap reads.
  TavBuffer<std::uint32_t> table_;
  std::uint32_t last_ = 0;  // the zero entry
  // 8-bit indices to three 8-bit channels, the hot case of rendering and the spool conversion:
  // all 256 entries (zero beyond the colormap) packed as one little-endian word each.
  TavBuffer<std::uint32_t> packed_;
  // With packed_: 32 pixels of each index, 96 bytes an entry, for runs of one index.
  TavBuffer<std::uint8_t> runs_;
};

extern template class TavApplyColormapNBit<1, 1>;
extern template class TavApplyColormapNBit<1, 8>;
extern template class TavApplyColormapNBit<1, 16>;
extern template class TavApplyColormapNBit<8, 1>;
extern template class TavApplyColormapNBit<8, 8>;
extern template class TavApplyColormapNBit<8, 16>;
extern template class TavApplyColormapNBit<16, 1>;
extern template class TavApplyColormapNBit<16, 8>;
extern template class TavApplyColormapNBit<16, 16>;
