#include "tav/bilevel/packbits.h"

#include <cmath>
#include <cstring>
#include <new>

#include "tav/bilevel/detail/decoder_size.h"
#include "tav/bilevel/encode_buffer.h"
#include "tav/core/port.h"
#include "tav/core/status.h"

// ----- encoder

std::int64_t TavPackBits::output_bound(std::int64_t n) {
  if (n < 0) return -1;
  const double b = std::trunc(static_cast<double>(n) * 1.3333333333333333 + 0.5) + 1.0;
  return b > static_cast<double>(INT32_MAX) ? -1 : static_cast<std::int64_t>(b);
}

std::int32_t TavPackBits::encode_line(const std::uint8_t* in, std::int32_t n, std::uint8_t* out,
                                      std::int32_t capacity) {
  TavEncodeBuffer buffer(out, capacity);
  std::int32_t literal = 0;  // pending literal bytes, ending at the current position
  auto flush_literal = [&](std::int32_t end) {
    if (!literal) return;
    buffer.put_char(static_cast<std::uint8_t>(literal - 1));
    for (std::int32_t k = end - literal; k < end; ++k) buffer.put_char(in[k]);
    literal = 0;
  };
  std::int32_t i = 0;
  while (i < n) {
    const std::uint8_t b = in[i];
    std::int32_t j = 1;
    while (i + j < n && j < 128 && in[i + j] == b) ++j;
    if (j == 1) {
      ++literal;
      ++i;
      if (literal == 128 || i == n) flush_literal(i);
      continue;
    }
    flush_literal(i);
    buffer.put_char(static_cast<std::uint8_t>(1 - j));
    buffer.put_char(b);
    i += j;
  }
  return buffer.count();
}

TavRoot* TavPackBits::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input || TavHeader(link).encode_type != kTavRaw) {
    tav_report(-2, "TavPackBits::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavPackBits(input), guard);
}

void TavPackBits::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavPackBits;
}

bool TavPackBits::initiate() {
  source_line_size_ = source()->line_size();
  const std::int64_t bound = output_bound(source_line_size_);
  if (bound < 0 || source_line_size_ <= 0) {
    tav_report(-1, "TavPackBits::initiate()");
    return false;
  }
  output_bound_ = static_cast<std::int32_t>(bound);
  return line_.allocate(source_line_size_, "TavPackBits::initiate()");
}

int TavPackBits::read(std::uint8_t* line) {
  const int n = source()->read(line_.data());
  if (n != source_line_size_) return 0;
  return encode_line(line_.data(), n, line, output_bound_);
}

// ----- decoder

TavRoot* TavUnPackBits::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(-2, "TavUnPackBits::create()");
    return nullptr;
  }
  TavHeader h(link);
  if (h.encode_type != kTavPackBits || h.samples_per_pixel < 1 || h.bits_per_sample < 1) {
    tav_report(-3, "TavUnPackBits::create()");
    return nullptr;
  }
  const auto bytes = tav::packed_line_bytes32(h.width, h.samples_per_pixel, h.bits_per_sample);
  if (!tav::detail::decodable_size(h, bytes, "TavUnPackBits::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavUnPackBits(input, h.height, *bytes), guard);
}

void TavUnPackBits::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRaw;
}

bool TavUnPackBits::initiate() {
  code_.reset(new (std::nothrow) TavCodeBuffer(source()));
  if (!code_) tav_report(-1, "TavCodeBuffer::TavCodeBuffer()");
  return code_ && code_->valid();
}

int TavUnPackBits::unpack(std::uint8_t* dst, std::int32_t n) {
  std::int32_t done = 0;
  bool ran_out = false;
  while (done < n && !ran_out) {
    if (run_next_ == run_size_) {
      const int c = code_->next();
      if (c < 0) {
        ran_out = true;
        break;
      }
      const auto count = static_cast<std::int8_t>(c);
      run_next_ = run_size_ = 0;
      if (count == -128) continue;
      if (count >= 0) {
        const std::int32_t want = count + 1;
        const std::int64_t got = code_->take(run_, want);
        // Bytes missing at the end of the data read as 0xFF; using one marks the line damaged.
        if (got < want) std::memset(run_ + got, 0xFF, static_cast<std::size_t>(want - got));
        run_size_ = want;
        run_real_ = static_cast<std::int32_t>(got);
      } else {
        const int v = code_->next();
        if (v < 0) {
          ran_out = true;
          break;
        }
        run_size_ = run_real_ = 1 - count;
        std::memset(run_, v, static_cast<std::size_t>(run_size_));
      }
    }
    const std::int32_t k = std::min(run_size_ - run_next_, n - done);
    std::memcpy(dst + done, run_ + run_next_, static_cast<std::size_t>(k));
    if (run_next_ + k > run_real_) ran_out = true;
    run_next_ += k;
    done += k;
  }
  if (!ran_out) return 1;
  // Never hand out stale memory: what the data did not give is 0xFF.
  std::memset(dst + done, 0xFF, static_cast<std::size_t>(n - done));
  return -4;
}

int TavUnPackBits::read(std::uint8_t* line) {
  if (lines_left_ <= 0) return 0;
  --lines_left_;
  if (status_ > 0) {
    status_ = unpack(line, line_bytes_);
    if (status_ == 1) return line_bytes_;
  } else {
    std::memset(line, 0xFF, static_cast<std::size_t>(line_bytes_));
  }
  tav_report(-status_, "TavUnPackBits::read()");
  return line_bytes_;
}

void TavUnPackBits::reset() {
  source()->reset();
  if (code_) code_->clear();
  run_next_ = run_size_ = run_real_ = 0;
  lines_left_ = height_;
  status_ = 1;
}
