#include "tav/bilevel/detail/ccitt_encode.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "tav/core/detail/mutex.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

using Putter = TavBitsPuttableEncodeBuffer;

constexpr std::uint32_t kEOL = 1;  // 000000000001
constexpr std::int32_t kEOLBits = 12;

// The shared tables are fetched, and their handles copied, under the code-table mutex.
void fetch_run_tables(TavCountedPtr<TavHuffmanTable>& white, TavCountedPtr<TavHuffmanTable>& black) {
  TavMutexLock lock(TavMutex::ccitt_tables());
  white = TavCCITTBWTables::mh_white_table();
  black = TavCCITTBWTables::mh_black_table();
}

// List position of the make-up code 2560, or 0 when the table's index does not reach it.
std::int32_t position_2560(const TavCountedPtr<TavHuffmanTable>& t) {
  return !t.empty() && t->index_size() > 2560 ? t->position_of(2560) : 0;
}

inline bool put_code(Putter& out, const TavHuffmanCode& c) { return out.put_bits(c.code, c.length); }

// The codes of one colour's table as the run coder looks them up, taken once per line.
struct RunCodes {
  RunCodes(const TavHuffmanTable& t, std::int32_t pos_2560)
      : list(t.codes().data()),
        index(t.value_index().data()),
        index_size(t.index_size()),
        make_up_2560(list[pos_2560]) {}
  const TavHuffmanCode& code_of(std::int32_t value) const {
    return list[static_cast<std::uint32_t>(value) < index_size ? index[value] : 0];
  }
  const TavHuffmanCode* list;
  const std::int32_t* index;
  std::uint32_t index_size;
  const TavHuffmanCode& make_up_2560;
};

// One run of one colour: make-up codes of 2560 while the run is that long, then the make-up
// code of the rest's multiple of 64, then the terminating code.
inline bool put_run(Putter& out, const RunCodes& t, std::int64_t r) {
  if (r < 0) r = 0;
  for (; r >= 2560; r -= 2560)
    if (!put_code(out, t.make_up_2560)) return false;
  const auto n = static_cast<std::int32_t>(r);
  if (n >= 64 && !put_code(out, t.code_of(n & ~63))) return false;
  return put_code(out, t.code_of(n & 63));
}

// Runs of a list, up to its terminator.
std::int64_t count_runs(const std::int32_t* runs) {
  std::int64_t n = 0;
  while (runs[2 * n] >= 0) ++n;
  return n;
}

// Worst cases, in bits, of what one call of a line coder writes besides the line itself:
// up to 8 carried bits and the fill before the EOL (together at most 12), the EOL with its
// tag, and the end of the page on the last line (the RTC of MR is the longest, 6 x 13 bits).
constexpr std::int64_t kLineFrameBits = 12 + 13 + 6 * 13;

}  // namespace

// ---------------------------------------------------------------------------------------------
// One-dimensional coding

TavEncodeCCITT1DLineCore::TavEncodeCCITT1DLineCore(std::int32_t width) : width_(width) {
  fetch_run_tables(white_, black_);
  white_2560_ = position_2560(white_);
  black_2560_ = position_2560(black_);
}

TavEncodeCCITT1DLineCore::~TavEncodeCCITT1DLineCore() = default;

bool TavEncodeCCITT1DLineCore::valid() const { return !white_.empty() && !black_.empty(); }

int TavEncodeCCITT1DLineCore::encode_runs(Putter& out, const TavRLELine& line) const {
  const RunCodes white(*white_, white_2560_);
  const RunCodes black(*black_, black_2560_);
  std::int64_t b = 0;  // column after the last black run coded
  for (const std::int32_t* r = line.runs(); r[0] >= 0; r += 2) {
    const std::int64_t first = std::max<std::int64_t>(r[0], b);
    const std::int64_t end = std::max<std::int64_t>(std::int64_t{r[1]} + 1, first);
    if (!put_run(out, white, first - b) || !put_run(out, black, end - first)) return 0;
    b = end;
  }
  if (b < width_ && !put_run(out, white, width_ - b)) return 0;
  return 1;
}

bool TavEncodeCCITT1DLineCore::put_rtc(Putter& out) const {
  for (int i = 0; i < 6; ++i)
    if (!put_eol(out)) return false;
  return true;
}

bool TavEncodeCCITT1DLineCoreMH::put_eol(Putter& out) const { return out.put_bits(kEOL, kEOLBits); }

bool TavEncodeCCITT1DLineCoreMR::put_eol(Putter& out) const { return out.put_bits(kEOL << 1 | 1, kEOLBits + 1); }

// ---------------------------------------------------------------------------------------------
// Two-dimensional coding

TavEncodeCCITT2DLine::TavEncodeCCITT2DLine(std::int32_t width) : width_(width) {
  {
    TavMutexLock lock(TavMutex::ccitt_tables());
    black_ = TavCCITTBWTables::mh_black_table();
    white_ = TavCCITTBWTables::mh_white_table();
    mode_ = TavCCITTBWTables::mr_mode_table();
  }
  black_2560_ = position_2560(black_);
  white_2560_ = position_2560(white_);
  pass_position_ = mode_.empty() ? 0 : mode_->position_of(kTavCCITTPass);
  horizontal_position_ = mode_.empty() ? 0 : mode_->position_of(kTavCCITTHorizontal);
}

bool TavEncodeCCITT2DLine::valid() const {
  return !black_.empty() && !white_.empty() && !mode_.empty() && mode_->size() >= kTavMRModeTableSize;
}

bool TavEncodeCCITT2DLine::put_eol_tag0(Putter& out) const { return out.put_bits(kEOL << 1, kEOLBits + 1); }

bool TavEncodeCCITT2DLine::put_eofb(Putter& out) const {
  return out.put_bits(kEOL, kEOLBits) && out.put_bits(kEOL, kEOLBits);
}

int TavEncodeCCITT2DLine::encode_2d_line(Putter& out, const TavRLELine& line, TavCPList& reference) const {
  const RunCodes white(*white_, white_2560_);
  const RunCodes black(*black_, black_2560_);
  const TavHuffmanCode* modes = mode_->codes().data();
  const TavHuffmanCode& pass = modes[pass_position_];
  const TavHuffmanCode& horizontal = modes[horizontal_position_];
  const std::int64_t w = width_;

  // Change k of a list: the start of run k / 2 for even k (white to black), one past its end
  // for odd k (black to white); the width once the list is used up. Maximal runs in column
  // order make the changes strictly increasing.
  const std::int32_t* coding = line.runs();
  const std::int32_t* ref = reference.runs();
  const std::int64_t coding_changes = 2 * count_runs(coding);
  const std::int64_t ref_changes = 2 * count_runs(ref);
  auto coding_change = [&](std::int64_t k) -> std::int64_t { return k < coding_changes ? coding[k] + (k & 1) : w; };
  auto ref_change = [&](std::int64_t k) -> std::int64_t { return k < ref_changes ? ref[k] + (k & 1) : w; };

  // a0 starts before the first column: at the line start b1 and a1 may lie on column 0.
  std::int64_t a0 = -1;
  bool a0_white = true;
  std::int64_t next_a1 = 0;  // index of a1 among the coding line's changes
  // reference.cursor: index of the first reference change right of a0; it only moves forward.
  std::int64_t cursor = 0;
  while (a0 < w) {
    while (ref_change(cursor) <= a0) ++cursor;
    // b1 is a change to the colour opposite a0's: to black (even) while a0 is white.
    const std::int64_t k1 = cursor + (((cursor & 1) == 0) == a0_white ? 0 : 1);
    const std::int64_t b1 = ref_change(k1);
    const std::int64_t b2 = ref_change(k1 + 1);
    const std::int64_t a1 = coding_change(next_a1);
    if (b2 < a1) {
      if (!put_code(out, pass)) return 0;
      a0 = b2;
      continue;
    }
    const std::int64_t d = a1 - b1;
    if (d >= -3 && d <= 3) {
      if (!put_code(out, modes[static_cast<std::int32_t>(d) + 3])) return 0;
      a0 = a1;
      a0_white = !a0_white;
      ++next_a1;
      continue;
    }
    const std::int64_t a2 = coding_change(next_a1 + 1);
    const std::int64_t start = a0 < 0 ? 0 : a0;
    if (!put_code(out, horizontal) || !put_run(out, a0_white ? white : black, a1 - start) ||
        !put_run(out, a0_white ? black : white, a2 - a1))
      return 0;
    a0 = a2;
    next_a1 += 2;
  }
  reference.cursor =
      static_cast<std::int32_t>(std::min<std::int64_t>(cursor, std::numeric_limits<std::int32_t>::max()));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The common base

TavEncodeRLEToCCITTBW::TavEncodeRLEToCCITTBW(std::int32_t width, std::int32_t height)
    : run_buffer_bytes_(tav_rle_line_bytes(width).value_or(kTavRLEPairBytes)), width_(width), height_(height) {}

TavEncodeRLEToCCITTBW::~TavEncodeRLEToCCITTBW() = default;

std::optional<std::int32_t> TavEncodeRLEToCCITTBW::mh_line_bound(std::int64_t width) {
  if (width < 1 || width > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  // The runs of a line take at most 4.5 bits a pixel plus 8: a white run and the black run
  // after it take at most 4.5 bits for each of their pixels (W1 B1 is 6 + 3 bits), the white
  // run 0 of a line that starts black and a last white run of 1 add the rest. (w x 5 + 85) / 8
  // is the larger bound above about 62 pixels.
  const std::int64_t worst_bits = (9 * width + 1) / 2 + 8 + kLineFrameBits;
  const std::int64_t bytes = std::max((width * 5 + 85) / 8, (worst_bits + 7) / 8);
  if (bytes > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(bytes);
}

std::optional<std::int32_t> TavEncodeRLEToCCITTBW::two_d_line_bound(std::int64_t width) {
  if (width < 1 || width > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  // A two-dimensional line takes at most 6.5 bits a pixel, plus 22 at its two ends. Every
  // mode takes at most 6 bits for each pixel a0 moves on (horizontal mode over runs of one
  // pixel, H W1 B1, is the worst), except VL3 moving one pixel (7 bits); the step after one
  // or two of those is always cheap enough to make up for them. The ends add W0 or B0 codes
  // of runs of no pixels. (w x 7 + 85) / 8 is the larger bound above about 98 pixels.
  const std::int64_t worst_bits = (13 * width + 1) / 2 + 22 + kLineFrameBits;
  const std::int64_t bytes = std::max((width * 7 + 85) / 8, (worst_bits + 7) / 8);
  if (bytes > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(bytes);
}

void TavEncodeRLEToCCITTBW::reserve_run_bytes(std::int64_t n) {
  if (n > run_buffer_bytes_) run_buffer_bytes_ = n;
}

bool TavEncodeRLEToCCITTBW::init() {
  // One pair more than the lines may use, so a list without terminator can be closed.
  if (!run_buffer_.try_allocate(run_buffer_bytes_ / 4 + 2)) {
    tav_report(tav::kNoMemory, "TavEncodeRLEToCCITTBW::init()");
    return false;
  }
  run_buffer_[0] = run_buffer_[1] = -1;
  largest_coded_line_ = static_cast<std::uint32_t>(mh_line_bound(width_).value_or(0));
  return true;
}

void TavEncodeRLEToCCITTBW::skip_lines(std::int32_t n) {
  if (n <= 0) return;
  const std::uint64_t h = static_cast<std::uint32_t>(height_ > 0 ? height_ : 0);
  line_count_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{line_count_} + static_cast<std::uint32_t>(n), h));
}

void TavEncodeRLEToCCITTBW::restart() {
  line_count_ = 0;
  pending_ = 0;
  pending_bits_ = 0;
  end_written_ = false;
}

void TavEncodeRLEToCCITTBW::finish() {
  line_count_ = static_cast<std::uint32_t>(height_ > 0 ? height_ : 0);
  pending_ = 0;
  pending_bits_ = 0;
  end_written_ = true;
}

int TavEncodeRLEToCCITTBW::end_line(const Putter& out, bool ok, bool last, const char* text) {
  if (!ok) {
    tav_report(tav::kError, text);
    return 0;
  }
  if (last) {
    finish();
  } else {
    carry(out);
  }
  return out.count();
}

bool TavEncodeRLEToCCITTBW::fetch_line(const char* text) {
  std::int32_t* runs = run_buffer_.data();
  runs[0] = runs[1] = -1;  // a short read must not leave the last line's runs behind
  const int n = read_source_line(runs);
  if (n <= 0) {
    finish();
    tav_report(tav::kIOFailure, text);
    return false;
  }
  // Touching runs are joined, so the changes the coders walk are strictly increasing.
  const std::int64_t pairs = std::min<std::int64_t>(n, run_buffer_bytes_) / kTavRLEPairBytes;
  std::int64_t kept = 0;
  std::int64_t last = -2;  // last column of the previous run
  bool good = pairs > 0;
  for (std::int64_t i = 0; i < pairs && good; ++i) {
    const std::int32_t first = runs[2 * i];
    const std::int32_t end = runs[2 * i + 1];
    if (first == -1 && end == -1) break;
    if (first < 0 || first <= last || end < first || end >= width_) {
      good = false;
    } else if (first == last + 1) {
      runs[2 * kept - 1] = end;
    } else {
      runs[2 * kept] = first;
      runs[2 * kept + 1] = end;
      ++kept;
    }
    last = end;
  }
  runs[2 * kept] = runs[2 * kept + 1] = -1;
  if (!good) {
    finish();
    tav_report(tav::kBadData, text);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// MH

namespace {
constexpr const char* kMHText = "TavEncodeMHLine::encode_line()";
constexpr const char* kMRText = "TavEncodeMRLine::encode_line()";
constexpr const char* kMMRText = "TavEncodeMMRLine::encode_line()";

// Zero bits that make a code of `bits` bits end on a byte boundary.
std::int32_t fill_before(std::int32_t pending_bits, std::int32_t bits) { return (8 - (pending_bits + bits) % 8) % 8; }
}  // namespace

TavEncodeMHLine::TavEncodeMHLine(std::int32_t width, std::int32_t height, const TavMHOption& option)
    : TavEncodeRLEToCCITTBW(width, height), core_(width), option_(option) {}

bool TavEncodeMHLine::init() { return core_.valid() && TavEncodeRLEToCCITTBW::init(); }

int TavEncodeMHLine::encode_line(std::uint8_t* buffer) {
  if (all_lines_done()) return 0;
  ++line_count_;
  if (!fetch_line(kMHText)) return 0;
  Putter out(buffer, static_cast<std::int32_t>(largest_coded_line_), pending_, pending_bits_);
  bool ok = true;
  if (option_.eol) {
    if (option_.byte_align) ok = out.put_zeros(fill_before(out.pending_bits(), kEOLBits));
    ok = ok && core_.put_eol(out);
  } else if (option_.byte_align) {
    ok = out.flush();
  }
  ok = ok && core_.encode_runs(out, TavRLELine(run_buffer_.data(), 0)) == 1;
  const bool last = all_lines_done();
  if (last) ok = ok && (!option_.end_code || core_.put_rtc(out)) && out.flush();
  return end_line(out, ok, last, kMHText);
}

template <class PutEnd>
int TavEncodeRLEToCCITTBW::write_end(std::uint8_t* buffer, bool end_code, const char* text, PutEnd put_end) {
  if (end_written_) {
    finish();
    return 0;
  }
  Putter out(buffer, static_cast<std::int32_t>(largest_coded_line_), pending_, pending_bits_);
  const bool ok = (!end_code || put_end(out)) && out.flush();
  finish();
  if (!ok) tav_report(tav::kError, text);
  return out.count();
}

int TavEncodeMHLine::end_data(std::uint8_t* buffer) {
  return write_end(buffer, option_.end_code, kMHText, [this](Putter& out) { return core_.put_rtc(out); });
}

// ---------------------------------------------------------------------------------------------
// The reference line of MR and MMR

TavEncodeMMRAndMRLineBase::TavEncodeMMRAndMRLineBase(std::int32_t width, std::int32_t height)
    : TavEncodeRLEToCCITTBW(width, height) {}

TavEncodeMMRAndMRLineBase::~TavEncodeMMRAndMRLineBase() = default;

bool TavEncodeMMRAndMRLineBase::init() {
  if (!TavEncodeRLEToCCITTBW::init()) return false;
  if (!reference_.try_allocate(run_buffer_bytes_ / 4 + 2)) {
    tav_report(tav::kNoMemory, "TavEncodeCCITT2D::init()");
    return false;
  }
  reference_[0] = reference_[1] = -1;
  largest_coded_line_ = static_cast<std::uint32_t>(two_d_line_bound(width_).value_or(0));
  return true;
}

void TavEncodeMMRAndMRLineBase::restart() {
  TavEncodeRLEToCCITTBW::restart();
  if (reference_) reference_[0] = reference_[1] = -1;
}

void TavEncodeMMRAndMRLineBase::swap_reference() { run_buffer_.swap(reference_); }

int TavEncodeMMRAndMRLineBase::end_reference_line(const Putter& out, bool ok, bool last, const char* text) {
  const int n = end_line(out, ok, last, text);
  if (ok && !last) swap_reference();
  return n;
}

// ---------------------------------------------------------------------------------------------
// MMR

TavEncodeMMRLine::TavEncodeMMRLine(std::int32_t width, std::int32_t height, const TavMMROption& option)
    : TavEncodeMMRAndMRLineBase(width, height), coder_(width), option_(option) {}

bool TavEncodeMMRLine::init() { return coder_.valid() && TavEncodeMMRAndMRLineBase::init(); }

int TavEncodeMMRLine::encode_line(std::uint8_t* buffer) {
  if (all_lines_done()) return 0;
  ++line_count_;
  if (!fetch_line(kMMRText)) return 0;
  Putter out(buffer, static_cast<std::int32_t>(largest_coded_line_), pending_, pending_bits_);
  TavCPList reference(reference_.data(), width_);
  const int result = coder_.encode_2d_line(out, TavRLELine(run_buffer_.data(), 0), reference);
  const bool last = all_lines_done();
  const bool ok = result == 1 && (!last || ((!option_.end_code || coder_.put_eofb(out)) && out.flush()));
  return end_reference_line(out, ok, last, kMMRText);
}

int TavEncodeMMRLine::end_data(std::uint8_t* buffer) {
  return write_end(buffer, option_.end_code, kMMRText, [this](Putter& out) { return coder_.put_eofb(out); });
}

// ---------------------------------------------------------------------------------------------
// MR

TavEncodeMRLine::TavEncodeMRLine(std::int32_t width, std::int32_t height, const TavMROption& option)
    : TavEncodeMMRAndMRLineBase(width, height), core_(width), coder_(width), option_(option) {}

bool TavEncodeMRLine::init() { return core_.valid() && coder_.valid() && TavEncodeMMRAndMRLineBase::init(); }

void TavEncodeMRLine::restart() {
  TavEncodeMMRAndMRLineBase::restart();
  two_d_left_ = 0;
}

int TavEncodeMRLine::encode_line(std::uint8_t* buffer) {
  if (all_lines_done()) return 0;
  ++line_count_;
  if (!fetch_line(kMRText)) return 0;
  Putter out(buffer, static_cast<std::int32_t>(largest_coded_line_), pending_, pending_bits_);
  bool ok = !option_.byte_align || out.put_zeros(fill_before(out.pending_bits(), kEOLBits + 1));
  const TavRLELine line(run_buffer_.data(), 0);
  const bool one_d = two_d_left_ == 0;
  if (one_d) {
    ok = ok && core_.put_eol(out) && core_.encode_runs(out, line) == 1;
  } else {
    TavCPList reference(reference_.data(), width_);
    ok = ok && coder_.put_eol_tag0(out) && coder_.encode_2d_line(out, line, reference) == 1;
  }
  const bool last = all_lines_done();
  if (last) ok = ok && (!option_.end_code || core_.put_rtc(out)) && out.flush();
  // K of 0 or less: only the first line is one-dimensional. A line left out leaves its place in
  // the group to the next one.
  if (ok && one_d)
    two_d_left_ = option_.k > 0 ? option_.k - 1 : -1;
  else if (ok && two_d_left_ > 0)
    --two_d_left_;
  return end_reference_line(out, ok, last, kMRText);
}

int TavEncodeMRLine::end_data(std::uint8_t* buffer) {
  return write_end(buffer, option_.end_code, kMRText, [this](Putter& out) { return core_.put_rtc(out); });
}
