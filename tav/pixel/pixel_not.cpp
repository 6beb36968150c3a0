/*
 * Inverts an image line by line: raw lines byte by byte in the caller's own line, run lists by
 * writing the gaps between the runs. TavPixelNot::create() is the entry for both and hands run
 * lists on to TavPixelNotRLE::create(). The run-list link reads into its own buffer, which
 * initiate() must have allocated, because input and output runs differ in number and place.
 */
#include "tav/pixel/pixel_not.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/detail/pixel_op_create.h"
#include "tav/pixel/detail/pixel_op_runs.h"

using tav::detail::fail;

TavRoot* TavPixelNot::create(TavRoot* link) {
  TavCreateGuard guard(link);
  const char* text = "TavPixelNot::create()";
  TavRead* source = tav_as_read(link);
  if (!source) return fail(tav::kBadArgument, text);
  const TavHeader h(source);
  // An inverted sample would be a different index into the colormap, not an inverted colour.
  if (!h.colormap.empty()) return fail(tav::kUnsupported, text);
  if (!tav::detail::input_line_fits(source, text)) return nullptr;
  if (h.encode_type == kTavRaw)
    return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavPixelNot(source)), guard);
  if (h.encode_type == kTavRLE) return tav_create_end(TavPixelNotRLE::create(link), guard);
  return fail(tav::kUnsupported, text);
}

int TavPixelNot::read(std::uint8_t* line) {
  const int n = source()->read(line);
  // A line that is not whole ends the read with 0 before any byte is inverted.
  if (!tav::detail::read_whole_line(n, line_size_, "TavPixelNot::read()")) return 0;
  std::size_t k = 0;
  std::size_t size = line_size_;
  for (; k + 8 <= size; k += 8) {
    // memcpy lets line have any alignment. A 19-byte line takes two 8-byte steps, and the loop
    // below inverts bytes 16 to 18.
    std::uint64_t v;
    std::memcpy(&v, line + k, 8);
    v = ~v;
    std::memcpy(line + k, &v, 8);
  }
  for (; k < size; ++k) line[k] = static_cast<std::uint8_t>(~line[k]);
  return n;
}

TavRoot* TavPixelNotRLE::create(TavRoot* link) {
  TavCreateGuard guard(link);
  const char* text = "TavPixelNotRLE::create()";
  TavRead* source = tav_as_read(link);
  if (!source) return fail(tav::kBadArgument, text);
  const TavHeader h(source);
  if (h.encode_type != kTavRLE || h.bits_per_sample != 1 || h.samples_per_pixel != 1) return fail(tav::kBadInput, text);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavPixelNotRLE(source)), guard);
}

bool TavPixelNotRLE::initiate() {
  TavHeader h;
  source()->header(h);
  width_ = h.width;
  // For width 0 this wraps to the largest unsigned value; read() tests width_ before it uses the
  // column.
  last_column_ = static_cast<std::uint32_t>(h.width) - 1;
  if (!source_runs_.try_allocate(static_cast<std::int32_t>(line_size_))) {
    tav_report(tav::kNoMemory, "TavPixelNotRLE::initiate()");
    return false;
  }
  return true;
}

int TavPixelNotRLE::read(std::uint8_t* line) {
  int n = source()->read(source_runs_.data());
  if (n <= 0) return 0;
  // The walk stops at the terminator or at the end of what was read; the output stops where the
  // caller's line ends, whatever the source held.
  tav::detail::RunReader in(source_runs_.data(), std::min<std::uint32_t>(static_cast<std::uint32_t>(n), line_size_));
  tav::detail::RunWriter out(line, line_size_);
  if (!out.ok()) return 0;
  if (width_ > 0) {
    if (in.done()) {
      // No runs at all: the complement is one run over the whole width.
      out.put(0, last_column_);
    } else {
      std::uint32_t first = in.first();
      std::uint32_t last = in.last();
      // A run starting at column 0 has no gap before it, and first - 1 would wrap.
      if (first != 0) out.put(0, first - 1);
      in.next();
      for (; !in.done(); in.next()) {
        // For width 10 and runs 2..4, 7..9 the line before the loop writes 0..1, this one writes
        // 5..6, and the last test finds 10 > 9 and adds nothing.
        out.put(last + 1, in.first() - 1);
        last = in.last();
      }
      if (last + 1 <= last_column_) out.put(last + 1, last_column_);
    }
  }
  return out.finish();
}
