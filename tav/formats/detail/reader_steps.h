// Steps every format reader of this folder shares: exact reads of header fields, the probe's
// answer rule and chains whose intermediate links are ended when a later stage fails.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "tav/core/chain.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"

namespace tav::detail {

// Largest width or height the bi-level and raster readers of this folder accept.
inline constexpr std::int32_t kMaxFormatSide = 1 << 20;

// Reads exactly n bytes; false when fewer came.
inline bool read_exact(InputStorage* s, void* dst, std::int32_t n) { return s->read(dst, n) == n; }

inline bool read_le16(InputStorage* s, std::uint32_t& v) {
  std::uint8_t b[2];
  if (!read_exact(s, b, 2)) return false;
  v = b[0] | (std::uint32_t{b[1]} << 8);
  return true;
}
inline bool read_le32(InputStorage* s, std::uint32_t& v) {
  std::uint8_t b[4];
  if (!read_exact(s, b, 4)) return false;
  v = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
  return true;
}
inline bool read_be16(InputStorage* s, std::uint32_t& v) {
  std::uint8_t b[2];
  if (!read_exact(s, b, 2)) return false;
  v = (std::uint32_t{b[0]} << 8) | b[1];
  return true;
}
inline bool read_be32(InputStorage* s, std::uint32_t& v) {
  std::uint8_t b[4];
  if (!read_exact(s, b, 4)) return false;
  v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return true;
}
// Moves n bytes forward; false when the storage ends first.
inline bool skip_exact(InputStorage* s, std::int32_t n) { return n <= 0 || s->move(n) == n; }

// The probes' rule: 1 accepts; 0 or below deletes the header and reports unless it is -12;
// above 1 is reported and the header accepted.
template <class H>
H* probe_answer(H* header, std::int32_t status, const char* text) {
  if (status == tav::kOk) return header;
  if (status <= 0) {
    TavPrivateHeader::release(header);
    if (status != tav::kNotThisFormat) tav_report(status, text);
    return nullptr;
  }
  TavHolder<TavPrivateHeader> held(header);  // released if the report raises
  tav_report(status, text);
  held.release();
  return header;
}

// An open storage.
inline bool usable(InputStorage* s) { return s && !s->is_closed(); }

}  // namespace tav::detail
