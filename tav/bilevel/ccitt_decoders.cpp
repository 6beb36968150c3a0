/*
 * Turns CCITT fax code into one run list per line. Each create() goes through one shared factory,
 * which checks the source and its header before building the decoder. Each read() counts the line,
 * decodes it into the caller's buffer and leaves the outcome in status, which the next read()
 * consults to choose where to resume. The two-dimensional decoders also carry a reference line
 * from call to call, so lines must be read in order, with reset() before starting again.
 */
#include "tav/bilevel/ccitt_decoders.h"

#include <new>

#include "tav/bilevel/detail/decoder_size.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kMHPrefix = "TavDecodeMH::read() - ";
constexpr const char* kMRPrefix = "TavDecodeMR::read() - ";
constexpr const char* kMMRPrefix = "TavDecodeMMR::read() - ";

}  // namespace

// Defined here and only declared in the header, so the three create() functions below are what
// instantiate it; as a friend it reaches the private constructors.
template <class D, class O>
D* tav_make_ccitt_decoder(TavRoot* link, const O* option, const O& defaults, std::int32_t type, const char* text) {
  if (!link) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavRead* input = tav_as_read(link);
  const TavHeader h(link);
  if (!input || h.encode_type != type) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // The run-list size comes from the file's width: refuse one that has none.
  const auto bytes = tav_rle_line_bytes(h.width);
  // Must precede the dereference of bytes below, which has no value when the width gives no list
  // size.
  if (!tav::detail::decodable_size(h, bytes, text)) return nullptr;
  TavCreateGuard guard(link);
  return tav_create_end(
      new (std::nothrow) D(input, static_cast<std::uint32_t>(*bytes), h.width, option ? *option : defaults), guard);
}

TavDecodeMH* TavDecodeMH::create(TavRoot* link, const TavMHOption* option) {
  return tav_make_ccitt_decoder<TavDecodeMH>(link, option, TavMHOption({.end_code = 1, .eol = 1}), kTavMH,
                                             "TavDecodeMH::create()");
}

TavDecodeMR* TavDecodeMR::create(TavRoot* link, const TavMROption* option) {
  return tav_make_ccitt_decoder<TavDecodeMR>(link, option, TavMROption({.end_code = 1}), kTavMR,
                                             "TavDecodeMR::create()");
}

TavDecodeMMR* TavDecodeMMR::create(TavRoot* link, const TavMMROption* option) {
  return tav_make_ccitt_decoder<TavDecodeMMR>(link, option, TavMMROption({.end_code = 1}), kTavMMR,
                                              "TavDecodeMMR::create()");
}

int TavDecodeMH::read(std::uint8_t* line) {
  if (line_count >= height) return 0;
  // Counted before decoding, so a damaged line still uses up one of the height lines.
  ++line_count;
  if (status == tav::kWarnUnexpectedRtc) return white_line(line);
  if (option.eol) {
    // 4 and 201: the search after the last line already took this line's EOL.
    if (status <= 1) {
      set(decoder.get_eol(bits));
      if (status <= 0) {
        report_status(kMHPrefix);
        return 0;
      }
    }
  } else if (option.byte_align) {
    bits.align_to_byte();
  }
  set(decoder.decode_line(bits, reinterpret_cast<std::int32_t*>(line)));
  const int bytes = decoder.line_bytes;
  if (status == tav::kOk) return bytes;
  if (status != tav::kIOFailure) {
    if (option.eol) {
      const TavCCITTStatus found = decoder.find_eol(bits);
      // Found or not, the failure turns positive and so becomes a warning. With the EOL found, -4
      // becomes 4, and the next call's status <= 1 test skips get_eol, as that EOL is already
      // consumed.
      status = -status;
      if (found.status != tav::kOk) {
        report_status(kMHPrefix);
        set(found);
        report_status(kMHPrefix);
        return bytes;
      }
    }
    // After a search the EOL it took comes first, so two more make three in a row; without
    // option.eol the two must follow directly where decoding stopped.
    if (option.end_code && has_eols(bits, 2)) set({202, 0});
  }
  report_status(kMHPrefix);
  return bytes;
}

void TavDecodeMR::reset() {
  // A leftover flag would make the first line after a reset decode one-dimensionally, with neither
  // EOL nor tag read.
  tag_taken_ = false;
  TavDecodeCCITT2D::reset();
}

int TavDecodeMR::read(std::uint8_t* line) {
  if (line_count >= height) return 0;
  ++line_count;
  if (status == tav::kWarnUnexpectedRtc) return white_line(line);
  bool one_d = true;
  if (tag_taken_) {
    tag_taken_ = false;
  } else {
    // 4 and 201: the search stopped at an EOL whose tag bit 1 is still unread.
    if (status < 2) {
      set(decoder_1d.get_eol(bits));
      if (status <= 0) {
        report_status(kMRPrefix);
        return 0;
      }
    }
    one_d = bits.read_bit() == 1;
  }
  auto* out = reinterpret_cast<std::int32_t*>(line);
  int bytes;
  if (one_d) {
    set(decoder_1d.decode_line(bits, out));
    bytes = decoder_1d.line_bytes;
  } else {
    set(decoder_2d.decode_changes(bits, reference, decoded, reference_empty_runs));
    bytes = tav::ccitt::tav_ccitt_runs_of(decoded, decoder_2d.change_count, out, decoder_2d.empty_runs > 0);
  }
  if (status <= 0 && status != tav::kIOFailure) {
    // Here option.eol governs only the search after a failure; the EOL and tag before a line are
    // read whatever its value.
    if (option.eol) {
      // The search belongs to the 1D decoder, so it needs the point where the 2D decoder failed.
      if (!one_d) decoder_1d.set_failure(decoder_2d.failed_code, decoder_2d.failed_length, decoder_2d.failed_eol);
      const TavCCITTStatus found = decoder_1d.find_eol(bits);
      status = -status;
      if (found.status != tav::kOk) {
        report_status(kMRPrefix);
        set(found);
        report_status(kMRPrefix);
        return bytes;
      }
    }
    if (option.end_code) {
      bool rtc;
      if (option.eol) {
        bits.read_bit();  // the tag 1 the search stopped at
        rtc = has_tagged_eols(bits, 2);
        // The tag bit is now consumed. If no RTC follows, the next read() must know that, or it
        // would take the line's first code bit for a tag.
        tag_taken_ = !rtc;
      } else {
        // Nothing was searched or consumed here, so all three tagged EOLs must still lie ahead.
        rtc = has_tagged_eols(bits, 3);
      }
      if (rtc) set({202, 0});
    }
  }
  // A resynchronised line has a positive status and becomes the reference too; after a failure
  // that stays negative the earlier reference remains.
  if (status > 0) {
    if (one_d)
      keep_reference(line, bytes);
    else
      keep_decoded(decoder_2d.empty_runs);
  }
  if (status == tav::kOk) return bytes;
  report_status(kMRPrefix);
  return bytes;
}

int TavDecodeMMR::read(std::uint8_t* line) {
  if (line_count >= height) return 0;
  ++line_count;
  if (status == tav::kWarnUnexpectedRtc) return white_line(line);
  set(decoder.decode_changes(bits, reference, decoded, reference_empty_runs));
  const int bytes = tav::ccitt::tav_ccitt_runs_of(decoded, decoder.change_count, reinterpret_cast<std::int32_t*>(line),
                                                  decoder.empty_runs > 0);
  // An EOFB is two EOLs and no valid line code, so it is looked for only once decoding has failed.
  // There is no EOL search as in MH and MR, because MMR lines have no EOL between them.
  if (status <= 0 && option.end_code && has_eols(bits, 2)) set({202, 0});
  if (status > 0) keep_decoded(decoder.empty_runs);
  if (status == tav::kOk) return bytes;
  report_status(kMMRPrefix);
  return bytes;
}
