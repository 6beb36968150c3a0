// The decoding form of the strip and tile reader: every piece of a TIFF page gets a fresh decoder
// chain of the page's compression over the shared storage, positioned at the piece.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/codecs/read_tiles.h"
#include "tav/core/coding_option.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/storage_buffer.h"

class TavReadAndDecodeCodeTiles : public TavReadTilesAndAlignX {
 public:
  // The image header with the encode type of the lines delivered: 15 (run lists) for MH, MR and
  // MMR, else 0; -305 for a coding this reader does not know.
  void header(TavHeader& out) const override;
  // The current row link's line size (the first row is made for it), kept after the first call.
  int line_size() const override;
  // The decoder chain of the next piece; null after the last, or after a report.
  TavRoot* next_link() override;

 protected:
  TavReadAndDecodeCodeTiles(InputStorage* storage, const TavHeader& header, TavCountedPtr<TavTileSpecArray> tiles,
                            TavCountedPtr<TavCodingOption> option, bool bit_reverse)
      : TavReadTilesAndAlignX(storage, header, std::move(tiles), bit_reverse), option_(std::move(option)) {}
  ~TavReadAndDecodeCodeTiles() override;

  // Also puts a read-ahead buffer over the storage: the decoders ask for small pieces at a time.
  bool initiate() override;

  int delivered_bytes(int n) const override;
  // The storage the piece's chain reads, positioned at the piece: the shared storage itself when
  // the piece fills its row (a strip), else a view with its own position, which owned receives
  // for the chain to own. Null after a -11 report (an offset beyond what a storage position
  // holds) or a -1 report.
  InputStorage* piece_storage(const TavTileSpec& piece, const char* text, std::unique_ptr<InputStorage>& owned);
  // The coded reader of the piece: byte count bytes, or to the end of the storage for 0.
  static TavRoot* coded_reader(InputStorage* view, const TavHeader& header, const TavTileSpec& piece);

  const TavCountedPtr<TavCodingOption>& option() const { return option_; }

 private:
  // The storage the strips are read from: the read-ahead buffer once initiated.
  InputStorage* input() const;

  TavCountedPtr<TavCodingOption> option_;
  mutable int line_size_ = -1;
  std::unique_ptr<InputStorageBuffer> buffer_;
};
