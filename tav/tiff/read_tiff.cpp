#include "tav/core/chain.h"
#include "tav/tiff/read_tiff.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "tav/bilevel/rle_link.h"
#include "tav/codecs/upsample_chroma.h"
#include "tav/color/lut.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/convert_bits.h"
#include "tav/tiff/read_tiff_mrc.h"
#include "tav/tiff/tiff_codecs.h"
#include "tav/tiff/tiff_codes.h"
#include "tav/tiff/undiff_horizontal.h"

namespace {

constexpr const char* kPrivateHeader = "TavReadTIFF::private_header()";
constexpr const char* kCreate = "TavReadTIFF::create()";

// Enable bytes of the status centre that the TIFF reader honours.
constexpr int kEnableTIFF = 0;
constexpr int kEnableT43 = 1;
constexpr int kEnableT85 = 2;
constexpr int kEnableMRC = 3;

bool enabled(int flag) {
  const TavStatusCenter* centre = TavStatusCenter::instance();
  return centre && centre->enabled(flag);
}

bool usable(InputStorage* storage) { return storage && !storage->is_closed(); }

// The longest line a page may be handed out in: 16 MiB holds 2 million pixels of four 16-bit
// samples, some twenty times the widest sheet at the finest resolution a scanner gives.
constexpr std::int64_t kMaxLineBytes = std::int64_t{1} << 24;

// Keeps the header when it may be read; else deletes it and answers null.
TavReadTIFFHeader* checked(TavReadTIFFHeader* made, const char* text) {
  TavHolder<TavReadTIFFHeader> header(made);
  if (!header) {
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  if (!TavReadTIFF::accept(*header, text)) return nullptr;
  // Pages are described with signed 32-bit sizes: larger ones cannot be read.
  if (header->image_width > static_cast<std::uint32_t>(INT32_MAX)) {
    tav_report(tav::kBadWidth, text);
    return nullptr;
  }
  if (header->image_length > static_cast<std::uint32_t>(INT32_MAX)) {
    tav_report(tav::kBadHeight, text);
    return nullptr;
  }
  // Samples of no bits, or lines longer than any real page needs, would size every buffer of the
  // chain from the file's word: refused before a link is made.
  std::uint32_t bits = 0;
  for (const std::uint16_t b : header->bits_per_sample) {
    if (b == 0) {
      tav_report(tav::kMalformed, text);
      return nullptr;
    }
    bits = std::max<std::uint32_t>(bits, b);
  }
  // The lines handed out, not the samples stored: an MRC page is composed in 8-bit Lab and 1-bit
  // colour is widened to bytes, so a mask or a bit plane may be far narrower than its page.
  std::uint32_t samples = header->samples_per_pixel;
  if (header->is_mrc_primary()) {
    samples = 3;
    bits = 8;
  } else if (bits == 1 && (samples == 3 || samples == 4)) {
    bits = 8;
  }
  const auto line = tav::packed_line_bytes(header->image_width, samples, bits);
  if (!line || *line > kMaxLineBytes) {
    tav_report(tav::kBadWidth, text);
    return nullptr;
  }
  return header.release();
}

// Compressions the page links decode; any other would be read as if uncompressed.
bool decodable(std::uint32_t compression) { return tav_tiff_codec(compression) != nullptr; }

// The next stage over link, or link itself when that stage cannot be made (its maker reported).
template <class Make>
void add_stage(TavHolder<TavRoot>& link, Make make) {
  TavRoot* next = make(link.get());
  if (!next) return;
  link.release();  // next holds it now
  link = TavHolder<TavRoot>(next);
}

// a* and b* of CIELab are signed: XOR with the sign bit gives the offset form, L* stays.
template <class T>
TavRoot* lab_to_offset(TavRoot* link) {
  constexpr std::size_t n = std::size_t{1} << (8 * sizeof(T));
  constexpr T sign = static_cast<T>(T{1} << (8 * sizeof(T) - 1));
  std::vector<T> table(3 * n);
  for (std::size_t v = 0; v < n; ++v) {
    table[v] = static_cast<T>(v);
    table[n + v] = static_cast<T>(v ^ sign);
    table[2 * n + v] = static_cast<T>(v ^ sign);
  }
  return TavTransformColorLUT::create(link, table.data(), table.size(), nullptr);
}

// The decoded data units of a piece under the page's header, for the chroma upsampler, which
// reads them as one stream whatever the line boundaries.
class ChromaUnitStream final : public TavReadDecorator {
 public:
  static TavRoot* create(TavRoot* units, const TavHeader& page) {
    TavCreateGuard guard(units);
    TavRead* input = tav_as_read(units);
    if (!input) {
      tav_report(tav::kBadArgument, "ChromaUnitStream::create()");
      return nullptr;
    }
    return tav_create_end(new (std::nothrow) ChromaUnitStream(input, page), guard);
  }
  void header(TavHeader& out) const override { out = page_; }

 private:
  ChromaUnitStream(TavRead* input, const TavHeader& page) : TavReadDecorator(input), page_(page) {
    page_.encode_type = kTavRaw;
  }
  TavHeader page_;
};

// The piece's decoder under a header of its data units: one line per row of units (ceil(width /
// h) units of h x v luma samples and a Cb and a Cr each), ceil(rows / v) lines, so that it
// decodes exactly the bytes the piece holds. Null after a report.
TavRoot* unit_decoder(const TavTIFFPiece& piece, int h, int v) {
  const TavTIFFCodec* codec = tav_tiff_codec_of_coding(piece.header.encode_type);
  const std::int64_t units = (std::int64_t{piece.header.width} + h - 1) / h;
  const std::int64_t bytes = units * (h * v + 2);
  if (!codec || piece.header.width <= 0 || bytes > INT32_MAX) {
    tav_report(tav::kBadWidth, piece.text);
    return nullptr;
  }
  TavHeader u(piece.header);
  u.width = static_cast<std::int32_t>(bytes);
  u.height = (piece.header.height + v - 1) / v;
  u.samples_per_pixel = 1;
  u.colormap = TavCountedPtr<TavColormap>();
  u.color_type = TavColorType::default_gray();
  return codec->decode_piece({piece.view, u, piece.spec, piece.option, piece.owned, piece.text});
}

}  // namespace

bool TavReadTIFF::accept(TavReadTIFFFXHeader& header, const char* text) {
  if (!enabled(kEnableTIFF)) return false;
  if (header.is_mrc_layer()) {
    if (!enabled(kEnableMRC)) return false;
  } else if (header.is_jbig_t43_coded()) {
    if (!enabled(kEnableT43)) return false;
  } else if (header.is_jbig_t85_coded()) {
    if (!enabled(kEnableT85)) return false;
  }
  const std::int32_t status = header.read_status;
  if (status == tav::kOk) return true;
  if (status == tav::kNotThisFormat || status == tav::kNoPage) return false;
  return tav_report(status, text) > 0 && status > 1;
}

TavReadTIFFHeader* TavReadTIFF::private_header(InputStorage* storage, std::int8_t check_level) {
  if (!usable(storage)) {
    tav_report(tav::kBadArgument, kPrivateHeader);
    return nullptr;
  }
  return checked(new (std::nothrow) TavReadTIFFHeader(storage, check_level), kPrivateHeader);
}

TavReadTIFFHeader* TavReadTIFF::private_header(InputStorage* storage, std::uint32_t page, std::int8_t check_level) {
  if (!usable(storage)) {
    tav_report(tav::kBadArgument, kPrivateHeader);
    return nullptr;
  }
  if (page == 0) return private_header(storage, check_level);
  return checked(new (std::nothrow) TavReadTIFFHeader(storage, page, true, check_level), kPrivateHeader);
}

TavRoot* TavReadTIFF::create(InputStorage* storage, TavReadTIFFHeader* header, int keep_runs) {
  if (!enabled(kEnableTIFF)) return nullptr;
  if (!usable(storage)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  if (!header) {
    TavHolder<TavReadTIFFHeader> own(private_header(storage, 3));
    if (!own) {
      tav_report(tav::kNotThisFormat, kCreate);
      return nullptr;
    }
    return create(storage, own.get(), 0);
  }
  // A header whose reading failed describes no page.
  if (header->read_status <= 0) {
    tav_report(header->read_status, kCreate);
    return nullptr;
  }
  if (header->is_mrc_primary()) return TavReadTIFFMRC::create(storage, header, 0);
  TavHolder<TavRoot> link(TavReadTIFFOneIFD::create(storage, header));
  if (!link) return nullptr;
  if (TavHeader(link.get()).encode_type == kTavRLE && keep_runs == 0)
    add_stage(link, [](TavRoot* l) { return TavDecodeRLE::create(l); });
  const TavHeader h(link.get());
  if (h.bits_per_sample == 1 && (h.samples_per_pixel == 3 || h.samples_per_pixel == 4))
    add_stage(link, [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); });
  if (header->photometric_interpretation == tav::tiff::photometric::kCIELab && h.samples_per_pixel >= 3) {
    if (h.bits_per_sample == 8) add_stage(link, [](TavRoot* l) { return lab_to_offset<std::uint8_t>(l); });
    if (h.bits_per_sample == 16) add_stage(link, [](TavRoot* l) { return lab_to_offset<std::uint16_t>(l); });
  }
  return link.release();
}

TavRoot* TavReadTIFF::create(InputStorage* storage, TavReadTIFFHeader* header) {
  if (!header) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  TavHolder<TavRoot> link(TavReadTIFFOneIFD::create(storage, header));
  if (!link) return nullptr;
  if (TavHeader(link.get()).encode_type == kTavRLE) add_stage(link, [](TavRoot* l) { return TavDecodeRLE::create(l); });
  return link.release();
}

TavRoot* TavReadTIFFOneIFD::create(InputStorage* storage, TavTIFFFXHeader* header) {
  if (!storage || !header) {
    tav_report(tav::kBadArgument, "TavReadTIFFOneIFD::create()");
    return nullptr;
  }
  if (!decodable(header->compression.code())) {
    tav_report(tav::kUnsupportedCoding, "TavReadTIFFOneIFD::create()");
    return nullptr;
  }
  // Planes stored one after the other would be read as interleaved pixels: refused, not misread.
  if (header->planar_configuration == tav::tiff::planar::kSeparate && header->samples_per_pixel > 1) {
    tav_report(tav::kUnsupported, "TavReadTIFFOneIFD::create()");
    return nullptr;
  }
  const std::vector<std::uint16_t>& s = header->ycbcr_sub_sampling;
  const bool sub_sampled = s.size() == 2 && !(s[0] == 1 && s[1] == 1);
  const bool uncompressed = header->compression.code() == tav::tiff::compression::kNone;
  TavRoot* link = uncompressed && !sub_sampled ? TavReadTIFFRaw::create(storage, header)
                                               : TavReadAndDecodeTIFFCode::create(storage, header);
  // Byte coders (none, LZW, PackBits) give samples in the file's order; lines are in the host's,
  // and the predictor adds samples, not bytes.
  const std::uint32_t code = header->compression.code();
  const bool byte_coded = code == 1 || code == 5 || code == 32773;
  const std::uint16_t bits = header->bits_per_sample.empty() ? 0 : header->bits_per_sample[0];
  if (link && byte_coded && (bits == 16 || bits == 32)) {
    const bool big_endian = header->byte_order == 0x4D4D;
    link = tav_stage_over(link, [&](TavRoot* l) { return TavSwapSampleBytes::create(l, big_endian); });
  }
  if (header->predictor != tav::tiff::predictor::kHorizontal) return link;
  return tav_stage_over(link, [](TavRoot* l) { return TavUndiffHorizontal::create(l); });
}

TavRoot* TavReadTIFFRaw::create(InputStorage* storage, TavTIFFFXHeader* header) {
  if (!storage || !header || header->compression.code() != tav::tiff::compression::kNone) {
    tav_report(tav::kBadArgument, "TavReadTIFFRaw::create()");
    return nullptr;
  }
  TavCountedPtr<TavTileSpecArray> tiles = header->tile_specs();
  if (!tiles) return nullptr;  // reported where the table was refused
  TavHeader h;
  header->tav_header(h);
  return TavReadRawTiles::create(storage, h, tiles, header->fill_order == tav::tiff::fill_order::kLsbFirst);
}

TavRoot* TavReadAndDecodeTIFFCode::create(InputStorage* storage, TavTIFFFXHeader* header) {
  if (!storage || !header) {
    tav_report(tav::kBadArgument, "TavReadAndDecodeTIFFCode::create()");
    return nullptr;
  }
  TavCountedPtr<TavTileSpecArray> tiles = header->tile_specs();
  if (!tiles) return nullptr;  // reported where the table was refused
  TavHeader h;
  header->tav_header(h);
  TavHolder<TavReadAndDecodeTIFFCode> holder(new (std::nothrow) TavReadAndDecodeTIFFCode(
      storage, h, tiles, header->coding_option(), header->fill_order == tav::tiff::fill_order::kLsbFirst,
      header->ycbcr_sub_sampling));
  if (!holder) {
    tav_report(tav::kNoMemory, "TavReadAndDecodeTIFFCode::create()");
    return nullptr;
  }
  return tav_create_end(holder);
}

TavRoot* TavReadAndDecodeTIFFCode::next_link() {
  const TavTileSpec* piece = next_tile();
  if (!piece) return nullptr;
  const TavHeader h = tile_header();
  const std::vector<std::uint16_t>& s = sub_sampling_;
  const bool chroma = h.color_type && (h.color_type->is_lab() || h.color_type->is_ycbcr());
  // Byte coders decode to the data units as stored; JPEG sub-samples inside its own stream.
  const bool units = h.encode_type == kTavRaw || h.encode_type == kTavPackBits || h.encode_type == kTavLZW2;
  if (units && s.size() >= 2 && !(s[0] == 1 && s[1] == 1) && chroma) {
    constexpr const char* kText = "TavReadAndDecodeTIFFCode::next_link()";
    std::uint32_t code = 0;
    if (s[0] == 2 && s[1] == 1) code = 0x12201110;
    if (s[0] == 2 && s[1] == 2) code = 0x12201220;
    if (s[0] == 4 && s[1] == 1) code = 0x14401110;
    if (code == 0) {
      tav_report(tav::kUnsupported, kText);
      return nullptr;
    }
    // Declared before the chain: a chain given up (also by a raised status) ends before its view goes.
    std::unique_ptr<InputStorage> owned;
    InputStorage* const view = piece_storage(*piece, kText, owned);
    if (!view) return nullptr;
    TavRoot* stream = nullptr;
    if (h.encode_type == kTavRaw) {
      stream = coded_reader(view, h, *piece);
    } else {
      const TavTIFFPiece p{view, h, *piece, option().get(), owned, kText};
      stream = tav_stage_over(unit_decoder(p, s[0], s[1]), [&](TavRoot* d) { return ChromaUnitStream::create(d, h); });
    }
    TavHolder<TavRoot> up(tav_stage_over(stream, [&](TavRoot* c) { return TavUpsampleChroma::create(c, code); }));
    if (!up || !owned) return up.release();
    TavRoot* chain = TavInputOwningRead<TavRead>::wrap(up.release(), owned.get());
    if (chain) owned.release();
    return chain;
  }
  unget_tile();
  return TavReadAndDecodeCodeTiles::next_link();
}
