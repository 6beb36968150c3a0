// Sources and small image helpers for the clipping and scaling tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/core/create.h"
#include "tav/core/link.h"

namespace geomtest {

using Line = std::vector<std::uint8_t>;
using Lines = std::vector<Line>;

// Delivers given lines and counts what it is asked: reads, skip calls, lines skipped, resets.
// skip passes over lines without reading them. A line may be given short to model a failing read.
class Source : public TavRead {
 public:
  // line_size 0: the default for the header.
  static Source* create(const TavHeader& header, Lines lines, int line_size = 0);

  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return line_size_ > 0 ? line_size_ : TavRead::line_size(); }

  std::size_t next = 0;  // index of the next line
  int reads = 0;
  int skip_calls = 0;
  int skipped = 0;
  int resets = 0;
  std::vector<std::size_t> lines_read;  // indices, in order

 private:
  Source(const TavHeader& header, Lines lines, int line_size)
      : header_(header), lines_(std::move(lines)), line_size_(line_size) {}
  TavHeader header_;
  Lines lines_;
  int line_size_;
};

TavHeader header(std::int32_t width, std::int32_t height, std::int32_t bits = 8, std::int32_t samples = 1,
                 std::int32_t encode_type = 0);

// An 8-bit image from rows of sample values.
Source* gray(const std::vector<std::vector<int>>& rows, std::int32_t samples = 1);
// Random raw 8-bit samples.
Lines random_lines(std::int32_t width, std::int32_t height, std::int32_t samples, unsigned seed);
// 1-bit lines from strings of '0' and '1' (other characters ignored), packed MSB first.
Line bits(const std::string& s);
std::string bit_string(const Line& line, std::int32_t width);

// Reads every line; the byte counts are the line lengths.
Lines pull(TavRoot* link);
// Transposes an 8-bit one-sample image.
Lines transpose(const Lines& lines);

// Splits interleaved samples into planes and joins them again.
std::vector<Lines> planes(const Lines& lines, std::int32_t samples);
Lines interleave(const std::vector<Lines>& planes);

// Run list of one packed 1-bit row, and the row again.
Line encode_runs(const Line& row, std::int32_t width);
Line decode_runs(const Line& runs, std::int32_t width);

}  // namespace geomtest
