/*
 * Turns packed 1-bit rows into run lists and run lists back into rows, one line per read, as two
 * links in a chain of sources. Each create checks the source's header and width before it builds
 * the link. initiate then sizes the buffer for the source's lines, which read fills and converts,
 * so it has to run before the first read. The header passed on differs from the source's in the
 * encode type alone.
 */
#include "tav/bilevel/rle_link.h"

#include <new>

#include "tav/bilevel/detail/decoder_size.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

bool bilevel(const TavHeader& h, std::int32_t encode) {
  return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.encode_type == encode;
}

}  // namespace

TavRoot* TavEncodeRLE::create(TavRoot* link) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, "TavEncodeRLE::create()");
    return nullptr;
  }
  TavHeader h(link);
  TavRead* input = tav_as_read(link);
  if (!input || !bilevel(h, kTavRaw)) {
    tav_report(tav::kBadInput, "TavEncodeRLE::create()");
    return nullptr;
  }
  auto bound = tav_rle_line_bytes(h.width);
  // Width 0 has a valid bound of 8 bytes, the terminator alone, so it needs a test of its own.
  if (!bound || h.width < 1) {
    tav_report(tav::kBadWidth, "TavEncodeRLE::create()");
    return nullptr;
  }
  if (!tav::detail::input_line_fits(input, "TavEncodeRLE::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavEncodeRLE(input, h.width, *bound), guard);
}

void TavEncodeRLE::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRLE;
}

bool TavEncodeRLE::initiate() {
  source_line_size_ = source()->line_size();
  // The scanner reads a whole row of the width; a shorter source line would leave it reading past the buffer.
  const std::int64_t row = (static_cast<std::int64_t>(scanner_.width()) + 7) / 8;
  const std::int64_t room = source_line_size_ > row ? source_line_size_ : row;
  return line_.allocate(room, "TavEncodeRLE::initiate()");
}

int TavEncodeRLE::read(std::uint8_t* line) {
  const int n = source()->read(line_.data());
  if (n == 0 || source_line_size_ <= 0) return 0;
  // The scanner takes the row of the width: a read that answers less delivered no row.
  if (n < (static_cast<std::int64_t>(scanner_.width()) + 7) / 8 || n > source_line_size_) {
    tav_report(tav::kIOFailure, "TavEncodeRLE::read() - a read answered no whole line.");
    return 0;
  }
  return scanner_.scan(line_.data(), reinterpret_cast<std::int32_t*>(line));
}

TavRoot* TavDecodeRLE::create(TavRoot* link) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, "TavDecodeRLE::create()");
    return nullptr;
  }
  TavHeader h(link);
  TavRead* input = tav_as_read(link);
  if (!input || !bilevel(h, kTavRLE)) {
    tav_report(tav::kBadInput, "TavDecodeRLE::create()");
    return nullptr;
  }
  // The run lists coming in must have a 32-bit size as well as the rows going out.
  const auto row = tav::packed_line_bytes32(h.width, 1, 1);
  // A width whose longest run list passes the cap goes in as no row size, even when its packed row
  // would fit 32 bits.
  if (!tav::detail::decodable_size(h, tav_rle_line_bytes(h.width) ? row : std::nullopt, "TavDecodeRLE::create()"))
    return nullptr;
  return tav_create_end(new (std::nothrow) TavDecodeRLE(input, h.width, *row), guard);
}

void TavDecodeRLE::header(TavHeader& out) const {
  source()->header(out);
  out.encode_type = kTavRaw;
}

bool TavDecodeRLE::initiate() {
  run_bytes_ = source()->line_size();
  // The size counts 32-bit slots, rounded up from bytes: a line of 24 bytes asks for 31 / 4 = 7,
  // and one of 8 or fewer for 15 / 4 = 3, so one pair has room in either case.
  return runs_.allocate((run_bytes_ > 8 ? std::int64_t{run_bytes_} + 7 : 15) / 4, "TavDecodeRLE::initiate()");
}

int TavDecodeRLE::read(std::uint8_t* line) {
  const int n = source()->read(reinterpret_cast<std::uint8_t*>(runs_.data()));
  if (n <= 0) return 0;
  // n holds the list to n / 8 pairs should no terminator come first: 20 bytes give two pairs, and
  // the last 4 bytes are not used.
  return tav_rle_decode_line(runs_.data(), n, line, width_);
}
