/*
 * Limits how much of an input link a reader sees, in lines or in coded bytes, and lets successive
 * views continue where the last one stopped. A view is opened by create, read until its remaining
 * count reaches zero, and moved on with set_bound; finish empties it early. The line view tracks
 * how many lines the input still has, while the byte view draws on a code buffer that joins the
 * input's lines into one stream. Ending a view with two links built on it follows a special order.
 */
#include "tav/core/nested_process.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

bool contains(const std::vector<TavRoot*>& v, const TavRoot* x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Negative values become 0 and values above the 32-bit maximum become that maximum.
std::int32_t to_int32(std::int64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TavCodeBuffer

TavCodeBuffer::TavCodeBuffer(TavRead* source) : source_(source) {
  // The size is taken once, here, so the source must not deliver longer lines later: refill() lets
  // it write straight into this allocation.
  const int size = source ? source->line_size() : 0;
  capacity_ = std::max(size, 0);
  if (!data_.try_allocate_for_overwrite(capacity_)) {
    capacity_ = 0;
    tav_report(tav::kNoMemory, "TavCodeBuffer::TavCodeBuffer()");
  }
}

TavCodeBuffer::~TavCodeBuffer() = default;

bool TavCodeBuffer::refill() {
  // Nothing old survives a read that throws or comes back empty.
  fill_ = position_ = 0;
  if (!source_ || !data_) return false;
  const int n = source_->read(data_.data());
  if (n <= 0) return false;
  fill_ = std::min(n, capacity_);
  return fill_ > 0;
}

// Taking 250 bytes from lines of 100 copies 100, 100 and 50, and the last 50 stay held for the
// next call. The answer is below n only when the source stops delivering.
std::int64_t TavCodeBuffer::take(std::uint8_t* dst, std::int64_t n) {
  std::int64_t got = 0;
  while (got < n) {
    // Refills only when nothing is held, because refill() drops what is left; its success means at
    // least one byte, so each round makes progress.
    if (position_ == fill_ && !refill()) break;
    const std::int32_t k = static_cast<std::int32_t>(std::min<std::int64_t>(n - got, fill_ - position_));
    std::memcpy(dst + got, data_.data() + position_, static_cast<std::size_t>(k));
    position_ += k;
    got += k;
  }
  return got;
}

// ---------------------------------------------------------------------------------------------
// TavNestedProcess

void TavNestedProcess::end(TavRoot* caller) {
  const std::vector<TavRoot*>& built = downstream();
  // The special order applies only when the caller is the first of exactly two links, differs from
  // the second and still holds this view; other cases take the ordinary release.
  const bool first_lets_go = !ending_second_ && caller && caller != this && built.size() == 2 && built[0] == caller &&
                             built[1] != caller && contains(holders(), caller);
  if (!first_lets_go) {
    TavRoot::end(caller);
    return;
  }
  // Copied before the teardown, which may change the downstream list that built refers to.
  TavRoot* second = built[1];
  // The second link's teardown comes back here with itself as caller: that takes the ordinary path.
  ending_second_ = true;
  std::optional<std::int32_t> raised;
  try {
    end_step([second] { second->end(); });
  } catch (const TavStatus& s) {
    // Outside a protocol call: finish the release first, then raise the status.
    raised = s.code;
  } catch (...) {
    // Left set, the flag would send each later call down the ordinary path.
    ending_second_ = false;
    throw;
  }
  ending_second_ = false;
  // In a graph where that teardown already let the caller go, nothing is left to release here.
  if (contains(holders(), caller)) TavRoot::end(caller);
  if (raised) throw TavStatus(*raised);
}

bool TavNestedProcess::set_bound(std::int64_t) { return false; }

// ---------------------------------------------------------------------------------------------
// TavNestedProcessRaw

TavNestedProcessRaw::TavNestedProcessRaw(TavRead* input, std::int64_t lines) : TavNestedProcess(input) {
  // A height of zero or less leaves no lines available, so the view starts empty and set_bound
  // refuses.
  available_ = std::max<std::int32_t>(TavHeader(input).height, 0);
  bound_ = to_int32(std::min<std::int64_t>(lines, available_));
  remaining_ = bound_;
}

TavNestedProcessRaw* TavNestedProcessRaw::create(TavRoot* link, std::int64_t lines) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input || lines <= 0) {
    tav_report(tav::kBadArgument, "TavNestedProcessRaw::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavNestedProcessRaw(input, lines), guard);
}

void TavNestedProcessRaw::header(TavHeader& out) const {
  source()->header(out);
  out.height = bound_;
}

int TavNestedProcessRaw::read(std::uint8_t* line) {
  // An ordinary end of view returns here without touching ran_short_, which is how callers can
  // tell it from an input that stopped early.
  if (remaining_ <= 0) return 0;
  // Every line handed out is gone from the input, so a later view cannot promise it again.
  --remaining_;
  if (available_ > 0) --available_;
  const int n = source()->read(line);
  if (n <= 0) ran_short_ = true;
  return n;
}

int TavNestedProcessRaw::skip(int n) {
  const std::int32_t k = std::clamp<std::int32_t>(n, 0, remaining_);
  remaining_ -= k;
  // Both counts drop by the lines asked for, even if the input skips fewer; ran_short_ records the
  // difference.
  available_ = std::max(available_ - k, 0);
  const int skipped = source()->skip(k);
  if (skipped < k) ran_short_ = true;
  return skipped;
}

void TavNestedProcessRaw::reset() {
  // Gives back the lines this view used, so it must run before remaining_ is overwritten: after 10
  // reads of a 30-line view on 100 lines, 90 + 30 - 20 is 100 again.
  available_ = to_int32(std::int64_t{available_} + bound_ - remaining_);
  remaining_ = bound_;
  ran_short_ = false;
  source()->reset();
}

bool TavNestedProcessRaw::set_bound(std::int64_t n) {
  if (available_ <= 0 || n < 0) return false;
  // available_ drops only as lines are read or skipped, so lines left unread in the last view open
  // the new one. With 70 left, a request for 100 gives 70.
  bound_ = remaining_ = to_int32(std::min<std::int64_t>(n, available_));
  ran_short_ = false;
  return true;
}

// Keeps available_, so set_bound can still start another view on the remaining lines.
void TavNestedProcessRaw::finish() { bound_ = remaining_ = 0; }

// ---------------------------------------------------------------------------------------------
// TavNestedProcessCode

TavNestedProcessCode::TavNestedProcessCode(TavRead* input, std::int64_t bytes)
    : TavNestedProcess(input),
      bound_(bytes),
      remaining_(bytes),
      line_size_(std::max(input->line_size(), 0)),
      buffer_(input) {}

TavNestedProcessCode* TavNestedProcessCode::create(TavRoot* link, std::int64_t bytes) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  // Zero bytes is accepted, unlike zero lines in the line view: it opens an empty view that
  // set_bound can fill later.
  if (!input || bytes < 0) {
    tav_report(tav::kBadArgument, "TavNestedProcessCode::create()");
    return nullptr;
  }
  // A byte view counts code bytes; raw lines and run lists are bounded by lines instead.
  const std::int32_t encode = TavHeader(input).encode_type;
  if (encode == kTavRaw || encode == kTavRLE || encode == kTavRLEValued) {
    tav_report(tav::kBadInput, "TavNestedProcessCode::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavNestedProcessCode(input, bytes), guard);
}

// Output lines need not match the input's: a bound of 250 with a line size of 100 gives 100, 100,
// 50 and then 0, however the source divides its bytes.
int TavNestedProcessCode::read(std::uint8_t* line) {
  const std::int64_t n = std::min<std::int64_t>(remaining_, line_size_);
  if (n <= 0) return 0;
  const std::int64_t got = buffer_.take(line, n);
  remaining_ -= got;
  return static_cast<int>(got);
}

void TavNestedProcessCode::reset() {
  remaining_ = bound_;
  // Held bytes come from the old place in the input and would otherwise precede its first line
  // after the rewind.
  buffer_.clear();
  source()->reset();
}

bool TavNestedProcessCode::set_bound(std::int64_t n) {
  if (n < 0) return false;
  // The buffer is not cleared, since its held bytes are the start of the new view. The input's
  // total is not known here, so n is not cut.
  bound_ = remaining_ = n;
  return true;
}

void TavNestedProcessCode::finish() { bound_ = remaining_ = 0; }
