// Helpers of the analysis tests (projections, label removal, histograms): gray pages, label
// images of generated masks in both forms, and the records as the pointer list the filters take.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mrc/label_support.h"
#include "support/test_links.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/labeling_rle.h"

namespace masktest {

// Interleaved 8-bit samples, width x channels per row.
struct Gray {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 1;
  Page rows;
  std::uint8_t at(std::int32_t x, std::int32_t y, std::int32_t c = 0) const {
    return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x) * channels + c];
  }
};

inline Gray gray_page(std::int32_t w, std::int32_t h, std::int32_t channels, std::uint32_t seed) {
  Gray g{w, h, channels, {}};
  Lcg r(seed);
  for (std::int32_t y = 0; y < h; ++y) {
    Bytes row(static_cast<std::size_t>(w) * channels);
    for (auto& b : row) b = static_cast<std::uint8_t>(r.below(256));
    g.rows.push_back(row);
  }
  return g;
}

inline tavtest::CountingReader* gray_source(const Gray& g) {
  return tavtest::make_source(tavtest::raw_header(g.width, g.height, 8, g.channels), g.rows);
}

// The records as newly allocated copies, entry i for label i, freed with the list.
struct RectList {
  std::vector<TavLabelRectInfo*> list;
  RectList() = default;
  explicit RectList(const std::vector<TavLabelRectInfo>& rects) {
    for (const auto& r : rects) list.push_back(new TavLabelRectInfo(r));
  }
  RectList(const RectList&) = delete;
  RectList& operator=(const RectList&) = delete;
  ~RectList() {
    for (auto* r : list) delete r;
  }
  std::vector<TavLabelRectInfo> values() const {
    std::vector<TavLabelRectInfo> v;
    for (auto* r : list) v.push_back(*r);
    return v;
  }
};

// A source of a label bitmap (32-bit, colour type unknown) of the given labels.
inline tavtest::CountingReader* label_bitmap_source(const Labels& labels, std::int32_t width, std::int32_t height) {
  TavHeader h = tavtest::raw_header(width, height, 32, 1);
  h.color_type = TavColorType::unknown();
  Page rows;
  for (std::int32_t y = 0; y < height; ++y) {
    Bytes row(static_cast<std::size_t>(width) * 4);
    std::memcpy(row.data(), labels.data() + static_cast<std::size_t>(y) * width, row.size());
    rows.push_back(row);
  }
  return tavtest::make_source(h, rows);
}

// A source of label run lines of the given labels, one run per stretch of equal nonzero labels.
inline tavtest::CountingReader* label_run_source(const Labels& labels, std::int32_t width, std::int32_t height) {
  TavHeader h = tavtest::raw_header(width, height, 32, 1);
  h.color_type = TavColorType::unknown();
  h.encode_type = kTavRLEValued;
  Page rows;
  for (std::int32_t y = 0; y < height; ++y) {
    std::vector<TavValuedRun<unsigned int>> runs;
    const std::uint32_t* row = labels.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t x = 0; x < width;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const std::int32_t first = x;
      while (x < width && row[x] == row[first]) ++x;
      runs.push_back({row[first], first, x - 1});
    }
    runs.push_back({0, -1, -1});
    Bytes b(runs.size() * 12);
    std::memcpy(b.data(), runs.data(), b.size());
    rows.push_back(b);
  }
  return tavtest::make_source(h, rows, width * 12 + 12);
}

}  // namespace masktest
