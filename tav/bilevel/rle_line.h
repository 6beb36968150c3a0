// Run-list lines: the runs of set pixels of one bi-level line as {first, last} column pairs
// (both inclusive, host byte order), closed by {-1, -1}; and the valued form {value, first, last}.
#pragma once

#include <cstdint>
#include <optional>

// Bytes of one {first, last} pair and of one valued run.
inline constexpr std::int32_t kTavRLEPairBytes = 8;
inline constexpr std::int32_t kTavRLEValuedRunBytes = 12;

// Largest line buffer we size from a width: line sizes and read counts are 32-bit.
inline constexpr std::int64_t kTavRLEMaxLineBytes = 0x7FFFFFFF;

// Room for one line of width w: at most (w + 1) / 2 maximal runs plus the terminator.
// Computed in 64 bits; empty for a negative width or one whose line would pass the cap.
std::optional<std::int32_t> tav_rle_line_bytes(std::int64_t width);

// Bytes of a packed 1-bit row of width w, (w + 7) / 8; empty when negative or past the cap.
std::optional<std::int32_t> tav_rle_row_bytes(std::int64_t width);

class TavRLELine {
 public:
  // The buffer stays the caller's.
  TavRLELine(std::int32_t* runs, std::int32_t byte_size) : runs_(runs), position_(0), byte_size_(byte_size) {}
  virtual ~TavRLELine() = default;
  TavRLELine(const TavRLELine&) = delete;
  TavRLELine& operator=(const TavRLELine&) = delete;

  // Takes other's position and byte size and copies byte-size bytes of its runs into this
  // line's buffer, which must be large enough.
  virtual void copy(const TavRLELine& other);

  std::int32_t* runs() const { return runs_; }
  std::int32_t position() const { return position_; }
  std::int32_t byte_size() const { return byte_size_; }
  void set_position(std::int32_t p) { position_ = p; }
  void set_byte_size(std::int32_t n) { byte_size_ = n; }

 protected:
  std::int32_t* runs_;
  std::int32_t position_;   // byte offset, a cursor for whoever walks the list
  std::int32_t byte_size_;  // bytes of the list including the terminator
};

// The reference line of the two-dimensional CCITT decoders, with the cursor they keep on it.
class TavCPList : public TavRLELine {
 public:
  TavCPList(std::int32_t* runs, std::int32_t line_width) : TavRLELine(runs, 0), width(line_width) {}

  std::int32_t cursor = 0;       // index of the current run
  std::int32_t current_end = 0;  // last column of the run at the cursor
  std::int32_t width;            // b1 and b2 are the width when no change is left
};

class TavRLELineEx : public TavRLELine {
 public:
  // With a null buffer one of tav_rle_line_bytes(width) bytes is allocated, owned and set to
  // the empty list; a failed allocation reports -1 and leaves runs() null.
  TavRLELineEx(std::int32_t* runs, std::int32_t width, std::int32_t byte_size);
  ~TavRLELineEx() override;

  using TavRLELine::copy;
  // As the base copy, and takes other's width too.
  virtual void copy(const TavRLELineEx& other);

  // Puts other to the right of this line: its runs shifted by this width, a run touching
  // the seam joined to this line's last run; the width grows by other's width.
  // An owned buffer grows when the joined line would not fit; false when that fails.
  bool append(TavRLELineEx& other);

  // Widens (x > 0) or narrows (x < 0) every run by x on both sides, clamped to the line and
  // merged where runs meet; needs -width < x < width, else reports -2 and changes nothing.
  bool sifht_x(std::int32_t x);

  std::int32_t width() const { return width_; }
  void set_width(std::int32_t w) { width_ = w; }
  bool owns_buffer() const { return owned_ != nullptr; }

 private:
  std::int32_t width_;
  std::int32_t* owned_ = nullptr;
  std::int64_t owned_bytes_ = 0;
};

// One valued run: the value sits in the low-order bytes of the first 32-bit slot.
template <class T>
struct TavValuedRun {
  std::uint32_t slot;
  std::int32_t first;
  std::int32_t last;
  T value() const { return static_cast<T>(slot); }
  void set_value(T v) { slot = v; }
};

// A growable valued run list; T is unsigned char, unsigned short or unsigned int.
template <class T>
class TavRLELineN {
 public:
  using Run = TavValuedRun<T>;
  static_assert(sizeof(Run) == kTavRLEValuedRunBytes);

  // An owned, empty list; expand_buf gives it room.
  TavRLELineN() = default;
  // A view over a caller's line buffer of `bytes` bytes: room for bytes / 12 - 1 runs and the
  // terminator. A view never grows.
  TavRLELineN(void* buffer, std::int64_t bytes);
  ~TavRLELineN();
  TavRLELineN(const TavRLELineN&) = delete;
  TavRLELineN& operator=(const TavRLELineN&) = delete;

  // Gives an owned list a fresh, empty array of capacity runs and the terminator slot, every run
  // {0, -1, -1}; false for a view, or when the allocation fails (-1).
  bool new_buf(std::int32_t capacity);
  // Grows an owned array by 128 runs; false for a view, or when the allocation fails (-1).
  bool expand_buf();

  std::int32_t capacity() const { return capacity_; }
  bool owns() const { return owns_; }
  Run* runs() const { return runs_; }

  std::int32_t count = 0;     // runs stored
  std::int32_t position = 0;  // read index in runs

 private:
  std::int32_t capacity_ = 0;  // runs that fit before the terminator slot
  bool owns_ = true;
  Run* runs_ = nullptr;
};

extern template class TavRLELineN<unsigned char>;
extern template class TavRLELineN<unsigned short>;
extern template class TavRLELineN<unsigned int>;
