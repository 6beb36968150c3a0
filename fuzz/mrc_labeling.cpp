// Labelling of masks from outside: the bytes as an 8-bit mask and as run lists. Labels must come
// in raster order, agree between the bitmap and the run form, and match their records; malformed
// run lists must be refused without reading or writing outside the rows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_source.h"
#include "tav/core/color_type.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/labeling_rle.h"

namespace {

// Every row of a label link, as labels per pixel (the run form expanded); empty when it failed.
std::vector<std::uint32_t> labels_of(TavRoot* link, int width, bool runs) {
  std::vector<std::uint32_t> out;
  if (!link) return out;
  auto* r = tav_as_read(link);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(r->line_size() / 4 + 1));
  for (int n; (n = r->read(reinterpret_cast<std::uint8_t*>(line.data()))) > 0;) {
    if (n > r->line_size()) std::abort();
    const std::size_t row = out.size();
    out.resize(row + static_cast<std::size_t>(width), 0);
    if (!runs) {
      std::copy(line.begin(), line.begin() + width, out.begin() + static_cast<std::ptrdiff_t>(row));
      continue;
    }
    if (n % 12 || line[static_cast<std::size_t>(n / 4 - 2)] != 0xFFFFFFFFu) std::abort();  // the end run
    for (int i = 0; i + 12 < n; i += 12) {
      const auto first = static_cast<std::int32_t>(line[static_cast<std::size_t>(i / 4 + 1)]);
      const auto last = static_cast<std::int32_t>(line[static_cast<std::size_t>(i / 4 + 2)]);
      if (first < 0 || last < first || last >= width) std::abort();
      for (int x = first; x <= last; ++x)
        out[row + static_cast<std::size_t>(x)] = line[static_cast<std::size_t>(i / 4)];
    }
  }
  link->end();
  return out;
}

// Labels 1..n first met in raster order, records that match the pixels.
void check(const std::vector<std::uint32_t>& labels, const std::vector<TavLabelRectInfo>& rects, int n, int width) {
  if (rects.size() != static_cast<std::size_t>(n) + 1) std::abort();
  std::vector<TavLabelRectInfo> seen(rects.size(),
                                     tav_empty_label_rect(width, static_cast<int>(labels.size()) / width));
  std::uint32_t next = 1;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::uint32_t l = labels[i];
    if (l == 0) continue;
    if (l > next || l > static_cast<std::uint32_t>(n)) std::abort();
    if (l == next) ++next;
    const int x = static_cast<int>(i % static_cast<std::size_t>(width)),
              y = static_cast<int>(i / static_cast<std::size_t>(width));
    TavLabelRectInfo& s = seen[l];
    s = {std::min(s.x_min, x), std::max(s.x_max, x), std::min(s.y_min, y), std::max(s.y_max, y), s.count + 1};
  }
  if (next != static_cast<std::uint32_t>(n) + 1 || !(seen == rects)) std::abort();
}

template <class F>
TavRoot* attempt(TavRead* src, F make) {
  try {
    TavRoot* link = make(src);
    if (!link) src->end();
    return link;
  } catch (const TavStatus&) {
    src->end();
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int width = 1 + data[0] % 64, height = data[1] % 48;
  const std::uint8_t value = data[2];
  data += 3;
  size -= 3;

  // The bytes as an 8-bit mask (zeros past the end) and the same mask as packed bits.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::copy(data, data + std::min(size, bytes.size()), bytes.begin());
  const int stride = (width + 7) / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == value) {
      const std::size_t x = i % static_cast<std::size_t>(width), y = i / static_cast<std::size_t>(width);
      bits[y * static_cast<std::size_t>(stride) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  int n8 = -1, n1 = -1;
  std::vector<TavLabelRectInfo> r8, r1;
  const auto l8 =
      labels_of(attempt(FuzzSource::create(fuzz_header(width, height, 8, kTavRaw), bytes.data(), bytes.size(), width),
                        [&](TavRead* s) { return TavGetLabelRectInfo::create(s, value, &n8, &r8); }),
                width, false);
  const auto l1 =
      labels_of(attempt(FuzzSource::create(fuzz_header(width, height, 1, kTavRaw), bits.data(), bits.size(), stride),
                        [&](TavRead* s) { return TavGetLabelRectInfoRLE::create(s, &n1, &r1); }),
                width, true);
  if (l8.size() != bytes.size() || l8 != l1 || n8 != n1 || !(r8 == r1)) std::abort();
  check(l8, r8, n8, width);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if ((l8[i] != 0) != (bytes[i] == value)) std::abort();

  // The bytes as run lists of one line each: refused or labelled, never outside the rows.
  if (size == 0) return 0;
  const int line = 8 * (1 + data[0] % 8);
  int na = -1, nb = -1;
  std::vector<TavLabelRectInfo> ra, rb;
  const auto la = labels_of(attempt(FuzzSource::create(fuzz_header(width, height, 1, kTavRLE), data, size, line),
                                    [&](TavRead* s) { return TavGetLabelRectInfo::create(s, 0, &na, &ra); }),
                            width, false);
  const auto lb = labels_of(attempt(FuzzSource::create(fuzz_header(width, height, 1, kTavRLE), data, size, line),
                                    [&](TavRead* s) { return TavGetLabelRectInfoRLE::create(s, &nb, &rb); }),
                            width, true);
  if (la != lb) std::abort();
  if (!la.empty()) check(la, ra, na, width);
  return 0;
}
