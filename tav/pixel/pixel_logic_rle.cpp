/*
 * Combines two run-list lines of equal size by walking both lists from left to right, so the cost
 * follows the number of runs and not the width. A factory checks the two headers and builds the
 * link; initiate() then sizes one run buffer for each input, and read() depends on those buffers.
 * Each read() takes one line of both inputs through read_inputs(), merges the runs and writes the
 * result straight into the caller's line. Base and overlay must stay on the same line, so skip()
 * and reset() move both.
 */
#include "tav/pixel/pixel_logic_rle.h"

#include <algorithm>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/detail/pixel_op_create.h"
#include "tav/pixel/detail/pixel_op_runs.h"
#include "tav/pixel/pixel_op_frame.h"

namespace {

using tav::detail::fail;
using tav::detail::header_of;
using tav::detail::reader;

// Equal width and height let the merges compare column numbers of the two lists directly, with no
// offset.
bool run_list_size_rule(const TavHeader& b, const TavHeader& o) {
  return b.width == o.width && b.height == o.height && b.samples_per_pixel == 1 && o.samples_per_pixel == 1 &&
         b.sample_format == o.sample_format && b.sample_format == 0;
}

// Kept apart from the size rule because the valued link shares only that one: its two inputs
// differ in depth and encoding.
bool run_list_format_rule(const TavHeader& b, const TavHeader& o) {
  return b.bits_per_sample == 1 && o.bits_per_sample == 1 && b.encode_type == kTavRLE && o.encode_type == kTavRLE &&
         b.color_type == o.color_type;
}

// count must be positive, since the cast turns a negative one into a huge number and the answer
// would then be the whole buffer. read_inputs() turns such counts away first.
std::uint32_t bounded(int count, std::uint32_t buffer) { return std::min(static_cast<std::uint32_t>(count), buffer); }

// One step of the walk over the overlaps of two run lists, from the later of the two first
// columns: the overlap's last column; moves on past every run that ends there.
template <class Reader>
std::uint32_t overlap_end(Reader& a, tav::detail::RunReader& b) {
  // Both ends are taken before either reader moves. With a at 2..9 and b at 5..20 the answer is 9
  // and only a advances, because b may still overlap a's next run.
  const std::uint32_t al = a.last();
  const std::uint32_t bl = b.last();
  if (al == bl) {
    a.next();
    b.next();
    return al;
  }
  if (al < bl) {
    a.next();
    return al;
  }
  b.next();
  return bl;
}

// The run-list factories: -2 unless two readers, -3 unless rule(base header, overlay header);
// make(base, overlay) constructs.
template <class Rule, class Make>
TavRoot* create_merge(const std::vector<TavRoot*>& links, const char* text, Rule rule, Make make) {
  TavCreateGuard guard(links);
  // Has to precede the lines below, which index links[0] and links[1] and use both as readers.
  if (!TavPixelBinaryOperation::two_links(links)) return fail(tav::kBadArgument, text);
  TavHeader b = header_of(links[0]);
  TavHeader o = header_of(links[1]);
  if (!rule(b, o)) return fail(tav::kBadInput, text);
  // The makers use nothrow new, so a failed allocation arrives here as null and not as an
  // exception.
  return tav_create_end(static_cast<TavRoot*>(make(reader(links[0]), reader(links[1]))), guard);
}

bool same_bilevel_run_lists(const TavHeader& b, const TavHeader& o) {
  return run_list_size_rule(b, o) && run_list_format_rule(b, o);
}

}  // namespace

// The base must be added first: base() is input(0) and overlay() is input(1).
TavPixelBinaryOperationSameSizeRLECommon::TavPixelBinaryOperationSameSizeRLECommon(TavRead* base, TavRead* overlay) {
  add_input(base);
  add_input(overlay);
  line_size_ = static_cast<std::uint32_t>(base->line_size());
}

// Takes both line sizes anew and allocates a buffer of each size. overlay_line_size_ is set
// nowhere else, so read_inputs() would bound the overlay to 0 bytes without this step.
bool TavPixelBinaryOperationSameSizeRLECommon::initiate() {
  line_size_ = static_cast<std::uint32_t>(base()->line_size());
  overlay_line_size_ = static_cast<std::uint32_t>(overlay()->line_size());
  if (!base_runs_.try_allocate(static_cast<std::int32_t>(line_size_)) ||
      !overlay_runs_.try_allocate(static_cast<std::int32_t>(overlay_line_size_))) {
    tav_report(tav::kNoMemory, "TavPixelBinaryOperationSameSizeRLECommon::initiate()");
    return false;
  }
  return true;
}

bool TavPixelBinaryOperationSameSizeRLECommon::read_inputs() {
  // Both inputs are read before either count is tested, so the overlay is asked for its line even
  // when the base has none.
  int nb = base()->read(base_runs_.data());
  int no = overlay()->read(overlay_runs_.data());
  if (nb <= 0 || no <= 0) return false;
  base_bytes_ = bounded(nb, line_size_);
  overlay_bytes_ = bounded(no, overlay_line_size_);
  return true;
}

int TavPixelBinaryOperationSameSizeRLECommon::skip(int n) {
  if (n == 0) return 0;
  int k = base()->skip(n);
  // The overlay is asked for what the base really passed, not for n: if 10 lines are wanted and
  // the base passes 7, the overlay skips 7 and the two stay aligned.
  return overlay()->skip(k);
}

void TavPixelBinaryOperationSameSizeRLECommon::reset() {
  base()->reset();
  overlay()->reset();
}

int TavPixelBinaryOperationSameSizeRLE1::read(std::uint8_t* line) {
  if (!read_inputs()) return 0;
  return operate(line);
}

// ---- factories ----

TavRoot* TavPixelAndSameSizeRLE1::create(const std::vector<TavRoot*>& links) {
  return create_merge(links, "TavPixelAndSameSizeRLE1::create()", same_bilevel_run_lists,
                      [](TavRead* b, TavRead* o) { return new (std::nothrow) TavPixelAndSameSizeRLE1(b, o); });
}

TavRoot* TavPixelOrSameSizeRLE1::create(const std::vector<TavRoot*>& links) {
  return create_merge(links, "TavPixelOrSameSizeRLE1::create()", same_bilevel_run_lists,
                      [](TavRead* b, TavRead* o) { return new (std::nothrow) TavPixelOrSameSizeRLE1(b, o); });
}

TavRoot* TavPixelAndSameSizeRLEN32_RLE1::create(const std::vector<TavRoot*>& links) {
  return create_merge(
      links, "TavPixelAndSameSizeRLEN32_RLE1::create()",
      [](const TavHeader& b, const TavHeader& o) {
        // Colour types are not compared here, unlike in the bi-level rule; depth and encoding fix
        // which input is the valued one, so the order of the links matters.
        return run_list_size_rule(b, o) && b.bits_per_sample == 32 && b.encode_type == kTavRLEValued &&
               o.bits_per_sample == 1 && o.encode_type == kTavRLE;
      },
      [](TavRead* b, TavRead* o) { return new (std::nothrow) TavPixelAndSameSizeRLEN32_RLE1(b, o); });
}

// ---- the merges; column comparisons are unsigned ----

int tav_rle_and(const std::uint8_t* a_runs, std::uint32_t a_bytes, const std::uint8_t* b_runs, std::uint32_t b_bytes,
                std::uint8_t* out, std::uint32_t out_bytes) {
  tav::detail::RunWriter c(out, out_bytes);
  if (!c.ok()) return 0;
  tav::detail::RunReader a(a_runs, a_bytes);
  tav::detail::RunReader b(b_runs, b_bytes);
  while (!a.done() && !b.done()) {
    // The start must be computed before overlap_end(), which may advance the run it comes from.
    const std::uint32_t start = std::max(a.first(), b.first());
    const std::uint32_t end = overlap_end(a, b);
    // Disjoint runs give start > end and write nothing. For a = 2..9 and b = 5..6, 8..20 the
    // passes write 5..6 and then 8..9, where a ends the walk.
    if (start <= end) c.put(start, end);
  }
  return c.finish();
}

int tav_rle_or(const std::uint8_t* a_runs, std::uint32_t a_bytes, const std::uint8_t* b_runs, std::uint32_t b_bytes,
               std::uint8_t* out, std::uint32_t out_bytes) {
  tav::detail::RunWriter c(out, out_bytes);
  if (!c.ok()) return 0;
  tav::detail::RunReader a(a_runs, a_bytes);
  tav::detail::RunReader b(b_runs, b_bytes);
  for (;;) {
    if (a.done() || b.done()) {
      // What is left starts beyond the last run written by more than one column, or it would have
      // been absorbed, so it is copied without merging.
      tav::detail::RunReader& rest = a.done() ? b : a;
      for (; !rest.done(); rest.next()) c.put(rest.first(), rest.last());
      break;
    }
    tav::detail::RunReader& open = a.first() <= b.first() ? a : b;
    std::uint32_t start = open.first();
    std::uint32_t end = open.last();
    open.next();
    // Absorbing from one list can push end far enough to reach the other again, so both are
    // retried until neither adds a run. With a = 0..3, 8..9 and b = 4..7, b extends 0..3 to 0..7,
    // and the second pass takes 8..9.
    for (;;) {
      bool absorbed = false;
      // The + 1 joins runs that only touch: 3..5 and 6..8 become 3..8.
      for (; !a.done() && a.first() <= end + 1; a.next()) {
        end = std::max(end, a.last());
        absorbed = true;
      }
      for (; !b.done() && b.first() <= end + 1; b.next()) {
        end = std::max(end, b.last());
        absorbed = true;
      }
      if (!absorbed) break;
    }
    c.put(start, end);
  }
  return c.finish();
}

int TavPixelAndSameSizeRLE1::operate(std::uint8_t* out) {
  return tav_rle_and(base_runs_.data(), base_bytes_, overlay_runs_.data(), overlay_bytes_, out, line_size_);
}

int TavPixelOrSameSizeRLE1::operate(std::uint8_t* out) {
  return tav_rle_or(base_runs_.data(), base_bytes_, overlay_runs_.data(), overlay_bytes_, out, line_size_);
}

int TavPixelAndSameSizeRLEN32_RLE1::read(std::uint8_t* line) {
  if (!read_inputs()) return 0;
  tav::detail::ValuedRunWriter c(line, line_size_);
  if (!c.ok()) return 0;
  tav::detail::ValuedRunReader a(base_runs_.data(), base_bytes_, c.capacity());
  tav::detail::RunReader b(overlay_runs_.data(), overlay_bytes_);
  while (!a.done() && !b.done()) {
    // Read before overlap_end(), which may move a on to a run with another value.
    std::uint32_t value = a.value();
    const std::uint32_t start = std::max(a.first(), b.first());
    const std::uint32_t end = overlap_end(a, b);
    if (start <= end) c.put(value, start, end);
  }
  return c.finish();
}
