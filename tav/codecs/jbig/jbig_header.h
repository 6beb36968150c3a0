// The file header the JBIG readers parse and keep: the image size, the parse's status and the
// description of the decoded lines; one kind for T.85 streams and one for T.43.
#pragma once

#include <cstdint>

#include "tav/core/format_types.h"
#include "tav/core/header.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"

class TavJBIGHeader : public TavPrivateHeader {
 public:
  std::int32_t width = 0;          // XD, 0 until parsed
  std::int32_t height = 0;         // YD, 0 until parsed
  std::int32_t status = tav::kOk;  // 1 while good; the parser's failure code otherwise
  TavHeader header;                // the decoded lines
};

class TavJBIGT85Header : public TavJBIGHeader, public TavJBIGTypes {};

class TavJBIGT43Header : public TavJBIGHeader, public TavJBIGT43Types, public TavJBIGTypes {};
