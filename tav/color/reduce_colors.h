// Colour reduction to a colormap: every pixel of an 8-bit three- or four-channel image becomes
// the index of the nearest colormap entry. The nearest entries are found once per cell of a
// 2^b x 2^b x 2^b division of the colour cube, never per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/link.h"

// The nearest colormap index for every cell of the colour cube; a value, copied with its table.
class TavColormapIndexTable {
 public:
  // Nearest entry of an 8-bit three-channel colormap by squared distance; the lowest index wins ties.
  class ColormapIndexFinder {
   public:
    explicit ColormapIndexFinder(const TavCountedPtr<TavColormap>& colormap);
    // query holds three sample values; 0 after -2 for any other count, 0 for an empty colormap.
    int index(const std::vector<int>& query) const;

   private:
    TavCountedPtr<TavColormap> colormap_;  // empty when refused
  };

  // b bits per axis, 2 to 8; the colormap must be 8-bit three-channel, else the table stays 0.
  TavColormapIndexTable(const TavCountedPtr<TavColormap>& colormap, int b);
  TavColormapIndexTable(const TavColormapIndexTable& o);
  TavColormapIndexTable& operator=(const TavColormapIndexTable& o);

  void create_by_cmap();

  // The index of the cell holding the sample values p0, p1, p2.
  std::uint8_t lookup(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2) const {
    return table_[(static_cast<std::uint32_t>(p0 >> s_) << shift0_) |
                  (static_cast<std::uint32_t>(p1 >> s_) << shift1_) | static_cast<std::uint32_t>(p2 >> s_)];
  }
  const TavCountedPtr<TavColormap>& colormap() const { return colormap_; }
  int bits() const { return b_; }
  // False when the table could not be allocated.
  bool usable() const { return static_cast<bool>(table_); }
  const std::uint8_t* table() const { return table_.data(); }
  std::int64_t table_size() const { return table_.size(); }

 private:
  int b_;
  int s_;       // 8 - b
  int shift0_;  // 2b
  int shift1_;  // b
  TavCountedPtr<TavColormap> colormap_;
  TavBuffer<std::uint8_t> table_;  // 2^(3b) entries
};

// Base of the reductions: one index byte per pixel under the output colormap.
class TavReduceColor8xNTo8C : public TavProcess {
 public:
  // The input's description with one sample and the output colormap.
  void header(TavHeader& out) const override;
  bool initiate() override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return width_; }

 protected:
  TavReduceColor8xNTo8C(TavRead* input, const TavCountedPtr<TavColormap>& colormap);
  ~TavReduceColor8xNTo8C() override;

  TavBuffer<std::uint8_t> input_line_;
  std::int32_t input_line_size_ = 0;
  std::int32_t width_ = 0;
  TavCountedPtr<TavColormap> colormap_;
};

class TavReduceColor8x3To8CCmap : public TavReduceColor8xNTo8C {
 public:
  // A copy of colormap is reduced to.
  static TavRoot* create(TavRoot* link, const TavColormap* colormap);
  // The shared colormap.
  static TavRoot* create(TavRoot* link, const TavCountedPtr<TavColormap>& colormap);
  // A ready table, copied.
  static TavRoot* create(TavRoot* link, const TavColormapIndexTable& table);

  int read(std::uint8_t* buffer) override;

 protected:
  TavReduceColor8x3To8CCmap(TavRead* input, const TavColormapIndexTable& table)
      : TavReduceColor8xNTo8C(input, table.colormap()), table_(table) {}
  ~TavReduceColor8x3To8CCmap() override = default;

 private:
  TavColormapIndexTable table_;
};

// Four-channel images: reduced in RGB, labelled with the given colormap.
class TavReduceColor8x4To8CCmap {
 public:
  static TavRoot* create(TavRoot* link, const TavColormap* colormap);
};

// The entry point: the three- or four-channel form by the colormap's channels.
class TavReduceColor8xNTo8CCmap {
 public:
  static TavRoot* create(TavRoot* link, const TavColormap* colormap);
};
