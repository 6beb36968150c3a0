#include "tav/codecs/coded_data_write.h"

#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TavWriteCode* TavWriteCode::create(TavRoot* input, OutputStorage* storage, int reverse_bits) {
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in || !storage || storage->is_closed()) {
    tav_report(tav::kBadArgument, "TavWriteCode::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavWriteCode(in, storage, reverse_bits), guard);
}

bool TavWriteCode::initiate() {
  if (!TavWriteData::initiate()) return false;
  const int size = tav_as_read(first_upstream())->line_size();
  return line_buffer_.allocate(size > 0 ? size : 1, "TavWriteCode::initiate()");
}

int TavWriteCode::write() {
  TavRead* in = tav_as_read(first_upstream());
  if (!in || !line_buffer_ || !output() || status_ <= 0) return 0;
  const TavErrorWatch watch;
  const int n = in->read(line_buffer_.data());
  if (n <= 0 || n > line_buffer_.size()) {
    complete_output();
    // An input that reported a failure and then ended left its stream short.
    if (watch.seen() && status_ > 0)
      status_ = watch.code();
    else if (n > 0 && status_ > 0)
      status_ = tav_report(tav::kIOFailure, "TavWriteCode::write() - a read answered past its line.", this);
    return 0;
  }
  if (watch.seen() && status_ > 0) {
    // The bytes delivered may follow a failure the input reported: the stream is not whole.
    status_ = watch.code();
    complete_output();
    return 0;
  }
  if (output()->write(line_buffer_.data(), n) == n) return n;
  status_ = tav::kIOFailure;
  tav_report(tav::kIOFailure, "TavWriteCode::write() - can't write.");
  return 0;
}
