/*
 * Restores samples stored as differences from their left neighbours, and puts 16- and 32-bit
 * samples into the machine's byte order. Each class is a stage over another reader: read() pulls
 * one line from its source into the caller's buffer and changes it in place. No state passes from
 * one line to the next, as each row starts afresh with its first pixel stored whole. The 16-bit
 * sums are done in native order, so a byte swap, where one is needed, must come before the undiff
 * stage.
 */
#include "tav/tiff/undiff_horizontal.h"

#include <bit>
#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// The shared first step of the single forms: a reader of the given depth and sample count.
TavRead* checked_input(TavRoot* link, std::int32_t bits, std::int32_t samples, const char* text) {
  if (!link) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(link);
  TavRead* input = tav_as_read(link);
  // The read() loops step by a fixed depth and sample count, so a link of another shape would have
  // unrelated samples added together.
  if (!input || h.bits_per_sample != bits || h.samples_per_pixel != samples || h.encode_type != kTavRaw ||
      h.sample_format != 0) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return input;
}

}  // namespace

TavRoot* TavUndiffHorizontal::create(TavRoot* link) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, "TavUndiffHorizontal::create()");
    return nullptr;
  }
  const TavHeader h(link);
  TavRoot* r = nullptr;
  // Differences are undone on raw samples only; run lists or coded lines would pass unchanged.
  if (h.encode_type != kTavRaw || h.sample_format != 0) {
    tav_report(tav::kBadInput, "TavUndiffHorizontal::create()");
    return nullptr;
  }
  // Only these seven shapes have a stage. Others, such as 8 bits with 2 samples, are refused
  // rather than passed on with their differences still in place.
  if (h.bits_per_sample == 1 && h.samples_per_pixel == 1) {
    r = TavUndiffHorizontal1x1::create(link);
  } else if (h.bits_per_sample == 8 && h.samples_per_pixel == 1) {
    r = TavUndiffHorizontal8xN<1>::create(link);
  } else if (h.bits_per_sample == 8 && h.samples_per_pixel == 3) {
    r = TavUndiffHorizontal8xN<3>::create(link);
  } else if (h.bits_per_sample == 8 && h.samples_per_pixel == 4) {
    r = TavUndiffHorizontal8xN<4>::create(link);
  } else if (h.bits_per_sample == 16 && h.samples_per_pixel == 1) {
    r = TavUndiffHorizontal16xN<1>::create(link);
  } else if (h.bits_per_sample == 16 && h.samples_per_pixel == 3) {
    r = TavUndiffHorizontal16xN<3>::create(link);
  } else if (h.bits_per_sample == 16 && h.samples_per_pixel == 4) {
    r = TavUndiffHorizontal16xN<4>::create(link);
  } else {
    tav_report(tav::kBadInput, "TavUndiffHorizontal::create()");
    return nullptr;
  }
  return tav_create_end(r, guard);
}

TavRoot* TavUndiffHorizontal1x1::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = checked_input(link, 1, 1, "TavUndiffHorizontal1x1::create()");
  if (!input) return nullptr;
  return tav_create_end(new (std::nothrow) TavUndiffHorizontal1x1(input), guard);
}

int TavUndiffHorizontal1x1::read(std::uint8_t* line) {
  const int n = line_size();
  // A short line counts as a failure, and is left without being restored.
  if (source()->read(line) != n) return 0;
  std::uint8_t carry = 0;  // the restored bit left of the byte: 0 or 0xFF
  for (int i = 0; i < n; ++i) {
    // Prefix XOR from the most significant bit down, then the carry from the byte before.
    std::uint8_t b = line[i];
    // Three shifts spread each bit over all the bits to its right. For the bytes 0x40 0x00 the
    // first goes 0x60, 0x78, 0x7F; its last bit is set, so the carry turns the second into 0xFF.
    b ^= b >> 1;
    b ^= b >> 2;
    b ^= b >> 4;
    b ^= carry;
    line[i] = b;
    // Taken from the restored byte, after the old carry has gone in, since its lowest bit is the
    // left neighbour of the next byte's highest.
    carry = (b & 1) ? 0xFF : 0;
  }
  return n;
}

template <int N>
TavRoot* TavUndiffHorizontal8xN<N>::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = checked_input(link, 8, N, "TavUndiffHorizontal8xN::create()");
  if (!input) return nullptr;
  return tav_create_end(new (std::nothrow) TavUndiffHorizontal8xN<N>(input), guard);
}

template <int N>
int TavUndiffHorizontal8xN<N>::read(std::uint8_t* line) {
  const int n = this->line_size();
  if (this->source()->read(line) != n) return 0;
  // Must run left to right, because line[k - N] has to be restored already. The sum wraps at 256:
  // with N = 3, the bytes 10 20 30 1 2 255 become 10 20 30 11 22 29.
  for (int k = N; k < n; ++k) line[k] = static_cast<std::uint8_t>(line[k] + line[k - N]);
  return n;
}

// The member templates are defined in this source file, so each sample count that create() picks
// has to be instantiated here.
template class TavUndiffHorizontal8xN<1>;
template class TavUndiffHorizontal8xN<3>;
template class TavUndiffHorizontal8xN<4>;

template <int N>
TavRoot* TavUndiffHorizontal16xN<N>::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = checked_input(link, 16, N, "TavUndiffHorizontal16xN::create()");
  if (!input) return nullptr;
  return tav_create_end(new (std::nothrow) TavUndiffHorizontal16xN<N>(input), guard);
}

template <int N>
int TavUndiffHorizontal16xN<N>::read(std::uint8_t* line) {
  const int n = this->line_size();
  if (this->source()->read(line) != n) return 0;
  std::uint16_t left[N];
  // On a line shorter than one pixel only the bytes present are copied; the loop then does not
  // run, so the unset rest of left is not used.
  std::memcpy(left, line, std::min<std::size_t>(sizeof left, static_cast<std::size_t>(n)));
  // k counts samples and i bytes, and k % N picks the channel. The samples go through memcpy
  // because the line is a byte buffer that need not be aligned for 16-bit access.
  for (int k = N, i = 2 * N; i + 2 <= n; ++k, i += 2) {
    std::uint16_t v;
    std::memcpy(&v, line + i, 2);
    // Wraps at 65536: a left value of 65535 and a difference of 2 give 1.
    v = static_cast<std::uint16_t>(v + left[k % N]);
    left[k % N] = v;
    std::memcpy(line + i, &v, 2);
  }
  return n;
}

template class TavUndiffHorizontal16xN<1>;
template class TavUndiffHorizontal16xN<3>;
template class TavUndiffHorizontal16xN<4>;

TavRoot* TavSwapSampleBytes::create(TavRoot* link, bool big_endian) {
  if (!link) {
    tav_report(tav::kBadArgument, "TavSwapSampleBytes::create()");
    return nullptr;
  }
  const TavHeader h(link);
  TavRead* input = tav_as_read(link);
  // Checked before the byte orders are compared, so an unsuitable link is refused even when no
  // swap would be needed. The sample format is not tested, as swapping does not depend on what the
  // bits mean.
  if (!input || (h.bits_per_sample != 16 && h.bits_per_sample != 32) || h.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavSwapSampleBytes::create()");
    return nullptr;
  }
  // No stage (and no guard, whose release would end the input) when the orders agree.
  if (big_endian == (std::endian::native == std::endian::big)) return link;
  TavCreateGuard guard(link);
  return tav_create_end(new (std::nothrow) TavSwapSampleBytes(input, h.bits_per_sample / 8), guard);
}

int TavSwapSampleBytes::read(std::uint8_t* line) {
  const int n = line_size();
  if (source()->read(line) != n) return 0;
  // An incomplete sample at the end of the line is left as it is. The inner loop swaps from both
  // ends inwards: 01 02 03 04 becomes 04 03 02 01 in two swaps.
  for (int i = 0; i + bytes_ <= n; i += bytes_)
    for (int a = i, b = i + bytes_ - 1; a < b; ++a, --b) std::swap(line[a], line[b]);
  return n;
}
