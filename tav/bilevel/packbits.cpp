#include "tav/bilevel/packbits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "tav/bilevel/detail/decoder_size.h"
#include "tav/bilevel/detail/packbits_pairs.h"
#include "tav/bilevel/detail/encode_buffer.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

// ----- encoder

std::int64_t TavPackBits::output_bound(std::int64_t n) {
  if (n < 0) return -1;
  const double b = std::trunc(static_cast<double>(n) * 1.3333333333333333 + 0.5) + 1.0;
  return b > static_cast<double>(INT32_MAX) ? -1 : static_cast<std::int64_t>(b);
}

namespace {

// The index of the lowest-addressed nonzero byte of a word loaded from memory (x != 0).
int first_nonzero_byte(std::uint64_t x) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(x) / 8;
  return std::countl_zero(x) / 8;
}

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The first k in [i, n - 1) with in[k] == in[k + 1], or n when there is none: where the literal
// bytes starting at i end. Eight neighbour pairs are compared at a time.
std::int32_t literal_end(const std::uint8_t* in, std::int32_t i, std::int32_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::int32_t k = i;
  for (; k + 9 <= n; k += 8) {
    const std::uint64_t x = load64(in + k) ^ load64(in + k + 1);
    // The lowest byte flagged here is exactly the lowest zero byte of x.
    const std::uint64_t zero = (x - kOnes) & ~x & kHighs;
    if (zero) return k + first_nonzero_byte(zero);
  }
  for (; k + 1 < n; ++k)
    if (in[k] == in[k + 1]) return k;
  return n;
}

// How many bytes from in[i] on equal it, at most limit: 32 bytes a step, then 8, then one word
// that ends at the limit (the bytes it repeats are known to be equal).
std::int32_t run_length(const std::uint8_t* in, std::int32_t i, std::int32_t limit) {
  const std::uint64_t all = in[i] * 0x0101010101010101u;
  const std::uint8_t* p = in + i;
  std::int32_t j = 1;
  for (; j + 32 <= limit; j += 32) {
    const std::uint64_t x0 = load64(p + j) ^ all, x1 = load64(p + j + 8) ^ all;
    const std::uint64_t x2 = load64(p + j + 16) ^ all, x3 = load64(p + j + 24) ^ all;
    if ((x0 | x1 | x2 | x3) == 0) continue;
    if (x0) return j + first_nonzero_byte(x0);
    if (x1) return j + 8 + first_nonzero_byte(x1);
    if (x2) return j + 16 + first_nonzero_byte(x2);
    return j + 24 + first_nonzero_byte(x3);
  }
  for (; j + 8 <= limit; j += 8) {
    const std::uint64_t x = load64(p + j) ^ all;
    if (x) return j + first_nonzero_byte(x);
  }
  if (j == limit) return j;
  if (limit >= 8) {
    const std::uint64_t x = load64(p + limit - 8) ^ all;
    return x ? limit - 8 + first_nonzero_byte(x) : limit;
  }
  while (j < limit && p[j] == p[0]) ++j;
  return j;
}

// Whether the 128 bytes from p all equal p[0]: sixteen words against the byte repeated, with no
// call and no overlapping compare.
bool run_of_128(const std::uint8_t* p) {
  const std::uint64_t all = p[0] * 0x0101010101010101u;
  // Four chains, so that the words are compared side by side rather than one after another.
  std::uint64_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  for (int k = 0; k < 128; k += 32) {
    d0 |= load64(p + k) ^ all;
    d1 |= load64(p + k + 8) ^ all;
    d2 |= load64(p + k + 16) ^ all;
    d3 |= load64(p + k + 24) ^ all;
  }
  return (d0 | d1 | d2 | d3) == 0;
}

// The bytes from i to end as literals, 128 at a time; i ends at end.
std::uint8_t* put_literals(const std::uint8_t* in, std::int32_t& i, std::int32_t end, std::uint8_t* o) {
  while (i < end) {
    const std::int32_t k = std::min(end - i, 128);
    *o++ = static_cast<std::uint8_t>(k - 1);
    std::memcpy(o, in + i, static_cast<std::size_t>(k));
    o += k;
    i += k;
  }
  return o;
}

// The coding of a whole line by word compares, for lines too long for the pair bits.
std::int32_t encode_by_words(const std::uint8_t* in, std::int32_t n, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::int32_t i = 0;
  while (i < n) {
    // Paper: a whole run of 128 at once.
    if (n - i >= 128 && run_of_128(in + i)) {
      *o++ = static_cast<std::uint8_t>(1 - 128);
      *o++ = in[i];
      i += 128;
      continue;
    }
    // A byte that differs from the next is a literal; literals go out 128 at a time.
    const std::int32_t end = literal_end(in, i, n);
    o = put_literals(in, i, end, o);
    if (i == n) break;
    const std::int32_t j = run_length(in, i, std::min(n - i, 128));
    *o++ = static_cast<std::uint8_t>(1 - j);
    *o++ = in[i];
    i += j;
  }
  return static_cast<std::int32_t>(o - out);
}

// Lines up to this many bytes are coded from their equal-neighbour bits, held on the stack.
constexpr std::int32_t kPairBitsLine = 1 << 16;

// How many bits are set from bit i on; the bit of the line's last byte is clear, so the count
// stops within the line. Whole words of paper pass 64 bytes a step.
std::uint32_t ones_from(const std::uint64_t* bits, std::uint32_t i) {
  const std::uint32_t shift = i % 64;
  const std::uint64_t* w = bits + i / 64;
  const std::uint32_t first = static_cast<std::uint32_t>(std::countr_one(*w >> shift));
  if (first < 64 - shift) return first;
  std::uint32_t count = 64 - shift;
  while (*++w == ~std::uint64_t{0}) count += 64;
  return count + static_cast<std::uint32_t>(std::countr_one(*w));
}

// The first set bit from bit i on, or n when there is none (the literal's end).
std::int32_t next_set(const std::uint64_t* bits, std::int32_t i, std::int32_t n) {
  const std::int32_t words = (n + 63) / 64;
  std::int32_t w = i / 64;
  std::uint64_t x = bits[w] & (~std::uint64_t{0} << (i % 64));
  while (!x) {
    if (++w >= words) return n;
    x = bits[w];
  }
  return w * 64 + std::countr_zero(x);
}

// The same choices as the word coder, each scan a few bit operations: a run of 128 is 127 equal
// neighbours, a literal ends at the next equal pair, a run is one more than its equal pairs.
std::int32_t encode_by_pairs(const std::uint8_t* in, std::int32_t n, std::uint8_t* out) {
  std::uint64_t bits[kPairBitsLine / 64];
  tav::detail::packbits_equal_pairs(in, n, bits);
  std::uint8_t* o = out;
  std::int32_t i = 0;
  while (i < n) {
    std::uint32_t ones = ones_from(bits, static_cast<std::uint32_t>(i));
    if (ones >= 127) {
      // Runs of 128 while 127 equal pairs are left; a run cut by the 128 limit goes on with the
      // same byte, so its remaining pairs are known.
      do {
        *o++ = static_cast<std::uint8_t>(1 - 128);
        *o++ = in[i];
        i += 128;
        ones = ones >= 128 ? ones - 128 : 0;
      } while (ones >= 127);
      if (i >= n) break;
      if (ones == 0) continue;  // the bits from i on are those of a new token
    }
    if (ones == 0) {
      const std::int32_t end = next_set(bits, i, n);
      o = put_literals(in, i, end, o);
      if (i == n) break;
      ones = ones_from(bits, static_cast<std::uint32_t>(i));
    }
    const std::int32_t j =
        std::min(static_cast<std::int32_t>(std::min<std::uint32_t>(ones, 127)) + 1, std::min(n - i, 128));
    *o++ = static_cast<std::uint8_t>(1 - j);
    *o++ = in[i];
    i += j;
  }
  return static_cast<std::int32_t>(o - out);
}

}  // namespace

std::int32_t TavPackBits::encode_line(const std::uint8_t* in, std::int32_t n, std::uint8_t* out,
                                      std::int32_t capacity) {
  if (n <= 0) return 0;
  // The most a line codes to is 4/3 of it and one byte (a lone literal byte and a pair, again
  // and again), which the bound covers.
  if (output_bound(n) > capacity) return encode_line_bounded(in, n, out, capacity);
  return n <= kPairBitsLine ? encode_by_pairs(in, n, out) : encode_by_words(in, n, out);
}

std::int32_t TavPackBits::encode_line_bounded(const std::uint8_t* in, std::int32_t n, std::uint8_t* out,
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
    tav_report(tav::kBadArgument, "TavPackBits::create()");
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
  // A row codes the line of the header, whatever room the input asks for its reads.
  const std::int64_t row = TavHeader(source()).raw_line_bytes();
  if (row <= 0 || row > source_line_size_) {
    tav_report(tav::kBadInput, "TavPackBits::initiate()");
    return false;
  }
  line_bytes_ = static_cast<std::int32_t>(row);
  const std::int64_t bound = output_bound(line_bytes_);
  if (bound < 0) {
    tav_report(tav::kNoMemory, "TavPackBits::initiate()");
    return false;
  }
  output_bound_ = static_cast<std::int32_t>(bound);
  return line_.allocate(source_line_size_, "TavPackBits::initiate()");
}

int TavPackBits::read(std::uint8_t* line) {
  const int n = source()->read(line_.data());
  if (n == 0) return 0;
  if (n < line_bytes_ || n > source_line_size_) {
    tav_report(tav::kIOFailure, "TavPackBits::read() - a read answered no whole line.");
    return 0;
  }
  return encode_line(line_.data(), line_bytes_, line, output_bound_);
}

// ----- decoder

TavRoot* TavUnPackBits::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, "TavUnPackBits::create()");
    return nullptr;
  }
  TavHeader h(link);
  if (h.encode_type != kTavPackBits || h.samples_per_pixel < 1 || h.bits_per_sample < 1) {
    tav_report(tav::kBadInput, "TavUnPackBits::create()");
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
  if (!code_) tav_report(tav::kNoMemory, "TavCodeBuffer::TavCodeBuffer()");
  return code_ && code_->valid();
}

template <bool kStore>
int TavUnPackBits::unpack(std::uint8_t* dst, std::int32_t n) {
  // Passing over a line (kStore false) parses its code alike and stores nothing.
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
      // A run that ends within the line goes straight into it.
      const std::int32_t size = count >= 0 ? count + 1 : 1 - count;
      if (size <= n - done) {
        if (count >= 0) {
          const std::int64_t got = code_->take(kStore ? dst + done : run_, size);
          if (got < size) {
            // Bytes missing at the end of the data read as 0xFF and mark the line damaged.
            if constexpr (kStore) std::memset(dst + done + got, 0xFF, static_cast<std::size_t>(size - got));
            ran_out = true;
          }
        } else {
          const int v = code_->next();
          if (v < 0) {
            ran_out = true;
            break;
          }
          // Paper comes in runs of 128: a store of known size, without a call.
          if constexpr (kStore) {
            if (size == 128)
              std::memset(dst + done, v, 128);
            else
              std::memset(dst + done, v, static_cast<std::size_t>(size));
          }
        }
        done += size;
        continue;
      }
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
    if constexpr (kStore) std::memcpy(dst + done, run_ + run_next_, static_cast<std::size_t>(k));
    if (run_next_ + k > run_real_) ran_out = true;
    run_next_ += k;
    done += k;
  }
  if (!ran_out) return 1;
  // Never hand out stale memory: what the data did not give is 0xFF.
  if constexpr (kStore) std::memset(dst + done, 0xFF, static_cast<std::size_t>(n - done));
  return -4;
}

int TavUnPackBits::read(std::uint8_t* line) {
  if (lines_left_ <= 0) return 0;
  --lines_left_;
  if (status_ > 0) {
    status_ = unpack<true>(line, line_bytes_);
    if (status_ == tav::kOk) return line_bytes_;
  } else {
    std::memset(line, 0xFF, static_cast<std::size_t>(line_bytes_));
  }
  tav_report(-status_, "TavUnPackBits::read()");
  return line_bytes_;
}

int TavUnPackBits::skip(int n) {
  int passed = 0;
  for (; passed < n && lines_left_ > 0; ++passed) {
    --lines_left_;
    if (status_ > 0) {
      status_ = unpack<false>(nullptr, line_bytes_);
      if (status_ == tav::kOk) continue;
    }
    // A damaged line is reported as its read would report it.
    tav_report(-status_, "TavUnPackBits::read()");
  }
  return passed;
}

void TavUnPackBits::reset() {
  source()->reset();
  if (code_) code_->clear();
  run_next_ = run_size_ = run_real_ = 0;
  lines_left_ = height_;
  status_ = tav::kOk;
}
