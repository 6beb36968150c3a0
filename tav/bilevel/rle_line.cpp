/*
 * Sizes, joins and reshapes the run lists of single bi-level lines, and manages the arrays behind
 * lists whose runs carry a value. The size functions answer nothing for a width they cannot size,
 * and the constructor that allocates a pair list relies on the first of them. Joining and widening
 * find the end of a list by its negative terminator, not by the stored byte size, so a list must
 * be closed before either is called. Both work in the line's own buffer.
 */
#include "tav/bilevel/rle_line.h"

#include <algorithm>
#include <cstring>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

std::optional<std::int32_t> tav_rle_line_bytes(std::int64_t width) {
  if (width < 0) return std::nullopt;
  // Halving before adding keeps the sum from overflowing at the largest 64-bit width. Width 5
  // gives 2 + 1 + 1 = 4 pairs, 32 bytes.
  auto pairs = tav::checked_add(width / 2 + width % 2, 1);  // (w + 1) / 2 runs and the terminator
  if (!pairs) return std::nullopt;
  auto bytes = tav::checked_mul(*pairs, kTavRLEPairBytes);
  if (!bytes || *bytes > kTavRLEMaxLineBytes) return std::nullopt;
  return static_cast<std::int32_t>(*bytes);
}

std::optional<std::int32_t> tav_rle_row_bytes(std::int64_t width) {
  if (width < 0) return std::nullopt;
  return tav::packed_line_bytes32(width, 1, 1);
}

void TavRLELine::copy(const TavRLELine& other) {
  position_ = other.position_;
  byte_size_ = other.byte_size_;
  if (byte_size_ > 0 && runs_ && other.runs_ && runs_ != other.runs_)
    std::memcpy(runs_, other.runs_, static_cast<std::size_t>(byte_size_));
}

TavRLELineEx::TavRLELineEx(std::int32_t* runs, std::int32_t width, std::int32_t byte_size)
    : TavRLELine(runs, byte_size), width_(width) {
  if (runs) return;
  auto bytes = tav_rle_line_bytes(width);
  if (bytes) owned_ = tav::try_new_array<std::int32_t>(*bytes / 4);
  // A width that tav_rle_line_bytes refuses also lands here, so it is reported as a failed
  // allocation.
  if (!owned_) {
    tav_report(tav::kNoMemory, "TavRLELineEx::TavRLELineEx()");
    return;
  }
  owned_bytes_ = *bytes;
  owned_[0] = owned_[1] = -1;
  runs_ = owned_;
}

TavRLELineEx::~TavRLELineEx() { delete[] owned_; }

void TavRLELineEx::copy(const TavRLELineEx& other) {
  TavRLELine::copy(other);
  width_ = other.width_;
}

namespace {
// Pairs before the terminator (a pair whose first is negative).
std::int64_t count_runs(const std::int32_t* runs) {
  std::int64_t n = 0;
  while (runs[2 * n] >= 0) ++n;
  return n;
}
}  // namespace

bool TavRLELineEx::append(TavRLELineEx& other) {
  other.position_ = 0;
  other.byte_size_ = 0;
  const std::int32_t* o = other.runs_;
  if (!runs_ || !o) return false;
  const std::int64_t shift = width_;
  if (o[0] < 0) {
    width_ = static_cast<std::int32_t>(shift + other.width_);
    return true;
  }
  const std::int64_t n = count_runs(runs_);
  const std::int64_t m = count_runs(o);
  if (owned_) {
    // Our own buffer was sized for the width we were made with; widen it before it overflows.
    const std::int64_t need = (n + m + 1) * kTavRLEPairBytes;
    // The seam join can save one pair, so this is the most the result can take. A caller's buffer
    // is not measured here and must already have room for it.
    if (need > owned_bytes_) {
      auto* grown = tav::try_new_array<std::int32_t>(need / 4);
      if (!grown) {
        tav_report(tav::kNoMemory, "TavRLELineEx::append()");
        return false;
      }
      std::memcpy(grown, owned_, static_cast<std::size_t>((n + 1) * kTavRLEPairBytes));
      delete[] owned_;
      // Both pointers move together: the destructor frees owned_, while the runs are read through
      // runs_. A pointer taken from runs() earlier is stale now.
      owned_ = runs_ = grown;
      owned_bytes_ = need;
    }
  }
  std::int32_t* r = runs_;
  std::int64_t k = n;
  std::int64_t j = 0;
  // With width 10, a last run {8, 9} and other's {0, 2} become {8, 12}; the copy below then starts
  // at other's second run.
  if (n > 0 && o[0] == 0 && r[2 * n - 1] == shift - 1) {
    r[2 * n - 1] = static_cast<std::int32_t>(shift + o[1]);  // the two runs meet at the seam
    j = 1;
  }
  for (; j < m; ++j, ++k) {
    r[2 * k] = static_cast<std::int32_t>(shift + o[2 * j]);
    r[2 * k + 1] = static_cast<std::int32_t>(shift + o[2 * j + 1]);
  }
  r[2 * k] = r[2 * k + 1] = -1;
  byte_size_ = static_cast<std::int32_t>((k + 1) * kTavRLEPairBytes);
  width_ = static_cast<std::int32_t>(shift + other.width_);
  other.position_ = 0;
  other.byte_size_ = 0;
  return true;
}

// Takes runs in column order and keeps one run pending until the next proves not to touch it. With
// width 20 and x = 1, {2, 3} and {6, 7} widen to {1, 4} and {5, 8}, which join as {1, 8}.
bool TavRLELineEx::sifht_x(std::int32_t x) {
  const std::int64_t w = width_;
  if (!(-w < x && x < w)) {
    tav_report(tav::kBadArgument, "TavRLELineEx::sifht_x()");
    return false;
  }
  std::int32_t* r = runs_;
  if (!r) return false;
  // Runs only shrink in number, so the list is rewritten in place behind the read index.
  std::int64_t out = 0;
  std::int64_t pf = 0, pl = -1;  // pending run; empty while pf > pl
  for (std::int64_t i = 0; r[2 * i] >= 0; ++i) {
    const std::int64_t f = std::clamp<std::int64_t>(std::int64_t{r[2 * i]} - x, 0, w - 1);
    const std::int64_t l = std::clamp<std::int64_t>(std::int64_t{r[2 * i + 1]} + x, 0, w - 1);
    // Narrowing can use a run up: {5, 7} with x = -2 gives 7 and 5 and is dropped.
    if (f > l) continue;
    if (pf > pl) {
      pf = f;
      pl = l;
    } else if (f <= pl + 1) {
      pl = l;
    } else {
      r[2 * out] = static_cast<std::int32_t>(pf);
      r[2 * out + 1] = static_cast<std::int32_t>(pl);
      ++out;
      pf = f;
      pl = l;
    }
  }
  if (pf <= pl) {
    r[2 * out] = static_cast<std::int32_t>(pf);
    r[2 * out + 1] = static_cast<std::int32_t>(pl);
    ++out;
  }
  r[2 * out] = r[2 * out + 1] = -1;
  position_ = 0;
  byte_size_ = static_cast<std::int32_t>((out + 1) * kTavRLEPairBytes);
  return true;
}

template <class T>
TavRLELineN<T>::TavRLELineN(void* buffer, std::int64_t bytes)
    : capacity_(
          static_cast<std::int32_t>(std::min<std::int64_t>(bytes, kTavRLEMaxLineBytes) / kTavRLEValuedRunBytes - 1)),
      owns_(false),
      runs_(static_cast<Run*>(buffer)) {}

template <class T>
TavRLELineN<T>::~TavRLELineN() {
  if (owns_) delete[] runs_;
}

template <class T>
bool TavRLELineN<T>::new_buf(std::int32_t capacity) {
  if (!owns_) return false;
  const std::int64_t n = std::int64_t{capacity} + 1;
  // The new array is taken before the old one is freed, so a failure leaves the list as it was.
  Run* fresh = capacity >= 0 && n * kTavRLEValuedRunBytes <= kTavRLEMaxLineBytes ? tav::try_new_array<Run>(n) : nullptr;
  if (!fresh) {
    tav_report(tav::kNoMemory, "TavRLELineN::new_buf()");
    return false;
  }
  for (std::int64_t i = 0; i < n; ++i) fresh[i] = Run{0, -1, -1};
  delete[] runs_;
  runs_ = fresh;
  capacity_ = capacity;
  count = 0;
  position = 0;
  return true;
}

template <class T>
bool TavRLELineN<T>::expand_buf() {
  if (!owns_) return false;
  // Room for 128 more runs and the terminator slot: a list of capacity 0 gets 129 slots and
  // capacity 128.
  const std::int64_t n = std::int64_t{capacity_} + 129;
  Run* grown = n * kTavRLEValuedRunBytes <= kTavRLEMaxLineBytes ? tav::try_new_array<Run>(n) : nullptr;
  if (!grown) {
    tav_report(tav::kNoMemory, "TavRLELineN::expand_buf()");
    return false;
  }
  // Slots past the kept runs read as terminators, so the list stays closed after the copy.
  for (std::int64_t i = 0; i < n; ++i) grown[i] = Run{0, -1, -1};
  const std::int32_t keep = std::min(count, capacity_);
  if (keep > 0 && runs_) std::memcpy(grown, runs_, static_cast<std::size_t>(keep) * sizeof(Run));
  delete[] runs_;
  runs_ = grown;
  capacity_ += 128;
  return true;
}

template class TavRLELineN<unsigned char>;
template class TavRLELineN<unsigned short>;
template class TavRLELineN<unsigned int>;
