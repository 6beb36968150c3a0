/*
 * Builds pipeline stages that flip an image left-right or top-bottom. The factories choose a stage
 * by the header's encoding, depth and sample count, and report a status and return null for a
 * layout they do not take. A left-right stage works as lines are pulled: read fetches one source
 * line and reverses it, raw lines in the caller's buffer, run lists by way of a buffer of its own.
 * A top-bottom stage needs the last line first, so its initiate stores the whole source and ends
 * the upstream, and read, skip and reset then only move position_ over the stored lines. The
 * stages that define initiate allocate their buffers or tables there, so it must succeed before
 * the first read.
 */
#include "tav/geometry/mirror.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "tav/core/create.h"
#include "tav/core/detail/factory_opening.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/run_words.h"

namespace {

bool run_list_1bit(const TavHeader& h) {
  return h.encode_type == kTavRLE && h.bits_per_sample == 1 && h.samples_per_pixel == 1;
}

// Raw line bytes of the header as a 32-bit size; empty for negative fields or an overflow.
std::optional<std::int32_t> raw_line_size(const TavHeader& h) {
  if (h.width < 0) return std::nullopt;
  return tav::packed_line_bytes32(h.width, h.samples_per_pixel, h.bits_per_sample);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TavRoot* TavMirrorX::create(TavRoot* link) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, "TavMirrorX::create()", [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        TavRoot* r = nullptr;
        // Only single-sample 1-bit lines can be mirrored by reversing bits, since reversal would
        // also reorder the samples of a pixel. Raw 1-bit input with 3 samples therefore matches no
        // branch and ends as unsupported.
        if (h.encode_type == kTavRaw && h.bits_per_sample == 1 && h.samples_per_pixel == 1) {
          r = TavMirrorX1::create(link);
        } else if (h.encode_type == kTavRaw && h.bits_per_sample == 8) {
          switch (h.samples_per_pixel) {
            case 1: r = TavMirrorX8::create(link); break;
            case 3: r = TavMirrorX24::create(link); break;
            case 4: r = TavMirrorX32::create(link); break;
            // Counts such as 2 or 5 come here, and so do zero and negative ones, which the
            // member's own factory refuses.
            default: r = TavMirrorXany::create(link); break;
          }
        } else if (run_list_1bit(h)) {
          r = TavMirrorXRLE::create(link);
        } else {
          tav_report(tav::kUnsupported, "TavMirrorX::create()");
          return nullptr;
        }
        return tav_create_end(r, guard);
      });
}

// ---------------------------------------------------------------------------------------------

TavRoot* TavMirrorX1::create(TavRoot* link) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, "TavMirrorX1::create()", [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        const auto size = raw_line_size(h);
        // An empty size stands for a negative width or a line too long for 32 bits, so it has to
        // be refused before *size is read below.
        if (!input || h.encode_type != kTavRaw || h.bits_per_sample != 1 || h.samples_per_pixel != 1 || !size) {
          tav_report(tav::kBadInput, "TavMirrorX1::create()");
          return nullptr;
        }
        return tav_create_end(new (std::nothrow) TavMirrorX1(input, *size, h.width), guard);
      });
}

bool TavMirrorX1::initiate() {
  reverse_.try_allocate(256);
  if (!reverse_) {
    tav_report(tav::kNoMemory, "TavMirrorX1::initiate()");
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    // Bit b moves to bit 7 - b: 0x06 has bits 1 and 2 set, which gives 0x40 | 0x20 = 0x60.
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    reverse_[i] = static_cast<std::uint8_t>(r);
  }
  return true;
}

int TavMirrorX1::read(std::uint8_t* line) {
  if (source()->read(line) != line_size_) return 0;
  const std::int32_t n = line_size_;
  if (n == 0) return 0;
  // Reversing the bytes and the bits in each puts the pad bits at the front of the line.
  for (std::int32_t i = 0, j = n - 1; i <= j; ++i, --j) {
    // With an odd byte count the last pass has i == j. The middle byte still needs its bits
    // reversed, which is why the loop runs to equality; both assignments then store the same
    // value.
    const std::uint8_t a = line[i];
    line[i] = reverse_[line[j]];
    line[j] = reverse_[a];
  }
  const int r = width_ % 8;
  if (r > 0) {
    // At width 10 a line has 2 bytes, r = 2 and s = 6. After the reversal 6 pad bits lead the
    // line, and shifting left by 6 brings pixel 9 to the top bit of byte 0 and leaves pixels 1 and
    // 0 at the top of byte 1. Going upwards is required, as each step reads line[i + 1] before it
    // is shifted itself. The new pad bits are zero.
    const int s = 8 - r;
    for (std::int32_t i = 0; i + 1 < n; ++i) line[i] = static_cast<std::uint8_t>((line[i] << s) | (line[i + 1] >> r));
    line[n - 1] = static_cast<std::uint8_t>(line[n - 1] << s);
  }
  return n;
}

// ---------------------------------------------------------------------------------------------

template <int N>
TavRoot* TavMirrorXPixels<N>::create(TavRoot* link) {
  const char* text = tav::MirrorXName<N>::create;
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, text, [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        // The fixed forms step through the line by N bytes, so the sample count must match N
        // exactly; the N = 0 form steps by the header's count and needs only a positive one.
        const bool samples_ok = N == 0 ? h.samples_per_pixel > 0 : h.samples_per_pixel == N;
        const auto size = raw_line_size(h);
        if (!input || h.encode_type != kTavRaw || h.bits_per_sample != 8 || !samples_ok || !size) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        return tav_create_end(new (std::nothrow) TavMirrorXPixels<N>(input, *size, h.width, h.samples_per_pixel),
                              guard);
      });
}

namespace {

// The two pixels must not overlap; the caller's loop stops at w / 2, so i stays below j.
template <int N>
void swap_pixels(std::uint8_t* a, std::uint8_t* b) {
  std::uint8_t t[N];
  std::memcpy(t, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, t, N);
}

}  // namespace

template <int N>
int TavMirrorXPixels<N>::read(std::uint8_t* line) {
  if (source()->read(line) != line_size_) return 0;
  const std::size_t w = static_cast<std::size_t>(width_);
  if constexpr (N == 1) {
    std::reverse(line, line + w);
  } else if constexpr (N > 1) {
    // Swapping whole pixels keeps the sample order inside each. With w = 5 pixels 0 and 4, then 1
    // and 3 change places and pixel 2 stays. With w = 0 the start value of j wraps around, but the
    // loop body does not run.
    for (std::size_t i = 0, j = w - 1; i < w / 2; ++i, --j) swap_pixels<N>(line + i * N, line + j * N);
  } else {
    const std::size_t p = static_cast<std::size_t>(samples_per_pixel_);
    for (std::size_t i = 0, j = w - 1; i < w / 2; ++i, --j)
      std::swap_ranges(line + i * p, line + i * p + p, line + j * p);
  }
  return line_size_;
}

// The template bodies exist only in this source, so another pixel size needs an instantiation
// here, its extern declaration in the header and a MirrorXName entry.
template class TavMirrorXPixels<1>;
template class TavMirrorXPixels<3>;
template class TavMirrorXPixels<4>;
template class TavMirrorXPixels<0>;

// ---------------------------------------------------------------------------------------------

TavRoot* TavMirrorXRLE::create(TavRoot* link) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, "TavMirrorXRLE::create()",
      [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        if (!input || !run_list_1bit(h)) {
          tav_report(tav::kBadInput, "TavMirrorXRLE::create()");
          return nullptr;
        }
        return tav_create_end(new (std::nothrow) TavMirrorXRLE(input, input->line_size(), h.width - 1), guard);
      });
}

bool TavMirrorXRLE::initiate() {
  // The division rounds down, so the extra entry keeps room for every byte of a size that is no
  // multiple of 4: 10 bytes get 3 entries, or 12 bytes. A negative size leaves the buffer empty
  // and is reported below.
  if (source_line_size_ >= 0) line_.try_allocate(source_line_size_ / 4 + 1);
  if (!line_) {
    tav_report(tav::kNoMemory, "TavMirrorXRLE::initiate()");
    return false;
  }
  return true;
}

int TavMirrorXRLE::read(std::uint8_t* line) {
  const int n = source()->read(reinterpret_cast<std::uint8_t*>(line_.data()));
  // Fewer than 8 bytes hold no terminator, a count between whole runs half a run, and a count
  // past our buffer cannot be trusted: each is reported and ends the image.
  if (n <= 0) return 0;
  if (n < tav::detail::kRunBytes || n > source_line_size_ || n % tav::detail::kRunBytes != 0) {
    tav_report(tav::kBadInput, "TavMirrorXRLE::read()");
    return 0;
  }
  // The terminator is not counted: 24 bytes are 2 runs and the terminator, and 8 bytes are a blank
  // line with no runs.
  const std::int32_t runs = n / tav::detail::kRunBytes - 1;
  const std::uint32_t last = static_cast<std::uint32_t>(last_column_);
  for (std::int32_t j = 0; j < runs; ++j) {
    // Reflection turns the column order around, so taking the runs from last to first makes an
    // ascending list ascend again. Each run also swaps its two columns: with a last column of 99,
    // the pair 10, 19 becomes 80, 89. The unsigned subtraction wraps for odd column values, where
    // a signed one could overflow.
    const std::int32_t* run = line_.data() + 2 * (runs - 1 - j);
    tav::detail::put_run(line, j, static_cast<std::int32_t>(last - static_cast<std::uint32_t>(run[1])),
                         static_cast<std::int32_t>(last - static_cast<std::uint32_t>(run[0])));
  }
  // The terminator is written afresh, because reflecting it would turn -1 into a column number.
  tav::detail::put_run(line, runs, -1, -1);
  return runs * tav::detail::kRunBytes + tav::detail::kRunBytes;
}

// ---------------------------------------------------------------------------------------------

TavRoot* TavMirrorY::create(TavRoot* link) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, "TavMirrorY::create()", [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        if (input && h.sample_format == 0 && h.encode_type == kTavRaw)
          return tav_create_end(new (std::nothrow) TavMirrorY(input), guard);
        if (input && h.sample_format == 0 && run_list_1bit(h))
          return tav_create_end(TavMirrorYRLE::create(link), guard);
        tav_report(tav::kBadInput, "TavMirrorY::create()");
        return nullptr;
      });
}

// The header is copied while the input is still there, as header() must answer after initiate has
// ended the upstream.
TavMirrorY::TavMirrorY(TavRead* input) : TavProcess(input), header_(input), line_size_(input->line_size()) {}

bool TavMirrorY::initiate() {
  const std::int32_t height = header_.height;
  const auto bytes = tav::checked_mul(height, line_size_);
  // An overflowing product skips the allocation and so ends in the report below. The minimum of 1
  // keeps an image without lines from asking for zero bytes.
  if (bytes) image_.try_allocate(std::max<std::int64_t>(*bytes, 1));
  if (!image_) {
    tav_report(tav::kNoMemory, "TavMirrorY::initiate()");
    return false;
  }
  for (std::int32_t i = 0; i < height; ++i) {
    // Source line i goes to row height - 1 - i, so three lines fill rows 2, 1, 0 and read can walk
    // forwards. The offset is computed in 64 bits, since an image may exceed 2 GB.
    std::uint8_t* row = image_.data() + std::int64_t{height - 1 - i} * line_size_;
    if (source()->read(row) != line_size_) {
      // With the line size at 0, a later read copies nothing and returns 0, which ends the image.
      line_size_ = 0;
      tav_report(tav::kBadInput, "TavMirrorY::initiate()");
      return false;
    }
  }
  end_upstream();
  return true;
}

int TavMirrorY::read(std::uint8_t* line) {
  if (position_ >= static_cast<std::uint32_t>(header_.height)) return 0;
  std::memcpy(line, image_.data() + std::int64_t{position_} * line_size_, static_cast<std::size_t>(line_size_));
  ++position_;
  return line_size_;
}

int TavMirrorY::skip(int n) {
  if (n <= 0) return 0;
  const std::uint32_t left = static_cast<std::uint32_t>(header_.height) - position_;
  const std::uint32_t k = std::min(static_cast<std::uint32_t>(n), left);
  position_ += k;
  return static_cast<int>(k);
}

// ---------------------------------------------------------------------------------------------

TavRoot* TavMirrorYRLE::create(TavRoot* link) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, "TavMirrorYRLE::create()",
      [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        if (!input || !run_list_1bit(h)) {
          tav_report(tav::kBadInput, "TavMirrorYRLE::create()");
          return nullptr;
        }
        return tav_create_end(new (std::nothrow) TavMirrorYRLE(input), guard);
      });
}

// line_count_ is taken from header_, which works because the class declares header_ before it;
// members are initialized in declaration order.
TavMirrorYRLE::TavMirrorYRLE(TavRead* input)
    : TavProcess(input), source_line_size_(input->line_size()), header_(input), line_count_(header_.height) {}

bool TavMirrorYRLE::initiate() {
  // Lines are packed at their own byte counts: a page is mostly short run lists, far below
  // the worst case a line buffer must allow for.
  TavBuffer<std::int32_t> scratch;
  // The first capacity is four runs a line, held between 64 bytes and 1 MiB: 100 lines give 100 *
  // 4 * 8 = 3200 bytes.
  std::int64_t capacity = 0;
  bool ok = line_count_ >= 0 && source_line_size_ >= 0;
  if (ok) {
    // Room for a few runs a line to start with, grown by doubling: the header's count is not
    // yet backed by lines.
    capacity =
        std::clamp<std::int64_t>(std::int64_t{line_count_} * 4 * tav::detail::kRunBytes, 64, std::int64_t{1} << 20);
    ok = offsets_.try_allocate(std::int64_t{line_count_} + 1) && scratch.try_allocate(source_line_size_ / 4 + 1) &&
         store_.try_allocate(capacity);
  }
  if (!ok) {
    tav_report(tav::kNoMemory, "TavMirrorYRLE::initiate()");
    return false;
  }
  std::int64_t used = 0;
  offsets_[0] = 0;
  for (std::int32_t i = 0; i < line_count_; ++i) {
    // The read goes to scratch because it may need the full source line size, while store_ has
    // room only for what lines really took.
    const int n = source()->read(reinterpret_cast<std::uint8_t*>(scratch.data()));
    // A line without its terminator, or a source that ends early, must not pass for an image.
    if (n < tav::detail::kRunBytes || n > source_line_size_ || n % tav::detail::kRunBytes != 0) {
      tav_report(tav::kBadInput, "TavMirrorYRLE::initiate()");
      return false;
    }
    if (used + n > capacity) {
      // Doubling alone may not be enough for one long line: with capacity 64, 40 bytes used and
      // 200 more to add, the new size is 240, not 128.
      const std::int64_t grown = std::max(capacity * 2, used + n);
      TavBuffer<std::uint8_t> bigger;
      if (!bigger.try_allocate(grown)) {
        tav_report(tav::kNoMemory, "TavMirrorYRLE::initiate()");
        return false;
      }
      std::memcpy(bigger.data(), store_.data(), static_cast<std::size_t>(used));
      store_.swap(bigger);
      capacity = grown;
    }
    std::memcpy(store_.data() + used, scratch.data(), static_cast<std::size_t>(n));
    used += n;
    // The end of line i is also the start of line i + 1, so the extra last entry gives the final
    // line its length.
    offsets_[i + 1] = used;
  }
  end_upstream();
  return true;
}

int TavMirrorYRLE::read(std::uint8_t* line) {
  const std::uint32_t count = static_cast<std::uint32_t>(line_count_);
  if (position_ <= count) ++position_;
  if (position_ > count) return 0;
  const std::uint32_t k = count - position_;  // stored line (count - 1 - output line)
  const std::int64_t n = offsets_[k + 1] - offsets_[k];
  std::memcpy(line, store_.data() + offsets_[k], static_cast<std::size_t>(n));
  return static_cast<int>(n);
}

int TavMirrorYRLE::skip(int n) {
  if (n <= 0) return 0;
  const std::uint32_t count = static_cast<std::uint32_t>(line_count_);
  const std::uint32_t k = static_cast<std::uint32_t>(n);
  // This test must come before the subtraction below, which would wrap when position_ is count +
  // 1.
  if (position_ >= count) return 0;
  if (k > count - position_) {
    const std::uint32_t passed = count - position_;
    position_ = count;
    return static_cast<int>(passed);
  }
  position_ += k;
  return n;
}
