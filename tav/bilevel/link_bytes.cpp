#include "tav/bilevel/link_bytes.h"

#include "tav/core/port.h"
#include "tav/core/status.h"

TavLinkBytes::TavLinkBytes(TavRead* source) : source_(source) {
  const int size = source ? source->line_size() : 0;
  if (size > 0) data_.reset(tav::try_new_array<std::uint8_t>(size));
  if (!data_) {
    tav_report(-1, "TavCodeBuffer::TavCodeBuffer()");
    return;
  }
  capacity_ = size;
}

bool TavLinkBytes::refill() {
  fill_ = position_ = 0;
  if (!data_) return false;
  const int n = source_->read(data_.get());
  // A source that answers more than its line size is not trusted past the buffer.
  fill_ = n <= 0 ? 0 : (n > capacity_ ? capacity_ : n);
  return fill_ > 0;
}
