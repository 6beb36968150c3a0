// EDMICS bi-level files: RLC (a short header, then EDMICS run-length code) and MMR (three
// descriptor records, then T.6 code stored least significant bit first). Numbers are big-endian.
#pragma once

#include <array>
#include <cstdint>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"

struct TavEDMICSRLCTypes {};
struct TavEDMICSMMRTypes {};

class TavEdmicsRLCHeader : public TavPrivateHeader, public TavEDMICSRLCTypes {
 public:
  TavHeader tav_header() const;

  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::uint16_t resolution = 0;
  std::uint32_t first_word = 0;
  std::uint32_t n = 0;
  std::uint32_t last_word = 0;
  std::int32_t status = tav::kOk;
};

class TavReadEdmicsRLCHeader : public TavEdmicsRLCHeader {
 public:
  explicit TavReadEdmicsRLCHeader(InputStorage* storage);
};

// One descriptor record of an EDMICS MMR file: its tag, its word and its bytes as stored.
template <std::uint16_t Tag, std::int32_t Size>
class TavEdmicsMMRRecord {
 public:
  static constexpr std::int32_t kSize = Size;
  // Reads the record; first says whether a short tag and word mean "not this format"; a short
  // rest is -11, reported with text when there is one.
  void read(InputStorage* storage, bool first, const char* text);

  std::uint16_t tag = 0;
  std::uint16_t word = 0;
  std::array<std::uint8_t, Size> bytes{};  // the whole record
  std::int32_t status = tav::kOk;

  // The big-endian 16- or 32-bit number at an offset of the record.
  std::uint32_t be16(std::int32_t at) const { return (std::uint32_t{bytes[at]} << 8) | bytes[at + 1]; }
  std::uint32_t be32(std::int32_t at) const { return (be16(at) << 16) | be16(at + 2); }
};

using TavReadEdmicsMMRFileDesc = TavEdmicsMMRRecord<0xFFFF, 132>;
using TavReadEdmicsMMRSecondDesc = TavEdmicsMMRRecord<0xFFFE, 476>;
using TavReadEdmicsMMRImageDesc = TavEdmicsMMRRecord<0xFFFD, 132>;

class TavReadEdmicsMMRHeader : public TavPrivateHeader, public TavEDMICSMMRTypes {
 public:
  explicit TavReadEdmicsMMRHeader(InputStorage* storage);

  TavHeader tav_header() const;
  // B when it is not 0, else C x 2.54 + 0.5.
  std::int32_t resolution() const;
  std::int32_t width() const { return static_cast<std::int32_t>(image.be32(128)); }
  std::int32_t height() const { return static_cast<std::int32_t>(image.be32(124)); }

  TavReadEdmicsMMRFileDesc file;
  TavReadEdmicsMMRSecondDesc second;
  TavReadEdmicsMMRImageDesc image;
  std::int32_t status = tav::kOk;
};

class TavReadEdmicsRLC {
 public:
  static TavEdmicsRLCHeader* private_header(InputStorage* storage);
  // Raw 1-bit lines; the storage must stand after the header.
  static TavRoot* create(InputStorage* storage, const TavEdmicsRLCHeader* header);
};

class TavReadEdmicsMMR {
 public:
  static TavReadEdmicsMMRHeader* private_header(InputStorage* storage);
  static TavRoot* create(InputStorage* storage, const TavReadEdmicsMMRHeader* header);
};

class TavReadEdmicsRLCAndConvertToRLE {
 public:
  static TavRoot* create(InputStorage* storage, const TavEdmicsRLCHeader* header);
};

class TavReadEdmicsMMRAndConvertToRLE {
 public:
  static TavRoot* create(InputStorage* storage, const TavReadEdmicsMMRHeader* header);
};
