/*
 * Builds small links with known content and with faults chosen by the test, so that creating,
 * reading and ending a chain can be watched. The factories check their arguments and hand the new
 * link to tav_create_end; initiate prepares buffers or reports the chosen fault. Lines are pulled:
 * a writer's write() calls read() on its input, and so on up to a link that holds the lines. A
 * destroyed link's recorder adds its name to one process-wide log.
 */
#include "support/test_links.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace tavtest {

// One list serves the whole process and nothing here empties it, so a test that compares the order
// has to start from a cleared log.
std::vector<std::string>& deletion_log() {
  static std::vector<std::string> log;
  return log;
}

std::string deletion_order() {
  std::string s;
  for (const auto& n : deletion_log()) {
    if (!s.empty()) s += ' ';
    s += n;
  }
  return s;
}

FreeRecorder::~FreeRecorder() {
  deletion_log().push_back(name_);
  if (freed) *freed = true;
}

TavHeader raw_header(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = bits;
  h.samples_per_pixel = samples;
  return h;
}

std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> b(n);
  // The + 1 gives seed 0 a state of 1; a state of 0 would stay 0 through the shifts. From 1 the
  // first round gives 270369, and 270369 >> 7 = 2112 is cut to the byte 64.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x >> 7);
  }
  return b;
}

// ---------------------------------------------------------------------------------------------

LinesReader::LinesReader(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines, const std::string& name,
                         Fault fault)
    : recorder(name), header_(header), lines_(std::move(lines)), fault_(fault) {}

LinesReader* LinesReader::create(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines,
                                 const std::string& name, Fault fault) {
  if (fault == Fault::bad_argument) {
    tav_report(tav::kBadArgument, "LinesReader::create()");
    return nullptr;
  }
  TavHolder<LinesReader> holder(
      fault == Fault::null_link ? nullptr : new (std::nothrow) LinesReader(header, std::move(lines), name, fault));
  return tav_create_end(holder);
}

LinesReader* LinesReader::create(const TavHeader& header, const std::string& name) {
  const std::int64_t n = header.raw_line_bytes();
  std::vector<std::vector<std::uint8_t>> lines;
  for (std::int32_t i = 0; i < header.height && n >= 0; ++i)
    lines.emplace_back(static_cast<std::size_t>(n), static_cast<std::uint8_t>(i + 1));
  return create(header, std::move(lines), name);
}

bool LinesReader::initiate() {
  if (fault_ == Fault::fail_initiate) {
    tav_report(tav::kBadInput, "LinesReader::initiate()");
    return false;
  }
  return true;
}

int LinesReader::read(std::uint8_t* line) {
  if (next_ >= lines_.size()) return 0;
  ++reads;
  const auto& l = lines_[next_++];
  // Copies at most line_size() bytes: a longer stored line is cut, a shorter one answers its own
  // length, and an empty one answers 0, which read_all() takes for the end.
  const std::size_t n = std::min(l.size(), static_cast<std::size_t>(std::max(line_size(), 0)));
  if (n) std::memcpy(line, l.data(), n);
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------

CountingReader* CountingReader::create(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines,
                                       const std::string& name) {
  TavHolder<CountingReader> holder(new (std::nothrow) CountingReader(header, std::move(lines), name));
  return tav_create_end(holder);
}

CountingReader* CountingReader::create(const TavHeader& header, const std::string& name) {
  const std::int64_t n = header.raw_line_bytes();
  std::vector<std::vector<std::uint8_t>> lines;
  for (std::int32_t i = 0; i < header.height && n >= 0; ++i)
    lines.emplace_back(static_cast<std::size_t>(n), static_cast<std::uint8_t>(i + 1));
  return create(header, std::move(lines), name);
}

CountingReader* make_source(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines,
                            std::optional<int> line_size) {
  CountingReader* s = CountingReader::create(header, std::move(lines));
  // Set after create has returned, so anything done during creation saw the header's size.
  if (s) s->given_line_size = line_size;
  return s;
}

int CountingReader::read(std::uint8_t* line) {
  ++calls->reads;
  const std::size_t room = static_cast<std::size_t>(std::max(line_size(), 0));
  if (next_ >= lines_.size()) {
    // Fills the whole line, so a caller that goes on using its buffer after the answer 0 shows
    // 0xEE bytes instead of the last good line.
    if (scribble_at_end && room) std::memset(line, 0xEE, room);
    return 0;
  }
  calls->delivered.push_back(next_);
  const auto& l = lines_[next_++];
  const std::size_t n = std::min(l.size(), room);
  if (n) std::memcpy(line, l.data(), n);
  ++calls->lines_read;
  return static_cast<int>(n);
}

int CountingReader::skip(int n) {
  ++calls->skips;
  if (n <= 0) return 0;
  // Moves over no more lines than are left: with 10 lines and next_ at 8, skip(5) moves 2 and
  // answers 2. The inner min keeps the unsigned difference from wrapping.
  const std::size_t k = std::min(static_cast<std::size_t>(n), lines_.size() - std::min(next_, lines_.size()));
  next_ += k;
  calls->lines_skipped += static_cast<std::int64_t>(k);
  return static_cast<int>(k);
}

void CountingReader::reset() {
  // The counters and the delivered list are kept across a reset, so a line read again appears in
  // delivered twice.
  ++calls->resets;
  next_ = 0;
}

std::string SourceCalls::str() const {
  return std::to_string(reads) + " " + std::to_string(skips) + " " + std::to_string(resets);
}

// ---------------------------------------------------------------------------------------------

TavRoot* PassProcess::create(TavRoot* input, const std::string& name, Fault fault) {
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in || fault == Fault::bad_argument) {
    tav_report(tav::kBadArgument, "PassProcess::create()");
    return nullptr;
  }
  switch (fault) {
    case Fault::return_input: return tav_create_end(input, guard);
    case Fault::null_link: return tav_create_end(static_cast<TavRoot*>(nullptr), guard);
    case Fault::end_intermediate:
    case Fault::intermediate_then_fail:
    case Fault::intermediate_then_nested: {
      // The intermediate link is built over the same input and ended before the final one is
      // built, so the input has to survive mid->end(). The ~ lets the log tell the two apart, as
      // P~ and P.
      TavRoot* mid = PassProcess::create(input, name + "~");
      if (mid) mid->end();
      if (fault == Fault::intermediate_then_fail) {
        tav_report(tav::kBadArgument, "PassProcess::create()");
        return nullptr;
      }
      // The nested factory has already passed its link through tav_create_end, so the same link
      // goes through it a second time here; initiate_calls shows how often it was initiated.
      if (fault == Fault::intermediate_then_nested) return tav_create_end(PassProcess::create(input, name), guard);
      return tav_create_end(new (std::nothrow) PassProcess(in, name, Fault::none), guard);
    }
    default: return tav_create_end(new (std::nothrow) PassProcess(in, name, fault), guard);
  }
}

bool PassProcess::initiate() {
  ++initiate_calls;
  if (fault_ == Fault::fail_initiate) {
    tav_report(tav::kBadInput, "PassProcess::initiate()");
    return false;
  }
  if (fault_ == Fault::report_go_on) tav_report(tav::kBadInput, "PassProcess::initiate()");
  if (fault_ == Fault::warn_go_on) tav_report(tav::kWarnBadCode, "PassProcess::initiate()");
  return true;
}

// ---------------------------------------------------------------------------------------------

ComposeLink::ComposeLink(const std::vector<TavRead*>& inputs, const std::string& name, Fault fault)
    : recorder(name), fault_(fault) {
  for (TavRead* in : inputs) add_input(in);
}

TavRoot* ComposeLink::create(TavRoot* a, TavRoot* b, const std::string& name, Fault fault) {
  return create(std::vector<TavRoot*>{a, b}, name, fault);
}

TavRoot* ComposeLink::create(const std::vector<TavRoot*>& inputs, const std::string& name, Fault fault) {
  TavCreateGuard guard(inputs);
  std::vector<TavRead*> reads;
  for (TavRoot* in : inputs) reads.push_back(tav_as_read(in));
  if (inputs.empty() || fault == Fault::bad_argument || std::find(reads.begin(), reads.end(), nullptr) != reads.end()) {
    tav_report(tav::kBadArgument, "ComposeLink::create()");
    return nullptr;
  }
  if (fault == Fault::null_link) return tav_create_end(static_cast<TavRoot*>(nullptr), guard);
  return tav_create_end(new (std::nothrow) ComposeLink(reads, name, fault), guard);
}

bool ComposeLink::initiate() {
  if (fault_ == Fault::fail_initiate) {
    tav_report(tav::kBadInput, "ComposeLink::initiate()");
    return false;
  }
  if (fault_ == Fault::report_go_on) tav_report(tav::kBadInput, "ComposeLink::initiate()");
  if (fault_ == Fault::warn_go_on) tav_report(tav::kWarnBadCode, "ComposeLink::initiate()");
  int most = 1;
  // The inputs after the first share scratch_, so it takes the largest line size: sizes 4, 12 and
  // 6 give 12. Starting from 1 keeps the buffer from being empty.
  for (std::size_t i = 0; i < inputs(); ++i) most = std::max(most, input(i)->line_size());
  scratch_.assign(static_cast<std::size_t>(most), 0);
  return true;
}

int ComposeLink::read(std::uint8_t* line) {
  if (inputs() == 0) return 0;
  const int n = input(0)->read(line);
  // Keeps the other inputs in step with the first; their answers are dropped, so the first input
  // alone decides the length and the end.
  for (std::size_t i = 1; i < inputs(); ++i) input(i)->read(scratch_.data());
  return n;
}

void ComposeLink::reset() {
  for (std::size_t i = 0; i < inputs(); ++i) input(i)->reset();
}

// ---------------------------------------------------------------------------------------------

TavRoot* WholeImageProcess::create(TavRoot* input, const std::string& name) {
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in) {
    tav_report(tav::kBadArgument, "WholeImageProcess::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) WholeImageProcess(in, name), guard);
}

bool WholeImageProcess::initiate() {
  TavRead* in = source();
  // Must come before end_upstream(), because header() answers from this copy once the input has
  // been let go.
  header_ = TavHeader(in);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(in->line_size(), 1)));
  // Lines are stored at the length their read answered, so short ones stay short; a 0 ends the
  // loop.
  for (int n; (n = in->read(buffer.data())) != 0;) lines_.emplace_back(buffer.begin(), buffer.begin() + n);
  end_upstream();
  return true;
}

int WholeImageProcess::read(std::uint8_t* line) {
  if (next_ >= lines_.size()) return 0;
  const auto& l = lines_[next_++];
  if (!l.empty()) std::memcpy(line, l.data(), l.size());
  return static_cast<int>(l.size());
}

// ---------------------------------------------------------------------------------------------

TavRoot* CountingWriter::create(TavRoot* input, const std::string& name, std::int32_t end_failure) {
  TavCreateGuard guard(input);
  if (!tav_as_read(input)) {
    tav_report(tav::kBadArgument, "CountingWriter::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) CountingWriter(input, name, end_failure), guard);
}

bool CountingWriter::initiate() {
  TavRead* in = tav_as_read(first_upstream());
  buffer_.assign(static_cast<std::size_t>(std::max(in ? in->line_size() : 0, 1)), 0);
  return true;
}

// Answers 1 for a stored line and 0 at the end, the value run_writer() stops at; the final 0 adds
// nothing to the counters.
int CountingWriter::write() {
  TavRead* in = tav_as_read(first_upstream());
  if (!in) return 0;
  const int n = in->read(buffer_.data());
  if (n == 0) return 0;
  ++lines;
  bytes += n;
  stored.emplace_back(buffer_.begin(), buffer_.begin() + n);
  return 1;
}

void CountingWriter::end(TavRoot* caller) {
  if (end_failure_ != 0 && !end_reported_) {
    // Set before the report, so a repeated end() does not report again, even if the first report
    // did not return normally.
    end_reported_ = true;
    status_ = end_failure_;
    end_step([this] { tav_report(end_failure_, "CountingWriter::end()"); });
  }
  TavRoot::end(caller);
}

// Each link class declares its own recorder member, so the types are tried one by one; a new
// instrumented class needs its own line here or gets null.
FreeRecorder* recorder_of(TavRoot* link) {
  if (auto* r = dynamic_cast<LinesReader*>(link)) return &r->recorder;
  if (auto* s = dynamic_cast<CountingReader*>(link)) return &s->recorder;
  if (auto* p = dynamic_cast<PassProcess*>(link)) return &p->recorder;
  if (auto* c = dynamic_cast<ComposeLink*>(link)) return &c->recorder;
  if (auto* q = dynamic_cast<WholeImageProcess*>(link)) return &q->recorder;
  if (auto* w = dynamic_cast<CountingWriter*>(link)) return &w->recorder;
  return nullptr;
}

std::int32_t drive_writer(TavRoot* writer) {
  auto* w = dynamic_cast<TavWrite*>(writer);
  if (!w) return -1000;
  run_writer(w);
  // Read before end(), which may put end_failure_ into status_ and after which w is not used
  // again.
  const std::int32_t s = w->status();
  w->end();
  return s;
}

std::vector<std::vector<std::uint8_t>> read_all(TavRead* reader) {
  // A link that never ends fails its test at this many lines instead of filling the memory.
  constexpr std::size_t kMostLines = std::size_t{1} << 20;
  std::vector<std::vector<std::uint8_t>> lines;
  if (!reader) return lines;
  // No slack past the line size: a link that writes further is caught by the sanitizers.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(reader->line_size(), 1)));
  // The limit is tested first, so no further read is made once 1048576 lines are stored; a
  // negative answer stops the loop just as 0 does.
  for (int n; lines.size() < kMostLines && (n = reader->read(buffer.data())) > 0;)
    lines.emplace_back(buffer.begin(), buffer.begin() + n);
  return lines;
}

}  // namespace tavtest
