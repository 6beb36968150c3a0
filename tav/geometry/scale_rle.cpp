/*
 * Scales 1-bit run lists without expanding them to pixels. A line is a list of pairs, first and
 * last set column inclusive, closed by a negative pair. The width passes read one list and map the
 * ends of its runs through scale_line(), whose rule decides what happens to partly covered pixels.
 * The height passes step through the source in 1/4096 of a line and either pick a line or combine
 * several with rle_union() and rle_intersection(). Their count of consumed lines must stay in step
 * with the source, so every read or skip has to be added to it.
 */
#include "tav/geometry/scale_rle.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/factory_opening.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/run_words.h"
#include "tav/geometry/detail/scale_create.h"
#include "tav/geometry/mirror.h"

namespace {

bool run_list_1bit(const TavHeader& h) {
  return h.encode_type == kTavRLE && h.bits_per_sample == 1 && h.samples_per_pixel == 1;
}

// Run lists are walked until their terminator or the end of the bytes read, whichever comes first.
struct RunCursor {
  const std::int32_t* runs;
  std::int32_t pairs;
  std::int32_t i = 0;
  // The bound is tested before the pair is looked at, so a list that fills its bytes without a
  // terminator is not read past its end.
  bool more() const { return i < pairs && runs[2 * i] >= 0; }
  std::int32_t first() const { return runs[2 * i]; }
  std::int32_t last() const { return runs[2 * i + 1]; }
};

// Writes runs into a caller's line of `capacity` runs plus the terminator.
struct RunWriter {
  std::uint8_t* out;
  std::int32_t capacity;
  std::int32_t count = 0;
  void put(std::int64_t f, std::int64_t l) {
    // Only lists that break the run-list rules (unordered, overlapping) could need more room.
    if (count >= capacity) return;
    tav::detail::put_run(out, count++, static_cast<std::int32_t>(f), static_cast<std::int32_t>(l));
  }
  std::int32_t finish() {
    // The terminator has its own place beyond the capacity, so it can be written even when the
    // list is full. An empty list still has the length of one pair.
    tav::detail::put_run(out, count, -1, -1);
    return (count + 1) * tav::detail::kRunBytes;
  }
};

// Runs before the terminator among the pairs of n bytes.
std::int32_t run_count(const std::int32_t* runs, std::int32_t n) {
  // A trailing part of a pair is dropped by the division.
  const std::int32_t pairs = n / tav::detail::kRunBytes;
  std::int32_t i = 0;
  while (i < pairs && runs[2 * i] >= 0) ++i;
  return i;
}

// One pair is set aside for the terminator: a line with room for 10 pairs holds 9 runs. A line too
// short for even one pair gives 0, not a negative capacity.
std::int32_t runs_capacity(std::int32_t line_bytes) { return std::max(line_bytes / tav::detail::kRunBytes - 1, 0); }

using PassMaker = TavRoot* (*)(TavRead*, int);

TavRoot* create_width_pass(TavRoot* link, int width, const char* text, PassMaker make) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, width != 0 && width != std::numeric_limits<int>::min(), text,
      [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        // A matching width returns the link before its layout is looked at, so this case does not
        // require a run list.
        if (width == h.width) return tav_create_end(link, guard);
        if (!input || !run_list_1bit(h) || h.width <= 0) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        // Mirroring is a pass of its own placed ahead of the scaling, which then works with a
        // positive width only.
        if (width < 0) {
          width = -width;
          // A plain mirror: the rules at f = 4096 would only risk changing runs.
          if (width == h.width) return tav_create_end(TavMirrorXRLE::create(link), guard);
          input = tav_as_read(TavMirrorXRLE::create(link));
          if (!input) return nullptr;
        }
        return tav_create_end(make(input, width), guard);
      });
}

TavRoot* create_height_pass(TavRoot* link, int height, const char* text, PassMaker make) {
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, height > 0, text, [&](TavRead* input, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        if (height == h.height) return tav_create_end(link, guard);
        if (!input || !run_list_1bit(h) || h.height < 0) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        return tav_create_end(make(input, height), guard);
      });
}

using PassCreate = TavRoot* (*)(TavRoot*, int);

TavRoot* create_family(TavRoot* link, int width, int height, const char* text, PassCreate width_pass,
                       PassCreate height_pass) {
  return tav::detail::scale_family(link, width, height, text, width_pass, height_pass);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TavScaleWidthRLE::TavScaleWidthRLE(TavRead* input, std::int32_t width) : TavProcess(input), width_(width) {
  const TavHeader h(input);
  source_width_ = h.width;
  source_line_size_ = input->line_size();
  // Output pixels per source pixel in 1/4096, the inverse of the step the height passes use: 100
  // pixels to 50 give 2048. The source width must be positive, which create_width_pass() has
  // checked.
  factor_ = std::int64_t{width} * 4096 / source_width_;
  const auto out = tav_rle_line_bytes(width);
  // The buffer is counted in 32-bit words, and the + 1 covers a line size that is not a multiple
  // of 4. It stays empty when the output line length cannot be expressed, so the test below
  // catches both failures.
  if (out && source_line_size_ >= 0) line_.try_allocate(source_line_size_ / 4 + 1);
  if (!line_) {
    tav_report(tav::kNoMemory, "TavScaleWidthRLE::TavScaleWidthRLE()");
    return;
  }
  out_line_size_ = *out;
  ok_ = true;
}

void TavScaleWidthRLE::header(TavHeader& out) const {
  source()->header(out);
  out.width = width_;
}

// Reads one source list and writes the scaled one, returning its length in bytes, or 0 when the
// read fails. When enlarging, the rule plays no part; when reducing, it sets the ends of each
// mapped run, and runs that meet are joined.
int TavScaleWidthRLE::scale_line(std::uint8_t* out, Rule rule) {
  const int n = source()->read(reinterpret_cast<std::uint8_t*>(line_.data()));
  if (n <= 0 || n > source_line_size_) return 0;
  RunCursor in{line_.data(), n / tav::detail::kRunBytes};
  RunWriter w{out, runs_capacity(out_line_size_)};
  const std::int64_t f = factor_;
  // Runs are cut off at the last source column, and a run that starts beyond it is left out.
  const std::int64_t last_column = source_width_ - 1;
  const auto map = [f](std::int64_t x) { return (x * f) >> 12; };

  // The factor decides, not the widths: 10000 pixels to 10001 truncate to a factor of 4096 and
  // take the joining path below.
  if (f > 4096) {
    // Enlarging: every run is stretched; runs keep their order and are not joined.
    for (; in.more(); ++in.i) {
      const std::int64_t s = in.first();
      const std::int64_t e = std::min<std::int64_t>(in.last(), last_column);
      if (e < s) continue;
      // Both edges are rounded the same way, and an edge after the run is used so that its last
      // pixel is stretched as well. At factor 8192, run 3 to 4 becomes 6 to 9. A factor above 4096
      // keeps each run at least one pixel wide.
      w.put((s * f + 2048) >> 12, (((e + 1) * f + 2048) >> 12) - 1);
    }
    return w.finish();
  }

  // The mapped run is held back until the next one shows a gap, because reduction can bring
  // separate runs together.
  bool open = false;
  std::int64_t A = 0, B = 0;  // the current run, [A, B)
  for (; in.more(); ++in.i) {
    const std::int64_t s = in.first();
    const std::int64_t e = std::min<std::int64_t>(in.last(), last_column);
    if (e < s) continue;
    std::int64_t a, b;
    switch (rule) {
      case Rule::kOr:
        // Every output pixel that holds a set source pixel: through the one holding e.
        a = map(s);
        b = map(e) + 1;
        break;
      case Rule::kAnd:
        // Only output pixels whose every source pixel lies in the run.
        a = s == 0 ? 0 : map(s - 1) + 1;
        b = e == last_column ? map(e) + 1 : map(e + 1);
        break;
      default:
        // The two edges are rounded to the nearest output edge: at factor 2048, run 3 to 4 becomes
        // pixel 2 alone, and run 3 to 3 becomes empty.
        a = (s * f + 2048) >> 12;
        b = ((e + 1) * f + 2048) >> 12;
        break;
    }
    if (b <= a) {
      if (rule == Rule::kOr) {
        b = a + 1;
      } else {
        // Under the AND and nearest rules a run may shrink to nothing, and it then leaves no pixel
        // behind.
        continue;
      }
    }
    if (!open) {
      open = true;
      A = a;
      B = b;
    } else if (a > B) {
      w.put(A, B - 1);
      A = a;
      B = b;
    } else {
      // The larger end is kept in case the new run lies inside the held one.
      B = std::max(B, b);
    }
  }
  // The last run is still held when the list ends.
  if (open) w.put(A, B - 1);
  return w.finish();
}

// The lambda must not capture anything, since it is passed as the plain function pointer
// PassMaker.
TavRoot* TavScaleWidthRLEOR::create(TavRoot* link, int width) {
  return create_width_pass(link, width, "TavScaleWidthRLEOR::create()",
                           [](TavRead* in, int n) -> TavRoot* { return new (std::nothrow) TavScaleWidthRLEOR(in, n); });
}

TavRoot* TavScaleWidthRLEAND::create(TavRoot* link, int width) {
  return create_width_pass(link, width, "TavScaleWidthRLEAND::create()", [](TavRead* in, int n) -> TavRoot* {
    return new (std::nothrow) TavScaleWidthRLEAND(in, n);
  });
}

TavRoot* TavScaleWidthRLENN::create(TavRoot* link, int width) {
  return create_width_pass(link, width, "TavScaleWidthRLENN::create()",
                           [](TavRead* in, int n) -> TavRoot* { return new (std::nothrow) TavScaleWidthRLENN(in, n); });
}

// ---------------------------------------------------------------------------------------------

TavScaleHeightRLE::TavScaleHeightRLE(TavRead* input, std::int32_t height)
    : TavProcess(input), height_(height), line_size_(input->line_size()) {
  const TavHeader h(input);
  // Source lines per output line in 1/4096: 100 lines to 50 give 8192. The start position is not
  // set here; the derived constructors set it.
  step_ = std::int64_t{h.height} * 4096 / height;
}

void TavScaleHeightRLE::header(TavHeader& out) const {
  source()->header(out);
  out.height = height_;
}

void TavScaleHeightRLE::reset() {
  source()->reset();
  // With no line consumed, a saved line from the earlier run cannot be taken for a current one, so
  // the saved copy needs no clearing.
  consumed_ = 0;
  produced_ = 0;
  position_ = start_position();
}

// Gives the source line that position_ falls in. saved and saved_bytes carry a repeated line from
// one call to the next, so the caller must pass the same storage each time.
int TavScaleHeightRLE::read_nearest_enlarging(std::uint8_t* out, std::int32_t* saved, std::int32_t& saved_bytes) {
  const std::int64_t i = position_ >> 12;
  int n;
  if (i < consumed_) {
    // The line was read for the previous output line and kept.
    if (!saved) return 0;
    n = saved_bytes;
    std::memcpy(out, saved, static_cast<std::size_t>(n));
  } else {
    if (i > consumed_) {
      // skip() takes an int, so a longer distance is cut to its largest value. Only lines reported
      // as skipped are counted, and a negative answer counts as none.
      const std::int64_t k = std::min<std::int64_t>(i - consumed_, std::numeric_limits<int>::max());
      consumed_ += static_cast<std::uint32_t>(std::max(source()->skip(static_cast<int>(k)), 0));
    }
    n = source()->read(out);
    if (n <= 0 || n > line_size_) return 0;
    ++consumed_;
    if (saved && ((position_ + step_) >> 12) < consumed_) {
      std::memcpy(saved, out, static_cast<std::size_t>(n));
      saved_bytes = n;
    }
  }
  position_ += step_;
  return n;
}

// ---------------------------------------------------------------------------------------------

TavScaleHeightRLELogic::TavScaleHeightRLELogic(TavRead* input, std::int32_t height, bool union_of_lines,
                                               const char* constructor)
    : TavScaleHeightRLE(input, height), union_(union_of_lines) {
  position_ = start_position();
  const std::int64_t words = line_size_ >= 0 ? line_size_ / 4 + 1 : -1;
  // b_ and d_ are list objects over the memory of a_ and c_, so those buffers must outlive their
  // use.
  b_ = a_.try_allocate(words) ? new (std::nothrow) TavRLELine(a_.data(), 0) : nullptr;
  bool ok = b_ != nullptr;
  // The second buffer serves the combining of lines, which happens only when the step is above
  // 4096.
  if (ok && step_ > 4096) {
    d_ = c_.try_allocate(words) ? new (std::nothrow) TavRLELine(c_.data(), 0) : nullptr;
    ok = d_ != nullptr;
  }
  if (!ok) {
    // The pointers are cleared after deletion, because the destructor deletes them again and may
    // do so only on null.
    delete b_;
    delete d_;
    a_.reset();
    c_.reset();
    b_ = d_ = nullptr;
    ok_ = false;
    tav_report(tav::kNoMemory, constructor);
  }
}

TavScaleHeightRLELogic::~TavScaleHeightRLELogic() {
  delete b_;
  delete d_;
}

int TavScaleHeightRLELogic::read(std::uint8_t* out) {
  // The counter stops one past the height, so repeated calls after the end keep returning 0
  // without wrapping it round.
  if (produced_ <= static_cast<std::uint32_t>(height_)) ++produced_;
  if (produced_ > static_cast<std::uint32_t>(height_)) return 0;
  if (step_ <= 4096) {
    // The length of the saved line is kept in b_ between calls; it is taken out here and stored
    // again afterwards.
    std::int32_t saved = b_->byte_size();
    const int n = read_nearest_enlarging(out, a_.data(), saved);
    b_->set_byte_size(saved);
    return n;
  }
  const std::int64_t r = (position_ + 2048) >> 12;
  int n = 0;
  // Lines before r are read into out and overwritten, so line r is what remains there.
  while (consumed_ <= r) {
    n = source()->read(out);
    if (n <= 0 || n > line_size_) return 0;
    ++consumed_;
  }
  const std::int32_t capacity = runs_capacity(line_size_);
  if (n == 0) n = RunWriter{out, capacity}.finish();
  // This is the r of the next call, so successive cells neither leave out a line nor use one
  // twice.
  const std::int64_t e = (position_ + step_ + 2048) >> 12;
  while (consumed_ < e) {
    const int nb = source()->read(reinterpret_cast<std::uint8_t*>(a_.data()));
    if (nb <= 0 || nb > line_size_) return 0;
    ++consumed_;
    b_->set_byte_size(nb);
    // The result so far moves to c_ first, because the combining writes out while it is still
    // reading both of its inputs.
    std::memcpy(c_.data(), out, static_cast<std::size_t>(n));
    d_->set_byte_size(n);
    n = union_ ? tav::rle_union(a_.data(), nb, c_.data(), n, out, capacity)
               : tav::rle_intersection(a_.data(), nb, c_.data(), n, out, capacity);
  }
  position_ += step_;
  return n;
}

TavRoot* TavScaleHeightRLEOR::create(TavRoot* link, int height) {
  return create_height_pass(link, height, "TavScaleHeightRLEOR::create()", [](TavRead* in, int n) -> TavRoot* {
    return new (std::nothrow) TavScaleHeightRLEOR(in, n);
  });
}

TavRoot* TavScaleHeightRLEAND::create(TavRoot* link, int height) {
  return create_height_pass(link, height, "TavScaleHeightRLEAND::create()", [](TavRead* in, int n) -> TavRoot* {
    return new (std::nothrow) TavScaleHeightRLEAND(in, n);
  });
}

// ---------------------------------------------------------------------------------------------

TavScaleHeightRLENN::TavScaleHeightRLENN(TavRead* input, std::int32_t height) : TavScaleHeightRLE(input, height) {
  position_ = start_position();
  // At a step of exactly 4096 each output line moves on to a new source line, so nothing is
  // repeated and no copy is needed.
  if (step_ < 4096) {
    if (line_size_ < 0 || !saved_.try_allocate(line_size_ / 4 + 1)) {
      ok_ = false;
      tav_report(tav::kNoMemory, "TavScaleHeightRLENN::TavScaleHeightRLENN()");
    }
  }
}

int TavScaleHeightRLENN::read(std::uint8_t* out) {
  if (produced_ <= static_cast<std::uint32_t>(height_)) ++produced_;
  if (produced_ > static_cast<std::uint32_t>(height_)) return 0;
  if (step_ <= 4096) return read_nearest_enlarging(out, saved_.data(), saved_bytes_);
  const std::int64_t i = position_ >> 12;
  if (i > consumed_) {
    const std::int64_t k = std::min<std::int64_t>(i - consumed_, std::numeric_limits<int>::max());
    consumed_ += static_cast<std::uint32_t>(std::max(source()->skip(static_cast<int>(k)), 0));
  }
  const int n = source()->read(out);
  if (n <= 0 || n > line_size_) return 0;
  ++consumed_;
  position_ += step_;
  return n;
}

TavRoot* TavScaleHeightRLENN::create(TavRoot* link, int height) {
  return create_height_pass(link, height, "TavScaleHeightRLENN::create()", [](TavRead* in, int n) -> TavRoot* {
    return new (std::nothrow) TavScaleHeightRLENN(in, n);
  });
}

// ---------------------------------------------------------------------------------------------

TavRoot* TavScaleRLEOR::create(TavRoot* link, int width, int height) {
  return create_family(link, width, height, "TavScaleRLEOR::create()", TavScaleWidthRLEOR::create,
                       TavScaleHeightRLEOR::create);
}

TavRoot* TavScaleRLEAND::create(TavRoot* link, int width, int height) {
  return create_family(link, width, height, "TavScaleRLEAND::create()", TavScaleWidthRLEAND::create,
                       TavScaleHeightRLEAND::create);
}

TavRoot* TavScaleRLENN::create(TavRoot* link, int width, int height) {
  return create_family(link, width, height, "TavScaleRLENN::create()", TavScaleWidthRLENN::create,
                       TavScaleHeightRLENN::create);
}

// ---------------------------------------------------------------------------------------------

namespace tav {

// Merges two ordered lists into one and joins runs that overlap or touch. out must not share
// memory with either input, since it is written while they are still being read.
std::int32_t rle_union(const std::int32_t* b, std::int32_t nb, const std::int32_t* d, std::int32_t nd,
                       std::uint8_t* out, std::int32_t capacity) {
  const std::int32_t* pb = b;
  const std::int32_t* pd = d;
  const std::int32_t* const eb = b + 2 * run_count(b, nb);
  const std::int32_t* const ed = d + 2 * run_count(d, nd);
  // With both lists empty there is no first run to start from, so this has to be settled before
  // first is used.
  if (pb == eb && pd == ed) return RunWriter{out, capacity}.finish();
  // The current run [f, l] starts with the first run of either list (B's on a tie) and takes
  // in every run that starts at or before l + 1. The steps are written without branches on the
  // data: on a text page the two lists interleave unpredictably.
  const std::int32_t*& first = pd == ed || (pb != eb && pb[0] <= pd[0]) ? pb : pd;
  std::int64_t f = first[0], l = first[1];
  // first refers to pb or pd itself, so this moves that list past the run just taken.
  first += 2;
  std::int32_t count = 0;
  const auto take = [&](std::int64_t nf, std::int64_t nl) {
    // The held run is written every time, but count moves on only at a gap; without one, the same
    // place is written again with the longer run. Holding 2 to 5, a run 6 to 9 extends it to 2 to
    // 9, while 7 to 9 starts a new one.
    tav::detail::put_run(out, count, static_cast<std::int32_t>(f), static_cast<std::int32_t>(l));
    const bool gap = nf > l + 1;
    // Stopping at the capacity keeps the write above within the place set aside for the
    // terminator.
    count += gap && count < capacity ? 1 : 0;
    f = gap ? nf : f;
    l = gap ? nl : std::max(l, nl);
  };
  while (pb != eb && pd != ed) {
    const bool from_b = pb[0] <= pd[0];
    const std::int32_t* p = from_b ? pb : pd;
    const std::int64_t nf = p[0], nl = p[1];
    pb += from_b ? 2 : 0;
    pd += from_b ? 0 : 2;
    take(nf, nl);
  }
  // One list is used up by now, so at most one of these two loops has work left.
  for (; pb != eb; pb += 2) take(pb[0], pb[1]);
  for (; pd != ed; pd += 2) take(pd[0], pd[1]);
  // The writer carries on after the runs already closed and adds the one still held.
  RunWriter w{out, capacity, count};
  w.put(f, l);
  return w.finish();
}

// Writes the overlap of each pair of runs that meet. For 0 to 9 against 2 to 3 and 5 to 12 the
// result is 2 to 3 and 5 to 9. Neighbouring results are not joined: 0 to 3 and 4 to 9 against 0 to
// 9 stay two runs.
std::int32_t rle_intersection(const std::int32_t* b, std::int32_t nb, const std::int32_t* d, std::int32_t nd,
                              std::uint8_t* out, std::int32_t capacity) {
  RunCursor cb{b, nb / detail::kRunBytes};
  RunCursor cd{d, nd / detail::kRunBytes};
  RunWriter w{out, capacity};
  while (cb.more() && cd.more()) {
    const std::int32_t lo = std::max(cb.first(), cd.first());
    const std::int32_t hi = std::min(cb.last(), cd.last());
    if (lo <= hi) w.put(lo, hi);
    // The list whose run ends first moves on, because the longer run may still meet the other
    // list's next one. When both end together, neither can meet anything more.
    if (cb.last() < cd.last()) {
      ++cb.i;
    } else if (cd.last() < cb.last()) {
      ++cd.i;
    } else {
      ++cb.i;
      ++cd.i;
    }
  }
  return w.finish();
}

}  // namespace tav
