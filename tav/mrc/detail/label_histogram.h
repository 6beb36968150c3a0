// Shared by the label histogram links (histogram.cpp, outer_contour.cpp): the check of a gray
// image against its label image, the factory step, and the safe reading of label run lines.
#pragma once

#include <cstdint>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/link.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/detail/label_runs.h"

namespace tav::detail {

// 8-bit unsigned raw gray of any samples beside a 32-bit one-sample label image without colours
// in the given encoding, of the same size.
bool label_histogram_pair(const TavHeader& gray, const TavHeader& labels, std::int32_t label_encode);

// Opens a label histogram factory: -2 for a null link or a bad_argument, -3 for a failing pair,
// -2 for a count of labels past the pixels;
// then make(gray, labels, gray header) builds the link and the creation protocol finishes it.
template <class Make>
TavRoot* create_label_histogram(TavRoot* gray, TavRoot* labels, bool bad_argument, std::int64_t count,
                                std::int32_t label_encode, const char* text, Make make) {
  TavCreateGuard guard(gray, labels);
  TavRead* g = tav_as_read(gray);
  TavRead* l = tav_as_read(labels);
  if (!g || !l || bad_argument) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader gh(gray);
  if (!label_histogram_pair(gh, TavHeader(labels), label_encode)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // Labels cannot outnumber the pixels, so a larger count asks for tables no image fills.
  if (count > std::int64_t{gh.width} * gh.height) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  return tav_create_end(make(g, l, gh), guard);
}

// The runs of a label run line of `bytes` bytes up to its end run, at most room of them, clipped
// to columns 0 .. width - 1 (runs left empty are dropped): a line from another link never
// indexes past a row. Answers the count.
std::int32_t label_runs_of_line(const std::uint32_t* line, tav::i64 bytes, std::int32_t width, LabelRun* out,
                                std::int32_t room);

}  // namespace tav::detail
