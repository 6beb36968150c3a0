/*
 * Holds filter windows, slides them over 8-bit raw images and computes fixed-point convolutions. A
 * kernel checks and copies its weights; a ring buffer keeps as many widened input lines as the
 * kernel is tall. A filter owns one ring, and a convolution read first advances that ring, then
 * sums the weighted samples under the window. Constructors report a failure and leave the object
 * unusable, so usable() has to be asked before rows are read. The count lines_read_ steers the
 * ring: at zero the next call fills the whole window.
 */
#include "tav/pixel/kernel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

// A source without weights hands set() a null pointer, so the refusal is reported and the new
// kernel stays empty.
TavKernel::TavKernel(const TavKernel& o) { set(o.width_, o.height_, o.origin_x_, o.origin_y_, o.weights()); }

TavKernel& TavKernel::operator=(const TavKernel& o) {
  // Self-assignment must be skipped: set() clears weights_ before it copies, and the source
  // pointer would point into that same vector.
  if (this != &o) set(o.width_, o.height_, o.origin_x_, o.origin_y_, o.weights());
  return *this;
}

void TavKernel::set(std::uint32_t width, std::uint32_t height, std::uint32_t origin_x, std::uint32_t origin_y,
                    const int* weights) {
  // The origin has to lie inside the window, because the ring buffer computes its right margin as
  // width - 1 - origin_x in unsigned arithmetic.
  if (!weights || width == 0 || height == 0 || origin_x >= width || origin_y >= height) {
    tav_report(tav::kBadArgument, "TavKernel::set()");
    return;
  }
  // The geometry is stored before the allocation, so after a kNoMemory report the sizes are the
  // new ones and the weights are empty. has_weights() tells the two states apart.
  width_ = width;
  height_ = height;
  origin_x_ = origin_x;
  origin_y_ = origin_y;
  weights_.clear();
  auto n = tav::checked_mul(width, height);
  // The element count first, so that the byte count cannot overflow.
  if (!n || !tav::allocatable(*n) || !tav::allocatable(*n * static_cast<std::int64_t>(sizeof(int)))) {
    tav_report(tav::kNoMemory, "TavKernel::set()");
    return;
  }
  try {
    weights_.assign(weights, weights + *n);
  } catch (const std::bad_alloc&) {
    weights_.clear();
    tav_report(tav::kNoMemory, "TavKernel::set()");
  }
}

TavRingBuffer::TavRingBuffer(TavRoot* input, const TavKernel& window)
    : input_(tav_as_read(input)),
      kernel_width_(window.width()),
      kernel_height_(window.height()),
      origin_x_(window.origin_x()),
      origin_y_(window.origin_y()) {
  TavHeader h;
  if (input_) input_->header(h);
  // The window slots hold width x S bytes of image line: any other input line would overrun them.
  if (!input_ || h.bits_per_sample != 8 || h.encode_type != kTavRaw || h.colormap || h.width <= 0 ||
      h.samples_per_pixel <= 0 || kernel_width_ == 0 || kernel_height_ == 0 ||
      static_cast<std::int64_t>(input_->line_size()) != static_cast<std::int64_t>(h.width) * h.samples_per_pixel) {
    tav_report(tav::kBadInput, "TavRingBuffer::TavRingBuffer()");
    return;
  }
  width_ = h.width;
  height_ = h.height;
  samples_ = h.samples_per_pixel;
  input_line_size_ = input_->line_size();
  // A widened line has room for kernel width - 1 extra pixels. With 100 pixels of 3 samples and a
  // kernel 5 wide that is 104 x 3 = 312 bytes.
  auto padded = tav::checked_mul(static_cast<std::int64_t>(width_) + kernel_width_ - 1, samples_);
  auto total = padded ? tav::checked_mul(*padded, kernel_height_) : std::nullopt;
  if (!total || *padded > INT32_MAX || !storage_.try_allocate(*total)) {
    tav_report(tav::kNoMemory, "TavRingBuffer::TavRingBuffer()");
    return;
  }
  try {
    rows_.resize(kernel_height_);
  } catch (const std::bad_alloc&) {
    storage_.reset();
    rows_.clear();
    tav_report(tav::kNoMemory, "TavRingBuffer::TavRingBuffer()");
    return;
  }
  padded_bytes_ = static_cast<std::uint32_t>(*padded);
  left_bytes_ = origin_x_ * static_cast<std::uint32_t>(samples_);
  // The slots are cut from one block; from here on only the order of these pointers changes, not
  // the memory they share.
  for (std::uint32_t k = 0; k < kernel_height_; ++k) rows_[k] = storage_.data() + std::size_t{k} * padded_bytes_;
  // Set last, so that each early return above leaves the ring refused by next_line().
  usable_ = true;
}

// Writes behind the left margin and leaves both margins to the caller. A short read does not count
// as a line.
bool TavRingBuffer::read_into(std::uint32_t k) {
  if (input_->read(rows_[k] + left_bytes_) != input_line_size_) return false;
  ++lines_read_;
  return true;
}

// The oldest line's slot moves to the bottom to be overwritten: slots A, B, C become B, C, A.
void TavRingBuffer::rotate() { std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end()); }

// Copies the margins along with the image part, so a repeated line needs no fill_margins() call.
void TavRingBuffer::copy_row(std::uint32_t to, std::uint32_t from) {
  std::memcpy(rows_[to], rows_[from], padded_bytes_);
}

// Spreads the edge pixels of an image line already in slot k. A kernel 5 wide with origin 1 gets 1
// pixel on the left and 5 - 1 - 1 = 3 on the right.
void TavRingBuffer::fill_margins(std::uint32_t k) {
  std::uint8_t* line = rows_[k];
  const std::size_t s = static_cast<std::size_t>(samples_);
  const std::uint8_t* first = line + left_bytes_;
  const std::uint8_t* last = first + (static_cast<std::size_t>(width_) - 1) * s;
  std::uint8_t* right = line + left_bytes_ + static_cast<std::size_t>(width_) * s;
  const std::uint32_t right_pixels = kernel_width_ - 1 - origin_x_;
  if (s == 1) {
    // One sample a pixel: the margins are runs of one byte, not a call a pixel.
    std::memset(line, *first, origin_x_);
    std::memset(right, *last, right_pixels);
    return;
  }
  for (std::uint32_t x = 0; x < origin_x_; ++x) std::memcpy(line + x * s, first, s);
  for (std::uint32_t x = 0; x < right_pixels; ++x) std::memcpy(right + x * s, last, s);
}

// Keeps the current image line in slot origin_y_. Lines are read ahead for the slots below it, and
// once the image is used up the newest line is repeated.
bool TavRingBufferOutlineCopy::next_line() {
  if (!usable_) return false;
  // A negative height becomes 0 first; cast directly to unsigned it would look like a huge image.
  const auto height = static_cast<std::uint32_t>(std::max(height_, 0));
  if (lines_read_ == 0) {
    if (!read_into(0)) return false;
    fill_margins(0);
    for (std::uint32_t k = 1; k <= origin_y_; ++k) copy_row(k, 0);
    for (std::uint32_t k = origin_y_ + 1; k < kernel_height_; ++k) {
      if (lines_read_ >= height) {
        // The image is shorter than the part of the window below the origin, so the slot above is
        // repeated.
        copy_row(k, k - 1);
      } else {
        if (!read_into(k)) return false;
        fill_margins(k);
      }
    }
    return true;
  }
  // Handled before the rotation because one slot has no last - 1 to copy from.
  if (kernel_height_ == 1) {
    // A one-line window past the image keeps its last line.
    if (lines_read_ >= height) return true;
    if (!read_into(0)) return false;
    fill_margins(0);
    return true;
  }
  rotate();
  const std::uint32_t last = kernel_height_ - 1;
  if (lines_read_ >= height) {
    // After the rotation the newest line sits at last - 1, while the last slot still holds the
    // line that left the window.
    copy_row(last, last - 1);
    return true;
  }
  if (!read_into(last)) return false;
  fill_margins(last);
  return true;
}

TavRingBufferConstantFill::TavRingBufferConstantFill(TavRoot* input, const TavKernel& window,
                                                     const std::uint8_t* fill_pixel)
    : TavRingBuffer(input, window) {
  // samples_ is set only by a base constructor that got past its checks, so the fill pixel is not
  // read before this test.
  if (!usable_) return;
  try {
    fill_.assign(fill_pixel, fill_pixel + samples_);
  } catch (const std::bad_alloc&) {
    usable_ = false;
    tav_report(tav::kNoMemory, "TavRingBufferConstantFill::TavRingBufferConstantFill()");
  }
}

void TavRingBufferConstantFill::fill_row(std::uint32_t k) {
  std::uint8_t* line = rows_[k];
  const std::size_t s = fill_.size();
  if (s == 1) {
    std::memset(line, fill_[0], padded_bytes_);
    return;
  }
  // padded_bytes_ is a whole number of pixels, so the loop ends exactly at the end of the line.
  for (std::size_t x = 0; x + s <= padded_bytes_; x += s) std::memcpy(line + x, fill_.data(), s);
}

bool TavRingBufferConstantFill::next_line() {
  if (!usable_) return false;
  const auto height = static_cast<std::uint32_t>(std::max(height_, 0));
  if (lines_read_ == 0) {
    // Filling each slot once also sets the side margins. read_into() writes only the image part,
    // so the margins survive later reads and rotations.
    for (std::uint32_t k = 0; k < kernel_height_; ++k) fill_row(k);
    for (std::uint32_t k = origin_y_; k < kernel_height_; ++k) {
      if (lines_read_ >= height) {
        fill_row(k);
      } else if (!read_into(k)) {
        return false;
      }
    }
    return true;
  }
  rotate();
  const std::uint32_t last = kernel_height_ - 1;
  if (lines_read_ >= height) {
    fill_row(last);
    return true;
  }
  return read_into(last);
}

template <int N>
TavFilter<N>::TavFilter(TavRead* input, const TavKernel& window, const std::uint8_t* fill_pixel) : TavProcess(input) {
  TavHeader h;
  input->header(h);
  width_ = h.width;
  height_ = h.height;
  // The filters index samples i + c x N of lines laid out with the input's samples per pixel.
  if (h.samples_per_pixel != N) {
    tav_report(tav::kBadInput, "TavFilter::TavFilter()");
    return;
  }
  // The ring may exist and still have failed inside its constructor, which is why usable() tests
  // both the pointer and the ring's own flag.
  if (fill_pixel)
    ring_ = new (std::nothrow) TavRingBufferConstantFill(input, window, fill_pixel);
  else
    ring_ = new (std::nothrow) TavRingBufferOutlineCopy(input, window);
  if (!ring_) tav_report(tav::kNoMemory, "TavFilter::TavFilter()");
}

template <int N>
TavFilter<N>::~TavFilter() {
  delete ring_;
}

template <int N>
TavRoot* TavConvolutionFilterN<N>::create(TavRoot* link, const TavKernel& kernel, bool absolute) {
  TavCreateGuard guard(link);
  if (!link || !kernel.has_weights()) {
    tav_report(tav::kBadArgument, "TavConvolutionFilterN::create()");
    return nullptr;
  }
  // A single weight of 4096 is 1.0 and changes no sample, so the input link itself is the result.
  // This comes before the format checks.
  if (kernel.width() == 1 && kernel.height() == 1 && kernel.weights()[0] == 4096) return tav_create_end(link, guard);
  TavHeader h(link);
  TavRead* input = tav_as_read(link);
  if (!input || h.colormap || h.encode_type != kTavRaw || h.bits_per_sample != 8 || h.samples_per_pixel != N) {
    tav_report(tav::kBadInput, "TavConvolutionFilterN::create()");
    return nullptr;
  }
  auto* f = new (std::nothrow) TavConvolutionFilterN<N>(input, kernel, absolute);
  return tav_create_end(f, guard);
}

namespace {

// Rounds a 20.12 sum to a byte: 6144 is 1.5, and (6144 + 2048) >> 12 gives 2.
inline std::uint8_t clamp_sum(std::int32_t sum, bool absolute) {
  if (!absolute) {
    // 0xFF000 is 255 x 4096. Leaving here also keeps sum + 2048 from overflowing for sums near the
    // 32-bit limit.
    if (sum >= 0xFF000) return 255;
    std::int32_t v = (sum + 2048) >> 12;
    return v <= 0 ? 0 : static_cast<std::uint8_t>(v);
  }
  if (sum == 0) return 0;
  // Works in 64 bits because negating the smallest 32-bit sum would overflow. Halves round away
  // from zero on both sides, so -6144 gives 2 just as 6144 does.
  std::int64_t v =
      sum > 0 ? (static_cast<std::int64_t>(sum) + 2048) >> 12 : -((2048 - static_cast<std::int64_t>(sum)) >> 12);
  if (v < 0) v = -v;
  return v > 255 ? 255 : static_cast<std::uint8_t>(v);
}

}  // namespace

template <int N>
int TavConvolutionFilterN<N>::read(std::uint8_t* line) {
  // The height test comes first, so the ring is not advanced once the last output line is out.
  if (static_cast<std::int64_t>(this->produced_) >= this->height_ || !this->ring_->next_line()) return 0;
  const TavRingBuffer& ring = *this->ring_;
  const std::uint32_t kw = kernel_.width();
  const std::uint32_t kh = kernel_.height();
  const int* weights = kernel_.weights();
  const std::int64_t samples = static_cast<std::int64_t>(this->width_) * N;
  for (std::int64_t i = 0; i < samples; ++i) {
    std::uint32_t sum = 0;  // 32-bit wrap-around, as signed arithmetic would give
    for (std::uint32_t r = 0; r < kh; ++r) {
      // Starting at i in the widened line puts window column origin_x over image sample i. With N
      // = 3, origin 1 and i = 4, column 1 is byte 4 + 3 = 7, which is the left margin of 3 plus 4.
      const std::uint8_t* p = ring.row(r) + i;
      const int* w = weights + std::size_t{r} * kw;
      for (std::uint32_t c = 0; c < kw; ++c)
        sum += static_cast<std::uint32_t>(p[c * N]) * static_cast<std::uint32_t>(w[c]);
    }
    line[i] = clamp_sum(static_cast<std::int32_t>(sum), absolute_);
  }
  ++this->produced_;
  return static_cast<int>(samples);
}

// The template bodies live in this source file, so each channel count has to be instantiated here.
// A new count also needs a case in TavConvolutionFilter::create().
template class TavFilter<1>;
template class TavFilter<3>;
template class TavFilter<4>;
template class TavConvolutionFilterN<1>;
template class TavConvolutionFilterN<3>;
template class TavConvolutionFilterN<4>;

TavRoot* TavConvolutionFilter::create(TavRoot* link, const TavKernel& kernel, bool absolute) {
  TavCreateGuard guard(link);
  if (!link || !kernel.has_weights()) {
    tav_report(tav::kBadArgument, "TavConvolutionFilter::create()");
    return nullptr;
  }
  TavHeader h(link);
  if (h.colormap || h.bits_per_sample != 8) {
    tav_report(tav::kBadInput, "TavConvolutionFilter::create()");
    return nullptr;
  }
  TavRoot* r = nullptr;
  // The encoding is left to the chosen factory, which tests it after its shortcut for the 1.0
  // kernel.
  switch (h.samples_per_pixel) {
    case 1: r = TavConvolutionFilterN<1>::create(link, kernel, absolute); break;
    case 3: r = TavConvolutionFilterN<3>::create(link, kernel, absolute); break;
    case 4: r = TavConvolutionFilterN<4>::create(link, kernel, absolute); break;
    default: tav_report(tav::kUnsupported, "TavConvolutionFilter::create()"); return nullptr;
  }
  return tav_create_end(r, guard);
}
