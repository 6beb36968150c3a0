/*
 * Sets up, resets and reports for the fax decoders that turn coded lines into run lists. The
 * two-dimensional decoder keeps its reference line as changing elements, not as a run list:
 * initiate() allocates the buffers and starts from a white line, keep_reference() converts a
 * finished run list for the next line, and reset() goes back to the white line. initiate() must
 * succeed before keep_reference() is called.
 */
#include "tav/bilevel/detail/ccitt_decode.h"

#include "tav/bilevel/detail/ccitt_decode2d.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

// run_pairs_of() reads both code readers, so run_pairs_ has to be declared after black and white
// in the class.
TavDecodeCCITT1DLine::TavDecodeCCITT1DLine(std::int32_t line_width)
    : black(TavDecodeCCITTBWTables::black_huffman_table(kTavCCITTFillValue), -1, -1),
      white(TavDecodeCCITTBWTables::white_huffman_table(kTavCCITTFillValue), -1, -1),
      width(line_width),
      run_pairs_(tav::ccitt::run_pairs_of(white, black)) {}

TavDecodeCCITT1DLine::~TavDecodeCCITT1DLine() = default;

TavDecodeCCITTBWToRLE::TavDecodeCCITTBWToRLE(TavRead* source, std::uint32_t line_bytes)
    : TavProcess(source),
      height(static_cast<std::uint32_t>(TavHeader(source).height)),
      bits(source),
      run_list_size(line_bytes) {}

void TavDecodeCCITTBWToRLE::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRLE;
  out.sample_format = 0;
}

void TavDecodeCCITTBWToRLE::reset() {
  bits.clear();
  line_count = 0;
  status = tav::kOk;
  position = 0;
  source()->reset();
}

// A white line has no runs, only the closing pair, so line needs room for 8 bytes.
int TavDecodeCCITTBWToRLE::white_line(std::uint8_t* line) {
  const std::int32_t end[2] = {-1, -1};
  std::memcpy(line, end, sizeof end);
  return static_cast<int>(sizeof end);
}

void TavDecodeCCITTBWToRLE::report_status(const char* prefix) {
  if (status == tav::kOk) return;
  const char* reason;
  switch (status) {
    case 201: reason = "unexpected EOL "; break;
    case 202: reason = "unexpected RTC or EOB "; break;
    case 4: reason = "bad code recoverable by EOL "; break;
    case -11: reason = "unexpected EOF "; break;
    default: reason = "bad code "; break;
  }
  // The reason was chosen from the status as it came, so this changes only the reported code and
  // pixel.
  if (status == tav::kIOFailure) {
    status = tav::kBadData;
    position = 0;
  }
  char where[64];
  std::snprintf(where, sizeof where, "around %dth pixel in %dth line.", position + 1, static_cast<int>(line_count));
  std::string text = std::string(prefix) + reason + where;
  if (text.size() > 255) text.resize(255);
  // Negative statuses are reported by magnitude: -11 goes out as 11, while 201 stays 201.
  tav_report(status > 0 ? status : -status, text.c_str(), this);
}

TavDecodeCCITT2D::~TavDecodeCCITT2D() {
  delete[] reference;
  delete[] decoded;
}

bool TavDecodeCCITT2D::initiate() {
  // The run-list size holds width + 2 entries, as decode_changes needs besides lead, empty runs
  // and sentinels.
  const std::uint32_t n = run_list_size / 4 + tav::ccitt::kChangeLead +
                          static_cast<std::uint32_t>(tav::ccitt::tav_ccitt_empty_run_room(width)) +
                          tav::ccitt::kChangeSentinels;
  // A buffer that was already made is kept, so a call after a failure allocates only what is
  // lacking.
  if (!reference) reference = tav::try_new_array<std::int32_t>(n);
  if (!decoded) decoded = tav::try_new_array<std::int32_t>(n);
  if (!reference || !decoded) {
    tav_report(tav::kNoMemory, "TavDecodeCCITT2D::initiate()");
    return false;
  }
  tav::ccitt::tav_ccitt_changes_of(nullptr, 0, reference, width);
  reference_empty_runs = false;
  return true;
}

void TavDecodeCCITT2D::reset() {
  // Tested because a reset may come before initiate() has made the buffer.
  if (reference) tav::ccitt::tav_ccitt_changes_of(nullptr, 0, reference, width);
  reference_empty_runs = false;
  TavDecodeCCITTBWToRLE::reset();
}

// A 16-byte list holds four entries, two of them the closing pair; a run over columns 3 to 5
// becomes the changes 3 and 6, then the width entries. bytes must be at least 8.
void TavDecodeCCITT2D::keep_reference(const std::uint8_t* line, int bytes) {
  // The run list without its closing pair; the line was written here, so it is aligned.
  tav::ccitt::tav_ccitt_changes_of(reinterpret_cast<const std::int32_t*>(line), bytes / 4 - 2, reference, width);
  reference_empty_runs = false;
}
