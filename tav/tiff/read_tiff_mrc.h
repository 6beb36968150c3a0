// Reading a TIFF-FX mixed-raster-content page (Profile M): strip by strip of the mask the layer
// strips that overlap those rows are read, scaled to the mask's resolution and placed on a
// background and a foreground plane of their default colour; the mask selects per pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/link.h"
#include "tav/core/numeric.h"
#include "tav/core/storage.h"
#include "tav/tiff/detail/decode_tiles.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_header.h"

class MoveInMoveOutInputStorage;
class TavDivide;

// Page rows and columns, inclusive, signed.
struct TavRect {
  bool empty = true;
  std::int32_t left = 0, top = 0, right = -1, bottom = -1;

  TavRect intersect(const TavRect& o) const;
  // Not empty, its corners in order and its sides of at most 2^31 - 1.
  bool usable() const;
  // In 64 bits, so that no corners overflow; a rectangle that is not usable has no good size.
  std::int32_t width() const { return empty ? 0 : static_cast<std::int32_t>(std::int64_t{right} - left + 1); }
  std::int32_t height() const { return empty ? 0 : static_cast<std::int32_t>(std::int64_t{bottom} - top + 1); }
};

class TavReadTIFFMRC : public TavReadTIFF {
 public:
  // The header of one layer strip, read at its IFD offset at check level 2, without children.
  class TavReadTIFFMRCChildHeader : public TavReadTIFFHeader {
   public:
    using TavReadTIFFHeader::TavReadTIFFHeader;
    bool followed = false;  // its next-IFD link has been read
  };

  // The link of a page whose header is an MRC primary; the flag asks for mask-guided scaling: a
  // layer strip smaller than the page's grid is enlarged with the mask's band, its samples on the
  // other side of the mask kept from bleeding in. Null after a report.
  static TavRoot* create(InputStorage* storage, TavReadTIFFHeader* header, int mask_guided);

  // Where a layer strip lies on the primary's grid: false, after a -13 report, for a strip
  // without a usable resolution or one that reaches past the page by more than one of its pixels.
  // The rectangle spans the band's width.
  static bool placement(const TavTIFFFXHeader& layer, double xp, double yp, std::int32_t band_width,
                        std::int32_t page_rows, std::int32_t& left, std::int32_t& top, std::int32_t& columns,
                        std::int32_t& rows);

  enum class Kind { background, foreground };

 protected:
  TavReadTIFFMRC(InputStorage* storage, const TavReadTIFFHeader& primary);
  ~TavReadTIFFMRC() override;

  // The layer headers of the kind that overlap the band; false after a report.
  bool next_layer_headers(Kind kind, std::vector<TavReadTIFFMRCChildHeader*>& out);
  std::vector<std::unique_ptr<MoveInMoveOutInputStorage>>& views(Kind kind) {
    return kind == Kind::background ? background_views_ : foreground_views_;
  }
  // The strip's rectangle on the band's grid; false after a report.
  bool strip_rect(const TavReadTIFFMRCChildHeader& h, TavRect& out) const;

  InputStorage* file_;  // not owned
  std::vector<std::unique_ptr<MoveInMoveOutInputStorage>> background_views_;
  std::vector<std::unique_ptr<MoveInMoveOutInputStorage>> foreground_views_;
  TavRect band_;
  TavRational x_resolution_, y_resolution_;
  std::int32_t byte_order_;
  std::int32_t page_rows_;
  std::size_t next_sub_ifd_ = 0;
  std::vector<std::uint32_t> sub_ifds_;
  std::vector<std::unique_ptr<TavReadTIFFMRCChildHeader>> layers_;
  std::vector<std::uint32_t> visited_;  // IFD offsets read as layer strips
  bool mask_guided_ = false;
};

class TavReadTIFFMRCChild {
 public:
  using ChildHeader = TavReadTIFFMRC::TavReadTIFFMRCChildHeader;
  // The plane of one layer kind over the band: its strips pasted in order on the default colour.
  // mask: the band's mask for mask-guided scaling, null for plain scaling.
  static TavRoot* create(const std::vector<InputStorage*>& views, const std::vector<ChildHeader*>& headers,
                         const TavRect& band, double xp, double yp, std::int32_t page_rows, TavDivide* mask = nullptr);
  // One layer strip on its rectangle, scaled to the primary's grid. With a mask, the rows the
  // strip has in the band are scaled under the band's mask; the rest of the rectangle is left
  // in the default colour.
  static TavRoot* create(InputStorage* view, ChildHeader* header, const TavRect& rect, double xp, double yp,
                         std::int32_t page_rows, TavDivide* mask = nullptr, const TavRect& band = {});
  // A plane of the layer's default colour.
  static TavRoot* create(const TavRect& band, bool background);
};

class TavReadAndDecodeTIFFMRC : public TavReadTIFFMRC, public TavReadAndDecodeCodeTiles {
 public:
  static TavReadAndDecodeTIFFMRC* make(InputStorage* storage, TavReadTIFFHeader& primary, bool mask_guided);

  // The page: the primary's size, 8-bit ITU Lab, raw lines.
  void header(TavHeader& out) const override;
  int line_size() const override;
  // The next mask strip's band, composed.
  TavRoot* next_link() override;
  void reset() override;

 protected:
  TavReadAndDecodeTIFFMRC(InputStorage* storage, TavReadTIFFHeader& primary, const TavHeader& mask);
  ~TavReadAndDecodeTIFFMRC() override;
  int delivered_bytes(int n) const override { return n; }

 private:
  TavRoot* plane(Kind kind, TavDivide* mask);
};
