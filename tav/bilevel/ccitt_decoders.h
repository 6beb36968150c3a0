// The decoder links of T.4 one-dimensional (MH), T.4 two-dimensional (MR) and T.6 (MMR) code:
// coded bytes in, one run list per line out, for as many lines as the source header says.
#pragma once

#include <cstdint>

#include "tav/bilevel/detail/ccitt_decode.h"
#include "tav/bilevel/detail/ccitt_decode2d.h"
#include "tav/core/coding_option.h"

// The factories' shared checks and creation.
template <class D, class O>
D* tav_make_ccitt_decoder(TavRoot* link, const O* option, const O& defaults, std::int32_t type, const char* text);

class TavDecodeMH : public TavDecodeCCITTBWToRLE {
 public:
  // The source must deliver MH code (encode type 1); the option is copied, null for the
  // defaults (an RTC ends the page, every line begins with an EOL).
  static TavDecodeMH* create(TavRoot* link, const TavMHOption* option);

  int read(std::uint8_t* line) override;

  TavMHOption option;
  TavDecodeCCITT1DLineMH decoder;

 private:
  template <class D, class O>
  friend D* tav_make_ccitt_decoder(TavRoot*, const O*, const O&, std::int32_t, const char*);
  TavDecodeMH(TavRead* source, std::uint32_t line_bytes, std::int32_t width, const TavMHOption& o)
      : TavDecodeCCITTBWToRLE(source, line_bytes), option(o), decoder(width) {}
};

class TavDecodeMR : public TavDecodeCCITT2D {
 public:
  // The source must deliver MR code (encode type 2). K of the option does not matter: each
  // line's tag bit tells how it is coded.
  static TavDecodeMR* create(TavRoot* link, const TavMROption* option);

  int read(std::uint8_t* line) override;
  void reset() override;

  TavMROption option;
  TavDecodeCCITT1DLineMR decoder_1d;
  TavDecodeCCITT2DLine decoder_2d;

 private:
  template <class D, class O>
  friend D* tav_make_ccitt_decoder(TavRoot*, const O*, const O&, std::int32_t, const char*);
  TavDecodeMR(TavRead* source, std::uint32_t line_bytes, std::int32_t width, const TavMROption& o)
      : TavDecodeCCITT2D(source, line_bytes, width), option(o), decoder_1d(width), decoder_2d(width) {}

  // The resynchronisation took the tag bit (1) of the line that follows: decode it
  // one-dimensionally without reading a tag.
  bool tag_taken_ = false;
};

class TavDecodeMMR : public TavDecodeCCITT2D {
 public:
  // The source must deliver MMR code (encode type 3); null option: an EOFB ends the page.
  static TavDecodeMMR* create(TavRoot* link, const TavMMROption* option);

  int read(std::uint8_t* line) override;

  TavMMROption option;
  TavDecodeCCITT2DLine decoder;

 private:
  template <class D, class O>
  friend D* tav_make_ccitt_decoder(TavRoot*, const O*, const O&, std::int32_t, const char*);
  TavDecodeMMR(TavRead* source, std::uint32_t line_bytes, std::int32_t width, const TavMMROption& o)
      : TavDecodeCCITT2D(source, line_bytes, width), option(o), decoder(width) {}
};
