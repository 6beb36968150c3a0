/*
 * Decodes Windows RLE8 and RLE4 code into raw lines of palette indices, one line per read. In
 * stored order, decode_row() works straight through the code as it arrives from the source. For
 * top-down output, initiate() first holds the whole code in memory and walks it once to note where
 * rows start, and read() then jumps from the last stored row back to the first. The walk and the
 * reads share the code position, the column and the row counters, so the state is restarted
 * between them.
 */
#include "tav/formats/bmp/win_rle.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

template <class D>
TavRoot* TavDecodeWinRLE::make(TavRoot* link, int bits, bool top_down, const char* text) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader h(link);
  const auto row = tav::packed_line_bytes32(h.width, 1, bits);
  if (h.encode_type != kTavWindowsRLE || h.bits_per_sample != bits || h.samples_per_pixel != 1 || h.width <= 0 ||
      h.height < 0 || !row) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) D(input, h.width, h.height, *row, top_down), guard);
}

TavRoot* TavDecodeWinRLE8::create(TavRoot* link, bool top_down) {
  return make<TavDecodeWinRLE8>(link, 8, top_down, "TavDecodeWinRLE8::create()");
}
TavRoot* TavDecodeWinRLE4::create(TavRoot* link, bool top_down) {
  return make<TavDecodeWinRLE4>(link, 4, top_down, "TavDecodeWinRLE4::create()");
}

// Only the encoding changes: RLE4 output stays packed at two pixels a byte, and the palette passes
// through.
void TavDecodeWinRLE::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRaw;
}

bool TavDecodeWinRLE::initiate() {
  code_.reset(new (std::nothrow) TavCodeBuffer(source()));
  if (!code_ || !code_->valid()) {
    code_.reset();
    tav_report(tav::kNoMemory, bits_ == 8 ? "TavDecodeWinRLE8::initiate()" : "TavDecodeWinRLE4::initiate()");
    return false;
  }
  if (top_down_ && !index_rows()) {
    tav_report(tav::kNoMemory, bits_ == 8 ? "TavDecodeWinRLE8::initiate()" : "TavDecodeWinRLE4::initiate()");
    return false;
  }
  return true;
}

// A take() that gives nothing ends the collection without an error, so truncated code is still
// decoded as far as it goes.
bool TavDecodeWinRLE::hold_code() {
  std::int64_t capacity = 0;
  for (;;) {
    if (held_size_ == capacity) {
      // Doubles, so that the code is held at most twice its size whatever the header says.
      const std::int64_t grown = std::max<std::int64_t>(4096, 2 * capacity);
      if (grown > tav::kMaxAllocation || grown > std::numeric_limits<std::int32_t>::max()) return false;
      TavBuffer<std::uint8_t> more;
      if (!more.try_allocate_for_overwrite(grown)) return false;
      if (held_size_ > 0) std::memcpy(more.data(), held_.data(), static_cast<std::size_t>(held_size_));
      held_ = std::move(more);
      capacity = grown;
    }
    const std::int64_t got = code_->take(held_.data() + held_size_, capacity - held_size_);
    if (got <= 0) return true;
    held_size_ += static_cast<std::int32_t>(got);
  }
}

bool TavDecodeWinRLE::index_rows() {
  if (!hold_code()) return false;
  code_.reset();  // the input is not read again
  // The stored rows in the code's order, as a bottom-up read walks them: a row whose codes
  // start gets its entry; rows passed over by a delta or after the end get none.
  std::int32_t capacity = 0;
  for (std::int32_t row = 0; row < height_ && !end_of_bitmap_ && !end_of_data_; ++row) {
    // decode_row() has moved decoder_line_ ahead through a delta, so this row has no codes of its
    // own. Counting it here keeps output_line_ in step with row.
    if (decoder_line_ > output_line_) {
      ++output_line_;
      continue;
    }
    if (start_count_ == capacity) {
      const std::int32_t grown = std::min(height_, std::max(16, 2 * capacity));
      TavBuffer<RowStart> more;
      if (!more.try_allocate_for_overwrite(grown)) return false;
      std::copy(starts_.data(), starts_.data() + start_count_, more.data());
      starts_ = std::move(more);
      capacity = grown;
    }
    // The column is saved too, because a delta can make a row start away from column 0. Rows are
    // added in rising order, which the binary search in read() relies on.
    starts_[static_cast<std::size_t>(start_count_++)] = {x_, held_position_, row};
    decode_row(nullptr);
  }
  // The walk has used up the position, the counters and the end flags, so they go back to the
  // start before the first read.
  restart();
  return true;
}

void TavDecodeWinRLE::restart() {
  lines_left_ = height_;
  status_ = tav::kOk;
  x_ = 0;
  decoder_line_ = output_line_ = 0;
  held_position_ = 0;
  end_of_bitmap_ = end_of_data_ = false;
}

const char* TavDecodeWinRLE::read_text() const {
  return bits_ == 8 ? "TavDecodeWinRLE8::read()" : "TavDecodeWinRLE4::read()";
}

// In 4-bit lines the even column is the high nibble: x = 3 goes to the low nibble of byte 1, and
// its neighbour at x = 2 is kept. A null line, as the indexing walk passes, makes this a no-op.
void TavDecodeWinRLE::put(std::uint8_t* line, std::int64_t x, std::uint8_t value) const {
  if (!line || x < 0 || x >= width_) return;  // beyond the line: dropped
  if (bits_ == 8) {
    line[x] = value;
  } else {
    std::uint8_t& b = line[x / 2];
    b = x % 2 ? static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F))
              : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
  }
}

// Copies n uncompressed pixels. In RLE4, n = 5 takes 3 bytes, the last low nibble being unused,
// plus one pad byte; n = 3 takes 2 bytes and no pad. False means the code ran out.
bool TavDecodeWinRLE::literal(std::uint8_t* line, std::int32_t n) {
  const std::int32_t bytes = bits_ == 8 ? n : (n + 1) / 2;
  for (std::int32_t i = 0; i < bytes; ++i) {
    const int b = next();
    if (b < 0) return false;
    if (bits_ == 8) {
      put(line, x_ + i, static_cast<std::uint8_t>(b));
    } else {
      put(line, x_ + 2 * i, static_cast<std::uint8_t>(b >> 4));
      if (2 * i + 1 < n) put(line, x_ + 2 * i + 1, static_cast<std::uint8_t>(b & 0x0F));
    }
  }
  x_ += n;
  if (bytes % 2 && next() < 0) return false;  // the pad to an even byte count
  return true;
}

// Takes the end code that follows a row already filled to its width. Left in place, an end of line
// would be read as an empty row and push the later rows on by one. The indexing walk asks for
// quiet, so a warning comes only when the row is really read. False means the code ran out.
bool TavDecodeWinRLE::end_of_full_line(bool quiet) {
  int a = next();
  int b = a < 0 ? -1 : next();
  if (b < 0) return false;
  if (a == 0 && (b == 0 || b == 1)) return true;
  if (!quiet) {
    status_ = tav::kWarnLineWithoutEnd;
    tav_report(tav::kWarnBadCode, read_text(), this);
  }
  // Codes past the line's end (writers pad lines to whole words) are parsed and dropped up to
  // the next end of line, so that the lines after it keep their data.
  for (;;) {
    if (a == 0 && b == 0) return true;
    if (a == 0 && b == 1) {
      end_of_bitmap_ = true;
      return true;
    }
    if (a == 0 && b == 2) {
      if (next() < 0 || next() < 0) return false;
    } else if (a == 0) {
      const std::int32_t bytes = bits_ == 8 ? b : (b + 1) / 2;
      for (std::int32_t i = 0; i < bytes + bytes % 2; ++i)
        if (next() < 0) return false;
    }
    a = next();
    b = a < 0 ? -1 : next();
    if (b < 0) return false;
  }
}

int TavDecodeWinRLE::read(std::uint8_t* line) {
  if (lines_left_ <= 0) return 0;
  --lines_left_;
  // After the decrement, lines_left_ is itself the stored row wanted: with a height of 4, the
  // first read takes row 3 and the last takes row 0.
  if (!top_down_) return decode_row(line);
  // Top-down: stored row lines_left_ from its start, or blank when the code has none for it.
  const RowStart* begin = starts_.data();
  const RowStart* end = begin + start_count_;
  const RowStart* at =
      std::lower_bound(begin, end, lines_left_, [](const RowStart& s, std::int32_t row) { return s.row < row; });
  if (at == end || at->row != lines_left_) {
    std::memset(line, 0, static_cast<std::size_t>(line_bytes_));
    return line_bytes_;
  }
  // Everything decode_row() depends on is set from the entry, including the end flags that an
  // earlier read of a later row may have raised.
  held_position_ = at->position;
  x_ = at->x;
  decoder_line_ = output_line_ = at->row;
  end_of_bitmap_ = end_of_data_ = false;
  decode_row(line);
  return line_bytes_;
}

// Decodes one stored row, or with a null line only moves through its codes. The line is cleared
// first, so pixels skipped by a delta or lost to an early end stay index 0, and rows after the end
// come out blank at full length.
int TavDecodeWinRLE::decode_row(std::uint8_t* line) {
  if (line) std::memset(line, 0, static_cast<std::size_t>(line_bytes_));
  if (end_of_bitmap_ || end_of_data_) return line_bytes_;
  if (decoder_line_ > output_line_) {
    ++output_line_;  // passed over by a delta
    return line_bytes_;
  }
  while (x_ < width_) {
    const int n = next();
    const int v = n < 0 ? -1 : next();
    if (v < 0) {
      end_of_data_ = true;
      return line_bytes_;
    }
    if (n > 0) {
      // Stops at the line's edge, while x_ still advances by the whole run: at width 10, a run of
      // 6 from column 8 writes two pixels and leaves x_ at 14. The two nibbles of an RLE4 value
      // alternate from the run's first pixel, whatever its column.
      for (int i = 0; i < n && x_ + i < width_; ++i) {
        const std::uint8_t p =
            bits_ == 8 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>(i % 2 ? v & 0x0F : v >> 4);
        put(line, x_ + i, p);
      }
      x_ += n;
      continue;
    }
    if (v == 0) {
      x_ = 0;
      ++decoder_line_;
      ++output_line_;
      return line_bytes_;
    }
    if (v == 1) {
      end_of_bitmap_ = true;
      ++output_line_;
      return line_bytes_;
    }
    if (v == 2) {
      const int dx = next();
      const int dy = dx < 0 ? -1 : next();
      if (dy < 0) {
        end_of_data_ = true;
        return line_bytes_;
      }
      // x_ is kept across the rows. From row 3, a delta with dy = 2 sets decoder_line_ to 5 and
      // output_line_ to 4, so row 4 is blank and row 5 carries on at the moved column.
      x_ += dx;
      if (dy > 0) {
        decoder_line_ += dy;
        ++output_line_;
        return line_bytes_;
      }
      continue;
    }
    if (!literal(line, v)) {
      end_of_data_ = true;
      return line_bytes_;
    }
  }
  if (!end_of_full_line(line == nullptr)) end_of_data_ = true;
  x_ = 0;
  ++decoder_line_;
  ++output_line_;
  return line_bytes_;
}

void TavDecodeWinRLE::reset() {
  // Top-down reads need only the held code and the row index, which both survive a reset, so the
  // source is left alone.
  if (!top_down_) {
    source()->reset();
    if (code_) code_->clear();
  }
  restart();
}
