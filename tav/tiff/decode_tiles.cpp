#include "tav/core/chain.h"
#include "tav/tiff/decode_tiles.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/packbits.h"
#include "tav/bilevel/read_code.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/codecs/jpeg/read_jpeg.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/core/holder.h"
#include "tav/core/port.h"
#include "tav/core/read_raw.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"

namespace {

constexpr const char* kNextLink = "TavReadAndDecodeCodeTiles::next_link()";
// A piece whose colour type or sample format differs from the page's is read all the same.
constexpr int kWarnPieceHeader = 3;
constexpr const char* kInvalidPiece = "TavReadAndDecodeCodeTiles::next_link() -  header of tile or strip is invalid.";

// The decoders of the JPEG family (encode type 4, Compression 6 and 7: the option brings the
// file's JPEGTables and the data's colour type) and of JBIG colour (encode type 7, JBIG T.43).
TavRoot* jpeg_family_decoder(std::int32_t encode_type, InputStorage* view, const TavHeader& piece,
                             TavCodingOption* option) {
  (void)piece;
  if (encode_type == kTavJBIGColor) return TavReadJBIGT43::create(view, nullptr);
  return TavReadJPEG23::create(view, 0, dynamic_cast<const TavJPEGOption*>(option));
}

}  // namespace

void TavReadAndDecodeCodeTiles::header(TavHeader& out) const {
  out = header_;
  switch (header_.encode_type) {
    case kTavMH:
    case kTavMR:
    case kTavMMR:
      out.encode_type = kTavRLE;
      break;
    case kTavRaw:
    case kTavJPEG:
    case kTavJBIG:
    case kTavJBIGColor:
    case kTavPackBits:
    case kTavLZW2:
      out.encode_type = kTavRaw;
      break;
    default:
      out.encode_type = kTavRaw;
      tav_report(tav::kUnsupportedCoding, "TavReadAndDecodeCodeTiles::header()");
      break;
  }
}

int TavReadAndDecodeCodeTiles::delivered_bytes(int n) const {
  const std::int32_t t = header_.encode_type;
  return t == kTavMH || t == kTavMR || t == kTavMMR ? n : TavReadTilesAndAlignX::delivered_bytes(n);
}

int TavReadAndDecodeCodeTiles::line_size() const {
  if (line_size_ >= 0) return line_size_;
  // The row link that tells the size is made by the first read; asking first makes it now.
  auto* self = const_cast<TavReadAndDecodeCodeTiles*>(this);
  const int base = TavReadTilesAndAlignX::line_size();
  if (!self->ensure_row()) return base;
  const TavRead* row = current_link();
  line_size_ = std::max(base, row ? row->line_size() : 0);
  return line_size_;
}

TavReadAndDecodeCodeTiles::~TavReadAndDecodeCodeTiles() {
  end_row();  // its chains read through the buffer
}

bool TavReadAndDecodeCodeTiles::initiate() {
  if (!TavReadTilesAndAlignX::initiate()) return false;
  buffer_.reset(new (std::nothrow) InputStorageBuffer(storage(), 1 << 16));
  if (!buffer_) tav_report(tav::kNoMemory, "TavReadTilesAndAlignX::initiate()");
  return buffer_ != nullptr;
}

InputStorage* TavReadAndDecodeCodeTiles::input() const {
  return buffer_ ? static_cast<InputStorage*>(buffer_.get()) : storage();
}

InputStorage* TavReadAndDecodeCodeTiles::piece_storage(const TavTileSpec& piece, const char* text,
                                                      std::unique_ptr<InputStorage>& owned) {
  // Storage positions are 32-bit signed: an offset beyond them cannot be reached.
  if (piece.offset > static_cast<std::uint32_t>(INT32_MAX)) {
    tav_report(tav::kIOFailure, text);
    return nullptr;
  }
  const auto offset = static_cast<std::int32_t>(piece.offset);
  // A strip is read alone: its chain reads the shared storage from the strip's offset.
  if (piece.width == 0 || static_cast<std::int64_t>(piece.width) >= header_.width) {
    input()->seek_from_begin(offset);
    return input();
  }
  // The tiles of a row read the storage in turn: each has a position of its own over it.
  owned.reset(new (std::nothrow) MoveInMoveOutInputStorage(input(), offset));
  if (!owned) tav_report(tav::kNoMemory, text);
  return owned.get();
}

TavRoot* TavReadAndDecodeCodeTiles::coded_reader(InputStorage* view, const TavHeader& header, const TavTileSpec& piece) {
  if (piece.byte_count == 0) return TavReadCode::create(view, header, 0);
  const auto length = static_cast<std::int32_t>(std::min<std::uint32_t>(piece.byte_count, INT32_MAX));
  return TavReadCode::create(view, header, length, 0);
}

TavRoot* TavReadAndDecodeCodeTiles::next_link() {
  const TavTileSpec* piece = next_tile();
  if (!piece) return nullptr;
  const TavHeader h = tile_header();
  // Declared before the chain: a chain given up (also by a raised status) ends before its view goes.
  std::unique_ptr<InputStorage> owned;
  InputStorage* const view = piece_storage(*piece, kNextLink, owned);
  if (!view) return nullptr;
  TavCodingOption* option = option_.get();
  TavHolder<TavRoot> made;
  switch (h.encode_type) {
    case kTavRaw: {
      const auto bytes = tav::packed_line_bytes32(std::max(h.width, 0), std::max(h.samples_per_pixel, 0),
                                                  std::max(h.bits_per_sample, 0));
      made = TavHolder<TavRoot>(TavReadRaw::create(view, h, bytes ? *bytes : 0, false, false));
      break;
    }
    case kTavMH:
      made = TavHolder<TavRoot>(tav_stage_over(coded_reader(view, h, *piece), [&](TavRoot* c) {
        return TavDecodeMH::create(c, dynamic_cast<const TavMHOption*>(option));
      }));
      break;
    case kTavMR:
      made = TavHolder<TavRoot>(tav_stage_over(coded_reader(view, h, *piece), [&](TavRoot* c) {
        return TavDecodeMR::create(c, dynamic_cast<const TavMROption*>(option));
      }));
      break;
    case kTavMMR:
      made = TavHolder<TavRoot>(
          tav_stage_over(coded_reader(view, h, *piece), [](TavRoot* c) { return TavDecodeMMR::create(c, nullptr); }));
      break;
    case kTavJPEG:
    case kTavJBIGColor:
      made = TavHolder<TavRoot>(jpeg_family_decoder(h.encode_type, view, h, option));
      if (made && h.encode_type == kTavJPEG && TavHeader(made.get()).height == 0) {
        // A JPEG stream that leaves its height to the file takes the strip's rows.
        made = TavHolder<TavRoot>(tav_stage_over(made.release(), [&](TavRoot* c) { return TavReinterpret::create(c, h); }));
      }
      break;
    case kTavJBIG:
      made = TavHolder<TavRoot>(TavReadJBIGT85::create(view, nullptr));
      break;
    case kTavPackBits:
      made = TavHolder<TavRoot>(
          tav_stage_over(coded_reader(view, h, *piece), [](TavRoot* c) { return TavUnPackBits::create(c); }));
      break;
    case kTavLZW2: {
      const auto bytes = tav::packed_line_bytes32(std::max(h.width, 0), std::max(h.samples_per_pixel, 0),
                                                  std::max(h.bits_per_sample, 0));
      // A strip's decoder sees only the strip's bytes: it finds their end within the shared
      // read-ahead, not at the file's end, which would drop the buffer at every strip.
      InputStorage* coded = view;
      if (!owned && piece->byte_count > 0) {
        owned.reset(new (std::nothrow) NestedInputStorage(
            view, static_cast<std::int32_t>(std::min<std::uint32_t>(piece->byte_count, INT32_MAX))));
        if (!owned) {
          tav_report(tav::kNoMemory, kNextLink);
          return nullptr;
        }
        coded = owned.get();
      }
      made = TavHolder<TavRoot>(tav_create_lzw_tile_reader(coded, h, bytes ? *bytes : 0, 8, 0, 1));
      break;
    }
    default:
      tav_report(tav::kUnsupportedCoding, kNextLink);
      break;
  }
  if (!made) return nullptr;
  TavRoot* chain = made.release();
  if (owned) {
    // The chain owns its view of the storage from here on; a wrapper that cannot be made ends it.
    chain = TavInputOwningRead<TavRead>::wrap(chain, owned.get());
    if (!chain) return nullptr;
    owned.release();
  }

  const TavHeader got(chain);
  const std::int32_t type = h.encode_type;
  if (got.width != h.width || got.bits_per_sample != h.bits_per_sample ||
      got.samples_per_pixel != h.samples_per_pixel || (type != kTavJBIG && type != kTavJBIGColor && got.height != h.height)) {
    tav_holder_end(chain);
    tav_report(tav::kBadInput, kInvalidPiece);
    return nullptr;
  }
  // A JBIG strip tells its own height (a NEWLEN may have cut it): one shorter than the rows the
  // page takes from it leaves the page short, which is said before its lines are read.
  if ((type == kTavJBIG || type == kTavJBIGColor) && got.height < std::min(h.height, lines_left())) {
    TavHolder<TavRoot> held(chain);  // a raised report ends it
    tav_report(tav::kBadInput, kInvalidPiece);
    chain = held.release();
  }
  if (type != kTavJBIG && got.color_type != h.color_type)
    tav_report(kWarnPieceHeader, kInvalidPiece);
  else if (got.sample_format != h.sample_format)
    tav_report(kWarnPieceHeader, kInvalidPiece);
  return chain;
}
