/*
 * Settles what a reader takes its bytes from: the caller's storage or a window over it, then an
 * optional buffer, then an optional bit reverser. initiate() moves input_ to each new layer in
 * turn, so input() answers the outermost one only after it has run. A layer that cannot be
 * allocated is reported and makes initiate() fail; the destructor frees those already made.
 */
#include "tav/core/read_data.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"

std::int32_t TavReadData::bytes_to_end(InputStorage* storage) {
  if (!storage) return 0;
  // Computed in 64 bits and clamped: a position past the end, say 120 in a storage of 100 bytes,
  // gives 0 and not -20.
  const std::int64_t n = std::int64_t{storage->size()} - storage->tell();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

TavReadData::TavReadData(InputStorage* storage, const TavHeader& header, int length, int reverse_bits, int buffer_size)
    : reverse_bits_(reverse_bits),
      buffer_size_(buffer_size),
      window_(storage, length),
      header_(header),
      input_(storage),
      storage_(storage),
      start_(storage ? storage->tell() : 0) {}

TavReadData::TavReadData(InputStorage* storage, const TavHeader& header, int reverse_bits, int buffer_size)
    : TavReadData(storage, header, bytes_to_end(storage), reverse_bits, buffer_size) {}

TavReadData::~TavReadData() {
  delete bit_reverser_;
  delete buffer_;
}

bool TavReadData::initiate() {
  // Read the storage directly when the image is all of it.
  input_window_ = storage_ && (start_ != 0 || window_.size() < storage_->size());
  InputStorage* base = input_window_ ? static_cast<InputStorage*>(&window_) : storage_;
  input_ = base;
  if (buffer_size_ > 0 && base) {
    // The test is on storage_, not on base, so a storage that buffers itself is recognised behind
    // the window too.
    if (auto* self_buffered = dynamic_cast<Bufferable*>(storage_)) {
      // No second buffer over a storage that buffers by itself.
      self_buffered->set_buffer_size(buffer_size_);
    } else {
      auto* buffer = new (std::nothrow) InputStorageBuffer(base, buffer_size_);
      if (!buffer || buffer->capacity == 0) {
        delete buffer;
        tav_report(tav::kNoMemory, "TavReadData::initiate()");
        return false;
      }
      buffer_ = buffer;
      input_ = buffer;
    }
  }
  if (reverse_bits_ != 0) {
    auto* reverser = new (std::nothrow) BitReverseInput(input_);
    if (!reverser) {
      tav_report(tav::kNoMemory, "TavReadData::initiate()");
      return false;
    }
    bit_reverser_ = reverser;
    input_ = reverser;
  }
  return true;
}
