// Helpers of the labelling tests: a flood-fill reference labeller, sources over generated masks,
// and readers of label images in both forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "mrc/mask_pages.h"
#include "support/test_links.h"
#include "tav/bilevel/rle_line.h"
#include "tav/core/color_type.h"
#include "tav/mrc/labeling.h"

namespace masktest {

using Labels = std::vector<std::uint32_t>;  // width x height, row by row

struct Reference {
  Labels labels;
  std::vector<TavLabelRectInfo> rects;  // n + 1 entries
  std::uint32_t n = 0;
};

// Breadth-first flood fill from each unlabelled foreground pixel met in raster order: an
// algorithm apart from the one under test, numbering components by their first pixel.
inline Reference reference_labels(const Mask& m) {
  Reference r;
  r.labels.assign(m.px.size(), 0);
  r.rects.push_back(tav_empty_label_rect(m.width, m.height));
  std::deque<std::pair<std::int32_t, std::int32_t>> queue;
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x) {
      if (!m.at(x, y) || r.labels[static_cast<std::size_t>(y) * m.width + x]) continue;
      const std::uint32_t l = ++r.n;
      r.rects.push_back(tav_empty_label_rect(m.width, m.height));
      r.labels[static_cast<std::size_t>(y) * m.width + x] = l;
      queue.push_back({x, y});
      while (!queue.empty()) {
        auto [px, py] = queue.front();
        queue.pop_front();
        TavLabelRectInfo& info = r.rects[l];
        info.x_min = std::min(info.x_min, px);
        info.x_max = std::max(info.x_max, px);
        info.y_min = std::min(info.y_min, py);
        info.y_max = std::max(info.y_max, py);
        ++info.count;
        for (std::int32_t dy = -1; dy <= 1; ++dy)
          for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= m.width || ny >= m.height || !m.at(nx, ny)) continue;
            std::uint32_t& t = r.labels[static_cast<std::size_t>(ny) * m.width + nx];
            if (t) continue;
            t = l;
            queue.push_back({nx, ny});
          }
      }
    }
  return r;
}

enum class Form { bytes, bits, runs };

inline TavHeader mask_header(const Mask& m, Form f) {
  TavHeader h = tavtest::raw_header(m.width, m.height, f == Form::bytes ? 8 : 1, 1);
  h.color_type = f == Form::bytes ? TavColorType::s_gray() : TavColorType::s_gray_reverse();
  if (f == Form::runs) h.encode_type = kTavRLE;
  return h;
}

// A counting source of the mask in the form; 8-bit foreground is `value`.
inline tavtest::CountingReader* mask_source(const Mask& m, Form f, std::uint8_t value = 255) {
  const TavHeader h = mask_header(m, f);
  switch (f) {
    case Form::bytes: return tavtest::make_source(h, rows8(m, value));
    case Form::bits: return tavtest::make_source(h, rows1(m));
    case Form::runs: return tavtest::make_source(h, run_lists(m), *tav_rle_line_bytes(m.width));
  }
  return nullptr;
}

// Every row of a 32-bit label bitmap.
inline Labels read_bitmap(TavRoot* link) {
  TavRead* r = tav_as_read(link);
  const TavHeader h(link);
  Labels out;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(h.width));
  while (r->read(reinterpret_cast<std::uint8_t*>(row.data())) == h.width * 4)
    out.insert(out.end(), row.begin(), row.end());
  return out;
}

struct LabelRunLine {
  std::vector<TavValuedRun<unsigned int>> runs;
  int bytes = 0;
};

// Every row of a label run image, checking each line's end run.
inline std::vector<LabelRunLine> read_run_rows(TavRoot* link) {
  TavRead* r = tav_as_read(link);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(r->line_size()));
  std::vector<LabelRunLine> out;
  for (int n; (n = r->read(buf.data())) > 0;) {
    LabelRunLine line;
    line.bytes = n;
    line.runs.resize(static_cast<std::size_t>(n) / 12);
    std::memcpy(line.runs.data(), buf.data(), line.runs.size() * 12);
    const auto end = line.runs.back();
    if (end.slot != 0 || end.first != -1 || end.last != -1) line.bytes = -1;  // shows up in any comparison
    line.runs.pop_back();
    out.push_back(line);
  }
  return out;
}

// A label run image expanded to a bitmap of labels.
inline Labels expand_runs(const std::vector<LabelRunLine>& rows, std::int32_t width) {
  Labels out(rows.size() * static_cast<std::size_t>(width), 0);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (const auto& run : rows[y].runs)
      for (std::int32_t x = run.first; x <= run.last; ++x) out[y * width + x] = run.slot;
  return out;
}

}  // namespace masktest
