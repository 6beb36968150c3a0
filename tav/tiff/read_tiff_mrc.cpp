#include "tav/core/chain.h"
#include "tav/tiff/read_tiff_mrc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "tav/bilevel/rle_link.h"
#include "tav/color/pixel_command.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"
#include "tav/geometry/scale.h"
#include "tav/geometry/scale_mask_ref.h"
#include "tav/pixel/clip.h"
#include "tav/pixel/constant_color.h"
#include "tav/pixel/pixel_op_frame.h"
#include "tav/pixel/select_plane.h"
#include "tav/tiff/tiff_codes.h"

namespace {

constexpr const char* kCreate = "TavReadTIFFMRC::create()";
constexpr const char* kHeaders = "TavReadTIFFMRC::next_layer_headers()";
constexpr const char* kChild = "TavReadTIFFMRCChild::create()";
constexpr const char* kNextLink = "TavReadAndDecodeTIFFMRC::next_link()";

// The neutral colour of a layer without DefaultImageColor: white behind, black in front.
void default_colour(bool background, std::uint8_t colour[3]) {
  colour[0] = background ? 255 : 0;
  colour[1] = 128;
  colour[2] = 96;
}

double as_number(const TavRational& r) {
  return r.denominator == 0 ? 0.0 : static_cast<double>(r.numerator) / r.denominator;
}

// Half away from zero, then truncated; clamped to what the page's signed grid holds.
std::int32_t rounded(double v) {
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  constexpr double kMax = std::numeric_limits<std::int32_t>::max() / 2;
  return static_cast<std::int32_t>(std::clamp(r, -kMax, kMax));
}

bool usable(InputStorage* s) { return s && !s->is_closed(); }

// Pastes the overlay on the base at (x, y); null after a report (both then ended).
TavRoot* paste(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) {
  TavPixelOpaqueCommand opaque;
  TavHolder<TavRoot> b(base), o(overlay);
  TavRoot* made = TavPixelBinaryOperation::create(base, overlay, opaque, x, y);
  if (made) {
    b.release();
    o.release();
  }
  return made;
}

// The rows a strip placed at top, rows high, has in the band, and the source rows that cover them.
struct GuidedRows {
  std::int32_t first = 0, count = 0;      // rows on the page's grid, from the strip's top
  std::int32_t band_row = 0;              // the first of them from the band's top
  std::uint32_t source = 0, sources = 0;  // the source rows that cover them
};

// Whether a strip can be enlarged under the band's mask: 8-bit samples the mask scaling takes,
// its columns inside the band, and no more source columns or rows than the mask has for them.
// Any other strip is scaled plainly.
bool guided_rows(const TavHeader& strip, const TavRect& band, std::int32_t left, std::int32_t top, std::int32_t columns,
                 std::int32_t rows, GuidedRows& out) {
  const std::int32_t s = strip.samples_per_pixel;
  if (strip.bits_per_sample != 8 || (s != 1 && s != 3 && s != 4) || strip.colormap || strip.encode_type != kTavRaw ||
      strip.width <= 0 || strip.height <= 0 || rows <= 0 || columns <= 0)
    return false;
  if (band.empty || std::int64_t{left} + columns > band.width() || strip.width > columns) return false;
  const std::int64_t cut_top = std::max<std::int64_t>(top, band.top);
  const std::int64_t cut_bottom = std::min<std::int64_t>(std::int64_t{top} + rows - 1, band.bottom);
  if (cut_bottom < cut_top) return false;
  const std::int64_t r0 = cut_top - top, r1 = cut_bottom - top, count = cut_bottom - cut_top + 1;
  const std::int64_t ih = strip.height;
  const std::int64_t s0 = r0 * ih / rows;
  const std::int64_t s1 = std::min(ih - 1, ((r1 + 1) * ih + rows - 1) / rows - 1);
  if (s1 < s0 || s1 - s0 + 1 > count) return false;
  out = {static_cast<std::int32_t>(r0), static_cast<std::int32_t>(count), static_cast<std::int32_t>(cut_top - band.top),
         static_cast<std::uint32_t>(s0), static_cast<std::uint32_t>(s1 - s0 + 1)};
  return true;
}

// The strip's rows in the band enlarged to columns x rows.count under the band's mask, cut to
// the strip's columns: a background by cubic convolution over the samples under clear mask bits,
// a foreground linearly over those under set bits. Null after a report (strip ended).
TavRoot* guided_scale(TavRoot* strip, TavDivide* mask, std::int32_t left, std::int32_t columns, const GuidedRows& rows,
                      bool background) {
  const TavHeader h(strip);
  TavRoot* image = strip;
  if (rows.source > 0 || rows.sources < static_cast<std::uint32_t>(h.height))
    image = tav_stage_over(strip, [&](TavRoot* s) { return TavClipHeight::create(s, rows.source, rows.sources); });
  if (!image) return nullptr;
  TavHolder<TavRoot> image_holder(image);
  TavRoot* m = tav_stage_over(static_cast<TavRoot*>(TavDivideReader::create(mask)), [&](TavRoot* r) {
    return TavClip::create(r, static_cast<unsigned>(left), static_cast<unsigned>(rows.band_row),
                           static_cast<unsigned>(columns), static_cast<unsigned>(rows.count));
  });
  if (!m) return nullptr;
  image_holder.release();
  return tav_stage_over({image, m}, [&] { return TavScaleMaskRef::create(image, m, background ? 1 : 0); });
}

}  // namespace

bool TavRect::usable() const {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t w = std::int64_t{right} - left + 1;
  const std::int64_t h = std::int64_t{bottom} - top + 1;
  return !empty && w >= 1 && h >= 1 && w <= kMax && h <= kMax;
}

TavRect TavRect::intersect(const TavRect& o) const {
  if (empty || o.empty) return {};
  TavRect r{false, std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  if (r.right < r.left || r.bottom < r.top) return {};
  return r;
}

// ---- the reader ----

TavReadTIFFMRC::TavReadTIFFMRC(InputStorage* storage, const TavReadTIFFHeader& primary)
    : file_(storage),
      x_resolution_(primary.x_resolution),
      y_resolution_(primary.y_resolution),
      byte_order_(primary.byte_order),
      page_rows_(static_cast<std::int32_t>(std::min<std::uint32_t>(primary.image_length, INT32_MAX))),
      sub_ifds_(primary.sub_ifds) {
  band_ =
      TavRect{false, 0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(primary.image_width, INT32_MAX)) - 1, -1};
}

TavReadTIFFMRC::~TavReadTIFFMRC() = default;

bool TavReadTIFFMRC::placement(const TavTIFFFXHeader& h, double xp, double yp, std::int32_t band_width,
                               std::int32_t page_rows, std::int32_t& left, std::int32_t& top, std::int32_t& columns,
                               std::int32_t& rows) {
  const double xr = as_number(h.x_resolution), yr = as_number(h.y_resolution);
  // Without a resolution a strip has no size on the page.
  // An infinite scale would make a position of no number.
  if (!(xr > 0) || !(yr > 0) || !(xp > 0) || !(yp > 0) || !std::isfinite(xp) || !std::isfinite(yp)) {
    tav_report(tav::kMalformed, kChild);
    return false;
  }
  top = rounded(as_number(h.y_position) * yp);
  left = rounded(as_number(h.x_position) * xp);
  // A strip must lie on the page: past its right or bottom edge by more than the rounding of one
  // of its own pixels, it does not fit the mask, and composing it would squeeze it onto the page
  // or take pixels from outside its data.
  const double right = as_number(h.x_position) * xp + xp * h.image_width / xr;
  const double bottom = as_number(h.y_position) * yp + yp * h.image_length / yr;
  if (right > std::max(band_width, 0) + std::max(1.0, xp / xr) + 0.5 ||
      bottom > std::max(page_rows, 0) + std::max(1.0, yp / yr) + 0.5) {
    tav_report(tav::kMalformed, kChild);
    return false;
  }
  // A strip never covers more than the band's width or the page's rows.
  rows = std::clamp(rounded(yp * h.image_length / yr), 0, std::max(page_rows, 0));
  columns = std::clamp(rounded(xp * h.image_width / xr), 0, std::max(band_width, 0));
  return true;
}

bool TavReadTIFFMRC::strip_rect(const TavReadTIFFMRCChildHeader& h, TavRect& out) const {
  std::int32_t left = 0, top = 0, columns = 0, rows = 0;
  if (!placement(h, as_number(x_resolution_), as_number(y_resolution_), band_.width(), page_rows_, left, top, columns,
                 rows))
    return false;
  out = rows > 0 ? TavRect{false, 0, top, band_.width() - 1, top + rows - 1} : TavRect{};
  return true;
}

bool TavReadTIFFMRC::next_layer_headers(Kind kind, std::vector<TavReadTIFFMRCChildHeader*>& out) {
  out.clear();
  auto& own_views = views(kind);
  if (own_views.empty()) {
    tav_report(tav::kBadArgument, kHeaders);
    return false;
  }
  const auto of_kind = [kind](const TavReadTIFFMRCChildHeader& h) {
    return kind == Kind::background ? h.is_mrc_background_layer() : h.is_mrc_foreground_layer();
  };
  // Joins the result when it is of the kind and overlaps the band.
  const auto consider = [&](TavReadTIFFMRCChildHeader& h) {
    if (!of_kind(h)) return true;
    TavRect r;
    if (!strip_rect(h, r)) return false;
    if (!r.intersect(band_).empty) out.push_back(&h);
    return true;
  };
  // A layer IFD met a second time ends its chain.
  const auto read_at = [&](std::uint32_t offset) -> TavReadTIFFMRCChildHeader* {
    if (offset == 0 || std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return nullptr;
    visited_.push_back(offset);
    auto* h = new (std::nothrow) TavReadTIFFMRCChildHeader(own_views.front().get(), byte_order_, offset, false, 2);
    if (!h) {
      tav_report(tav::kNoMemory, kHeaders);
      return nullptr;
    }
    layers_.emplace_back(h);
    return h;
  };
  const auto failed_read = [](const TavReadTIFFMRCChildHeader& h) {
    if (h.read_status > 0) return false;
    tav_report(h.read_status < 0 ? h.read_status : -13, kHeaders);
    return true;
  };
  for (auto& h : layers_)
    if (!consider(*h)) return false;
  while (next_sub_ifd_ < sub_ifds_.size()) {
    const std::size_t before = layers_.size();
    TavReadTIFFMRCChildHeader* h = read_at(sub_ifds_[next_sub_ifd_++]);
    if (!h && layers_.size() == before) continue;
    if (!h || failed_read(*h)) return false;
    if (!consider(*h)) return false;
  }
  // Followers are appended, so theirs are read in turn.
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    TavReadTIFFMRCChildHeader& h = *layers_[i];
    if (h.followed) continue;
    h.followed = true;
    const std::size_t before = layers_.size();
    TavReadTIFFMRCChildHeader* f = read_at(h.directory().next_ifd_offset);
    if (!f && layers_.size() == before) continue;
    if (!f || failed_read(*f)) return false;
    if (!consider(*f)) return false;
  }
  while (own_views.size() < out.size()) {
    auto* v = new (std::nothrow) MoveInMoveOutInputStorage(file_, 0);
    if (!v) {
      tav_report(tav::kNoMemory, kHeaders);
      return false;
    }
    own_views.emplace_back(v);
  }
  return true;
}

TavRoot* TavReadTIFFMRC::create(InputStorage* storage, TavReadTIFFHeader* header, int mask_guided) {
  if (!usable(storage) || !header || !header->is_mrc_primary()) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  // A page whose header (or a layer's below it) failed to read is no page to compose.
  if (header->read_status <= 0) {
    tav_report(header->read_status, kCreate);
    return nullptr;
  }
  // The mask selects between the layers bit by bit.
  if (header->samples_per_pixel != 1 || header->bits_per_sample.size() != 1 || header->bits_per_sample[0] != 1) {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  TavHolder<TavReadAndDecodeTIFFMRC> holder(TavReadAndDecodeTIFFMRC::make(storage, *header, mask_guided != 0));
  if (!holder) return nullptr;
  return tav_create_end(holder);
}

// ---- the planes ----

TavRoot* TavReadTIFFMRCChild::create(const TavRect& band, bool background) {
  if (!band.usable()) {
    tav_report(tav::kBadArgument, kChild);
    return nullptr;
  }
  TavHeader h;
  h.width = band.width();
  h.height = band.height();
  h.bits_per_sample = 8;
  h.samples_per_pixel = 3;
  h.color_type = TavColorType::itu_lab();
  h.encode_type = kTavRaw;
  std::uint8_t colour[3];
  default_colour(background, colour);
  return TavGenerateConstantColorRasterRaw::create(h, colour);
}

TavRoot* TavReadTIFFMRCChild::create(InputStorage* view, ChildHeader* header, const TavRect& rect, double xp, double yp,
                                     std::int32_t page_rows, TavDivide* mask, const TavRect& band) {
  if (!usable(view) || !header || !(header->is_mrc_background_layer() || header->is_mrc_foreground_layer()) ||
      !rect.usable() || !(band.empty || band.usable())) {
    tav_report(tav::kBadArgument, kChild);
    return nullptr;
  }
  const bool background = header->is_mrc_background_layer();
  // A layer is gray, colour or CMYK of at most 16 bits: any other description is malformed, and
  // its default-colour plane alone would need lines of gigabytes.
  const std::uint32_t spp = header->samples_per_pixel;
  const bool depth_ok =
      !header->bits_per_sample.empty() && header->bits_per_sample[0] >= 1 && header->bits_per_sample[0] <= 16;
  if (spp == 0 || spp > 4 || !depth_ok) {
    tav_report(tav::kMalformed, kChild);
    return nullptr;
  }
  TavHeader base_header;
  header->tav_header(base_header);
  base_header.width = rect.width();
  base_header.height = rect.height();
  base_header.encode_type = kTavRaw;
  const std::size_t samples = header->samples_per_pixel;
  std::vector<std::uint8_t> colour(std::max<std::size_t>(samples, 3));
  if (!header->default_image_color.empty()) {
    if (header->default_image_color.size() != samples) {
      tav_report(tav::kBadInput, kChild);
      return nullptr;
    }
    for (std::size_t i = 0; i < samples; ++i) colour[i] = static_cast<std::uint8_t>(header->default_image_color[i]);
  } else {
    default_colour(background, colour.data());
  }
  std::int32_t left = 0, top = 0, columns = 0, rows = 0;
  if (!TavReadTIFFMRC::placement(*header, xp, yp, rect.width(), page_rows, left, top, columns, rows)) return nullptr;
  TavRoot* base = TavGenerateConstantColorRaster(base_header, colour.data());
  if (!base) {
    tav_report(tav::kBadInput, kChild);
    return nullptr;
  }
  if (header->strip_byte_counts.empty() || header->strip_byte_counts[0] == 0 || columns <= 0 || rows <= 0) return base;
  TavHolder<TavRoot> base_holder(base);
  TavRoot* strip = TavReadTIFF::create(view, header, 0);
  if (!strip) return nullptr;
  const bool same = static_cast<std::uint32_t>(columns) == header->image_width &&
                    static_cast<std::uint32_t>(rows) == header->image_length;
  std::int32_t first_row = 0;
  GuidedRows guided;
  if (!same && mask && guided_rows(TavHeader(strip), band, left, top, columns, rows, guided)) {
    strip = guided_scale(strip, mask, left, columns, guided, background);
    if (!strip) return nullptr;
    first_row = guided.first;
  } else if (!same) {
    strip = tav_stage_over(strip, [&](TavRoot* s) {
      return background ? TavScalePP::create(s, columns, rows) : TavScaleNN::create(s, columns, rows);
    });
    if (!strip) return nullptr;
  }
  base_holder.release();
  return paste(base, strip, left - rect.left, top + first_row - rect.top);
}

TavRoot* TavReadTIFFMRCChild::create(const std::vector<InputStorage*>& views, const std::vector<ChildHeader*>& headers,
                                     const TavRect& band, double xp, double yp, std::int32_t page_rows,
                                     TavDivide* mask) {
  if (views.empty() || !usable(views[0]) || headers.empty() || !headers[0] ||
      !(headers[0]->is_mrc_background_layer() || headers[0]->is_mrc_foreground_layer()) || !band.usable() ||
      views.size() < headers.size()) {
    tav_report(tav::kBadArgument, kChild);
    return nullptr;
  }
  TavHolder<TavRoot> plane(create(band, headers[0]->is_mrc_background_layer()));
  if (!plane) return nullptr;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::int32_t left = 0, top = 0, columns = 0, rows = 0;
    if (!TavReadTIFFMRC::placement(*headers[i], xp, yp, band.width(), page_rows, left, top, columns, rows))
      return nullptr;
    if (rows <= 0) continue;
    const TavRect rect{false, 0, top, band.width() - 1, top + rows - 1};
    const TavRect cut = rect.intersect(band);
    if (cut.empty) continue;
    TavRoot* strip = create(views[i], headers[i], rect, xp, yp, page_rows, mask, band);
    if (!strip) return nullptr;
    strip = tav_stage_over(strip, [&](TavRoot* s) {
      return TavClipHeight::create(s, static_cast<unsigned>(cut.top - rect.top), static_cast<unsigned>(cut.height()));
    });
    if (!strip) return nullptr;
    TavRoot* next = paste(plane.release(), strip, cut.left - band.left, cut.top - band.top);
    if (!next) return nullptr;
    plane = TavHolder<TavRoot>(next);
  }
  return plane.release();
}

// ---- the link ----

TavReadAndDecodeTIFFMRC* TavReadAndDecodeTIFFMRC::make(InputStorage* storage, TavReadTIFFHeader& primary,
                                                       bool mask_guided) {
  TavHeader mask;
  primary.tav_header(mask);
  auto* r = new (std::nothrow) TavReadAndDecodeTIFFMRC(storage, primary, mask);
  if (!r) {
    tav_report(tav::kNoMemory, kCreate);
    return nullptr;
  }
  r->mask_guided_ = mask_guided;
  auto* bg = new (std::nothrow) MoveInMoveOutInputStorage(storage, 0);
  auto* fg = new (std::nothrow) MoveInMoveOutInputStorage(storage, 0);
  if (bg) r->background_views_.emplace_back(bg);
  if (fg) r->foreground_views_.emplace_back(fg);
  if (!bg || !fg) {
    tav_holder_end(static_cast<TavRoot*>(r));
    tav_report(tav::kNoMemory, kCreate);
    return nullptr;
  }
  return r;
}

TavReadAndDecodeTIFFMRC::TavReadAndDecodeTIFFMRC(InputStorage* storage, TavReadTIFFHeader& primary,
                                                 const TavHeader& mask)
    : TavReadTIFFMRC(storage, primary),
      TavReadAndDecodeCodeTiles(storage, mask, primary.tile_specs(), primary.coding_option(),
                                primary.fill_order == tav::tiff::fill_order::kLsbFirst) {}

TavReadAndDecodeTIFFMRC::~TavReadAndDecodeTIFFMRC() {
  end_row();  // its planes read through the views
}

void TavReadAndDecodeTIFFMRC::header(TavHeader& out) const {
  out = header_;
  out.bits_per_sample = 8;
  out.samples_per_pixel = 3;
  out.color_type = TavColorType::itu_lab();
  out.encode_type = kTavRaw;
  out.colormap = {};
}

int TavReadAndDecodeTIFFMRC::line_size() const {
  const auto n = tav::packed_line_bytes32(std::max(header_.width, 0), 3, 8);
  return n ? *n : 0;
}

TavRoot* TavReadAndDecodeTIFFMRC::plane(Kind kind, TavDivide* mask) {
  std::vector<TavReadTIFFMRCChildHeader*> headers;
  if (!next_layer_headers(kind, headers)) return nullptr;
  const bool background = kind == Kind::background;
  if (headers.empty()) return TavReadTIFFMRCChild::create(band_, background);
  std::vector<InputStorage*> v;
  for (auto& p : views(kind)) v.push_back(p.get());
  return TavReadTIFFMRCChild::create(v, headers, band_, as_number(x_resolution_), as_number(y_resolution_), page_rows_,
                                     mask);
}

TavRoot* TavReadAndDecodeTIFFMRC::next_link() {
  TavRoot* mask = TavReadAndDecodeCodeTiles::next_link();
  if (!mask) return nullptr;
  if (TavHeader(mask).encode_type == kTavRLE) {
    mask = tav_stage_over(mask, [](TavRoot* m) { return TavDecodeRLE::create(m); });
    if (!mask) return nullptr;
  }
  const std::int32_t rows = tile_header().height;
  // Strip heights come from the file: the band's edges saturate rather than wrap past the last row.
  const auto moved = [](std::int32_t edge, std::int64_t by) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(edge + by, INT32_MIN, INT32_MAX));
  };
  band_.bottom = moved(band_.top, std::int64_t{rows} - 1);
  if (rows <= 0) {
    tav_holder_end(mask);
    return nullptr;
  }
  TavHolder<TavRoot> mask_holder(mask);
  // Mask-guided scaling reads the band's mask once more for every layer strip, each reader at its
  // own pace: the band's mask lines are kept while the band is read.
  TavDivide* shared = nullptr;
  if (mask_guided_) {
    shared = TavDivide::create(mask_holder.get(), 3, 8);
    if (!shared) return nullptr;
    mask_holder.release();
    // The divide is ended when its reader is refused or a report throws.
    TavRoot* selecting = tav_stage_over(static_cast<TavRoot*>(shared),
                                        [shared](TavRoot*) -> TavRoot* { return TavDivideReader::create(shared); });
    if (!selecting) return nullptr;
    mask_holder = TavHolder<TavRoot>(selecting);
  }
  TavHolder<TavRoot> background(plane(Kind::background, shared));
  if (!background) return nullptr;
  TavHolder<TavRoot> foreground(plane(Kind::foreground, shared));
  if (!foreground) return nullptr;
  band_.top = moved(band_.top, rows);
  band_.bottom = moved(band_.bottom, rows);
  std::vector<TavRoot*> links;
  links.reserve(3);
  if (links.capacity() < 3) {
    tav_report(tav::kNoMemory, kNextLink);
    return nullptr;
  }
  links = {mask_holder.get(), background.get(), foreground.get()};
  TavRoot* selected = TavSelectPlaneMask::create(links);
  if (!selected) return nullptr;
  mask_holder.release();
  background.release();
  foreground.release();
  return selected;
}

void TavReadAndDecodeTIFFMRC::reset() {
  if (!band_.empty) {
    band_.top = 0;
    band_.bottom = -1;
  }
  TavReadAndDecodeCodeTiles::reset();
}
