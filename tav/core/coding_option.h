// Coder parameters. Each option answers the encode type of the code it parameterises, so a
// component can check that it was given the right kind; `clone` gives a component its own copy.
#pragma once

#include <cstdint>

#include "tav/core/counted_ptr.h"
#include "tav/core/format_types.h"

class TavColorType;

// The JPEG codec's table set; core holds it only through a handle, and the codec supplies how
// one is copied and deleted.
class TavJPEGTableSet;
template <>
struct TavCountedDelete<TavJPEGTableSet> {
  static void destroy(TavJPEGTableSet* p);
};
// A new set sharing the tables of the given one; null when it cannot be allocated (no report).
TavJPEGTableSet* tav_copy_jpeg_table_set(const TavJPEGTableSet& set);

class TavCodingOption {
 public:
  virtual ~TavCodingOption() = default;
  virtual int coding_type() const = 0;
  // A new object of the same class; null (after a -1 report) when it cannot be allocated.
  virtual TavCodingOption* clone() const = 0;

 protected:
  TavCodingOption() = default;
  TavCodingOption(const TavCodingOption&) = default;
  TavCodingOption& operator=(const TavCodingOption&) = default;
};

class TavCCITTBWOption : public TavCodingOption {
 public:
  TavCCITTBWOption(std::uint8_t end_code, std::uint8_t uncompressed) : end_code(end_code), uncompressed(uncompressed) {}

  // The stream ends with its end-of-page code (RTC for T.4, EOFB for T.6); after an undecodable
  // line decoders look for it and treat it as the end of the data.
  std::uint8_t end_code;
  std::uint8_t uncompressed;  // the uncompressed mode may occur
};

// The flags of the CCITT options by name, for designated initialisers: an unnamed flag is 0.
struct TavCCITTFlags {
  std::uint8_t end_code = 0;
  std::uint8_t uncompressed = 0;
  std::uint8_t eol = 0;  // MH only: MR lines always begin with one
  std::uint8_t reserved = 0;
  std::uint8_t byte_align = 0;
  std::int32_t k = 0;  // MR only
};

class TavMHOption : public TavCCITTBWOption {
 public:
  explicit TavMHOption(const TavCCITTFlags& f)
      : TavMHOption(f.end_code, f.uncompressed, f.eol, f.reserved, f.byte_align) {}
  TavMHOption(std::uint8_t end_code, std::uint8_t uncompressed, std::uint8_t eol, std::uint8_t reserved,
              std::uint8_t byte_align)
      : TavCCITTBWOption(end_code, uncompressed), eol(eol), reserved(reserved), byte_align(byte_align) {}
  int coding_type() const override { return 1; }
  TavMHOption* clone() const override;

  std::uint8_t eol;  // every line begins with an end-of-line code
  std::uint8_t reserved;
  std::uint8_t byte_align;  // without end-of-line codes, each line starts on a byte boundary
};

class TavMROption : public TavMHOption {
 public:
  explicit TavMROption(const TavCCITTFlags& f)
      : TavMROption(f.end_code, f.uncompressed, f.reserved, f.byte_align, f.k) {}
  // Lines of MR always begin with an end-of-line code.
  TavMROption(std::uint8_t end_code, std::uint8_t uncompressed, std::uint8_t reserved, std::uint8_t byte_align,
              std::int32_t k)
      : TavMHOption(end_code, uncompressed, 1, reserved, byte_align), k(k) {}
  int coding_type() const override { return 2; }
  TavMROption* clone() const override;

  std::int32_t k;  // lines per group: one one-dimensional line, then k - 1 two-dimensional ones
};

class TavMMROption : public TavCCITTBWOption {
 public:
  TavMMROption(std::uint8_t end_code, std::uint8_t uncompressed) : TavCCITTBWOption(end_code, uncompressed) {}
  explicit TavMMROption(const TavCCITTFlags& f) : TavMMROption(f.end_code, f.uncompressed) {}
  int coding_type() const override { return 3; }
  TavMMROption* clone() const override;
};

// A value of 0 leaves the coder's default.
class TavEncodeJBIGOption : public TavCodingOption, public TavJBIGTypes {
 public:
  TavEncodeJBIGOption(std::int32_t stripe_lines, std::int32_t max_at_shift)
      : stripe_lines(stripe_lines), max_at_shift(max_at_shift) {}

  std::int32_t stripe_lines;  // L0
  std::int32_t max_at_shift;  // MX, largest horizontal offset of the adaptive-template pixel
};

class TavEncodeJBIGT85Option : public TavEncodeJBIGOption {
 public:
  TavEncodeJBIGT85Option(std::int32_t stripe_lines, std::int32_t max_at_shift, std::int32_t options)
      : TavEncodeJBIGOption(stripe_lines, max_at_shift), options(options) {}
  int coding_type() const override { return 6; }
  TavEncodeJBIGT85Option* clone() const override;

  std::int32_t options;  // T.82 option bits of the image header
};

class TavEncodeJBIGT43Option : public TavEncodeJBIGOption {
 public:
  // Note the order: header_value comes before options.
  TavEncodeJBIGT43Option(std::int32_t stripe_lines, std::int32_t max_at_shift, std::int32_t header_value,
                         std::int32_t options)
      : TavEncodeJBIGOption(stripe_lines, max_at_shift), options(options), header_value(header_value) {}
  int coding_type() const override { return 7; }
  TavEncodeJBIGT43Option* clone() const override;

  std::int32_t options;
  std::int32_t header_value;  // handed to the stream header (the resolution; writers default to 200)
};

class TavJPEGOption : public TavCodingOption, public TavJPEGTypes {
 public:
  // Keeps its own copy of the given table set (new lists sharing the same tables); a copy that
  // cannot be allocated reports -1 and leaves the tables handle empty.
  TavJPEGOption(const TavJPEGTableSet* tables, TavColorType* color_type, std::int32_t flag);
  ~TavJPEGOption() override;
  // Shares the other option's table set and takes its colour type; the flag stays.
  TavJPEGOption& operator=(const TavJPEGOption& o);
  int coding_type() const override { return 4; }
  // A fresh copy of the table set, the same colour type and a flag of 0.
  TavJPEGOption* clone() const override;

  std::int32_t flag;
  TavCountedPtr<TavJPEGTableSet> tables;  // empty when the option brings no tables
  TavColorType* color_type;               // colour space of the JPEG data, or null

 protected:
  TavJPEGOption(const TavJPEGOption&) = default;  // shares the table set
};

class TavEncodeJPEGOption : public TavJPEGOption {
 public:
  TavEncodeJPEGOption(std::int32_t quality, std::int32_t sampling)
      : TavJPEGOption(nullptr, nullptr, 0), quality(quality), sampling(sampling), downsampling_mode(1) {}
  // Copies every field and shares the table set. A derived option clones into this class.
  TavEncodeJPEGOption* clone() const override;

  std::int32_t quality;
  std::int32_t sampling;  // sub-sampling code, see TavJPEGTypes
  // 0 or 2: the encoder decimates; other values average each group.
  std::int32_t downsampling_mode;

 protected:
  TavEncodeJPEGOption(const TavEncodeJPEGOption&) = default;
};
