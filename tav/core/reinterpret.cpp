/*
 * Puts a caller's header on an existing reader, once both headers are found to agree on the height
 * and the raw bytes per line.
 */
#include "tav/core/reinterpret.h"

#include <new>

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TavRoot* TavReinterpret::create(TavRoot* link, const TavHeader& header) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  bool ok = input != nullptr;
  if (ok) {
    const TavHeader own(link);
    const std::int64_t bytes = own.raw_line_bytes();
    // Without the test for bytes >= 0, two equal negative results would pass as a match.
    ok = own.height == header.height && bytes >= 0 && bytes == header.raw_line_bytes();
  }
  if (!ok) {
    tav_report(tav::kBadArgument, "TavReinterpret::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavReinterpret(input, header), guard);
}
