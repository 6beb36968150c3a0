// Bounded views of a link (a number of lines or of coded bytes), and the byte source over a link
// that delivers coded bytes line by line.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

// Hands out the bytes of a link's lines one at a time, whatever the lengths of the lines.
// The source is not owned and must outlive the buffer.
class TavCodeBuffer {
 public:
  // Allocates a line of the source's line_size; reports -1 when it cannot (valid() is then false).
  explicit TavCodeBuffer(TavRead* source);
  virtual ~TavCodeBuffer();
  TavCodeBuffer(const TavCodeBuffer&) = delete;
  TavCodeBuffer& operator=(const TavCodeBuffer&) = delete;

  bool valid() const { return static_cast<bool>(data_); }

  // The next byte, or -1 once the source delivers no more lines.
  int next() {
    if (position_ < fill_) return data_[position_++];
    if (!refill()) return -1;
    return data_[position_++];
  }

  // Drops what is left of the current line and reads the next one; false at the end of the source.
  bool refill();

  // Copies up to n bytes into dst, reading further lines as needed; answers how many were copied.
  std::int64_t take(std::uint8_t* dst, std::int64_t n);

  // Forgets the bytes still held; the next byte comes from a fresh source line.
  void clear() { fill_ = position_ = 0; }

  TavRead* source() const { return source_; }
  const std::uint8_t* data() const { return data_.data(); }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t fill() const { return fill_; }
  std::int32_t position() const { return position_; }
  // Bytes of the current line not yet handed out.
  std::int32_t held() const { return fill_ - position_; }
  // The held bytes from the next one on; advance(n), n <= held(), hands n of them out at once.
  const std::uint8_t* held_bytes() const { return data_.data() + position_; }
  void advance(std::int32_t n) { position_ += n; }

 private:
  TavRead* source_;
  TavBuffer<std::uint8_t> data_;
  std::int32_t capacity_ = 0;
  std::int32_t fill_ = 0;
  std::int32_t position_ = 0;  // 0 <= position_ <= fill_
};

// A process that shows only a bounded part of its input; the bound moves on with set_bound.
//
// Ending a view: when exactly two links are built on it and the first of them lets go, the second
// is ended first. A strip writer is the first link on its view and the current strip's chain the
// second, so letting the view go also ends that chain.
class TavNestedProcess : public TavProcess {
 public:
  using TavRoot::end;
  void end(TavRoot* caller) override;

  void header(TavHeader& out) const override { source()->header(out); }
  int line_size() const override { return source()->line_size(); }

  // Starts a new view of n lines or bytes at the input's current place; false when refused.
  virtual bool set_bound(std::int64_t n);
  // Ends the current view: later reads give 0 until set_bound starts another one.
  virtual void finish() = 0;

 protected:
  explicit TavNestedProcess(TavRead* input) : TavProcess(input) {}

 private:
  bool ending_second_ = false;
};

// A view of at most a given number of lines.
class TavNestedProcessRaw : public TavNestedProcess {
 public:
  // Null and -2 for a null link, a link that delivers no lines, or lines <= 0.
  static TavNestedProcessRaw* create(TavRoot* link, std::int64_t lines);

  // The input's description with the height of the current view.
  void header(TavHeader& out) const override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  // Rewinds the input and restores the view's bound. Only the first view is replayed exactly:
  // the input starts again at its first line.
  void reset() override;
  // The bound is cut to the lines the input has left; false when none are left.
  bool set_bound(std::int64_t n) override;
  void finish() override;

  std::int32_t bound() const { return bound_; }
  std::int32_t remaining() const { return remaining_; }
  std::int32_t available() const { return available_; }
  // Whether the input gave no line where the current view still promised one.
  bool ran_short() const { return ran_short_; }

 private:
  TavNestedProcessRaw(TavRead* input, std::int64_t lines);

  bool ran_short_ = false;
  std::int32_t bound_ = 0;      // lines the current view shows
  std::int32_t remaining_ = 0;  // lines still to read in it
  std::int32_t available_ = 0;  // lines the input has left
};

// A view of at most a given number of coded bytes. Bytes read from the input beyond the bound stay
// in the code buffer for the next view, so consecutive views split the byte stream exactly.
class TavNestedProcessCode : public TavNestedProcess {
 public:
  // Null and -2 for a null link, a link that delivers no lines, or bytes < 0.
  static TavNestedProcessCode* create(TavRoot* link, std::int64_t bytes);

  int read(std::uint8_t* line) override;
  // Bytes are not skipped: answers 0 and changes nothing.
  int skip(int n) override { return 0; }
  // Rewinds the input; the bytes held are dropped.
  void reset() override;
  bool set_bound(std::int64_t n) override;
  void finish() override;
  // Fails when the code buffer could not be made.
  bool initiate() override { return buffer_.valid(); }

  std::int64_t bound() const { return bound_; }
  std::int64_t remaining() const { return remaining_; }

 private:
  TavNestedProcessCode(TavRead* input, std::int64_t bytes);

  std::int64_t bound_ = 0;
  std::int64_t remaining_ = 0;
  std::int32_t line_size_;  // the input's, the most one read delivers
  TavCodeBuffer buffer_;
};
