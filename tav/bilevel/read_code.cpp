/*
 * Presents a window of a storage as a reader whose lines are fixed-size pieces of coded bytes. The
 * create overloads check their arguments and pass the new object through finish; each read then
 * takes the next piece from the window, and reset moves back to its start.
 */
#include "tav/bilevel/read_code.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

TavReadCode* finish(TavReadCode* link) {
  TavHolder<TavReadCode> holder(link);
  return tav_create_end(holder);
}

}  // namespace

TavReadCode* TavReadCode::create(InputStorage* storage, const TavHeader& header, int reverse_bits) {
  return create(storage, 8192, header, reverse_bits);
}

TavReadCode* TavReadCode::create(InputStorage* storage, std::uint32_t piece_size, const TavHeader& header,
                                 int reverse_bits) {
  // Pieces of no bytes would make a reader whose every read answers the end.
  if (!storage || storage->is_closed() || piece_size == 0) {
    tav_report(tav::kBadArgument, "TavReadCode::create()");
    return nullptr;
  }
  return finish(new (std::nothrow) TavReadCode(storage, piece_size, header, reverse_bits));
}

TavReadCode* TavReadCode::create(InputStorage* storage, const TavHeader& header, std::int32_t length,
                                 int reverse_bits) {
  if (!storage) {
    tav_report(tav::kBadArgument, "TavReadCode::create()");
    return nullptr;
  }
  return finish(new (std::nothrow) TavReadCode(storage, header, length, reverse_bits));
}

int TavReadCode::read(std::uint8_t* buffer) {
  const int n = line_size();
  if (n <= 0) return 0;
  // The last piece may be short and keeps its own count. A negative answer becomes 0, so the count
  // alone does not tell a failure from the end.
  const std::int32_t got = input()->read(buffer, n);
  return got > 0 ? got : 0;
}

int TavReadCode::skip(int n) {
  if (n == 0) return 0;
  tav_report(tav::kWrongKind, "TavReadCode::skip()");
  return 0;
}

void TavReadCode::reset() {
  if (!input()->to_begin()) tav_report(tav::kIOFailure, "TavReadCode::reset() - cannot seek.");
}

int TavReadCode::line_size() const {
  // Without the clamp a piece size of 3000000000 would turn negative and read would answer 0 at
  // once.
  return static_cast<int>(std::min<std::uint32_t>(piece_size_, std::numeric_limits<int>::max()));
}

TavReadCode* TavReadCodeCreator::create(InputStorage* storage) const {
  // The flag decides, not byte_length, so a known length of 0 is not taken for an unknown one.
  if (known_length) return TavReadCode::create(storage, header, byte_length, bit_order);
  return TavReadCode::create(storage, header, bit_order);
}
