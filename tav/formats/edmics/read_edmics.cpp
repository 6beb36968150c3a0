/*
 * Probes a storage for the two EDMICS forms and builds a decoding chain for each. A header
 * constructor consumes the storage field by field and leaves its verdict in status, which
 * private_header turns into a header or null. Nothing here seeks back: after an accepted probe the
 * storage stands at the first byte of code, where create must find it, and after a refused one it
 * stays wherever reading stopped. The ConvertToRLE classes end their chain at run lists, and the
 * plain readers add raw lines on top.
 */
#include "tav/core/chain.h"
#include "tav/formats/edmics/read_edmics.h"

#include <cstring>
#include <limits>
#include <new>

#include "tav/bilevel/rlc.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/bilevel_page.h"
#include "tav/formats/detail/reader_steps.h"

using tav::detail::read_be16;
using tav::detail::read_be32;
using tav::detail::skip_exact;

// ---- RLC ----

TavHeader TavEdmicsRLCHeader::tav_header() const { return tav::detail::bilevel_page(width, height, kTavRLC); }

TavReadEdmicsRLCHeader::TavReadEdmicsRLCHeader(InputStorage* storage) {
  std::uint8_t magic[4];
  if (!tav::detail::read_exact(storage, magic, 4)) {
    status = tav::kNotThisFormat;
    return;
  }
  std::uint32_t h = 0, w = 0, r = 0;
  // This form has a fixed header of 4 + 2 + 2 + 262 + 2 + 252 = 524 bytes and leaves first_word, n
  // and last_word at 0.
  if (std::memcmp(magic, "Sane", 4) == 0) {
    if (!read_be16(storage, h) || !read_be16(storage, w) || !skip_exact(storage, 262) || !read_be16(storage, r) ||
        !skip_exact(storage, 252)) {
      status = tav::kIOFailure;
      return;
    }
  } else if (std::memcmp(magic, "RLC\0", 4) == 0) {
    if (!read_be32(storage, first_word) || !read_be16(storage, h) || !read_be16(storage, w) || !read_be32(storage, r) ||
        !read_be32(storage, n)) {
      status = tav::kIOFailure;
      return;
    }
    // The table holds n entries of 8 bytes. The product is taken in 64 bits because n = 0x20000000
    // would wrap to 0 in 32. The largest n that passes is 268435455; n = 3 gives a header of 20 +
    // 24 + 4 = 48 bytes.
    const std::uint64_t entries = std::uint64_t{n} * 8;
    if (entries > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        !skip_exact(storage, static_cast<std::int32_t>(entries)) || !read_be32(storage, last_word)) {
      status = tav::kIOFailure;
      return;
    }
  } else {
    status = tav::kNotThisFormat;
    return;
  }
  // Sides come from 16-bit fields, so they stay below the size cap and only a 0 is refused here.
  // Of a 32-bit resolution the low 16 bits are kept.
  height = static_cast<std::uint16_t>(h);
  width = static_cast<std::uint16_t>(w);
  resolution = static_cast<std::uint16_t>(r);
  status = tav::detail::page_size_status(width, height);
}

TavEdmicsRLCHeader* TavReadEdmicsRLC::private_header(InputStorage* storage) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadEdmicsRLC");
    return nullptr;
  }
  auto* h = new (std::nothrow) TavReadEdmicsRLCHeader(storage);
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadEdmicsRLC");
    return nullptr;
  }
  return tav::detail::probe_answer<TavEdmicsRLCHeader>(h, h->status, "TavReadEdmicsRLC");
}

TavRoot* TavReadEdmicsRLC::create(InputStorage* storage, const TavEdmicsRLCHeader* header) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadEdmicsRLC::create()");
    return nullptr;
  }
  if (!header) {
    // The holder keeps the probed header only until the inner call returns; the chain gets its
    // page description by value.
    TavHolder<TavPrivateHeader> probed(private_header(storage));
    if (probed.empty()) {
      // The probe is silent about a foreign format, so the refusal is reported here.
      tav_report(tav::kNotThisFormat, "TavReadEdmicsRLC::create()");
      return nullptr;
    }
    return create(storage, static_cast<TavEdmicsRLCHeader*>(probed.get()));
  }
  return tav::detail::raw_lines(TavReadEdmicsRLCAndConvertToRLE::create(storage, header));
}

TavRoot* TavReadEdmicsRLCAndConvertToRLE::create(InputStorage* storage, const TavEdmicsRLCHeader* header) {
  // The header's fields are public and may not come from a probe, so the sizes are checked again.
  if (!tav::detail::usable(storage) || !header || tav::detail::page_size_status(header->width, header->height) != 1) {
    tav_report(tav::kBadArgument, "TavReadEdmicsRLCAndConvertToRLE::create()");
    return nullptr;
  }
  // The 0 keeps the bit order as stored, unlike the MMR chain below.
  TavRoot* code = TavReadCode::create(storage, header->tav_header(), 0);
  return tav_stage_over(code, [](TavRoot* l) { return TavDecodeRLCToRLE::create(l); });
}

// ---- MMR ----

template <std::uint16_t Tag, std::int32_t Size>
void TavEdmicsMMRRecord<Tag, Size>::read(InputStorage* storage, bool first, const char* text) {
  const std::int32_t head = storage->read(bytes.data(), 4);
  if (head != 4) {
    // Before any record is accepted a short file is simply another format.
    status = first ? -12 : -11;
    return;
  }
  tag = static_cast<std::uint16_t>(be16(0));
  word = static_cast<std::uint16_t>(be16(2));
  // Either the expected tag or a word of 1 is enough; a record is refused only when both differ.
  if (tag != Tag && word != 1) {
    status = tav::kNotThisFormat;
    return;
  }
  if (storage->read(bytes.data() + 4, Size - 4) != Size - 4) {
    status = tav::kIOFailure;
    if (text) tav_report(tav::kIOFailure, text);
  }
}

TavReadEdmicsMMRHeader::TavReadEdmicsMMRHeader(InputStorage* storage) {
  // The records lie back to back, 132 + 476 + 132 = 740 bytes, so each must be read whole before
  // the next. The first failure ends the reading and becomes the header's status.
  file.read(storage, true, "TavReadEdmicsMMRFileDesc::read()");
  status = file.status;
  if (status != tav::kOk) return;
  second.read(storage, false, nullptr);
  status = second.status;
  if (status != tav::kOk) return;
  image.read(storage, false, nullptr);
  status = image.status;
  if (status != tav::kOk) return;
  // A stored side of 0x80000000 or more turns negative as a signed number and is refused like 0.
  status = tav::detail::page_size_status(width(), height());
}

TavHeader TavReadEdmicsMMRHeader::tav_header() const { return tav::detail::bilevel_page(width(), height(), kTavMMR); }

std::int32_t TavReadEdmicsMMRHeader::resolution() const {
  const auto b = static_cast<std::int16_t>(image.be16(6));
  const auto c = static_cast<std::int16_t>(image.be16(8));
  if (b != 0) return b;
  // Adding 0.5 before the cut rounds a positive value to the nearest: c = 40 gives 102.1, so 102.
  return static_cast<std::int32_t>(c * 2.54 + 0.5);
}

TavReadEdmicsMMRHeader* TavReadEdmicsMMR::private_header(InputStorage* storage) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadEdmicsMMR");
    return nullptr;
  }
  auto* h = new (std::nothrow) TavReadEdmicsMMRHeader(storage);
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadEdmicsMMR");
    return nullptr;
  }
  return tav::detail::probe_answer(h, h->status, "TavReadEdmicsMMR");
}

TavRoot* TavReadEdmicsMMR::create(InputStorage* storage, const TavReadEdmicsMMRHeader* header) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadEdmicsMMR::create()");
    return nullptr;
  }
  if (!header) {
    TavHolder<TavPrivateHeader> probed(private_header(storage));
    if (probed.empty()) {
      tav_report(tav::kNotThisFormat, "TavReadEdmicsMMR::create()");
      return nullptr;
    }
    return create(storage, static_cast<TavReadEdmicsMMRHeader*>(probed.get()));
  }
  return tav::detail::raw_lines(TavReadEdmicsMMRAndConvertToRLE::create(storage, header));
}

TavRoot* TavReadEdmicsMMRAndConvertToRLE::create(InputStorage* storage, const TavReadEdmicsMMRHeader* header) {
  if (!tav::detail::usable(storage) || !header ||
      tav::detail::page_size_status(header->width(), header->height()) != 1) {
    tav_report(tav::kBadArgument, "TavReadEdmicsMMRAndConvertToRLE::create()");
    return nullptr;
  }
  // True makes the code reader reverse the bits of each byte for the T.6 decoder.
  return tav::detail::mmr_runs(storage, header->tav_header(), true);
}
