// Images stored as strips or tiles at storage offsets: the table of their places, the tiled
// reader that joins the tiles of each tile row side by side, and its raw form for uncompressed
// data. Also the entry through which LZW tile readers are made.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/codecs/tile_table.h"
#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"

class InputStorage;
class BitReverseInput;

// A reader whose lines come from a link per tile that the derived class makes.
class TavReadTiles : public TavRead {
 public:
  void header(TavHeader& out) const override { out = header_; }
  // The current link's line; 0 without one.
  int read(std::uint8_t* line) override;

  // The link for the next tile, or null when the image has no more.
  virtual TavRoot* next_link() = 0;
  virtual TavRead* current_link() const = 0;

 protected:
  explicit TavReadTiles(const TavHeader& header) : header_(header) {}
  TavHeader header_;
};

// Reads the image tile row by tile row: one next_link per tile of the row, the row's tiles joined
// side by side and cut to the image's width and height. The bit-order flag reads every byte of the
// storage bit-reversed.
class TavReadTilesAndAlignX : public TavReadTiles {
 public:
  bool initiate() override;
  int read(std::uint8_t* line) override;
  // Passes the lines over in the row links, which decode them without storing where they can.
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return line_bytes_; }
  TavRead* current_link() const override { return row_read_; }

  // The next record, which becomes the current one; null after the last.
  const TavTileSpec* next_tile();
  // The image header with the current tile's width and height.
  TavHeader tile_header() const;

  std::int32_t next_tile_index() const { return next_index_; }
  const TavCountedPtr<TavTileSpecArray>& tiles() const { return tiles_; }

 protected:
  TavReadTilesAndAlignX(InputStorage* storage, const TavHeader& header, TavCountedPtr<TavTileSpecArray> tiles,
                        bool bit_reverse);
  ~TavReadTilesAndAlignX() override;

  // The storage the tile links read: the caller's, or its bit-reversing wrapper.
  InputStorage* storage() const { return storage_; }
  // Bytes of a row link's line of n bytes that reach the caller: the image's line bytes, which
  // cut a joined tile row to the image's width.
  virtual int delivered_bytes(int n) const {
    (void)n;
    return line_bytes_;
  }
  // Makes the current row when none is there yet; false when the image has no more rows.
  bool ensure_row() {
    if (ended_ || lines_done_ >= header_.height) return false;
    while (row_lines_left_ <= 0)
      if (!next_row()) {
        ended_ = true;  // a row that cannot be made ends the image: later pieces are not read
        return false;
      }
    return true;
  }
  // Lines of the image not yet delivered.
  std::int32_t lines_left() const { return header_.height - lines_done_; }
  // Ends the current row's links (a subclass whose members they read ends them first).
  void end_row() { drop_row(); }
  // Gives the current record back: the next next_tile answers it again.
  void unget_tile() {
    if (next_index_ > 0) --next_index_;
  }

 private:
  // Makes the links of the next tile row; false when the image has no more tiles.
  bool next_row();
  void drop_row() {
    row_read_ = nullptr;
    row_.reset();
  }

  std::int32_t next_index_ = 0;
  TavCountedPtr<TavTileSpecArray> tiles_;
  TavHolder<TavRoot> row_;  // the current tile row's link
  // Its reading side, and whether its lines go straight to the caller (-1 until its first
  // read), found once per row: a page of many strips reads every line through them.
  TavRead* row_read_ = nullptr;
  int row_direct_ = -1;
  InputStorage* storage_;
  const TavTileSpec* current_ = nullptr;
  bool bit_reverse_;
  BitReverseInput* reverser_ = nullptr;  // owned
  std::int32_t line_bytes_ = 0;
  std::int32_t lines_done_ = 0;
  std::int32_t row_lines_left_ = 0;
  bool ended_ = false;
  TavBuffer<std::uint8_t> row_line_;
};

// Uncompressed strips or tiles: each tile is a raw reader at the tile's offset.
class TavReadRawTiles : public TavReadTilesAndAlignX {
 public:
  // -2 for a null storage, a table without records, or a header that is not raw.
  static TavReadRawTiles* create(InputStorage* storage, const TavHeader& header, TavCountedPtr<TavTileSpecArray> tiles,
                                 bool bit_reverse);
  // -11 when the storage cannot be moved to the tile's offset.
  TavRoot* next_link() override;

 protected:
  using TavReadTilesAndAlignX::TavReadTilesAndAlignX;
  ~TavReadRawTiles() override = default;
};

// An LZW tile reader; the arguments go to TavReadLZW23::create unchanged.
TavRoot* tav_create_lzw_tile_reader(InputStorage* storage, const TavHeader& header, std::int32_t row_bytes,
                                    std::int32_t min_code_size, std::int32_t lsb_first, std::int32_t tiff_variant);
