/*
 * Lets any number of readers walk one source, each at its own pace, by reading the source again or
 * by keeping lines in memory. A reader carries just its line number, while the divide tracks in
 * source_line_ where the shared source stands; rewinds and skips are computed from that count. A
 * storing kind answers a read from memory if it can, and otherwise positions the source, stores
 * the new line and copies it out through hand_out(), which moves the reader on. The full and page
 * kinds read the source strictly forward, so they can let it go and serve from memory.
 */
#include "tav/core/divide.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr std::int64_t kMaxLine = std::numeric_limits<std::int32_t>::max();

// A byte count a source answered, kept within the room it had.
std::int32_t stored_count(int n, std::int32_t room) { return std::clamp<std::int32_t>(n, 0, room); }

}  // namespace

// A negative size counts as 0. A failed allocation still leaves an object behind, so ok() has to
// be checked before anything is read into bytes.
BlockBuffer::BlockBuffer(std::int32_t size) {
  if (!bytes.try_allocate_for_overwrite(std::max(size, 0))) tav_report(tav::kNoMemory, "BlockBuffer::BlockBuffer()");
}

// ---------------------------------------------------------------------------------------------
// TavDivide

TavDivide::TavDivide(TavRead* source)
    : TavRoot(source), source_(source), line_size_(std::max(source->line_size(), 0)) {}

TavDivide* TavDivide::create(TavRoot* source, int mode, int n) {
  TavCreateGuard guard(source);
  if (!tav_as_read(source)) {
    tav_report(tav::kBadArgument, "TavDivide::create()");
    return nullptr;
  }
  TavDivide* divide = nullptr;
  switch (mode) {
    case 0: divide = TavDivideNoBuffer::create(source); break;
    case 1: divide = TavDivideOneBuffer::create(source); break;
    // n counts in this mode alone. 0 and 1 pick the simpler kinds; a negative n goes on to the
    // n-line factory, which refuses it.
    case 2:
      if (n == 0) {
        divide = TavDivideNoBuffer::create(source);
      } else if (n == 1) {
        divide = TavDivideOneBuffer::create(source);
      } else {
        divide = TavDivideNBuffer::create(source, n);
      }
      break;
    case 3: divide = TavDivideFullBuffer::create(source); break;
    case 4: divide = TavDividePageBuffer::create(source); break;
    default:
      // Never the source in place of a divide: callers go on to make readers of the result.
      tav_report(tav::kBadArgument, "TavDivide::create()");
      return nullptr;
  }
  // A kind's factory has said why it failed, or met a short line, which its source reports.
  if (!divide) return nullptr;
  return tav_create_end(divide, guard);
}

// Leaves out untouched once the source is gone, which is why the kinds that let it go override
// this with a stored copy.
void TavDivide::header(TavHeader& out) const {
  if (source_) source_->header(out);
}

TavDivideReader* TavDivide::create_reader() { return TavDivideReader::create(this); }

// The source is not rewound here. If a later read needs it, bring_source_to() finds it ahead of
// the reader and rewinds it then.
void TavDivide::reset(TavDivideReader* reader) { reader->line_ = 0; }

// The reader befriends TavDivide, and friendship is not inherited, so the derived kinds reach its
// private line_ through this.
std::int32_t& TavDivide::line_of(TavDivideReader* reader) { return reader->line_; }

int TavDivide::hand_out(const std::uint8_t* bytes, std::int32_t count, std::uint8_t* line, TavDivideReader* reader) {
  if (count > 0) std::memcpy(line, bytes, static_cast<std::size_t>(count));
  ++reader->line_;
  return count;
}

bool TavDivide::bring_source_to(std::int32_t k) {
  if (source_line_ == k) return true;
  if (!source_) return false;
  if (k < source_line_) {
    source_->reset();
    source_line_ = 0;
  }
  const int passed = source_->skip(k - source_line_);
  // The clamp keeps the count between the old position and k, whatever skip() answered.
  source_line_ += std::clamp(passed, 0, k - source_line_);
  return source_line_ == k;
}

// With the reader at 2, the source at 10 and n = 12, the target is 14 and the source skips 4. If
// it passes only 3, the reader ends at 13 and the answer is 11.
int TavDivide::skip_through_source(int n, TavDivideReader* reader) {
  if (n <= 0) return 0;
  std::int32_t& line = reader->line_;
  const std::int64_t target = std::min<std::int64_t>(std::int64_t{line} + n, kMaxLine);
  // The source has already passed these lines, so they exist and the reader can move without
  // touching it. The next read rewinds if the line is not stored.
  if (target <= source_line_) {
    const int moved = static_cast<int>(target - line);
    line = static_cast<std::int32_t>(target);
    return moved;
  }
  if (!source_) return 0;
  // The source may also stand behind this reader, after a rewind for another one. With the reader
  // at 8, the source at 3 and n = 2, it has to skip 7 lines.
  const std::int32_t want = static_cast<std::int32_t>(target - source_line_);
  source_line_ += std::clamp(source_->skip(want), 0, want);
  // A source that ran out behind this reader leaves the reader where it was.
  if (source_line_ <= line) return 0;
  const int moved = source_line_ - line;
  line = source_line_;
  return moved;
}

void TavDivide::release_source() {
  if (!source_) return;
  source_ = nullptr;
  end_upstream();
}

// ---------------------------------------------------------------------------------------------
// TavDivideReader

TavDivideReader* TavDivideReader::create(TavRoot* divide) {
  TavCreateGuard guard(divide);
  // The cast gives null both for a null link and for a link that is not a divide, so one test
  // covers both.
  auto* d = dynamic_cast<TavDivide*>(divide);
  if (!d) {
    tav_report(tav::kBadArgument, "TavDivideReader::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavDivideReader(d), guard);
}

// ---------------------------------------------------------------------------------------------
// No buffer: every read goes to the source.

TavDivideNoBuffer* TavDivideNoBuffer::create(TavRoot* source) {
  TavCreateGuard guard(source);
  TavRead* in = tav_as_read(source);
  if (!in) {
    tav_report(tav::kBadArgument, "TavDivideNoBuffer::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavDivideNoBuffer(in), guard);
}

// Reads straight into the caller's line. After bring_source_to() the reader and the source stand
// on the same line and advance together; a read that gives nothing moves neither, and its answer
// is passed on as it is.
int TavDivideNoBuffer::read(std::uint8_t* line, TavDivideReader* reader) {
  std::int32_t& at = line_of(reader);
  if (!bring_source_to(at)) return 0;
  const int n = source()->read(line);
  if (n > 0) at = ++source_line_;
  return n;
}

// ---------------------------------------------------------------------------------------------
// One line: a second reader of the line read last gets the stored copy.

TavDivideOneBuffer* TavDivideOneBuffer::create(TavRoot* source) {
  TavCreateGuard guard(source);
  TavRead* in = tav_as_read(source);
  if (!in) {
    tav_report(tav::kBadArgument, "TavDivideOneBuffer::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavDivideOneBuffer(in), guard);
}

// Has to succeed before the first read(), which uses block_ without a null check.
bool TavDivideOneBuffer::initiate() {
  block_.reset(new (std::nothrow) BlockBuffer(line_size()));
  if (!block_) {
    tav_report(tav::kNoMemory, "TavDivideOneBuffer::initiate()");
    return false;
  }
  return block_->ok();
}

// Readers in lockstep cost one source read per line: the first fetches it, the others get the
// copy. A reader that falls further behind forces a rewind.
int TavDivideOneBuffer::read(std::uint8_t* line, TavDivideReader* reader) {
  std::int32_t& at = line_of(reader);
  BlockBuffer& b = *block_;
  // An empty block has line -1; the test on at keeps that from counting as a match.
  if (b.line == at && at >= 0) return hand_out(b.bytes.data(), b.count, line, reader);
  if (!bring_source_to(at)) return 0;
  // The block's bytes are about to be overwritten, whatever the read gives.
  b.line = -1;
  const int n = source()->read(b.bytes.data());
  if (n <= 0) return 0;
  b.count = stored_count(n, line_size());
  b.line = at;
  ++source_line_;
  return hand_out(b.bytes.data(), b.count, line, reader);
}

// ---------------------------------------------------------------------------------------------
// n lines, the oldest reused first.

TavDivideNBuffer* TavDivideNBuffer::create(TavRoot* source, int n) {
  TavCreateGuard guard(source);
  TavRead* in = tav_as_read(source);
  // A negative n would leave no block to fill.
  if (!in || n <= 0) {
    tav_report(tav::kBadArgument, "TavDivideNBuffer::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavDivideNBuffer(in, n), guard);
}

BlockBuffer* TavDivideNBuffer::find(std::int32_t line) const {
  // Newest first: readers close together ask for lines read lately.
  const std::size_t size = blocks_.size();
  // Walks the ring backwards from the block filled last: with 4 blocks and oldest_ = 1 it visits
  // 0, 3, 2, 1. While the ring is still growing oldest_ is 0, so the walk starts at the last block
  // added. An empty ring never reaches the modulo.
  for (std::size_t i = 0; i < size; ++i) {
    BlockBuffer* b = blocks_[(oldest_ + size - 1 - i) % size].get();
    if (b->line == line) return b;
  }
  return nullptr;
}

int TavDivideNBuffer::read(std::uint8_t* line, TavDivideReader* reader) {
  const std::int32_t at = line_of(reader);
  // find() would take a block marked empty, line -1, for a match.
  if (at < 0) return 0;
  if (const BlockBuffer* b = find(at)) return hand_out(b->bytes.data(), b->count, line, reader);
  if (!bring_source_to(at)) return 0;

  BlockBuffer* b = nullptr;
  std::unique_ptr<BlockBuffer> fresh;
  // Blocks are made on a miss, up to the capacity, and join the ring only after a good read, so a
  // source that ends leaves no empty block in it.
  if (blocks_.size() < static_cast<std::size_t>(capacity_)) {
    fresh.reset(new (std::nothrow) BlockBuffer(line_size()));
    if (!fresh) {
      tav_report(tav::kNoMemory, "TavDivideNBuffer::read()");
      return 0;
    }
    if (!fresh->ok()) return 0;
    b = fresh.get();
  } else {
    b = blocks_[oldest_].get();
    // Moved to the end of the ring; marked empty first, since a failed read may still have written into it.
    oldest_ = (oldest_ + 1) % blocks_.size();
    b->line = -1;
  }
  const int n = source()->read(b->bytes.data());
  if (n <= 0) return 0;
  b->count = stored_count(n, line_size());
  b->line = at;
  if (fresh) {
    try {
      blocks_.push_back(std::move(fresh));
    } catch (const std::bad_alloc&) {
      tav_report(tav::kNoMemory, "TavDivideNBuffer::read()");
      return 0;
    }
  }
  ++source_line_;
  // Moving fresh into the ring passed on ownership only; b still points to the same block.
  return hand_out(b->bytes.data(), b->count, line, reader);
}

// ---------------------------------------------------------------------------------------------
// Every line read so far.

TavDivideFullBuffer::TavDivideFullBuffer(TavRead* source)
    : TavDivide(source), header_(source), raw_(header_.encode_type == kTavRaw) {}

TavDivideFullBuffer* TavDivideFullBuffer::create(TavRoot* source) {
  TavCreateGuard guard(source);
  TavRead* in = tav_as_read(source);
  if (!in) {
    tav_report(tav::kBadArgument, "TavDivideFullBuffer::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavDivideFullBuffer(in), guard);
}

// True does not mean that many lines are held, so callers compare with lines_.size() afterwards.
// With 3 held and 6 asked for, a source that gives 2 more and then nothing leaves 5 held and the
// answer true.
bool TavDivideFullBuffer::read_up_to(std::int64_t lines, const char* where) {
  while (static_cast<std::int64_t>(lines_.size()) < lines && source()) {
    std::unique_ptr<BlockBuffer> b(new (std::nothrow) BlockBuffer(line_size()));
    if (!b) {
      tav_report(tav::kNoMemory, where);
      return false;
    }
    if (!b->ok()) return false;
    const int n = source()->read(b->bytes.data());
    // Nothing read, or an error, ends the source for good; from here on the held lines are the
    // whole page.
    if (n <= 0) {
      release_source();
      return true;
    }
    b->count = stored_count(n, line_size());
    b->line = static_cast<std::int32_t>(lines_.size());
    try {
      lines_.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
      tav_report(tav::kNoMemory, where);
      return false;
    }
    ++source_line_;
    release_when_complete();
  }
  return true;
}

// A raw page is complete at its header's height, so the source goes with the last line. A source
// of coded lines is kept until a read gives nothing.
void TavDivideFullBuffer::release_when_complete() {
  if (source() && raw_ && static_cast<std::int64_t>(lines_.size()) == header_.height) release_source();
}

int TavDivideFullBuffer::read(std::uint8_t* line, TavDivideReader* reader) {
  const std::int32_t at = line_of(reader);
  if (at < 0) return 0;
  if (!read_up_to(std::int64_t{at} + 1, "TavDivideFullBuffer::read()")) return 0;
  if (static_cast<std::size_t>(at) >= lines_.size()) return 0;
  const BlockBuffer& b = *lines_[static_cast<std::size_t>(at)];
  return hand_out(b.bytes.data(), b.count, line, reader);
}

// Lines passed over are read and stored, because this kind never rewinds and another reader may
// still want them. With the reader at 2, 4 lines held and n = 5, three more are read.
int TavDivideFullBuffer::skip(int n, TavDivideReader* reader) {
  if (n <= 0) return 0;
  std::int32_t& at = line_of(reader);
  const std::int64_t target = std::min<std::int64_t>(std::int64_t{at} + n, kMaxLine);
  if (static_cast<std::int64_t>(lines_.size()) >= target) {
    const int moved = static_cast<int>(target - at);
    at = static_cast<std::int32_t>(target);
    return moved;
  }
  // The result is not needed: the held count shows how far it got, and the reader still moves over
  // lines stored before a failure.
  read_up_to(target, "TavDivideFullBuffer::skip()");
  const std::int64_t held = static_cast<std::int64_t>(lines_.size());
  if (held <= at) return 0;
  const int moved = static_cast<int>(held - at);
  at = static_cast<std::int32_t>(held);
  return moved;
}

// ---------------------------------------------------------------------------------------------
// The whole page, read inside the factory.

TavDividePageBuffer::TavDividePageBuffer(TavRead* source) : TavDivide(source), header_(source) {}

TavDividePageBuffer* TavDividePageBuffer::create(TavRoot* source) {
  TavCreateGuard guard(source);
  TavRead* in = tav_as_read(source);
  if (!in) {
    tav_report(tav::kBadArgument, "TavDividePageBuffer::create()");
    return nullptr;
  }
  // Lines are found by multiplying by one fixed size, which coded lines do not have.
  if (TavHeader(in).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavDividePageBuffer::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavDividePageBuffer(in), guard);
}

bool TavDividePageBuffer::initiate() {
  // The checked product is empty on overflow or a negative height, so no wrapped size reaches the
  // allocation.
  if (!page_.try_allocate_for_overwrite(tav::checked_mul(line_size(), header_.height))) {
    tav_report(tav::kNoMemory, "TavDividePageBuffer::initiate()");
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(line_size());
  for (std::int32_t i = 0; i < header_.height; ++i) {
    // Every raw line has the line size; a short one is the source's failure, reported there.
    if (source()->read(page_.data() + static_cast<std::size_t>(i) * size) != line_size()) return false;
  }
  // Set only once every line is in; until then height_ is 0 and read() answers 0.
  height_ = header_.height;
  release_source();
  return true;
}

int TavDividePageBuffer::read(std::uint8_t* line, TavDivideReader* reader) {
  const std::int32_t at = line_of(reader);
  if (at < 0 || at >= height_) return 0;
  const std::size_t size = static_cast<std::size_t>(line_size());
  return hand_out(page_.data() + static_cast<std::size_t>(at) * size, line_size(), line, reader);
}

int TavDividePageBuffer::skip(int n, TavDivideReader* reader) {
  if (n <= 0) return 0;
  std::int32_t& at = line_of(reader);
  const std::int64_t target = std::min<std::int64_t>(std::int64_t{at} + n, height_);
  if (target <= at) return 0;
  const int moved = static_cast<int>(target - at);
  at = static_cast<std::int32_t>(target);
  return moved;
}
