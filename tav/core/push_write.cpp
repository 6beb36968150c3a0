/*
 * Stacks decorators over the caller's output storage and takes them down again. initiate() puts a
 * buffer and then a bit reverser around it, moving output_ outward each time, so what a subclass
 * writes to output_ passes the reverser first and reaches the storage last. finish() unwinds the
 * stack, flushes it and points output_ back at the storage, which is not deleted here.
 */
#include "tav/core/push_write.h"

#include <new>

#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

TavPushWrite::TavPushWrite(OutputStorage* output, const TavHeader& header, bool bit_reverse, std::int32_t buffer_size)
    : header_(header), output_(output), storage_(output), bit_reverse_(bit_reverse), buffer_size_(buffer_size) {}

void TavPushWrite::end() { delete this; }

bool TavPushWrite::initiate_once() {
  if (initiated_) return initiate_result_;
  // Set before the call, so a failed set-up is not run again and cannot stack a second buffer.
  initiated_ = true;
  initiate_result_ = initiate();
  return initiate_result_;
}

bool TavPushWrite::initiate() {
  // Memory outputs are written in place; a storage that buffers itself only learns the size.
  bool in_memory = dynamic_cast<MemoryOutputStorage*>(output_) || dynamic_cast<ByteArrayOutputStorage*>(output_);
  if (!in_memory && buffer_size_ > 0) {
    if (auto* b = dynamic_cast<Bufferable*>(output_)) {
      b->set_buffer_size(buffer_size_);
    } else {
      output_buffer_ = new (std::nothrow) OutputStorageBuffer(output_, buffer_size_);
      // A buffer that came out smaller than asked counts as out of memory too; it stays in
      // output_buffer_ for finish() or the destructor to free.
      if (!output_buffer_ || output_buffer_->buffer_size() < buffer_size_) {
        status_ = tav::kNoMemory;
        tav_report(tav::kNoMemory, "TavPushWrite::initiate()", this);
        return false;
      }
      output_ = output_buffer_;
    }
  }
  if (bit_reverse_) {
    bit_reverser_ = new (std::nothrow) BitReverseOutput(output_);
    if (!bit_reverser_) {
      status_ = tav::kNoMemory;
      tav_report(tav::kNoMemory, "TavPushWrite::initiate()", this);
      return false;
    }
    output_ = bit_reverser_;
  }
  return true;
}

std::int32_t TavPushWrite::finish() {
  if (finished_) return status_;
  finished_ = true;
  delete bit_reverser_;
  bit_reverser_ = nullptr;
  if (output_buffer_ && !output_buffer_->flush()) fail(tav::kIOFailure);
  delete output_buffer_;
  output_buffer_ = nullptr;
  // Flushes a storage that buffers by itself. initiate() makes no buffer over such a storage, so
  // at most one of the two flushes applies.
  if (auto* b = dynamic_cast<Bufferable*>(storage_); b && initiated_ && !b->flush()) fail(tav::kIOFailure);
  output_ = storage_;
  return status_;
}

// The buffer writes out what it holds as it goes.
TavPushWrite::~TavPushWrite() {
  delete output_buffer_;
  delete bit_reverser_;
}

void tav_holder_end(TavPushWrite* writer) noexcept {
  if (!writer) return;
  try {
    writer->end();
  } catch (const TavStatus&) {
    // the status stays recorded in the centre
  }
}
