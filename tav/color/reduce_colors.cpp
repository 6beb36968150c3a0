/*
 * Reduces 8-bit colour images to one-byte colormap indices. A finder compares squared distances,
 * the index table runs it once per cell of the colour cube, and the three-channel link then turns
 * a line into indices by table lookups alone. The four-channel creator has no link of its own: it
 * chains a conversion to RGB, the three-channel reduction, a conversion back and a relabelling.
 * Link and colormap are checked before a table or chain is built, and a guard keeps the input the
 * caller's when a later step refuses.
 */
#include "tav/color/reduce_colors.h"

#include <cstring>
#include <new>

#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/read_raw.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* k3Create = "TavReduceColor8x3To8CCmap::create()";
constexpr const char* k4Create = "TavReduceColor8x4To8CCmap::create()";
constexpr const char* kNCreate = "TavReduceColor8xNTo8CCmap::create()";

// Indices are one byte: a colormap of more entries cannot be addressed; one of none has no
// index to give.
constexpr std::int32_t kMaxEntries = 256;

bool usable_colormap(const TavColormap* map, int channels) {
  return map && map->data() && map->bits() == 8 && map->channels() == channels && map->entries() >= 1 &&
         map->entries() <= kMaxEntries;
}

// 1 when link is a raw 8-bit three-sample reader, else the status to report.
int input_status(TavRoot* link) {
  if (!link) return tav::kBadArgument;
  TavHeader h(link);
  if (!tav_as_read(link) || h.bits_per_sample != 8 || h.samples_per_pixel != 3 || h.encode_type != kTavRaw)
    return tav::kBadInput;
  return tav::kOk;
}

// A copy of colormap in a new handle; empty after -1 with text.
TavCountedPtr<TavColormap> copy_colormap(const TavColormap& colormap, const char* text) {
  // Two allocations can fail here, the object and its data, and both end as kNoMemory; delete
  // accepts the null of the first case.
  auto* copy =
      new (std::nothrow) TavColormap(colormap.bits(), colormap.channels(), colormap.entries(), colormap.data());
  if (!copy || !copy->data()) {
    delete copy;
    tav_report(tav::kNoMemory, text);
    return {};
  }
  return TavCountedPtr<TavColormap>(copy);
}

TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

}  // namespace

// ---- the index table ----

TavColormapIndexTable::ColormapIndexFinder::ColormapIndexFinder(const TavCountedPtr<TavColormap>& colormap) {
  if (!usable_colormap(colormap.get(), 3)) {
    tav_report(tav::kBadArgument, "TavColormapIndexFinder::TavColormapIndexFinder()");
    return;
  }
  colormap_ = colormap;
}

int TavColormapIndexTable::ColormapIndexFinder::index(const std::vector<int>& query) const {
  if (query.size() != 3) {
    tav_report(tav::kBadArgument, "TavColormapIndexTable::ColormapIndexFinder::index()");
    return 0;
  }
  if (colormap_.empty()) return 0;
  const std::uint8_t* e = colormap_->data();
  int best = 0;
  std::uint32_t best_d = 0;
  for (int i = 0; i < colormap_->entries(); ++i, e += 3) {
    // For samples of 0 to 255 the sum is at most 3 * 255 * 255 = 195075, so neither the int
    // arithmetic nor the cast can overflow. Query (12, 12, 12) is 432 from (0, 0, 0) and 75 from
    // (7, 7, 7).
    const int d0 = e[0] - query[0];
    const int d1 = e[1] - query[1];
    const int d2 = e[2] - query[2];
    const auto d = static_cast<std::uint32_t>(d0 * d0 + d1 * d1 + d2 * d2);
    // Strictly nearer only: among equally near entries the lowest index stays.
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

TavColormapIndexTable::TavColormapIndexTable(const TavCountedPtr<TavColormap>& colormap, int b)
    : b_(b), s_(8 - b), shift0_(2 * b), shift1_(b), colormap_(colormap) {
  const bool bits_ok = b >= 2 && b <= 8;
  if (!bits_ok || !usable_colormap(colormap.get(), 3)) {
    // The table of the smallest division, all 0, so that lookups stay inside it.
    b_ = bits_ok ? b : 2;
    s_ = 8 - b_;
    shift0_ = 2 * b_;
    shift1_ = b_;
    // With b out of range this is 2^6 = 64 entries; samples of 255 then give 3 << 4 | 3 << 2 | 3 =
    // 63, the last one.
    table_.try_allocate(std::int64_t{1} << (3 * b_));
    tav_report(tav::kBadArgument, "TavColormapIndexTable::TavColormapIndexTable()");
    return;
  }
  if (!table_.allocate(std::int64_t{1} << (3 * b), "TavColormapIndexTable::TavColormapIndexTable()")) return;
  create_by_cmap();
}

// When the allocation fails the copy keeps its shifts and colormap but has no table, and usable()
// answers false.
TavColormapIndexTable::TavColormapIndexTable(const TavColormapIndexTable& o)
    : b_(o.b_), s_(o.s_), shift0_(o.shift0_), shift1_(o.shift1_), colormap_(o.colormap_) {
  if (o.table_ && table_.try_allocate(o.table_.size()))
    std::memcpy(table_.data(), o.table_.data(), static_cast<std::size_t>(o.table_.size()));
}

TavColormapIndexTable& TavColormapIndexTable::operator=(const TavColormapIndexTable& o) {
  if (this == &o) return *this;
  TavColormapIndexTable copy(o);
  b_ = copy.b_;
  s_ = copy.s_;
  shift0_ = copy.shift0_;
  shift1_ = copy.shift1_;
  colormap_ = copy.colormap_;
  table_.swap(copy.table_);
  return *this;
}

// Costs one finder search per cell: with b = 5 that is 32768 cells, each compared with up to 256
// entries. Without an allocated table nothing happens.
void TavColormapIndexTable::create_by_cmap() {
  if (!table_) return;
  const int n = 1 << b_;
  // Cells are represented by their middle: with b = 5, s_ is 3 and half 4, so cell 1, samples 8 to
  // 15, is asked as 12. With b = 8 a cell is a single value and needs no offset.
  const int half = s_ >= 1 ? 1 << (s_ - 1) : 0;
  std::vector<int> query(3);
  ColormapIndexFinder finder(colormap_);
  for (int c0 = 0; c0 < n; ++c0) {
    for (int c1 = 0; c1 < n; ++c1) {
      for (int c2 = 0; c2 < n; ++c2) {
        query[0] = (c0 << s_) + half;
        query[1] = (c1 << s_) + half;
        query[2] = (c2 << s_) + half;
        // The packing must match lookup(). With b = 5, samples (200, 100, 50) fall in cell (25,
        // 12, 6), stored at 25 * 1024 + 12 * 32 + 6 = 25990.
        table_[static_cast<std::size_t>((c0 << shift0_) | (c1 << shift1_) | c2)] =
            static_cast<std::uint8_t>(finder.index(query));
      }
    }
  }
}

// ---- the processes ----

TavReduceColor8xNTo8C::TavReduceColor8xNTo8C(TavRead* input, const TavCountedPtr<TavColormap>& colormap)
    : TavProcess(input), colormap_(colormap) {
  TavHeader h(input);
  width_ = h.width > 0 ? h.width : 0;
  input_line_size_ = input->line_size();
  tav::detail::allocate_input_line(input_line_, input_line_size_,
                                   tav::checked_mul(width_, h.samples_per_pixel > 0 ? h.samples_per_pixel : 0));
}

TavReduceColor8xNTo8C::~TavReduceColor8xNTo8C() { colormap_.release(); }

bool TavReduceColor8xNTo8C::initiate() {
  // The constructor cannot return a failure, so a line buffer it could not allocate is reported
  // here.
  if (!input_line_) {
    tav_report(tav::kNoMemory, "TavReduceColor8xNTo8C::TavReduceColor8xNTo8C()");
    return false;
  }
  return true;
}

// The colour type is passed through from the input, which the four-channel chain relies on when it
// converts the reduced image back.
void TavReduceColor8xNTo8C::header(TavHeader& out) const {
  source()->header(out);
  out.samples_per_pixel = 1;
  out.colormap = colormap_;
}

int TavReduceColor8x3To8CCmap::read(std::uint8_t* buffer) {
  // A short line counts as a failure: nothing is written and 0 is returned.
  if (source()->read(input_line_.data()) != input_line_size_) return 0;
  const std::uint8_t* p = input_line_.data();
  for (std::int32_t i = 0; i < width_; ++i, p += 3) buffer[i] = table_.lookup(p[0], p[1], p[2]);
  return width_;
}

TavRoot* TavReduceColor8x3To8CCmap::create(TavRoot* link, const TavColormap* colormap) {
  TavCreateGuard guard(link);
  int status = input_status(link);
  if (status == tav::kOk && !usable_colormap(colormap, 3)) status = tav::kBadArgument;
  if (status != tav::kOk) return fail(status, k3Create);
  // The copy frees the link from the lifetime of the caller's colormap.
  TavCountedPtr<TavColormap> copy = copy_colormap(*colormap, k3Create);
  if (copy.empty()) return nullptr;
  // Five bits per axis make a table of 32768 bytes, which the third create() copies into the link.
  return tav_create_end(create(link, TavColormapIndexTable(copy, 5)), guard);
}

TavRoot* TavReduceColor8x3To8CCmap::create(TavRoot* link, const TavCountedPtr<TavColormap>& colormap) {
  TavCreateGuard guard(link);
  int status = input_status(link);
  if (status == tav::kOk && !usable_colormap(colormap.get(), 3)) status = tav::kBadArgument;
  if (status != tav::kOk) return fail(status, k3Create);
  return tav_create_end(create(link, TavColormapIndexTable(colormap, 5)), guard);
}

TavRoot* TavReduceColor8x3To8CCmap::create(TavRoot* link, const TavColormapIndexTable& table) {
  TavCreateGuard guard(link);
  int status = input_status(link);
  if (status == tav::kOk && !usable_colormap(table.colormap().get(), 3)) status = tav::kBadArgument;
  if (status != tav::kOk) return fail(status, k3Create);
  if (!table.usable()) return nullptr;  // reported when the table was made
  return tav_create_end(new (std::nothrow) TavReduceColor8x3To8CCmap(tav_as_read(link), table), guard);
}

TavRoot* TavReduceColor8x4To8CCmap::create(TavRoot* link, const TavColormap* colormap) {
  if (!link || !usable_colormap(colormap, 4)) return fail(tav::kBadArgument, k4Create);
  const TavHeader h(link);
  if (h.bits_per_sample != 8 || h.samples_per_pixel != 4) return fail(tav::kBadInput, k4Create);
  TavCreateGuard guard(link);
  TavRoot* rgb = TavTransformColorTo::create(link, TavColorType::default_rgb());
  if (!rgb) return nullptr;
  // From here a refused stage gives back the chain before it, which is ended; under the guard
  // the input stays the caller's.
  TavCountedPtr<TavColormap> copy = copy_colormap(*colormap, k4Create);
  if (copy.empty()) {
    rgb->end();
    return nullptr;
  }
  // The colormap in RGB: a one-pixel index image carrying it, converted like the image.
  TavHeader one;
  one.width = 1;
  one.height = 1;
  one.bits_per_sample = 8;
  one.samples_per_pixel = 1;
  one.sample_format = h.sample_format;
  one.encode_type = kTavRaw;
  one.color_type = h.color_type;
  one.colormap = copy;
  static const std::uint8_t kIndexZero = 0;  // read in place; static so it outlives any chain
  TavRoot* pixel = TavReadRawFromByteArray::create(&kIndexZero, one, 1, false, false);
  TavRoot* pixel_rgb = TavTransformColorTo::create(pixel, TavColorType::default_rgb());
  TavCountedPtr<TavColormap> rgb_map;
  // The handle is taken before the chain is ended, so the converted colormap outlives it. If a
  // step failed it stays empty, and the reduction below refuses it on the common failure path.
  if (pixel_rgb) rgb_map = TavHeader(pixel_rgb).colormap;
  if (pixel_rgb) {
    // pixel_rgb has pixel as its input, so ending the outer link is enough; pixel is ended by
    // itself only when the conversion was refused.
    pixel_rgb->end();
  } else if (pixel) {
    pixel->end();
  }

  TavRoot* reduced = TavReduceColor8x3To8CCmap::create(rgb, rgb_map);
  if (!reduced) {
    rgb->end();
    return nullptr;
  }
  TavRoot* back = TavTransformColorTo::create(reduced, h.color_type);
  if (!back) {
    reduced->end();
    return nullptr;
  }
  // Index i was picked by entry i of the RGB map, so the caller's own four-channel entries can
  // take its place without touching the pixels, and no rounding from the two conversions reaches
  // the output colormap.
  TavHeader relabel(back);
  relabel.colormap = copy;
  TavRoot* relabelled = TavReinterpret::create(back, relabel);
  if (!relabelled) back->end();
  return tav_create_end(relabelled, guard);
}

TavRoot* TavReduceColor8xNTo8CCmap::create(TavRoot* link, const TavColormap* colormap) {
  if (!link || !colormap || colormap->bits() != 8 || (colormap->channels() != 3 && colormap->channels() != 4) ||
      colormap->entries() < 1 || colormap->entries() > kMaxEntries)
    return fail(tav::kBadArgument, kNCreate);
  const TavHeader h(link);
  if (h.bits_per_sample != 8 || (h.samples_per_pixel != 3 && h.samples_per_pixel != 4))
    return fail(tav::kBadInput, kNCreate);
  // Tested after the input, so that a five-channel image is kBadInput while a three-channel image
  // with a four-channel colormap is kBadArgument.
  if (h.samples_per_pixel != colormap->channels()) return fail(tav::kBadArgument, kNCreate);
  if (h.samples_per_pixel == 3) return TavReduceColor8x3To8CCmap::create(link, colormap);
  return TavReduceColor8x4To8CCmap::create(link, colormap);
}
