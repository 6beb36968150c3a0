/*
 * Decodes two codings into lines: run lists stored as 16-bit words become lists of first and last
 * positions, and a byte stream with 0x80 as its escape becomes raw rows. Each create checks the
 * header and the decoded line size, initiate puts a TavCodeBuffer on the source, and read pulls
 * single bytes from it. The reads use code_ untested, so initiate must have succeeded before them.
 */
#include "tav/bilevel/rlc.h"

#include <cstring>
#include <new>

#include "tav/bilevel/detail/decoder_size.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

bool make_code_buffer(std::unique_ptr<TavCodeBuffer>& code, TavRead* source) {
  code.reset(new (std::nothrow) TavCodeBuffer(source));
  if (!code) tav_report(tav::kNoMemory, "TavCodeBuffer::TavCodeBuffer()");
  return code && code->valid();
}

}  // namespace

// ----- RLC

TavRoot* TavDecodeRLCToRLE::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, "TavDecodeRLCToRLE::create");
    return nullptr;
  }
  TavHeader h(link);
  if (h.encode_type != kTavRLC) {
    tav_report(tav::kBadInput, "TavDecodeRLCToRLE::create");
    return nullptr;
  }
  const auto bound = tav_rle_line_bytes(h.width);
  if (!tav::detail::decodable_size(h, bound, "TavDecodeRLCToRLE::create")) return nullptr;
  return tav_create_end(new (std::nothrow) TavDecodeRLCToRLE(input, h.width, h.height, *bound), guard);
}

void TavDecodeRLCToRLE::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRLE;
}

bool TavDecodeRLCToRLE::initiate() { return make_code_buffer(code_, source()); }

// High byte first: 0x01 0x2C gives 300. Words lie in 0 to 65535, so -1 can only mean that the data
// ended, be it before or between the two bytes.
std::int32_t TavDecodeRLCToRLE::word() {
  const int hi = code_->next();
  if (hi < 0) return -1;
  const int lo = code_->next();
  if (lo < 0) return -1;
  return (hi << 8) | lo;
}

int TavDecodeRLCToRLE::read(std::uint8_t* line) {
  if (lines_left_ <= 0) return 0;
  --lines_left_;
  // The output is a list of 32-bit pairs, so the line buffer must be aligned for std::int32_t.
  auto* runs = reinterpret_cast<std::int32_t*>(line);
  std::int32_t count = 0;
  if (status_ > 0) {
    const std::int32_t k = word();
    // A line holds at most (w + 1) / 2 runs, each inside the width and after the one before it.
    bool good = k >= 0 && k <= (static_cast<std::int64_t>(width_) + 1) / 2;
    std::int32_t previous_end = 0;
    for (std::int32_t r = 0; good && r < k; ++r) {
      const std::int32_t first = word();
      const std::int32_t end = first < 0 ? -1 : word();
      if (end < 0 || first < previous_end || end <= first || end > width_) {
        good = false;
        break;
      }
      // A first run starting at 0 also equals previous_end; the count test keeps it from writing
      // before the list.
      if (count > 0 && first == previous_end) {
        // A run that touches the one before it is joined to it: run lists hold maximal runs.
        runs[2 * count - 1] = end - 1;
      } else {
        runs[2 * count] = first;
        runs[2 * count + 1] = end - 1;
        ++count;
      }
      previous_end = end;
    }
    if (good) {
      runs[2 * count] = runs[2 * count + 1] = -1;
      return 8 * count + 8;
    }
    // The start of the next line is unknown after bad data, so the status stays until reset. This
    // line keeps the runs found before the fault; later ones are empty lists of 8 bytes.
    status_ = tav::kBadData;
  }
  runs[2 * count] = runs[2 * count + 1] = -1;
  tav_report(-status_, "TavDecodeRLCToRLE::read()");
  return 8 * count + 8;
}

void TavDecodeRLCToRLE::reset() {
  source()->reset();
  // Bytes still held belong to the old position and must go when the source rewinds.
  if (code_) code_->clear();
  lines_left_ = height_;
  status_ = tav::kOk;
}

// ----- ByteEncode

TavRoot* TavByteDecode::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, "TavByteDecode::create()");
    return nullptr;
  }
  TavHeader h(link);
  if (h.encode_type != kTavByteEncode || h.samples_per_pixel < 1 || h.bits_per_sample < 1) {
    tav_report(tav::kBadInput, "TavByteDecode::create()");
    return nullptr;
  }
  const auto row = tav::packed_line_bytes32(h.width, h.samples_per_pixel, h.bits_per_sample);
  if (!tav::detail::decodable_size(h, row, "TavByteDecode::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavByteDecode(input, *row, h.height), guard);
}

void TavByteDecode::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRaw;
}

bool TavByteDecode::initiate() { return make_code_buffer(code_, source()); }

// Loads the next run and overwrites the current one, so it is called only when run_left_ is 0. The
// bytes 80 04 FF give five FF, 80 00 gives one 80, and another byte stands for itself.
bool TavByteDecode::next_code() {
  const int b = code_->next();
  if (b < 0) return false;
  if (b != 0x80) {
    fill_ = static_cast<std::uint8_t>(b);
    run_left_ = 1;
    return true;
  }
  const int n = code_->next();
  if (n < 0) return false;
  if (n == 0) {
    fill_ = 0x80;
    run_left_ = 1;
    return true;
  }
  const int v = code_->next();
  if (v < 0) return false;
  fill_ = static_cast<std::uint8_t>(v);
  run_left_ = n + 1;
  return true;
}

int TavByteDecode::read(std::uint8_t* line) {
  // The count is put back to height_, so repeated calls past the end do not let it grow.
  if (++lines_read_ > height_) {
    lines_read_ = height_;
    return 0;
  }
  std::int32_t done = 0;
  while (done < row_bytes_) {
    if (run_left_ == 0 && !next_code()) {
      tav_report(tav::kBadInput, "TavByteDecode::read()");
      // The answer is the number of bytes filled so far, 0 when the data ends right at the start
      // of a row.
      return done;
    }
    const std::int32_t k = std::min(run_left_, row_bytes_ - done);
    std::memset(line + done, fill_, static_cast<std::size_t>(k));
    done += k;
    run_left_ -= k;
  }
  // The pad byte may be part of a run that goes on into the next row. With row_bytes_ 3 and
  // odd_row_ set, one run of 8 covers two rows and both pads.
  if (odd_row_) {
    if (run_left_ > 0) {
      --run_left_;
    } else if (!next_code()) {
      tav_report(tav::kBadInput, "TavByteDecode::read()");
      return row_bytes_;
    } else {
      --run_left_;  // the code's first byte is the pad
    }
  }
  return row_bytes_;
}

void TavByteDecode::reset() {
  source()->reset();
  lines_read_ = 0;
  // A leftover run would otherwise fill the start of the first row.
  run_left_ = 0;
  fill_ = 0;
  if (code_) code_->clear();
}
