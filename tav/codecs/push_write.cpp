#include "tav/codecs/push_write.h"

TavPushWrite::TavPushWrite(OutputStorage* output, const TavHeader& header, bool bit_reverse,
                           std::int32_t buffer_size)
    : header_(header), output_(output), bit_reverse_(bit_reverse), buffer_size_(buffer_size) {}

void TavPushWrite::end() { delete this; }

bool TavPushWrite::initiate_once() {
  if (initiated_) return initiate_result_;
  initiated_ = true;
  initiate_result_ = initiate();
  return initiate_result_;
}

// The output decorators come with the buffered storages; until then the storage is used as given.
bool TavPushWrite::initiate() { return true; }
TavPushWrite::~TavPushWrite() = default;
