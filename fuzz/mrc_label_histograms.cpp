// Per-label and outer-contour histograms over label run lines from outside: runs past the row,
// reversed, overlapping, of labels past n, lines without their end run. The histograms must equal
// a reference built on the runs as the links take them (clipped to the row, empty ones dropped),
// and nothing may be read or written outside a row.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz_source.h"
#include "tav/core/color_type.h"
#include "tav/mrc/histogram.h"
#include "tav/mrc/outer_contour.h"

namespace {

struct Run {
  std::uint32_t label;
  int first, last;
};

template <class F>
TavRoot* attempt(TavRead* gray, TavRead* labels, F make) {
  try {
    TavRoot* link = make(gray, labels);
    if (!link) {
      gray->end();
      labels->end();
    }
    return link;
  } catch (const TavStatus&) {
    gray->end();
    labels->end();
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0] % 48, height = data[1] % 32, n = 1 + data[2] % 16;
  const int chunk = 12 * (1 + data[3] % 8);
  data += 4;
  size -= 4;
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));

  // The rows as the links take them; a row that does not come ends the pass.
  std::vector<std::vector<Run>> rows;
  std::vector<bool> empty12;  // a line of one run record: the run form counts nothing there
  bool complete = true;
  for (int y = 0; y < height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(chunk);
    if (at >= size) {
      complete = false;
      break;
    }
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(chunk), size - at);
    std::vector<Run> runs;
    for (std::size_t i = 0; i + 12 <= bytes; i += 12) {
      std::int32_t w[3];
      std::memcpy(w, data + at + i, 12);
      if (w[1] == -1) break;
      const int a = std::max(w[1], 0), b = std::min(w[2], width - 1);
      if (b >= a) runs.push_back({static_cast<std::uint32_t>(w[0]), a, b});
    }
    rows.push_back(runs);
    empty12.push_back(bytes == 12);
  }

  const auto gray_link = [&] {
    return FuzzSource::create(fuzz_header(width, height, 8, kTavRaw), gray.data(), gray.size(), width);
  };
  const auto label_link = [&] {
    return FuzzSource::create(fuzz_header(width, height, 32, kTavRLEValued), data, size, chunk);
  };

  // Under each label.
  std::vector<TavLabelHistogramSet> sets;
  TavRoot* inner = attempt(gray_link(), label_link(), [&](TavRead* g, TavRead* l) {
    return TavLabelHistogramForAllLabelRLE::create(g, l, &sets, n);
  });
  // Labels cannot outnumber the pixels: a larger count is refused.
  const bool makes = complete && n <= width * height;
  FUZZ_CHECK((inner != nullptr) == makes);
  if (inner) {
    std::vector<std::vector<std::uint32_t>> ref(static_cast<std::size_t>(n) + 1, std::vector<std::uint32_t>(256));
    for (int y = 0; y < height; ++y) {
      if (empty12[static_cast<std::size_t>(y)]) continue;
      for (const Run& r : rows[static_cast<std::size_t>(y)])
        if (r.label >= 1 && r.label <= static_cast<std::uint32_t>(n))
          for (int x = r.first; x <= r.last; ++x) ++ref[r.label][gray[static_cast<std::size_t>(y) * width + x]];
    }
    FUZZ_CHECK(sets.size() == 1);
    for (int l = 1; l <= n; ++l)
      FUZZ_CHECK(std::equal(ref[l].begin(), ref[l].end(), sets[0].histogram(static_cast<std::uint32_t>(l)).bins()));
    fuzz_drain(inner, height + 1);
  }

  // On each label's outer contour: its 8-neighbour dilation less its own pixels.
  TavLabelHistogramSet set(static_cast<std::uint32_t>(n), 8);
  TavRoot* outer = attempt(gray_link(), label_link(), [&](TavRead* g, TavRead* l) {
    return TavLabelHistogramForAllLabelOuterContourRLE::create(g, l, &set, n);
  });
  FUZZ_CHECK((outer != nullptr) == makes);
  if (outer) {
    std::vector<std::uint8_t> own(gray.size());
    for (int l = 1; l <= n; ++l) {
      std::fill(own.begin(), own.end(), 0);
      for (int y = 0; y < height; ++y)
        for (const Run& r : rows[static_cast<std::size_t>(y)])
          if (r.label == static_cast<std::uint32_t>(l))
            std::fill(own.begin() + y * width + r.first, own.begin() + y * width + r.last + 1, 1);
      std::vector<std::uint32_t> ref(256);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          if (own[static_cast<std::size_t>(y) * width + x]) continue;
          bool touches = false;
          for (int dy = -1; dy <= 1 && !touches; ++dy)
            for (int dx = -1; dx <= 1 && !touches; ++dx) {
              const int nx = x + dx, ny = y + dy;
              touches =
                  nx >= 0 && ny >= 0 && nx < width && ny < height && own[static_cast<std::size_t>(ny) * width + nx];
            }
          if (touches) ++ref[gray[static_cast<std::size_t>(y) * width + x]];
        }
      FUZZ_CHECK(std::equal(ref.begin(), ref.end(), set.histogram(static_cast<std::uint32_t>(l)).bins()));
    }
    fuzz_drain(outer, height + 1);
  }
  return 0;
}
