// The decode tables of the T.4 code lists, made at compile time: what TavDecodeHuffmanLUT builds
// from the code tables at the fill value kTavCCITTFillValue, so the decoders start without
// building them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tav/bilevel/detail/ccitt_codes.h"
#include "tav/bilevel/detail/ccitt_decode_tables.h"

namespace tav::ccitt::lookup {

// A run table's code list in the order the code table adds it.
constexpr std::array<TavHuffmanCode, kTavMHTableSize> run_codes(const codes::Code16 (&terminating)[64],
                                                                const codes::Code16 (&make_up)[27]) {
  std::array<TavHuffmanCode, kTavMHTableSize> list{};
  std::size_t k = 0;
  auto add = [&](std::int32_t value, codes::Code16 c) { list[k++] = {c.code, c.length, value}; };
  for (std::int32_t r = 0; r < 64; ++r) add(r, terminating[r]);
  for (std::size_t i = 0; i < std::size(codes::kMakeUpRuns); ++i) add(codes::kMakeUpRuns[i], make_up[i]);
  // The extended make-up codes come from one list used for white and black alike, so only the
  // first two loops differ between the two colours.
  for (std::size_t i = 0; i < std::size(codes::kExtendedMakeUpRuns); ++i)
    add(codes::kExtendedMakeUpRuns[i], codes::kExtendedMakeUp[i]);
  add(kTavCCITTEOL, codes::kEOL);
  return list;
}

constexpr std::array<TavHuffmanCode, kTavMRModeTableSize> mode_codes() {
  std::array<TavHuffmanCode, kTavMRModeTableSize> list{};
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i] = {codes::kModeCodes[i].code, codes::kModeCodes[i].length, codes::kModeValues[i]};
  return list;
}

template <std::int32_t N>
struct Lookup {
  // Must equal short_width() of a TavDecodeHuffmanLUT of N bits, because the readers index
  // short_codes by that many bits: 7 for the mode table, 9 for both run tables.
  static constexpr std::int32_t kShortWidth = N < TavDecodeHuffmanLUT::kShortBits ? N : TavDecodeHuffmanLUT::kShortBits;
  TavHuffmanSlot slots[1 << N];
  std::uint32_t short_codes[1 << kShortWidth];
};

// The slots and short codes of a table of N bits, step by step as TavDecodeHuffmanLUT makes them.
template <std::int32_t N, std::size_t K>
constexpr Lookup<N> make_lookup(const std::array<TavHuffmanCode, K>& list, std::int32_t fill_value) {
  Lookup<N> t{};
  constexpr std::uint32_t slots = 1u << N;
  for (auto& s : t.slots) s = TavHuffmanSlot{0, fill_value};
  for (const TavHuffmanCode& e : list) {
    if (e.length <= 0 || e.length > 32) continue;
    // Stray bits above the length would index past the table: with N = 7, code 8 of length 3 would
    // give slot 128 of 128. Length 32 is left out of the test because shifting a 32-bit value by
    // 32 is undefined.
    if (e.length < 32 && (e.code >> e.length) != 0) continue;
    const auto len = static_cast<std::uint32_t>(e.length);
    // A short code lands on the first slot it covers, a long one on the slot of its first N bits.
    // With N = 7, code 011 goes to slot 3 << 4 = 48.
    const std::uint32_t s = len > static_cast<std::uint32_t>(N) ? e.code >> (len - N) : e.code << (N - len);
    t.slots[s] = {len, e.value};
  }
  // Copies each short code over the rest of its slots in one ascending pass. Code 011 at slot 48
  // has keep = ~15, so slots 49 to 63 match k and take its entry. Codes of N bits or more own a
  // single slot and are not spread.
  bool have = false;
  std::uint32_t k = 0, keep = 0;
  TavHuffmanSlot spread{0, fill_value};
  for (std::uint32_t s = 0; s < slots; ++s) {
    TavHuffmanSlot& slot = t.slots[s];
    if (slot.value != fill_value) {
      if (slot.length < static_cast<std::uint32_t>(N)) {
        have = true;
        k = s;
        spread = slot;
        keep = ~((1u << (N - slot.length)) - 1);
      }
    } else if (have && (s & keep) == k) {
      slot = spread;
    }
  }
  constexpr std::int32_t shift = N - Lookup<N>::kShortWidth;
  for (std::uint32_t s = 0; s < (1u << Lookup<N>::kShortWidth); ++s) {
    const TavHuffmanSlot& slot = t.slots[s << shift];
    // The value shares 32 bits with the 8-bit length, so it must fit 24 signed bits. Requiring a
    // length of at least 1 keeps a packed entry from being 0, the mark for looking at the slots.
    bool same = slot.length >= 1 && slot.length <= static_cast<std::uint32_t>(Lookup<N>::kShortWidth) &&
                slot.value >= -(1 << 23) && slot.value < (1 << 23);
    // An entry holds only if every slot under these first bits agrees. For N = 13 that is 16
    // slots; for N = 7 the shift is 0 and the loop does not run.
    for (std::uint32_t u = 1; same && u < (1u << shift); ++u) {
      const TavHuffmanSlot& o = t.slots[(s << shift) + u];
      same = o.length == slot.length && o.value == slot.value;
    }
    t.short_codes[s] = same ? static_cast<std::uint32_t>(slot.value) << 8 | slot.length : 0;
  }
  return t;
}

// The lookup widths of the process-wide decode tables.
inline constexpr std::int32_t kModeWidth = 7;
inline constexpr std::int32_t kBlackWidth = 13;
inline constexpr std::int32_t kWhiteWidth = 12;

inline constexpr Lookup<kModeWidth> kModeLookup = make_lookup<kModeWidth>(mode_codes(), kTavCCITTFillValue);
inline constexpr Lookup<kBlackWidth> kBlackLookup =
    make_lookup<kBlackWidth>(run_codes(codes::kBlackTerminating, codes::kBlackMakeUp), kTavCCITTFillValue);
inline constexpr Lookup<kWhiteWidth> kWhiteLookup =
    make_lookup<kWhiteWidth>(run_codes(codes::kWhiteTerminating, codes::kWhiteMakeUp), kTavCCITTFillValue);

}  // namespace tav::ccitt::lookup
