// Fixed-width types and checked size arithmetic shared by the whole library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

namespace tav {

using i8 = std::int8_t;
using u8 = std::uint8_t;
using i16 = std::int16_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;
using i64 = std::int64_t;
using u64 = std::uint64_t;

// Largest single allocation we accept for a buffer whose size comes from input: one strip, one
// line or one whole page. A real page fits: A1 at 600 dpi in 8-bit RGB is 837 MB in one piece, the
// largest sheet shown (1230 mm square) at 1200 dpi 422 MB a bi-level plane, and the widest line
// any reader takes is 16 MiB. A larger request is refused with -1 before any memory is touched.
inline constexpr i64 kMaxAllocation = i64{1} << 30;

// Checked products and sums in 64 bits: empty when they overflow or go negative.
inline std::optional<i64> checked_mul(i64 a, i64 b) {
  i64 r;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<i64> checked_mul(i64 a, i64 b, i64 c) {
  auto ab = checked_mul(a, b);
  if (!ab) return std::nullopt;
  return checked_mul(*ab, c);
}
inline std::optional<i64> checked_add(i64 a, i64 b) {
  i64 r;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Bytes of a packed line of width pixels of samples x bits, rounded up to whole bytes.
inline std::optional<i64> packed_line_bytes(i64 width, i64 samples, i64 bits) {
  auto n = checked_mul(width, samples, bits);
  if (!n || *n > std::numeric_limits<i64>::max() - 7) return std::nullopt;
  return (*n + 7) / 8;
}

// The same, answered as a 32-bit size; empty when it does not fit.
inline std::optional<i32> packed_line_bytes32(i64 width, i64 samples, i64 bits) {
  auto n = packed_line_bytes(width, samples, bits);
  if (!n || *n > std::numeric_limits<i32>::max()) return std::nullopt;
  return static_cast<i32>(*n);
}

// A size that can be allocated: non-negative and below our ceiling.
inline bool allocatable(i64 n) { return n >= 0 && n <= kMaxAllocation; }

// new[] that answers null instead of throwing, for the sites that report -1.
template <class T>
T* try_new_array(i64 n) {
  if (!allocatable(n) || static_cast<u64>(n) > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  return new (std::nothrow) T[static_cast<std::size_t>(n)];
}

// A double converted to an integer type only when it lies in range (the plain cast is undefined).
template <class I>
std::optional<I> checked_from_double(double v) {
  if (!(v >= static_cast<double>(std::numeric_limits<I>::min())) ||
      !(v < static_cast<double>(std::numeric_limits<I>::max()) + 1.0))
    return std::nullopt;
  return static_cast<I>(v);
}

}  // namespace tav
