#include "tav/core/chain.h"
#include "tav/tiff/detail/decode_tiles.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"
#include "tav/tiff/tiff_codecs.h"

namespace {

constexpr const char* kNextLink = "TavReadAndDecodeCodeTiles::next_link()";
// A piece whose colour type or sample format differs from the page's is read all the same.
constexpr int kWarnPieceHeader = 3;
constexpr const char* kInvalidPiece = "TavReadAndDecodeCodeTiles::next_link() -  header of tile or strip is invalid.";

}  // namespace

void TavReadAndDecodeCodeTiles::header(TavHeader& out) const {
  out = header_;
  const TavTIFFCodec* codec = tav_tiff_codec_of_coding(header_.encode_type);
  out.encode_type = codec ? codec->delivers : kTavRaw;
  if (!codec) tav_report(tav::kUnsupportedCoding, "TavReadAndDecodeCodeTiles::header()");
}

int TavReadAndDecodeCodeTiles::delivered_bytes(int n) const {
  const TavTIFFCodec* codec = tav_tiff_codec_of_coding(header_.encode_type);
  return codec && codec->delivers == kTavRLE ? n : TavReadTilesAndAlignX::delivered_bytes(n);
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

TavRoot* TavReadAndDecodeCodeTiles::coded_reader(InputStorage* view, const TavHeader& header,
                                                 const TavTileSpec& piece) {
  return tav_tiff_piece_code_reader(view, header, piece);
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
  if (const TavTIFFCodec* codec = tav_tiff_codec_of_coding(h.encode_type))
    made = TavHolder<TavRoot>(codec->decode_piece({view, h, *piece, option, owned, kNextLink}));
  else
    tav_report(tav::kUnsupportedCoding, kNextLink);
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
      got.samples_per_pixel != h.samples_per_pixel ||
      (type != kTavJBIG && type != kTavJBIGColor && got.height != h.height)) {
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
