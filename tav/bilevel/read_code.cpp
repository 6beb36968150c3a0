#include "tav/bilevel/read_code.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"

namespace {

constexpr std::uint32_t kDefaultPiece = 8192;

// Every byte with its bits in the opposite order.
struct ReverseTable {
  std::uint8_t v[256];
  constexpr ReverseTable() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr ReverseTable kReverse;

TavReadCode* finish(TavReadCode* link) {
  TavHolder<TavReadCode> holder(link);
  return tav_create_end(holder);
}

}  // namespace

TavReadCode::TavReadCode(InputStorage* storage, std::uint32_t piece_size, const TavHeader& header,
                         std::int64_t length, int reverse_bits)
    : storage_(storage), header_(header), start_(storage->tell()), length_(std::max<std::int64_t>(length, 0)),
      piece_size_(piece_size), reverse_bits_(reverse_bits != 0) {}

TavReadCode* TavReadCode::create(InputStorage* storage, const TavHeader& header, int reverse_bits) {
  return create(storage, kDefaultPiece, header, reverse_bits);
}

TavReadCode* TavReadCode::create(InputStorage* storage, std::uint32_t piece_size, const TavHeader& header,
                                 int reverse_bits) {
  if (!storage || storage->is_closed()) {
    tav_report(-2, "TavReadCode::create()");
    return nullptr;
  }
  const std::int64_t rest = std::int64_t{storage->size()} - storage->tell();
  return finish(new (std::nothrow) TavReadCode(storage, piece_size, header, rest, reverse_bits));
}

TavReadCode* TavReadCode::create(InputStorage* storage, const TavHeader& header, std::int32_t length,
                                 int reverse_bits) {
  if (!storage) {
    tav_report(-2, "TavReadCode::create()");
    return nullptr;
  }
  return finish(new (std::nothrow) TavReadCode(storage, kDefaultPiece, header, length, reverse_bits));
}

int TavReadCode::read(std::uint8_t* buffer) {
  const std::int64_t want = std::min<std::int64_t>(line_size(), length_ - offset_);
  if (want <= 0) return 0;
  const std::int32_t got = storage_->read(buffer, static_cast<std::int32_t>(want));
  if (got <= 0) return 0;
  offset_ += got;
  if (reverse_bits_)
    for (std::int32_t i = 0; i < got; ++i) buffer[i] = kReverse.v[buffer[i]];
  return got;
}

int TavReadCode::skip(int n) {
  if (n == 0) return 0;
  tav_report(-5, "TavReadCode::skip()");
  return 0;
}

void TavReadCode::reset() {
  if (storage_->seek_from_begin(start_) != start_) {
    tav_report(-11, "TavReadCode::reset() - cannot seek.");
    return;
  }
  offset_ = 0;
}

int TavReadCode::line_size() const {
  return static_cast<int>(std::min<std::uint32_t>(piece_size_, std::numeric_limits<int>::max()));
}

TavReadCode* TavReadCodeCreator::create(InputStorage* storage) const {
  if (known_length) return TavReadCode::create(storage, header, byte_length, bit_order);
  return TavReadCode::create(storage, header, bit_order);
}
