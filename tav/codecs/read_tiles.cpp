/*
 * Presents an image stored as tiles as one run of lines. Tiles are opened in list order until
 * their widths cover the image, several of them are joined side by side, and the resulting row is
 * read until its lines are used up. The position lives in the tile index, the lines left in the
 * row and the lines done, which read() and skip() advance together. initiate() has to run first,
 * since it sets the line length and may put a bit-reversing input in front of the storage. The raw
 * variant supplies the link for each tile.
 */
#include "tav/codecs/read_tiles.h"

#include <climits>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"
#include "tav/geometry/align.h"

int TavReadTiles::read(std::uint8_t* line) {
  TavRead* r = current_link();
  return r ? r->read(line) : 0;
}

TavReadTilesAndAlignX::TavReadTilesAndAlignX(InputStorage* storage, const TavHeader& header,
                                             TavCountedPtr<TavTileSpecArray> tiles, bool bit_reverse)
    : TavReadTiles(header), tiles_(std::move(tiles)), storage_(storage), bit_reverse_(bit_reverse) {}

TavReadTilesAndAlignX::~TavReadTilesAndAlignX() {
  // The row's links go before the reverser, as they may still read through it.
  drop_row();
  delete reverser_;
}

bool TavReadTilesAndAlignX::initiate() {
  const auto n = tav::packed_line_bytes32(header_.width > 0 ? header_.width : 0, std::max(header_.samples_per_pixel, 0),
                                          std::max(header_.bits_per_sample, 0));
  if (!n) {
    tav_report(tav::kBadWidth, "TavReadTilesAndAlignX::initiate()");
    return false;
  }
  line_bytes_ = *n;
  if (bit_reverse_) {
    reverser_ = new (std::nothrow) BitReverseInput(storage_);
    if (!reverser_) {
      tav_report(tav::kNoMemory, "TavReadTilesAndAlignX::initiate()");
      return false;
    }
    // Tiles must be opened after this switch. The reverser belongs to this object, the storage it
    // wraps does not.
    storage_ = reverser_;
  }
  return true;
}

const TavTileSpec* TavReadTilesAndAlignX::next_tile() {
  if (!tiles_ || static_cast<std::size_t>(next_index_) >= tiles_->size()) return nullptr;
  // At the end of the list current_ keeps pointing at the last tile, as only a successful step
  // changes it.
  current_ = &(*tiles_)[next_index_++];
  return current_;
}

TavHeader TavReadTilesAndAlignX::tile_header() const {
  TavHeader h = header_;
  if (current_) {
    h.width = current_->width;
    h.height = current_->height;
  }
  return h;
}

bool TavReadTilesAndAlignX::next_row() {
  drop_row();  // the previous row's links end before the next row is asked for
  std::vector<TavRoot*> links;
  std::int64_t width = 0;
  std::int32_t height = 0;
  // An image 1000 wide with tiles of 512 needs two links, 1024 in all. A tile without a positive
  // width counts as the full image width and so closes the row. The row's height is that of the
  // last tile opened.
  while (width < header_.width) {
    TavRoot* t = next_link();
    if (!t) break;
    links.push_back(t);
    height = current_ ? current_->height : 0;
    width += current_ && current_->width > 0 ? current_->width : header_.width;
  }
  if (links.empty() || width < header_.width) {
    // No holder owns these links yet, so an incomplete row has to end them one by one.
    for (TavRoot* l : links) tav_holder_end(l);
    return false;
  }
  TavRoot* row = links.size() == 1 ? links[0] : TavAlignX::create(links);
  if (!row) return false;
  row_ = TavHolder<TavRoot>(row);
  TavRead* r = tav_as_read(row);
  if (!r) return false;
  // The rows of a page share one line buffer, made again only for a longer line.
  const tav::i64 need = std::max(r->line_size(), line_bytes_);
  if (row_line_.size() < need && !row_line_.allocate(need, "TavReadTilesAndAlignX::read()")) return false;
  row_read_ = r;
  row_direct_ = -1;
  // The last row is cut at the image's end: with 512 of 600 lines done, a tile height of 256
  // leaves 88 lines.
  row_lines_left_ = std::min(height, header_.height - lines_done_);
  return row_lines_left_ > 0;
}

int TavReadTilesAndAlignX::read(std::uint8_t* line) {
  if (!ensure_row()) return 0;
  // A row whose lines fit the caller's buffer is read straight into it.
  if (row_direct_ < 0) row_direct_ = row_read_->line_size() <= line_size() ? 1 : 0;
  const int n = row_read_->read(row_direct_ ? line : row_line_.data());
  if (n <= 0) return 0;
  const int bytes = delivered_bytes(n);
  if (!row_direct_) std::memcpy(line, row_line_.data(), static_cast<std::size_t>(bytes));
  --row_lines_left_;
  ++lines_done_;
  return bytes;
}

int TavReadTilesAndAlignX::skip(int n) {
  int passed = 0;
  while (passed < n && ensure_row()) {
    // A skip may cross rows: with 30 lines left, skipping 100 takes 30 here and asks the next row
    // for 70. The clamp below keeps the counters right whatever the link answers.
    const int want = std::min(n - passed, row_lines_left_);
    const int got = std::clamp(row_read_->skip(want), 0, want);
    row_lines_left_ -= got;
    lines_done_ += got;
    passed += got;
    if (got < want) break;  // a row that ends early ends the image, as its read would
  }
  return passed;
}

// Back to the first tile; the line buffer and the reverser are kept for the next pass.
void TavReadTilesAndAlignX::reset() {
  drop_row();
  next_index_ = 0;
  current_ = nullptr;
  lines_done_ = 0;
  row_lines_left_ = 0;
  ended_ = false;
}

TavReadRawTiles* TavReadRawTiles::create(InputStorage* storage, const TavHeader& header,
                                         TavCountedPtr<TavTileSpecArray> tiles, bool bit_reverse) {
  if (!storage || !tiles || tiles->size() == 0 || header.encode_type != kTavRaw) {
    tav_report(tav::kBadArgument, "TavReadRawTiles::create()");
    return nullptr;
  }
  TavHolder<TavReadRawTiles> holder(new (std::nothrow) TavReadRawTiles(storage, header, std::move(tiles), bit_reverse));
  return tav_create_end(holder);
}

TavRoot* TavReadRawTiles::next_link() {
  const TavTileSpec* t = next_tile();
  if (!t) return nullptr;
  const TavHeader h = tile_header();
  // Storage positions are 32-bit signed: an offset beyond them cannot be reached.
  if (t->offset > static_cast<std::uint32_t>(INT32_MAX) ||
      storage()->seek_from_begin(static_cast<std::int32_t>(t->offset)) != static_cast<std::int32_t>(t->offset)) {
    tav_report(tav::kIOFailure, "TavReadRawTiles::next_link()");
    return nullptr;
  }
  const auto stride = tav::packed_line_bytes32(h.width > 0 ? h.width : 0, std::max(h.samples_per_pixel, 0),
                                               std::max(h.bits_per_sample, 0));
  // The tiles of a row read the storage in turn: each gets a position of its own over it.
  // The view goes with the reader, also when making it raises a status.
  std::unique_ptr<MoveInMoveOutInputStorage> view(new (std::nothrow) MoveInMoveOutInputStorage(storage(), t->offset));
  if (!view) {
    tav_report(tav::kNoMemory, "TavReadRawTiles::next_link()");
    return nullptr;
  }
  TavRoot* raw = TavReadRaw::create(view.get(), h, stride ? *stride : 0, false, false);
  TavRoot* link = raw ? TavInputOwningRead<TavReadRaw>::wrap(raw, view.get()) : nullptr;
  if (link) view.release();
  return link;
}
