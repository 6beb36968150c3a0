// Filter windows, the ring buffer of lines neighbourhood filters read, and convolution.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

// A filter window; weights in 20.12 fixed point (4096 is 1.0), row by row.
class TavKernel {
 public:
  TavKernel() = default;
  TavKernel(std::uint32_t width, std::uint32_t height, std::uint32_t origin_x, std::uint32_t origin_y,
            const int* weights) {
    set(width, height, origin_x, origin_y, weights);
  }
  TavKernel(const TavKernel& o);
  TavKernel& operator=(const TavKernel& o);
  ~TavKernel() = default;

  // Replaces the contents; a bad window is refused with -2 and leaves the kernel as it was.
  void set(std::uint32_t width, std::uint32_t height, std::uint32_t origin_x, std::uint32_t origin_y,
           const int* weights);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t origin_x() const { return origin_x_; }
  std::uint32_t origin_y() const { return origin_y_; }
  const int* weights() const { return weights_.empty() ? nullptr : weights_.data(); }
  bool has_weights() const { return !weights_.empty(); }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t origin_x_ = 0;
  std::uint32_t origin_y_ = 0;
  std::vector<int> weights_;
};

// The window of kernel-height lines over an 8-bit input, each widened by the kernel's margins.
// Advancing rotates line pointers; bytes never move between lines.
class TavRingBuffer {
 public:
  virtual ~TavRingBuffer() = default;
  // Advances the window by one line (the first call fills it); false when the input gives no full line.
  virtual bool next_line() = 0;

  // False when construction failed (the failure has been reported).
  bool usable() const { return usable_; }
  // Window line k, top (oldest) to bottom (newest), as a widened line of padded_bytes().
  const std::uint8_t* row(std::uint32_t k) const { return rows_[k]; }
  // The image part of window line k: the widened line from the origin-x margin on.
  const std::uint8_t* image_row(std::uint32_t k) const { return rows_[k] + left_bytes_; }
  std::uint32_t rows() const { return kernel_height_; }
  std::uint32_t padded_bytes() const { return padded_bytes_; }
  std::uint32_t lines_read() const { return lines_read_; }
  void restart() { lines_read_ = 0; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t samples() const { return samples_; }

 protected:
  TavRingBuffer(TavRoot* input, const TavKernel& window);
  // Reads the next image line into window line k's image part.
  bool read_into(std::uint32_t k);
  void rotate();
  void fill_margins(std::uint32_t k);
  void copy_row(std::uint32_t to, std::uint32_t from);

  std::uint32_t lines_read_ = 0;
  std::vector<std::uint8_t*> rows_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t samples_ = 0;
  TavBuffer<std::uint8_t> storage_;
  TavRead* input_;
  std::uint32_t kernel_width_, kernel_height_, origin_x_, origin_y_;
  std::uint32_t padded_bytes_ = 0;
  std::uint32_t left_bytes_ = 0;
  std::int32_t input_line_size_ = 0;
  bool usable_ = false;
};

// Margins repeat the nearest image pixel; lines above and below repeat the first and last line.
class TavRingBufferOutlineCopy : public TavRingBuffer {
 public:
  TavRingBufferOutlineCopy(TavRoot* input, const TavKernel& window) : TavRingBuffer(input, window) {}
  bool next_line() override;
};

// Margins and lines outside the image hold a fill pixel.
class TavRingBufferConstantFill : public TavRingBuffer {
 public:
  TavRingBufferConstantFill(TavRoot* input, const TavKernel& window, const std::uint8_t* fill_pixel);
  bool next_line() override;

 private:
  void fill_row(std::uint32_t k);
  std::vector<std::uint8_t> fill_;
};

// Base of the neighbourhood filters over N-channel 8-bit images; owns the ring buffer.
template <int N>
class TavFilter : public TavProcess {
 public:
  void header(TavHeader& out) const override { source()->header(out); }
  int skip(int n) override {
    int skipped = 0;
    while (skipped < n && static_cast<std::int64_t>(produced_) < height_) {
      if (!ring_->next_line()) break;
      ++produced_;
      ++skipped;
    }
    return skipped;
  }
  void reset() override {
    produced_ = 0;
    ring_->restart();
    source()->reset();
  }
  int line_size() const override { return width_ * N; }
  // A window whose construction failed makes the filter unusable, so its factory gives no link.
  bool initiate() override { return usable(); }

 protected:
  // No fill pixel: an outline-copy window; with one: a constant-fill window.
  TavFilter(TavRead* input, const TavKernel& window, const std::uint8_t* fill_pixel = nullptr);
  ~TavFilter() override;
  // The window, for the filters that read its rows.
  const TavRingBuffer& ring() const { return *ring_; }
  bool next_line() { return ring_->next_line(); }
  bool usable() const { return ring_ && ring_->usable(); }

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::uint32_t produced_ = 0;
  TavRingBuffer* ring_ = nullptr;  // owned
};

// The weighted sum of the window around each sample.
template <int N>
class TavConvolutionFilterN : public TavFilter<N> {
 public:
  static TavRoot* create(TavRoot* link, const TavKernel& kernel, bool absolute);
  int read(std::uint8_t* line) override;

 private:
  TavConvolutionFilterN(TavRead* input, const TavKernel& kernel, bool absolute)
      : TavFilter<N>(input, kernel), absolute_(absolute), kernel_(kernel) {}
  bool absolute_;
  TavKernel kernel_;
};

class TavConvolutionFilter {
 public:
  // Picks N from the input's samples per pixel. The flag asks for the magnitude of the response.
  static TavRoot* create(TavRoot* link, const TavKernel& kernel, bool absolute = false);
};
