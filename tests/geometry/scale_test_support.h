// Sources and small image helpers for the clipping and scaling tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_links.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

namespace geomtest {

using Line = std::vector<std::uint8_t>;
using Lines = std::vector<Line>;

// Delivers given lines and counts what it is asked. A line may be given short to model a failing
// read.
using Source = tavtest::CountingReader;

using tavtest::make_source;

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
