#include "tav/tiff/tiff_codecs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <string>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/packbits.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/codecs/coded_data_write.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jpeg/write_jpeg.h"
#include "tav/codecs/read_tiles.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"
#include "tav/core/tessaly_read.h"
#include "tav/tiff/detail/write_tiff_header.h"
#include "tav/tiff/tiff6_header.h"
#include "tav/tiff/tiff_codes.h"

namespace {

std::uint8_t option_bit(std::uint32_t word, int b) { return static_cast<std::uint8_t>((word >> b) & 1); }

// ---- decoder options from the page's tags ----

TavCodingOption* rle_option(const TavTIFF6Header&) { return new (std::nothrow) TavMHOption({.byte_align = 1}); }

TavCodingOption* t4_option(const TavTIFF6Header& page) {
  const std::uint32_t t4 = page.t4_options;
  if (t4 & tav::tiff::t4::k2D) {
    // The raw resolution value decides, whatever the unit: n / d > 98 without dividing.
    const bool fine = std::uint64_t{page.y_resolution.numerator} > std::uint64_t{98} * page.y_resolution.denominator;
    return new (std::nothrow) TavMROption(
        {.end_code = 1, .uncompressed = option_bit(t4, 1), .byte_align = option_bit(t4, 2), .k = fine ? 4 : 2});
  }
  return new (std::nothrow)
      TavMHOption({.end_code = 1, .uncompressed = option_bit(t4, 1), .eol = 1, .byte_align = option_bit(t4, 2)});
}

TavCodingOption* t6_option(const TavTIFF6Header& page) {
  return new (std::nothrow) TavMMROption({.end_code = 1, .uncompressed = option_bit(page.t6_options, 1)});
}

TavCodingOption* ojpeg_option(const TavTIFF6Header& page) {
  return new (std::nothrow) TavJPEGOption(nullptr, page.color_type(), 0);
}

// The page's strips share the tables made from its JPEGTables.
TavCodingOption* jpeg_option(const TavTIFF6Header& page) {
  return new (std::nothrow) TavJPEGSharedTablesOption(page.jpeg_table_set.get(), page.color_type());
}

// ---- a piece's decoder chain ----

std::int32_t piece_row_bytes(const TavHeader& h) {
  const auto bytes =
      tav::packed_line_bytes32(std::max(h.width, 0), std::max(h.samples_per_pixel, 0), std::max(h.bits_per_sample, 0));
  return bytes ? *bytes : 0;
}

TavRoot* raw_piece(const TavTIFFPiece& p) {
  return TavReadRaw::create(p.view, p.header, piece_row_bytes(p.header), false, false);
}

TavRoot* mh_piece(const TavTIFFPiece& p) {
  return tav_stage_over(tav_tiff_piece_code_reader(p.view, p.header, p.spec),
                        [&](TavRoot* c) { return TavDecodeMH::create(c, dynamic_cast<const TavMHOption*>(p.option)); });
}

TavRoot* mr_piece(const TavTIFFPiece& p) {
  return tav_stage_over(tav_tiff_piece_code_reader(p.view, p.header, p.spec),
                        [&](TavRoot* c) { return TavDecodeMR::create(c, dynamic_cast<const TavMROption*>(p.option)); });
}

TavRoot* mmr_piece(const TavTIFFPiece& p) {
  return tav_stage_over(tav_tiff_piece_code_reader(p.view, p.header, p.spec),
                        [](TavRoot* c) { return TavDecodeMMR::create(c, nullptr); });
}

TavRoot* lzw_piece(const TavTIFFPiece& p) {
  // Writers before 1991 packed the codes least significant bit first: such a strip begins with
  // the clear code 256 as a byte 0 and a byte with its lowest bit set (it would be 0x80 first),
  // and read as TIFF codes it gives a wrong picture.
  std::uint8_t first[2] = {};
  const std::int32_t at = p.view->tell();
  const bool old_style = p.spec.byte_count != 1 && p.view->read(first, 2) == 2 && first[0] == 0 && (first[1] & 1);
  p.view->seek_from_begin(at);
  if (old_style) {
    tav_report(tav::kUnsupportedVariant,
               (std::string(p.text) + " - old-style LZW (codes least significant bit first) is not supported").c_str());
    return nullptr;
  }
  // A strip's decoder sees only the strip's bytes: it finds their end within the shared
  // read-ahead, not at the file's end, which would drop the buffer at every strip.
  InputStorage* coded = p.view;
  if (!p.owned && p.spec.byte_count > 0) {
    p.owned.reset(new (std::nothrow) NestedInputStorage(
        p.view, static_cast<std::int32_t>(std::min<std::uint32_t>(p.spec.byte_count, INT32_MAX))));
    if (!p.owned) {
      tav_report(tav::kNoMemory, p.text);
      return nullptr;
    }
    coded = p.owned.get();
  }
  return tav_create_lzw_tile_reader(coded, p.header, piece_row_bytes(p.header), 8, 0, 1);
}

// The option brings the file's JPEGTables and the data's colour type.
TavRoot* jpeg_piece(const TavTIFFPiece& p) {
  TavHolder<TavRoot> made(TavReadJPEG23::create(p.view, 0, dynamic_cast<const TavJPEGOption*>(p.option)));
  if (made && TavHeader(made.get()).height == 0) {
    // A JPEG stream that leaves its height to the file takes the strip's rows.
    made = TavHolder<TavRoot>(
        tav_stage_over(made.release(), [&](TavRoot* c) { return TavReinterpret::create(c, p.header); }));
  }
  return made.release();
}

TavRoot* jbig_t85_piece(const TavTIFFPiece& p) { return TavReadJBIGT85::create(p.view, nullptr); }

TavRoot* jbig_t43_piece(const TavTIFFPiece& p) { return TavReadJBIGT43::create(p.view, nullptr); }

TavRoot* packbits_piece(const TavTIFFPiece& p) {
  return tav_stage_over(tav_tiff_piece_code_reader(p.view, p.header, p.spec),
                        [](TavRoot* c) { return TavUnPackBits::create(c); });
}

// ---- the decoded image of a coded link ----

// A factory's result over coded; a raised report leaves coded to the caller.
template <class Make>
TavRoot* over_coded(TavRoot* coded, bool& taken, Make make) {
  TavRoot* decoded = make(coded);
  taken = decoded != nullptr;
  return decoded;
}

// The fax codes decode to run lists and those to pixels; when the second step is refused the run
// lists are the result.
template <class Make>
TavRoot* fax_coded(TavRoot* coded, bool& taken, Make make) {
  TavRoot* runs = over_coded(coded, taken, make);
  if (!runs) return nullptr;
  TavHolder<TavRoot> held(runs);  // a raised report ends it
  TavRoot* pixels = TavDecodeRLE::create(runs);
  held.release();
  return pixels ? pixels : runs;
}

TavRoot* mh_coded(TavRoot* coded, bool& taken) {
  return fax_coded(coded, taken, [](TavRoot* l) { return TavDecodeMH::create(l, nullptr); });
}

TavRoot* mr_coded(TavRoot* coded, bool& taken) {
  return fax_coded(coded, taken, [](TavRoot* l) { return TavDecodeMR::create(l, nullptr); });
}

TavRoot* mmr_coded(TavRoot* coded, bool& taken) {
  return fax_coded(coded, taken, [](TavRoot* l) { return TavDecodeMMR::create(l, nullptr); });
}

TavRoot* packbits_coded(TavRoot* coded, bool& taken) { return over_coded(coded, taken, TavUnPackBits::create); }

// The coded link read by a storage reader. The bridge ends the link itself once it has taken the
// link's bytes, also when the reader then refuses them; a failure before that (a buffer or storage
// it could not make) leaves the link to the caller. The creator tells which: the bridge calls it
// only after the bytes were taken.
template <class Reader, class Creator>
struct TakingCreator {
  const Creator& creator;
  bool* taken;
  auto create(InputStorage* input) const {
    *taken = true;
    return creator.create(input);
  }
};

template <class Reader, class Creator>
TavRoot* bridged(TavRoot* coded, bool& taken, const Creator& creator) {
  taken = false;
  return TavReadProcessBridge<Reader>::create(coded, TakingCreator<Reader, Creator>{creator, &taken}, nullptr);
}

TavRoot* jpeg_coded(TavRoot* coded, bool& taken) { return bridged<TavReadJPEG>(coded, taken, TavReadJPEGCreator()); }

TavRoot* jbig_t85_coded(TavRoot* coded, bool& taken) {
  return bridged<TavReadJBIGT85>(coded, taken, TavReadJBIGT85Creator());
}

// ---- a strip's coder ----

// The coder's resolution in dots per inch, 200 unless the page says otherwise.
std::uint32_t coder_dpi(const TavWriteTIFFHeader& a, const TavRational& r) {
  namespace unit_of = tav::tiff::resolution_unit;
  if ((a.resolution_unit != unit_of::kInch && a.resolution_unit != unit_of::kCentimetre) || r.denominator == 0)
    return std::uint32_t{200};
  const double unit = a.resolution_unit == unit_of::kCentimetre ? 2.54 : 1.0;
  return static_cast<std::uint32_t>(static_cast<double>(r.numerator) / r.denominator * unit + 0.5);
}

int coder_reverse(const TavWriteTIFFHeader& a) { return a.fill_order == tav::tiff::fill_order::kLsbFirst ? 1 : 0; }

// A bi-level code written as the strip's bytes.
TavWrite* code_strip(TavRoot* coded, OutputStorage* storage, const TavWriteTIFFHeader& a) {
  if (!coded) return nullptr;
  return TavWriteCode::create(coded, storage, coder_reverse(a));
}

TavWrite* rle_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a, const TavCodingOption*) {
  const TavMHOption o(0, 0, 0, 0, 1);
  return code_strip(TavEncodeMH::create(view, &o), storage, a);
}

TavWrite* t4_mh_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a, const TavCodingOption*) {
  const TavMHOption o(1, 0, 1, 0, option_bit(a.t4_options, 2));
  return code_strip(TavEncodeMH::create(view, &o), storage, a);
}

TavWrite* t4_mr_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a, const TavCodingOption*) {
  const TavMROption o(1, 0, 0, option_bit(a.t4_options, 2), coder_dpi(a, a.y_resolution) <= 100 ? 2 : 4);
  return code_strip(TavEncodeMR::create(view, &o), storage, a);
}

TavWrite* t6_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a, const TavCodingOption*) {
  const TavMMROption o(1, 0);
  return code_strip(TavEncodeMMR::create(view, &o), storage, a);
}

TavWrite* packbits_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a, const TavCodingOption*) {
  return code_strip(TavPackBits::create(view), storage, a);
}

TavWrite* lzw_strip(TavRead*, OutputStorage*, const TavWriteTIFFHeader&, const TavCodingOption*) {
  // No coder of this kind is built in.
  tav_report(tav::kUnsupported, "TavEncodeAndWriteTIFF::create_encoder()");
  return nullptr;
}

// The JPEG sampling a page's tags describe: a YCbCr page, and an ITU Lab page (TIFF-FX), by its
// YCbCrSubSampling, any other page unsubsampled, since the file has no way to tell readers otherwise.
std::int32_t jpeg_sampling_of(const TavWriteTIFFHeader& a) {
  const std::int32_t p = a.photometric_interpretation;
  namespace photometric = tav::tiff::photometric;
  if ((p != photometric::kYCbCr && p != photometric::kITULab) || a.ycbcr_sub_sampling.size() != 2) return 0x11101110;
  const std::uint16_t h = a.ycbcr_sub_sampling[0], v = a.ycbcr_sub_sampling[1];
  if (h == 2 && v == 1) return 0x12201110;
  if (h == 2 && v == 2) return 0x12201220;
  if (h == 4 && v == 1) return 0x14401110;
  return 0x11101110;
}

TavWrite* jpeg_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a,
                     const TavCodingOption* coding_option) {
  TavWriteJPEGOption o(static_cast<std::int32_t>(coder_dpi(a, a.x_resolution)),
                       static_cast<std::int32_t>(coder_dpi(a, a.y_resolution)), 75, 0x12201220);
  if (const auto* j = dynamic_cast<const TavEncodeJPEGOption*>(coding_option)) {
    o.quality = j->quality;
    o.tables = j->tables;
  }
  // The sampling always follows the page's tags, so that readers of the file decode it right.
  o.sampling = jpeg_sampling_of(a);
  return TavWriteJPEG::create(view, storage, &o, false);
}

TavWrite* jbig_t85_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a,
                         const TavCodingOption* coding_option) {
  const auto* given = dynamic_cast<const TavEncodeJBIGT85Option*>(coding_option);
  const TavEncodeJBIGT85Option fallback(128, 0, 0);
  return TavWriteJBIGT85::create(view, storage, given ? given : &fallback, coder_reverse(a) != 0);
}

TavWrite* jbig_t43_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a,
                         const TavCodingOption* coding_option) {
  const auto* given = dynamic_cast<const TavEncodeJBIGT43Option*>(coding_option);
  const TavEncodeJBIGT43Option fallback(128, 0, 200, 0);
  return TavWriteJBIGT43::create(view, storage, given ? given : &fallback, coder_reverse(a) != 0);
}

// ---- the links the writer takes ----

constexpr std::uint32_t coding(std::int32_t encode_type) { return std::uint32_t{1} << encode_type; }

constexpr std::uint32_t kAnyCoding = ~std::uint32_t{0};
// PackBits codes bytes: coded data of any kind, or raw lines, never run lists.
constexpr std::uint32_t kBytesCodings = kAnyCoding & ~coding(kTavRLE);
constexpr std::uint32_t kFaxCodings = coding(kTavRaw) | coding(kTavRLE);
// Both T.4 rows take MH and MR links: the page follows the link's coding.
constexpr std::uint32_t kT4Codings = kFaxCodings | coding(kTavMH) | coding(kTavMR);

bool bilevel(const TavHeader& h) { return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && !h.colormap; }

// The fax and bi-level JBIG codes take bi-level lines only.
bool refuses_not_bilevel(const TavHeader& h) { return !bilevel(h); }

bool refuses_for_jpeg(const TavHeader& h) {
  const int b = h.bits_per_sample, s = h.samples_per_pixel;
  return !(b == 8 || b == 12) || h.colormap || !(s == 1 || s == 3 || s == 4);
}

// Old-style JPEG pages are grey, RGB, YCbCr or separated.
bool refuses_for_old_jpeg(const TavHeader& h) {
  const TavColorType* t = h.color_type;
  return refuses_for_jpeg(h) ||
         !(t && (t->is_gray() || t->is_gray_reverse() || t->is_rgb() || t->is_ycbcr() || t->is_cmyk() || t->is_cmy()));
}

bool refuses_for_t43(const TavHeader& h) {
  const TavColorType* t = h.color_type;
  if (!t) return true;
  const int b = h.bits_per_sample, s = h.samples_per_pixel;
  const bool ok = ((t->is_rgb() || t->is_cmy()) && b == 1 && s == 3) || (t->is_cmyk() && b == 1 && s == 4) ||
                  (t == TavColorType::itu_lab() && ((b >= 2 && b <= 12 && s == 3) || (s == 1 && h.colormap))) ||
                  ((t->is_gray() || t->is_gray_reverse()) && b >= 2 && b <= 16 && !h.colormap);
  return !ok;
}

// ---- the table ----

constexpr std::array kCodecs = {
    // compression, 2-D, encode type, name, delivers, written for coding, writes,
    //   decoder option, piece decoder, coded-link decoder, strip coder,
    //   accepted codings, refusal, coded grey
    TavTIFFCodec{tav::tiff::compression::kNone, false, kTavRaw, "None", kTavRaw, true, false, nullptr, raw_piece,
                 nullptr, nullptr, kAnyCoding, nullptr, TavTIFFCodedGray::kAsGiven},
    TavTIFFCodec{tav::tiff::compression::kCCITTRLE, false, kTavMH, "CCITT RLE", kTavRLE, false, true, rle_option,
                 mh_piece, mh_coded, rle_strip, kFaxCodings | coding(kTavMH), refuses_not_bilevel,
                 TavTIFFCodedGray::kMinIsWhite},
    TavTIFFCodec{tav::tiff::compression::kCCITTT4, false, kTavMH, "CCITT T.4 MH", kTavRLE, true, true, t4_option,
                 mh_piece, mh_coded, t4_mh_strip, kT4Codings, refuses_not_bilevel, TavTIFFCodedGray::kMinIsWhite},
    TavTIFFCodec{tav::tiff::compression::kCCITTT4, true, kTavMR, "CCITT T.4 MR", kTavRLE, true, true, t4_option,
                 mr_piece, mr_coded, t4_mr_strip, kT4Codings, refuses_not_bilevel, TavTIFFCodedGray::kMinIsWhite},
    TavTIFFCodec{tav::tiff::compression::kCCITTT6, false, kTavMMR, "CCITT T.6", kTavRLE, true, true, t6_option,
                 mmr_piece, mmr_coded, t6_strip, kFaxCodings | coding(kTavMMR), refuses_not_bilevel,
                 TavTIFFCodedGray::kMinIsWhite},
    TavTIFFCodec{tav::tiff::compression::kLZW, false, kTavLZW2, "LZW", kTavRaw, true, false, nullptr, lzw_piece,
                 nullptr, lzw_strip, kAnyCoding, nullptr, TavTIFFCodedGray::kAsGiven},
    TavTIFFCodec{tav::tiff::compression::kOJPEG, false, kTavJPEG, "JPEG (TIFF 6.0)", kTavRaw, false, true, ojpeg_option,
                 jpeg_piece, jpeg_coded, jpeg_strip, coding(kTavRaw) | coding(kTavJPEG), refuses_for_old_jpeg,
                 TavTIFFCodedGray::kMinIsBlack},
    TavTIFFCodec{tav::tiff::compression::kJPEG, false, kTavJPEG, "JPEG", kTavRaw, true, true, jpeg_option, jpeg_piece,
                 jpeg_coded, jpeg_strip, coding(kTavRaw) | coding(kTavJPEG), refuses_for_jpeg,
                 TavTIFFCodedGray::kAsGiven},
    TavTIFFCodec{tav::tiff::compression::kJBIGT85, false, kTavJBIG, "JBIG T.85", kTavRaw, true, true, nullptr,
                 jbig_t85_piece, jbig_t85_coded, jbig_t85_strip, coding(kTavRaw) | coding(kTavJBIG),
                 refuses_not_bilevel, TavTIFFCodedGray::kAsGiven},
    TavTIFFCodec{tav::tiff::compression::kJBIGT43, false, kTavJBIGColor, "JBIG T.43", kTavRaw, true, true, nullptr,
                 jbig_t43_piece, nullptr, jbig_t43_strip, coding(kTavRaw) | coding(kTavJBIGColor), refuses_for_t43,
                 TavTIFFCodedGray::kLStarPages},
    TavTIFFCodec{tav::tiff::compression::kPackBits, false, kTavPackBits, "PackBits", kTavRaw, true, true, nullptr,
                 packbits_piece, packbits_coded, packbits_strip, kBytesCodings, nullptr, TavTIFFCodedGray::kAsGiven},
};

}  // namespace

std::span<const TavTIFFCodec> tav_tiff_codecs() { return kCodecs; }

const TavTIFFCodec* tav_tiff_codec(std::uint32_t compression, std::uint32_t t4_options) {
  const bool two_d = compression == tav::tiff::compression::kCCITTT4 && (t4_options & tav::tiff::t4::k2D) != 0;
  for (const TavTIFFCodec& c : kCodecs)
    if (c.compression == compression && c.two_dimensional == two_d) return &c;
  return nullptr;
}

const TavTIFFCodec* tav_tiff_codec_of_coding(std::int32_t encode_type) {
  for (const TavTIFFCodec& c : kCodecs)
    if (c.encode_type == encode_type && c.written_for_coding) return &c;
  return nullptr;
}

namespace {

// started: the coder is also made, so that its parameters are checked with the lines.
template <class PushWrite, class Option>
bool push_writer_takes(const TavHeader& lines, const Option* option, bool started) {
  MemoryOutputStorage scratch(64);
  PushWrite* w = PushWrite::create(&scratch, lines, option, false);
  if (!w) return false;
  const bool ok = !started || w->initiate_once();
  w->end();
  return ok;
}

}  // namespace

bool tav_tiff_strip_coder_takes(std::uint32_t compression, const TavHeader& lines, const TavCodingOption* option) {
  namespace compression_code = tav::tiff::compression;
  switch (compression) {
    case compression_code::kOJPEG:
    case compression_code::kJPEG: return push_writer_takes<TavPushWriteJPEG, TavWriteJPEGOption>(lines, nullptr, false);
    // The JBIG strip coders take the page's coding option: its parameters are checked with the lines.
    case compression_code::kJBIGT85:
      return push_writer_takes<TavPushWriteT85>(lines, dynamic_cast<const TavEncodeJBIGT85Option*>(option), true);
    case compression_code::kJBIGT43:
      return push_writer_takes<TavPushWriteT43>(lines, dynamic_cast<const TavEncodeJBIGT43Option*>(option), true);
    default: return true;
  }
}

TavRoot* tav_tiff_piece_code_reader(InputStorage* view, const TavHeader& header, const TavTileSpec& piece) {
  if (piece.byte_count == 0) return TavReadCode::create(view, header, 0);
  const auto length = static_cast<std::int32_t>(std::min<std::uint32_t>(piece.byte_count, INT32_MAX));
  return TavReadCode::create(view, header, length, 0);
}
