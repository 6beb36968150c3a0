// Instrumented links for tests: each records its name in the deletion log when it is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/core/create.h"
#include "tav/core/link.h"

namespace tavtest {

// Names of freed instrumented links, in the order they were freed.
std::vector<std::string>& deletion_log();
// The log as "a b c", for readable expectations.
std::string deletion_order();

// Records a link's name when the link is freed; optionally raises a flag the test owns.
class FreeRecorder {
 public:
  explicit FreeRecorder(std::string name) : name_(std::move(name)) {}
  ~FreeRecorder();
  FreeRecorder(const FreeRecorder&) = delete;
  FreeRecorder& operator=(const FreeRecorder&) = delete;
  const std::string& name() const { return name_; }
  bool* freed = nullptr;

 private:
  std::string name_;
};

// A header of raw lines: width x samples x bits.
TavHeader raw_header(std::int32_t width, std::int32_t height, std::int32_t bits = 8, std::int32_t samples = 1);
// A deterministic pseudo-random byte sequence.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed);

// What a test factory should get wrong.
enum class Fault {
  none,
  bad_argument,              // fails its argument check: -2 "<Class>::create()"
  fail_initiate,             // initiate reports -3 "<Class>::initiate()" and answers false
  report_go_on,              // initiate reports -3 "<Class>::initiate()" and answers true, as a step that goes on
  warn_go_on,                // initiate reports the warning 4 "<Class>::initiate()" and answers true
  null_link,                 // hands a null link to tav_create_end, as a failed allocation does
  return_input,              // hands its (initiated) input back through tav_create_end
  end_intermediate,          // builds and ends an intermediate link over the input, then builds its own
  intermediate_then_fail,    // builds and ends an intermediate link, then fails its check
  intermediate_then_nested,  // ends an intermediate link, then dispatches to a nested factory
};

// Delivers a given list of lines under a given header; reset starts again.
class LinesReader : public TavRead {
 public:
  static LinesReader* create(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines,
                             const std::string& name = "R", Fault fault = Fault::none);
  // height lines of the header's raw size, line i filled with the byte i + 1.
  static LinesReader* create(const TavHeader& header, const std::string& name = "R");

  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override { next_ = 0; }

  FreeRecorder recorder;
  int reads = 0;

 protected:
  LinesReader(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines, const std::string& name,
              Fault fault);

 private:
  TavHeader header_;
  std::vector<std::vector<std::uint8_t>> lines_;
  std::size_t next_ = 0;
  Fault fault_;
};

// What a CountingReader was asked to do; shared, so that it can be read after the reader was freed.
struct SourceCalls {
  int reads = 0;  // every call of read, also those past the end
  int skips = 0;
  int resets = 0;
  std::int64_t lines_read = 0;         // lines delivered by read
  std::int64_t lines_skipped = 0;      // lines passed over by skip
  std::vector<std::size_t> delivered;  // index of every line read, in order
  // "reads skips resets", for readable expectations.
  std::string str() const;
};

// Delivers a given list of lines (or height lines of the byte i + 1) and counts every call made to it.
// Its skip moves on directly, so skipped lines are counted apart from lines read.
class CountingReader : public TavRead {
 public:
  static CountingReader* create(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines,
                                const std::string& name = "S");
  static CountingReader* create(const TavHeader& header, const std::string& name = "S");

  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;

  // The given line size, else the header's.
  int line_size() const override { return given_line_size ? *given_line_size : TavRead::line_size(); }
  // The next line it will deliver.
  std::size_t position() const { return next_; }

  FreeRecorder recorder;
  std::shared_ptr<SourceCalls> calls = std::make_shared<SourceCalls>();
  // A read past the end writes over the caller's buffer before it answers 0, as a failing decoder may.
  bool scribble_at_end = false;
  // A line size apart from the header's, as a link whose lines and description disagree.
  std::optional<int> given_line_size;

 protected:
  CountingReader(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines, const std::string& name)
      : recorder(name), header_(header), lines_(std::move(lines)) {}

 private:
  TavHeader header_;
  std::vector<std::vector<std::uint8_t>> lines_;
  std::size_t next_ = 0;
};

// A CountingReader of the lines whose line size, where one is given, is not the header's.
CountingReader* make_source(const TavHeader& header, std::vector<std::vector<std::uint8_t>> lines,
                            std::optional<int> line_size = {});

// Passes its input's lines through unchanged.
class PassProcess : public TavProcess {
 public:
  static TavRoot* create(TavRoot* input, const std::string& name = "P", Fault fault = Fault::none);

  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override { return source()->read(line); }
  void reset() override { source()->reset(); }

  FreeRecorder recorder;
  int initiate_calls = 0;

 protected:
  PassProcess(TavRead* input, const std::string& name, Fault fault)
      : TavProcess(input), recorder(name), fault_(fault) {}

 private:
  Fault fault_;
};

// A link over several inputs: delivers the first input's line, reading one line of every other input.
class ComposeLink : public TavCompose {
 public:
  static TavRoot* create(TavRoot* a, TavRoot* b, const std::string& name = "C", Fault fault = Fault::none);
  static TavRoot* create(const std::vector<TavRoot*>& inputs, const std::string& name = "C", Fault fault = Fault::none);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;

  FreeRecorder recorder;

 protected:
  ComposeLink(const std::vector<TavRead*>& inputs, const std::string& name, Fault fault);

 private:
  std::vector<std::uint8_t> scratch_;
  Fault fault_;
};

// Reads the whole input in initiate, lets it go there, and then delivers the stored lines.
class WholeImageProcess : public TavProcess {
 public:
  static TavRoot* create(TavRoot* input, const std::string& name = "Q");

  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override { next_ = 0; }

  FreeRecorder recorder;

 protected:
  WholeImageProcess(TavRead* input, const std::string& name) : TavProcess(input), recorder(name) {}

 private:
  TavHeader header_;
  std::vector<std::vector<std::uint8_t>> lines_;
  std::size_t next_ = 0;
};

// Pulls lines and counts them; optionally reports when it is ended, as a writer whose last flush fails.
class CountingWriter : public TavWrite {
 public:
  using TavRoot::end;
  static TavRoot* create(TavRoot* input, const std::string& name = "W", std::int32_t end_failure = 0);

  int write() override;
  void end(TavRoot* caller) override;

  FreeRecorder recorder;
  std::int64_t lines = 0;
  std::int64_t bytes = 0;
  std::vector<std::vector<std::uint8_t>> stored;

 protected:
  CountingWriter(TavRoot* input, const std::string& name, std::int32_t end_failure)
      : TavWrite(input), recorder(name), end_failure_(end_failure) {}
  bool initiate() override;

 private:
  std::vector<std::uint8_t> buffer_;
  std::int32_t end_failure_;
  bool end_reported_ = false;
};

// The recorder of an instrumented link, or null for any other link.
FreeRecorder* recorder_of(TavRoot* link);

// Runs a writer to the end; answers the number of lines it stored. Inline: the benchmarks that
// share the MRC fidelity pages run writers too, without this support library.
inline std::int64_t run_writer(TavRoot* writer) {
  auto* w = dynamic_cast<TavWrite*>(writer);
  std::int64_t n = 0;
  while (w && w->write() != 0) ++n;
  return n;
}
// Runs a writer to the end and ends it; answers the status it had before its end, or -1000 for a
// link that is not a writer.
std::int32_t drive_writer(TavRoot* writer);
// Reads every line of a reader into a list, each at the byte count its read answered, until a
// read answers 0 or less. The buffer is the line size (at least one byte); a null reader gives
// no line.
std::vector<std::vector<std::uint8_t>> read_all(TavRead* reader);
// The same for a link that is a reader.
inline std::vector<std::vector<std::uint8_t>> read_all(TavRoot* link) { return read_all(tav_as_read(link)); }

}  // namespace tavtest
