/*
 * Turns one-bit run-list images by 90, 180 or 270 degrees, working on pairs of first and last
 * pixel instead of bits. initiate() does the whole turn. For a quarter turn it follows every
 * source column down the rows and joins covered pixels into vertical runs; for a half turn it
 * files each line's runs under the opposite line number. Either way edges_ ends up with one list
 * of pairs per output line, which 90 and 180 degrees still have to reverse. read() then just
 * copies the next list out, so it delivers nothing until initiate() has built them.
 */
#include "tav/geometry/rotate_rle.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/rotate.h"

bool EdgeVector::push(std::int32_t first, std::int32_t last) {
  // A new vector has capacity 0, so the first push already grows it: to 128 ints, then 256, 512
  // and so on. The sum is taken in 64 bits because capacity itself must stay within an int32. On
  // failure storage, count and capacity are left as they were.
  if (count > capacity - 2) {
    // Geometric growth: a dense column pushes thousands of pairs.
    const tav::i64 grown = tav::i64{capacity} + std::max<tav::i64>(128, capacity);
    TavBuffer<std::int32_t> more;
    if (grown > std::numeric_limits<std::int32_t>::max() || !more.try_allocate(grown)) {
      tav_report(tav::kNoMemory, "EdgeVector::push()");
      return false;
    }
    if (count > 0) std::memcpy(more.data(), storage.data(), static_cast<std::size_t>(count) * sizeof(std::int32_t));
    storage.swap(more);
    capacity = static_cast<std::int32_t>(grown);
  }
  storage[count++] = first;
  storage[count++] = last;
  return true;
}

TavEdgeList::TavEdgeList(std::int32_t n) {
  vectors = tav::try_new_array<EdgeVector>(n);
  if (!vectors) {
    tav_report(tav::kNoMemory, "TavEdgeList::TavEdgeList()");
    return;
  }
  // Set only once the array exists, so loops that run up to size do nothing when vectors is null.
  size = n;
}

// ---------------------------------------------------------------------------------------------

TavRotate90RLE::TavRotate90RLE(TavRead* input, std::int32_t angle)
    : TavProcess(input), source_header_(input), angle_(angle) {
  const bool quarter = angle != 180;
  out_width_ = quarter ? source_header_.height : source_header_.width;
  // This is also the number of edge vectors. For a quarter turn it equals the source width, which
  // is what lets collect_columns() index the vectors by source column.
  out_height_ = quarter ? source_header_.width : source_header_.height;
}

TavRotate90RLE::~TavRotate90RLE() { delete edges_; }

TavRoot* TavRotate90RLE::create(TavRoot* link, int angle) {
  angle = tav_normalize_angle(angle);
  if (angle == 0) return link;
  // initiate() takes whatever is not 90 or 180 as 270, so other angles have to be refused here.
  if (!link || angle % 90 != 0) {
    tav_report(tav::kBadArgument, "TavRotate90RLE::create()");
    return nullptr;
  }
  TavCreateGuard guard(link);
  TavRead* in = tav_as_read(link);
  const TavHeader h(link);
  if (!in || h.bits_per_sample != 1 || h.samples_per_pixel != 1 || h.encode_type != kTavRLE) {
    tav_report(tav::kBadInput, "TavRotate90RLE::create()");
    return nullptr;
  }
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavRotate90RLE(in, angle)), guard);
}

void TavRotate90RLE::header(TavHeader& out) const {
  out = source_header_;
  out.width = out_width_;
  out.height = out_height_;
}

int TavRotate90RLE::line_size() const { return tav_rle_line_bytes(out_width_).value_or(0); }

bool TavRotate90RLE::initiate() {
  bool ok = source_header_.width >= 0 && source_header_.height >= 0 && tav_rle_line_bytes(out_width_);
  if (ok) {
    edges_ = new (std::nothrow) TavEdgeList(out_height_);
    ok = edges_ != nullptr;
  }
  if (!ok) {
    // Moving the position to the end makes read() answer 0 after a failed start.
    position_ = static_cast<std::uint32_t>(std::max(out_height_, 0));
    tav_report(tav::kNoMemory, "TavRotate90RLE::initiate()");
    return false;
  }
  if (edges_->vectors)
    ok = angle_ == 90 ? rotate90() : angle_ == 180 ? rotate180() : rotate270();
  else
    ok = false;  // reported by the list
  if (!ok) {
    position_ = static_cast<std::uint32_t>(out_height_);
    return false;
  }
  end_upstream();
  return true;
}

namespace {

// A line buffer of the source's line size, in whole pairs.
std::unique_ptr<std::int32_t[]> line_buffer(TavRead* in, std::int64_t& bytes) {
  // Rounds up to a multiple of 8 bytes, with 8 as the least: a line size of 20 gives 24 bytes, or
  // three pairs.
  bytes = (std::max<std::int64_t>(in->line_size(), 8) + 7) / 8 * 8;
  return std::unique_ptr<std::int32_t[]>(tav::try_new_array<std::int32_t>(bytes / 4));
}

// The pairs of a line that read answered with n bytes: up to the terminator, runs with first >
// last (unsigned) passed over, the rest cut to the width so that no column lies outside it.
template <class F>
void for_each_run(const std::int32_t* line, std::int64_t n, std::int32_t width, F&& f) {
  for (std::int64_t p = 0; p + 1 < n / 4; p += 2) {
    const std::int32_t first = line[p];
    std::int32_t last = line[p + 1];
    if (first == -1 && last == -1) break;
    if (static_cast<std::uint32_t>(first) > static_cast<std::uint32_t>(last)) continue;
    if (first < 0 || first >= width) continue;
    // A run such as (5, -1) passes the unsigned test above and so reaches to the right edge. With
    // a width of 0 every run is dropped before this point, so last never becomes -1 here.
    if (last < 0 || last >= width) last = width - 1;
    f(first, last);
  }
}

}  // namespace

bool TavRotate90RLE::collect_columns(bool mirrored, const char* text) {
  TavRead* in = source();
  std::int64_t bytes = 0;
  const auto line = line_buffer(in, bytes);
  if (!line) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  const std::int32_t w = source_header_.width;
  EdgeVector* vectors = edges_->vectors;
  bool pushed = true;
  for (std::int32_t i = 0; i < source_header_.height; ++i) {
    const int n = in->read(reinterpret_cast<std::uint8_t*>(line.get()));
    if (n <= 0) return false;
    // The count is capped at the buffer size, so a larger answer from read() cannot lead the
    // parser past the buffer.
    for_each_run(line.get(), std::min<std::int64_t>(n, bytes), w, [&](std::int32_t first, std::int32_t last) {
      for (std::int32_t x = first; x <= last && pushed; ++x) {
        EdgeVector& v = vectors[mirrored ? w - 1 - x : x];
        if (!v.open) {
          v.open = true;
          v.start = v.end = i;
        } else if (i == v.end + 1) {
          v.end = i;
        } else if (i > v.end) {
          // A gap closes the run. A column covered in rows 2 to 4 and again in row 7 pushes (2, 4)
          // on reaching row 7 and opens (7, 7).
          pushed = v.push(v.start, v.end);
          v.start = v.end = i;
        }
        // i == end: the column was set by an earlier run of this line already.
      }
    });
    if (!pushed) return false;
  }
  for (std::int32_t x = 0; x < edges_->size; ++x) {
    EdgeVector& v = vectors[x];
    // The last run of a column has no later gap to close it, so it is pushed here.
    if (v.open && !v.push(v.start, v.end)) return false;
    v.open = false;
  }
  return true;
}

bool TavRotate90RLE::rotate90() {
  if (!collect_columns(false, "TavRotate90RLE::rotate90()")) return false;
  // At 90 degrees an output line reads its source column from the bottom up, while the runs were
  // collected from the top down.
  flip_vectors(source_header_.height);
  return true;
}

bool TavRotate90RLE::rotate270() {
  // Rows were collected top down, which is already the order of the output columns.
  return collect_columns(true, "TavRotate90RLE::rotate270()");
}

bool TavRotate90RLE::rotate180() {
  TavRead* in = source();
  std::int64_t bytes = 0;
  const auto line = line_buffer(in, bytes);
  if (!line) {
    tav_report(tav::kNoMemory, "TavRotate90RLE::rotate180()");
    return false;
  }
  const std::int32_t h = source_header_.height;
  for (std::int32_t i = 0; i < h; ++i) {
    const int n = in->read(reinterpret_cast<std::uint8_t*>(line.get()));
    if (n <= 0) return false;
    EdgeVector& v = edges_->vectors[h - 1 - i];
    // Runs stay ordered and apart, so that no output line outgrows its buffer.
    std::int32_t last_end = -2;
    bool pushed = true;
    for_each_run(line.get(), std::min<std::int64_t>(n, bytes), source_header_.width,
                 [&](std::int32_t first, std::int32_t last) {
                   if (!pushed) return;
                   // Starting last_end at -2 lets a run at pixel 0 count as new; with -1 it would
                   // take the branch below and write before the first pair. Touching runs are
                   // merged: (0, 3) followed by (4, 9) becomes (0, 9).
                   if (first > last_end + 1) {
                     pushed = v.push(first, last);
                     last_end = last;
                   } else if (last > last_end) {
                     v.storage[v.count - 1] = last;
                     last_end = last;
                   }
                 });
    if (!pushed) return false;
  }
  flip_vectors(source_header_.width);
  return true;
}

void TavRotate90RLE::flip_vectors(std::int32_t n) {
  // Reversing the ints reverses the pairs and swaps each pair's ends in one pass.
  for (std::int32_t x = 0; x < edges_->size; ++x) {
    EdgeVector& v = edges_->vectors[x];
    std::reverse(v.storage.data(), v.storage.data() + v.count);
    // With n = 10, the pairs (2, 4), (7, 7) reverse to 7, 7, 4, 2 and map to (2, 2), (5, 7), in
    // rising order again.
    for (std::int32_t k = 0; k < v.count; ++k) v.storage[k] = n - 1 - v.storage[k];
  }
}

int TavRotate90RLE::read(std::uint8_t* dst) {
  if (!edges_ || !edges_->vectors || position_ >= static_cast<std::uint32_t>(std::max(out_height_, 0))) return 0;
  const EdgeVector& v = edges_->vectors[position_++];
  const std::size_t bytes = static_cast<std::size_t>(v.count) * sizeof(std::int32_t);
  if (bytes) std::memcpy(dst, v.storage.data(), bytes);
  const std::int32_t terminator[2] = {-1, -1};
  std::memcpy(dst + bytes, terminator, sizeof terminator);
  // The size varies by line: two runs give 24 bytes, an empty line just the 8 of the terminator.
  // The vector is kept, so the lines can be read again after reset().
  return static_cast<int>(bytes + sizeof terminator);
}

int TavRotate90RLE::skip(int n) {
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(out_height_, 0));
  const std::uint32_t left = height > position_ ? height - position_ : 0;
  // Skipping stops at the last line: at position 90 of 100, skip(20) advances by 10 and returns
  // 10.
  const std::uint32_t k = std::min(static_cast<std::uint32_t>(n), left);
  position_ += k;
  return static_cast<int>(k);
}
