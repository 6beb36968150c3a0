#include "tav/core/write_data.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/read_data.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

// ---- TavWriteData ----

TavWriteData::TavWriteData(TavRoot* link, OutputStorage* storage, int reverse_bits, int buffer_size)
    : TavWrite(link), reverse_bits_(reverse_bits), buffer_size_(buffer_size), storage_(storage), output_(storage) {}

TavWriteData::~TavWriteData() { release_output(); }

bool TavWriteData::initiate() {
  output_ = storage_;
  // Memory and byte-array storages are written directly.
  const bool wanted = buffer_size_ > 0 && !dynamic_cast<MemoryOutputStorage*>(storage_) &&
                      !dynamic_cast<ByteArrayOutputStorage*>(storage_);
  if (wanted) {
    if (auto* self_buffered = dynamic_cast<Bufferable*>(storage_)) {
      self_buffered->set_buffer_size(buffer_size_);
    } else {
      auto* buffer = new (std::nothrow) OutputStorageBuffer(storage_, buffer_size_);
      if (!buffer || buffer->capacity == 0) {
        delete buffer;
        tav_report(tav::kNoMemory, "TavWriteData::initiate()");
        return false;
      }
      buffer_ = buffer;
      output_ = buffer;
    }
  }
  if (reverse_bits_ != 0) {
    auto* reverser = new (std::nothrow) BitReverseOutput(output_);
    if (!reverser) {
      tav_report(tav::kNoMemory, "TavWriteData::initiate()");
      return false;
    }
    bit_reverser_ = reverser;
    output_ = reverser;
  }
  return true;
}

bool TavWriteData::release_output() {
  output_ = nullptr;
  BitReverseOutput* reverser = bit_reverser_;
  bit_reverser_ = nullptr;
  delete reverser;
  OutputStorageBuffer* buffer = buffer_;
  buffer_ = nullptr;
  if (!buffer) return true;
  const std::int32_t noted = buffer->tell();
  delete buffer;  // writes out what it still holds
  return storage_->tell() == noted;
}

void TavWriteData::complete_output() {
  // The buffer stays (and with it the output's position); only its bytes are written out.
  if (status_ <= 0 || !buffer_ || buffer_->flush()) return;
  status_ = tav::kIOFailure;
  status_ = tav_report(status_, "TavWriteData::end() - can't write data.", this);
}

void TavWriteData::end(TavRoot* caller) {
  // Runs on every call, so what it frees is nulled and the second call has nothing left to do.
  line_buffer_.reset();
  if (!release_output())
    end_step([this] { tav_report(tav::kIOFailure, "TavWriteData::end() - can't write data.", this); });
  TavRoot::end(caller);
}

// ---- TavWriteRaw ----

TavWriteRaw::TavWriteRaw(TavRead* link, OutputStorage* storage, std::int32_t stride, bool bottom_up, bool reverse_bits)
    : TavWriteData(link, storage, reverse_bits ? 1 : 0, tav_raw_buffer_size(stride, bottom_up)),
      stride_(stride),
      bottom_up_(bottom_up ? 1 : 0) {}

bool TavWriteRaw::geometry_fits(const TavHeader& h, std::int64_t stride) {
  const auto line_bytes = tav::packed_line_bytes(h.width, h.samples_per_pixel, h.bits_per_sample);
  const auto extent = tav::checked_mul(stride, h.height);
  return line_bytes && stride >= *line_bytes && stride > 0 && extent &&
         *extent <= std::numeric_limits<std::int32_t>::max();
}

TavRoot* TavWriteRaw::create(TavRoot* link, OutputStorage* storage, int stride, bool bottom_up, bool reverse_bits) {
  TavCreateGuard guard(link);
  if (tav_is_coded_data_reader(link)) {
    tav_report(tav::kWrongKind, "TavWriteRaw::create()");
    return nullptr;
  }
  TavRead* input = tav_as_read(link);
  if (!input || !storage || storage->is_closed() || stride == 0) {
    tav_report(tav::kBadArgument, "TavWriteRaw::create()");
    return nullptr;
  }
  const TavHeader h(link);
  if (h.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavWriteRaw::create()");
    return nullptr;
  }
  // A stride below the line's bytes would cut every line short.
  if (!geometry_fits(h, stride)) {
    tav_report(tav::kBadArgument, "TavWriteRaw::create()");
    return nullptr;
  }
  if (!tav::detail::input_line_fits(input, "TavWriteRaw::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavWriteRaw(input, storage, stride, bottom_up, reverse_bits), guard);
}

bool TavWriteRaw::initiate() {
  if (!TavWriteData::initiate()) return false;
  TavRead* input = tav_as_read(first_upstream());
  const std::int32_t size = std::max(stride_, input->line_size());
  if (!line_buffer_.try_allocate(size)) {
    tav_report(tav::kNoMemory, "TavWriteRaw::initiate()");
    return false;
  }
  // The bytes between a line's end and the stride are written too: the buffer starts zeroed.
  const TavHeader h(input);
  line_bytes_ = static_cast<std::int32_t>(std::max<std::int64_t>(h.raw_line_bytes(), 1));
  lines_left_ = std::max(h.height, 0);
  back_step_ = 0;
  if (bottom_up_ && lines_left_ > 1) {
    // Both fit: stride x height was checked at creation.
    back_step_ = -2 * stride_;
    output()->skip(stride_ * (lines_left_ - 1));
  }
  return true;
}

int TavWriteRaw::write() {
  if (!output() || status_ <= 0) return 0;
  if (lines_left_ == 0) {
    complete_output();
    return 0;
  }
  --lines_left_;
  TavRead* input = tav_as_read(first_upstream());
  const int n = input ? input->read(line_buffer_.data()) : 0;
  // A read that answers less than the line (or more than the buffer) stored no line either.
  if (n < line_bytes_ || n > line_buffer_.size()) {
    // Fewer lines than the header announced: what was stored is not the image.
    lines_left_ = 0;
    complete_output();
    if (status_ > 0) {
      status_ = tav::kIOFailure;
      status_ = tav_report(status_,
                           n == 0 ? "TavWriteRaw::write() - the input ended before its last line."
                                  : "TavWriteRaw::write() - a read answered no whole line.",
                           this);
    }
    return 0;
  }
  const std::int32_t written = std::max(output()->write(line_buffer_.data(), stride_), 0);
  if (written < stride_) {
    status_ = tav::kIOFailure;
    status_ = tav_report(status_, "TavWriteRaw::write() - can't write.", this);
    if (status_ <= 0) return 0;
  }
  if (lines_left_ > 0 && back_step_ != 0 && output()->move(back_step_) != back_step_) {
    status_ = tav::kWriterSeek;
    status_ = tav_report(status_, "TavWriteRaw::write() - can't seek.", this);
    if (status_ <= 0) return 0;
  }
  return written;
}

// ---- TavWriteMemory ----

TavWriteMemory::TavWriteMemory(TavRead* link, std::unique_ptr<ByteArrayOutputStorage> array, std::int32_t stride)
    : TavWriteRaw(link, array.get(), stride, false, false), array_(std::move(array)) {}

TavWriteMemory::~TavWriteMemory() {
  // Nothing may write into the array storage once it is gone.
  release_output();
}

TavRoot* TavWriteMemory::create(TavRoot* link, void* buffer, int stride, int size) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!link || !buffer || stride == 0 || size == 0 || !input || size < 0 || !geometry_fits(TavHeader(link), stride)) {
    tav_report(tav::kBadArgument, "TavWriteMemory::create");
    return nullptr;
  }
  // The caller's buffer takes raw lines; run lists or code would land there as pixels.
  if (TavHeader(link).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavWriteMemory::create");
    return nullptr;
  }
  std::unique_ptr<ByteArrayOutputStorage> array(new (std::nothrow) ByteArrayOutputStorage(buffer, size));
  if (!array) {
    tav_report(tav::kNoMemory, "TavWriteMemory::TavWriteMemory()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavWriteMemory(input, std::move(array), stride), guard);
}
