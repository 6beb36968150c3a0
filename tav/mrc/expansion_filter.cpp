#include "tav/mrc/expansion_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/bilevel/rle_line.h"
#include "tav/color/pixel_command.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/divide.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/pixel_logic_rle.h"
#include "tav/pixel/pixel_not.h"
#include "tav/pixel/pixel_op_frame.h"

namespace {

TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

bool bilevel(const TavHeader& h) { return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.sample_format == 0; }

constexpr std::int32_t kEmptyLine[2] = {-1, -1};

// The raw-line square: OR (or AND) of the mask with its copies shifted by 1 .. n columns each way
// through a one-line divide, then the same over 1 .. n lines through a divide of 2n + 1 lines.
// A shifted copy leaves the pixels it does not cover alone, so the image border neither grows nor erodes.
TavRoot* shifted_copies(TavRoot* link, std::uint32_t n, TavPixelBinaryOperationCommand& op, const char* text) {
  TavCreateGuard guard(link);
  // Shifts beyond the image meet nothing; they are also where the 32-bit offsets and line counts end.
  const TavHeader h(link);
  const std::int64_t reach = std::max<std::int64_t>({h.width, h.height, 1});
  const std::int32_t m = static_cast<std::int32_t>(std::min<std::int64_t>(n, reach));
  const auto lines = tav::checked_add(tav::checked_mul(2, m).value_or(-1), 1);
  if (!lines || *lines > INT32_MAX) return fail(tav::kBadArgument, text);
  TavDivide* d1 = TavDivide::create(link, 1, 8);
  if (!d1) return fail(tav::kNoMemory, text);
  TavRoot* r = TavDivideReader::create(d1);
  for (std::int32_t i = 1; r && i <= m; ++i) {
    r = TavPixelBinaryOperation::create(r, TavDivideReader::create(d1), op, i, 0);
    if (r) r = TavPixelBinaryOperation::create(r, TavDivideReader::create(d1), op, -i, 0);
  }
  if (!r) return nullptr;
  TavDivide* d2 = TavDivide::create(r, 2, static_cast<int>(*lines));
  if (!d2) return fail(tav::kNoMemory, text);
  TavRoot* s = TavDivideReader::create(d2);
  for (std::int32_t i = 1; s && i <= m; ++i) {
    s = TavPixelBinaryOperation::create(s, TavDivideReader::create(d2), op, 0, i);
    if (s) s = TavPixelBinaryOperation::create(s, TavDivideReader::create(d2), op, 0, -i);
  }
  if (!s) return nullptr;
  return tav_create_end(s, guard);
}

// The factory checks shared by the 1-bit forms: -2 for no link or n = 0, -3 unless 1-bit raw or runs.
bool check_bilevel(TavRoot* link, std::uint32_t n, bool raw_too, const char* text) {
  if (!link || n == 0 || !tav_as_read(link)) {
    tav_report(tav::kBadArgument, text);
    return false;
  }
  const TavHeader h(link);
  if (!bilevel(h) || !(h.encode_type == kTavRLE || (raw_too && h.encode_type == kTavRaw))) {
    tav_report(tav::kBadInput, text);
    return false;
  }
  return true;
}

}  // namespace

// ---- the 8-bit dilation of one value ----

TavRoot* TavExpansionFilter::create(TavRoot* source, const TavKernel& window, const std::uint8_t* fill,
                                    std::uint8_t value, std::uint8_t new_value) {
  constexpr const char* kText = "TavExpansionFilter::create()";
  TavCreateGuard guard(source);
  if (!source || window.width() < 2 || window.height() < 2 || !window.has_weights())
    return fail(tav::kBadArgument, kText);
  const TavHeader h(source);
  TavRead* input = tav_as_read(source);
  if (!input || h.bits_per_sample != 8 || h.samples_per_pixel != 1 || h.encode_type != kTavRaw)
    return fail(tav::kBadInput, kText);
  return tav_create_end(
      static_cast<TavRoot*>(new (std::nothrow) TavExpansionFilter(input, window, fill, value, new_value)), guard);
}

bool TavExpansionFilter::initiate() {
  if (!usable()) return false;
  return next_hit_.allocate(ring().padded_bytes(), "TavExpansionFilter::initiate()");
}

int TavExpansionFilter::read(std::uint8_t* line) {
  if (static_cast<std::int64_t>(produced_) >= height_ || !next_line()) return 0;
  const TavRingBuffer& ring = this->ring();
  const std::int32_t columns = static_cast<std::int32_t>(ring.padded_bytes());
  // A window holds the value when its nearest hit column at or after its left column lies within it;
  // the columns are scanned once each, from the right.
  std::int32_t* next = next_hit_.data();
  std::int32_t hit = INT32_MAX;
  for (std::int32_t c = columns - 1; c >= 0; --c) {
    for (std::uint32_t r = 0; r < h_; ++r)
      if (ring.row(r)[c] == value_) {
        hit = c;
        break;
      }
    next[c] = hit;
  }
  const std::uint8_t* centre = ring.image_row(oy_);
  const std::int64_t reach = w_ - 1;
  for (std::int32_t x = 0; x < width_; ++x) line[x] = next[x] - std::int64_t{x} <= reach ? new_value_ : centre[x];
  ++produced_;
  return width_;
}

// ---- the 1-bit square, raw lines or run lists ----

namespace {

// Either 1-bit square: run lists go to the run-list link, raw lines to shifted copies joined by Op.
template <class RunForm, class Op>
TavRoot* create_square1(TavRoot* link, std::uint32_t n, const char* text) {
  TavCreateGuard guard(link);
  if (!check_bilevel(link, n, true, text)) return nullptr;
  if (TavHeader(link).encode_type == kTavRLE) return tav_create_end(RunForm::create(link, n), guard);
  Op op;
  return tav_create_end(shifted_copies(link, n, op, text), guard);
}

}  // namespace

TavRoot* TavExpansionFilter1::create(TavRoot* link, std::uint32_t n) {
  return create_square1<TavExpansionFilter1RLE, TavPixelOrCommand>(link, n, "TavExpansionFilter1::create()");
}

TavRoot* TavShrinkFilter1::create(TavRoot* link, std::uint32_t n) {
  return create_square1<TavShrinkFilter1RLE, TavPixelAndCommand>(link, n, "TavShrinkFilter1::create()");
}

// ---- the run-list form ----

TavFilter1RLE::TavFilter1RLE(TavRead* input, std::uint32_t n, std::int32_t amount)
    : TavProcess(input), n_(n), window_(2 * n + 1), amount_(amount) {
  const TavHeader h(input);
  width_ = h.width;
  height_ = h.height;
  line_size_ = input->line_size();
}

bool TavFilter1RLE::initiate() {
  constexpr const char* kText = "TavFilter1RLE::initiate()";
  // Every buffer holds at least the end pair.
  if (line_size_ < kTavRLEPairBytes) {
    tav_report(tav::kBadInput, kText);
    return false;
  }
  try {
    buffers_.resize(window_);
    lines_.resize(window_);
    bytes_.assign(window_, 0);
  } catch (const std::bad_alloc&) {
    tav_report(tav::kNoMemory, kText);
    return false;
  }
  for (std::uint32_t i = 0; i < window_; ++i) {
    if (!buffers_[i].allocate(line_size_, kText)) return false;
    lines_[i] = buffers_[i].data();
  }
  return scratch_.allocate(line_size_, kText);
}

void TavFilter1RLE::set_empty(std::uint32_t i) {
  std::memcpy(lines_[i], kEmptyLine, sizeof kEmptyLine);
  bytes_[i] = kTavRLEPairBytes;
}

bool TavFilter1RLE::load(std::uint32_t i, std::int64_t l) {
  if (l < 0 || l >= height_) {
    set_empty(i);
    return true;
  }
  const int got = source()->read(lines_[i]);
  if (got < kTavRLEPairBytes || got > line_size_) return false;
  // The walks below stop at an end pair: a line that lacks one gets one in its last pair.
  const std::int32_t pairs = got / kTavRLEPairBytes;
  std::memcpy(lines_[i] + static_cast<std::size_t>(pairs - 1) * kTavRLEPairBytes, kEmptyLine, sizeof kEmptyLine);
  bytes_[i] = pairs * kTavRLEPairBytes;
  prepare_line(i);
  return true;
}

void TavFilter1RLE::shift(std::uint32_t i) {
  TavRLELineEx line(reinterpret_cast<std::int32_t*>(lines_[i]), width_, bytes_[i]);
  if (line.sifht_x(amount_)) bytes_[i] = line.byte_size();
}

bool TavFilter1RLE::load_first() {
  for (std::uint32_t i = 0; i < n_; ++i) set_empty(i);
  for (std::uint32_t i = 0; i < n_; ++i)
    if (!load(n_ + i, i)) return false;
  loaded_ = true;
  return true;
}

void TavFilter1RLE::advance() {
  std::rotate(lines_.begin(), lines_.begin() + 1, lines_.end());
  std::rotate(bytes_.begin(), bytes_.begin() + 1, bytes_.end());
}

template <class Op>
int TavFilter1RLE::join(std::uint8_t* out, Op op) {
  const auto room = static_cast<std::uint32_t>(line_size_);
  const auto b = [&](std::uint32_t i) { return static_cast<std::uint32_t>(bytes_[i]); };
  int got = op(lines_[0], b(0), lines_[1], b(1), scratch_.data(), room);
  got = op(scratch_.data(), static_cast<std::uint32_t>(got), lines_[2], b(2), out, room);
  for (std::uint32_t i = 3; i + 1 < window_; i += 2) {
    got = op(out, static_cast<std::uint32_t>(got), lines_[i], b(i), scratch_.data(), room);
    got = op(scratch_.data(), static_cast<std::uint32_t>(got), lines_[i + 1], b(i + 1), out, room);
  }
  return got;
}

int TavFilter1RLE::read(std::uint8_t* line) {
  if (next_ >= height_) return 0;
  if (!loaded_ && !load_first()) return 0;
  if (!load(window_ - 1, next_ + n_)) return 0;
  const int got = combine_lines(line);
  advance();
  ++next_;
  return got;
}

int TavFilter1RLE::skip(int k) {
  if (k <= 0 || next_ >= height_ - 1) return 0;
  const std::int64_t step = std::min<std::int64_t>(k, height_ - 1 - next_);
  if (!loaded_ && !load_first()) return 0;
  if (step <= 2 * static_cast<std::int64_t>(n_)) {
    // The lines that enter the window, as reading would bring them.
    for (std::int64_t j = 0; j < step; ++j) {
      if (!load(window_ - 1, next_ + n_ + j)) return 0;
      advance();
    }
  } else {
    // The whole window is new: pass over the source lines before it, then read it.
    const std::int64_t target = next_ + step;
    const std::int64_t from = std::min<std::int64_t>(next_ + n_, height_);
    const std::int64_t to = std::min<std::int64_t>(target - n_, height_);
    if (to > from && source()->skip(static_cast<int>(to - from)) != to - from) return 0;
    for (std::uint32_t i = 0; i + 1 < window_; ++i)
      if (!load(i, target - n_ + i)) return 0;
  }
  next_ += step;
  return static_cast<int>(step);
}

void TavFilter1RLE::reset() {
  next_ = 0;
  loaded_ = false;
  source()->reset();
  for (std::uint32_t i = 0; i < lines_.size(); ++i) lines_[i] = buffers_[i].data();
}

int TavExpansionFilter1RLE::combine_lines(std::uint8_t* out) { return join(out, tav_rle_or); }

int TavShrinkFilter1RLE::combine_lines(std::uint8_t* out) { return join(out, tav_rle_and); }

TavRoot* TavExpansionFilter1RLE::create(TavRoot* link, std::uint32_t n) {
  constexpr const char* kText = "TavExpansionFilter1RLE::create()";
  TavCreateGuard guard(link);
  if (!check_bilevel(link, n, false, kText)) return nullptr;
  if (n > (INT32_MAX - 1) / 2) return fail(tav::kBadArgument, kText);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavExpansionFilter1RLE(tav_as_read(link), n,
                                                                                        static_cast<std::int32_t>(n))),
                        guard);
}

TavRoot* TavShrinkFilter1RLE::create(TavRoot* link, std::uint32_t n) {
  constexpr const char* kText = "TavShrinkFilter1RLE::create()";
  TavCreateGuard guard(link);
  if (!check_bilevel(link, n, false, kText)) return nullptr;
  if (n > (INT32_MAX - 1) / 2) return fail(tav::kBadArgument, kText);
  if (TavHeader(link).color_type == TavColorType::default_gray())
    return tav_create_end(TavPixelNotRLE::create(TavExpansionFilter1RLE::create(TavPixelNotRLE::create(link), n)),
                          guard);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavShrinkFilter1RLE(tav_as_read(link), n,
                                                                                     -static_cast<std::int32_t>(n))),
                        guard);
}
