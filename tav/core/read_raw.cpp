/*
 * Delivers lines that lie at a fixed stride in a storage, in either vertical order. The create
 * functions check the sizes first, so that later position arithmetic stays within 32 bits;
 * initiate() then sets lines_left_, from which current_position() derives where the next line
 * starts. read() seeks there, calls the virtual read_line_bytes() and zero-fills what is lacking,
 * so the 16-bit reader changes only how bytes are fetched. The byte-array form makes a storage
 * over the caller's memory and uses the same reader.
 */
#include "tav/core/read_raw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "tav/core/detail/port.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

namespace {

constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

}  // namespace

// ---- TavReadRaw ----

std::int32_t TavReadRaw::buffer_size_for(std::int32_t stride, bool bottom_up) {
  return tav_raw_buffer_size(stride, bottom_up);
}

// The window runs to the end of the storage, not to height x stride, so short data shows up in
// read() and not here. lines_left_ stays 0 until my_reset(), so a read() before initiate() answers
// 0.
TavReadRaw::TavReadRaw(InputStorage* storage, const TavHeader& header, std::int32_t line_bytes, std::int32_t stride,
                       std::int32_t step, bool bottom_up, bool reverse_bits)
    : TavReadData(storage, header, reverse_bits ? 1 : 0, buffer_size_for(stride, bottom_up)),
      line_bytes_(line_bytes),
      stride_(stride),
      step_(step),
      height_(header.height),
      bottom_up_(bottom_up ? 1 : 0) {}

namespace {

// With stride 12 and 10 line bytes the step is 2 top-down and -22 bottom-up: back over the 10
// bytes just passed and one stride more.
std::int64_t step64(std::int64_t stride, std::int64_t line_bytes, bool bottom_up) {
  return (bottom_up ? -stride : stride) - line_bytes;
}

}  // namespace

std::int32_t TavReadRaw::step_for(std::int32_t stride, std::int32_t line_bytes, bool bottom_up) {
  return static_cast<std::int32_t>(step64(stride, line_bytes, bottom_up));
}

std::int64_t TavReadRaw::checked_line_bytes(InputStorage* storage, const TavHeader& header, int stride, bool bottom_up,
                                            std::int64_t line_bytes, const char* text) {
  // Every line position (index x stride) must be a 32-bit storage position, and so must the step
  // between lines: with one line any stride passes the first check.
  const auto extent = tav::checked_mul(header.height, stride);
  // The tests run left to right, so extent is known to hold a value before it is read. The last
  // one catches, for instance, a single bottom-up line with stride 2147483647 and 2 line bytes,
  // whose step of -2147483649 does not fit.
  if (!storage || stride <= 0 || line_bytes < 0 || line_bytes > kMax32 || header.height < 0 || !extent ||
      *extent > kMax32 || step64(stride, line_bytes, bottom_up) < std::numeric_limits<std::int32_t>::min()) {
    tav_report(tav::kBadArgument, text);
    return -1;
  }
  return line_bytes;
}

TavRoot* TavReadRaw::create(InputStorage* storage, const TavHeader& header, int stride, bool bottom_up,
                            bool reverse_bits) {
  const auto bytes = tav::packed_line_bytes(header.width, header.samples_per_pixel, header.bits_per_sample);
  // A line size that cannot be computed goes in as -1, which the check refuses as a bad argument.
  const std::int64_t line_bytes =
      checked_line_bytes(storage, header, stride, bottom_up, bytes ? *bytes : -1, "TavReadRaw::create()");
  if (line_bytes < 0) return nullptr;
  // The lines are the header's own bytes; a header of coded lines describes no raw line.
  if (header.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavReadRaw::create()");
    return nullptr;
  }
  const auto lb = static_cast<std::int32_t>(line_bytes);
  TavHolder<TavRoot> holder(new (std::nothrow) TavReadRaw(storage, header, lb, stride, step_for(stride, lb, bottom_up),
                                                          bottom_up, reverse_bits));
  return tav_create_end(holder);
}

bool TavReadRaw::initiate() {
  if (!TavReadData::initiate()) return false;
  return my_reset();
}

bool TavReadRaw::my_reset() {
  lines_left_ = height_;
  if (!input()->to_begin()) {
    tav_report(tav::kIOFailure, "TavReadRaw::my_reset() - cannot seek.", this);
    return false;
  }
  return true;
}

std::int32_t TavReadRaw::current_position() const {
  // For 3 lines at stride 12 the positions are 0, 12, 24 top-down and 24, 12, 0 bottom-up.
  // lines_left_ must be above 0, or the bottom-up index turns negative; read() and skip() return
  // before that.
  const std::int32_t index = bottom_up_ ? lines_left_ - 1 : height_ - lines_left_;
  // Fits: height x stride was checked at creation.
  return static_cast<std::int32_t>(std::int64_t{index} * stride_);
}

int TavReadRaw::read_line_bytes(std::uint8_t* buffer) { return input()->read(buffer, line_bytes_); }

int TavReadRaw::read(std::uint8_t* line) {
  if (lines_left_ == 0) return 0;
  const std::int32_t position = current_position();
  // Each line is sought from the beginning of the input, so a short read or a partial skip does
  // not shift the lines after it.
  if (input()->seek_from_begin(position) != position)
    tav_report(tav::kWarnShortData, "TavReadRaw::read() - can't seek. maybe found EOF", this);
  const int got = std::max(read_line_bytes(line), 0);
  if (got < line_bytes_) {
    // The line is delivered anyway; what the storage did not hold reads as 0.
    std::memset(line + got, 0, static_cast<std::size_t>(line_bytes_ - got));
    tav_report(tav::kWarnShortData, "TavReadRaw::read() - can't read. maybe found EOF", this);
  }
  --lines_left_;
  return line_bytes_;
}

int TavReadRaw::skip(int n) {
  // A negative n becomes a huge count, -1 for instance 4294967295, and so asks for all the lines
  // left.
  const auto wanted = static_cast<std::uint32_t>(n);
  if (wanted == 0 || lines_left_ == 0) return 0;
  const std::int32_t position = current_position();
  if (input()->seek_from_begin(position) != position)
    tav_report(tav::kWarnShortData, "TavReadRaw::skip() - can't seek. maybe found EOF", this);
  const std::int32_t delta = line_bytes_ + step_;  // +stride top-down, -stride bottom-up
  std::uint32_t count = 0;
  while (lines_left_ != 0) {
    if (bottom_up_ && lines_left_ == 1) {
      // The bottom line is stored first: there is nothing before it to move to.
      --lines_left_;
      ++count;
      break;
    }
    const std::int32_t moved = input()->move(delta);
    if (moved == delta) {
      --lines_left_;
      if (++count == wanted) break;
      continue;
    }
    // No warning for the last line, since the storage may end before that line's padding. With
    // delta 12 and moved 10 the line still counts as skipped below; a move of 0 counts nothing.
    if (lines_left_ > 1) tav_report(tav::kWarnShortData, "TavReadRaw::skip() - can't seek", this);
    if (moved != 0 && (moved > 0) == (delta > 0)) {
      --lines_left_;
      ++count;
    }
    break;
  }
  return static_cast<int>(count);
}

// ---- TavReadRawDepth16 ----

TavReadRawDepth16::TavReadRawDepth16(InputStorage* storage, const TavHeader& header, std::int32_t stride,
                                     std::int32_t byte_order, bool bottom_up, bool reverse_bits)
    : TavReadRaw(storage, header, header.width * 2, stride, step_for(stride, header.width * 2, bottom_up), bottom_up,
                 reverse_bits),
      samples_(header.width),
      byte_order_(byte_order),
      swap_((byte_order == 1) != (std::endian::native == std::endian::little)) {}

TavRoot* TavReadRawDepth16::create(InputStorage* storage, const TavHeader& header, int stride, int byte_order,
                                   bool bottom_up, bool reverse_bits) {
  // Checked here because the constructor repeats width x 2 without a check.
  const auto bytes = tav::checked_mul(header.width, 2);
  if (TavReadRaw::checked_line_bytes(storage, header, stride, bottom_up, bytes ? *bytes : -1,
                                     "TavReadRawDepth16::create()") < 0)
    return nullptr;
  // Its lines are width x 2 bytes, so the header must describe raw pixels stored in 16 bits: one
  // 16-bit sample, or the three 5-bit samples of a bitmap's 16-bit pixels.
  const bool sixteen = (header.bits_per_sample == 16 && header.samples_per_pixel == 1) ||
                       (header.bits_per_sample == 5 && header.samples_per_pixel == 3);
  if (!sixteen || header.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavReadRawDepth16::create()");
    return nullptr;
  }
  TavHolder<TavRoot> holder(new (std::nothrow)
                                TavReadRawDepth16(storage, header, stride, byte_order, bottom_up, reverse_bits));
  return tav_create_end(holder);
}

// With byte_order 1 a little-endian host swaps nothing and a big-endian one swaps each pair. A
// trailing odd byte is not counted: 7 bytes read out of 8 make 3 samples and the answer 6, so
// read() overwrites the half sample with 0.
int TavReadRawDepth16::read_line_bytes(std::uint8_t* buffer) {
  const std::int32_t got = std::max(input()->read(buffer, samples_ * 2), 0);
  const std::int32_t complete = got / 2;
  if (swap_)
    for (std::int32_t i = 0; i < complete; ++i) std::swap(buffer[2 * i], buffer[2 * i + 1]);
  return complete * 2;
}

// ---- TavReadRawFromByteArray ----

TavRoot* TavReadRawFromByteArray::create(const void* data, const TavHeader& header, int stride, bool bottom_up,
                                         bool reverse_bits) {
  const auto n = tav::checked_mul(stride, header.height);
  if (!data || !n || *n == 0 || *n > kMax32) {
    tav_report(tav::kBadArgument, "TavReadRawFromByteArray::create()");
    return nullptr;
  }
  ByteArraySource source;
  source.data = static_cast<const std::uint8_t*>(data);
  source.length = static_cast<std::int32_t>(*n);
  // The link that comes back owns the storage made from source and deletes it with itself; the
  // bytes stay the caller's.
  return TavInputCreatingRead<ByteArraySource, TavReadRaw>::create(source, header, stride, bottom_up, reverse_bits);
}
