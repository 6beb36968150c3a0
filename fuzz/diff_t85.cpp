// JBIG streams of the T.85 kind against jbigkit's jbg85_dec_*: our reader link's lines against the
// lines jbigkit hands its callback. Rule: when jbigkit decodes the whole stream without an error,
// we deliver the same lines, as many, without a failure; when it stops early or fails, our lines
// equal the ones it gave as far as it got.
extern "C" {
#include <jbig85.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/diff_report.h"
#include "fuzz/fuzz_check.h"
#include "tav/codecs/jbig/jbig_t85.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

// Lines past this many bytes of picture are not compared (a header promises up to 2^32 lines);
// the decoding of pixels is what an input costs, so the bound keeps the search quick.
constexpr std::int64_t kByteBudget = 1 << 13;

struct Peer {
  bool header = false;
  bool clean = false;
  int result = 0;
  std::size_t bpl = 0;
  unsigned long width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> lines;
};

int on_line(const jbg85_dec_state*, unsigned char* start, std::size_t len, unsigned long, void* file) {
  auto* p = static_cast<Peer*>(file);
  p->lines.emplace_back(start, start + len);
  return static_cast<std::int64_t>(p->lines.size() + 1) * static_cast<std::int64_t>(len) > kByteBudget;
}

Peer jbigkit_decode(std::vector<std::uint8_t>& data) {
  Peer p;
  if (data.size() < 20) return p;
  p.width = static_cast<unsigned long>(data[4]) << 24 | data[5] << 16 | data[6] << 8 | data[7];
  if (p.width == 0 || p.width > 32768) return p;
  p.header = true;
  p.bpl = (p.width + 7) / 8;
  std::vector<std::uint8_t> buffer(3 * p.bpl);
  jbg85_dec_state s;
  jbg85_dec_init(&s, buffer.data(), buffer.size(), on_line, &p);
  std::size_t used = 0;
  int r = jbg85_dec_in(&s, data.data(), data.size(), &used);
  // The end of the data ends the picture where it has no closing marker.
  if (r == JBG_EAGAIN) r = jbg85_dec_end(&s);
  p.result = r;
  p.height = s.y0;
  p.clean = r == JBG_EOK && jbg85_dec_finished(&s) && p.lines.size() == s.y0;
  return p;
}

struct Ours {
  bool made = false;
  bool failed = false;
  TavHeader header;
  std::vector<std::vector<std::uint8_t>> lines;
};

Ours our_decode(const std::uint8_t* data, std::size_t size) {
  Ours o;
  TavCountedPtr<MemoryBlockList> list(new MemoryBlockList(static_cast<std::int32_t>(size), data));
  MemoryInputStorage storage(list);
  TavRoot* link = nullptr;
  try {
    link = TavReadJBIGT85::create(&storage);
    if (!link) return o;
    o.made = true;
    link->header(o.header);
    TavRead* r = tav_as_read(link);
    const int n = r->line_size();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(n));
    while ((static_cast<std::int64_t>(o.lines.size()) + 1) * n <= kByteBudget) {
      const int got = r->read(line.data());
      if (got <= 0) break;
      o.lines.emplace_back(line.begin(), line.begin() + got);
    }
  } catch (const TavStatus&) {
    o.failed = true;
  }
  fuzz_end_link(link);
  return o;
}

int report(const char* what, const Peer& p, const Ours& o, std::size_t line) {
  std::fprintf(stderr,
               "difference: %s at line %zu\n  jbigkit: %lux%lu, result %d (%s), %zu lines, clean %d\n"
               "  ours: made %d failed %d, %dx%d, %zu lines\n",
               what, line, p.width, p.height, p.result, jbg85_strerror(p.result), p.lines.size(), p.clean, o.made,
               o.failed, o.header.width, o.header.height, o.lines.size());
  diff_found();
  return 0;
}

std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The first stripe whose coded data hold an ESC before a byte other than 0x00 (a data byte 0xFF),
// SDNORM, SDRST and ABORT, or -1: a floating marker segment (NEWLEN, ATMOVE, COMMENT) or no marker
// at all. The stream is walked as our decoder reads it: the marker segments in front of each
// stripe, then its coded data up to ESC SDNORM or ESC SDRST.
std::int64_t stripe_with_marker_in_data(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 20;
  for (std::int64_t stripe = 0;; ++stripe) {
    while (i + 1 < size && data[i] == 0xFF) {
      const std::uint8_t m = data[i + 1];
      if (m == 0x05)
        i += 6;
      else if (m == 0x06)
        i += 8;
      else if (m == 0x07 && i + 6 <= size)
        i += 6 + static_cast<std::size_t>(std::min<std::uint64_t>(u32_at(data + i + 2), size));
      else
        break;
    }
    for (;; ++i) {
      if (i + 1 >= size) return -1;
      if (data[i] != 0xFF) continue;
      const std::uint8_t m = data[i + 1];
      if (m == 0x00) {
        ++i;
      } else if (m == 0x02 || m == 0x03) {
        i += 2;
        break;
      } else {
        return m == 0x04 ? -1 : stripe;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 18)) return 0;
  std::vector<std::uint8_t> copy(data, data + size);  // jbigkit's input is not const
  const Peer p = jbigkit_decode(copy);
  if (!p.header) return 0;
  const Ours o = our_decode(data, size);
  const bool budget = static_cast<std::int64_t>(p.lines.size() + 1) * static_cast<std::int64_t>(p.bpl) > kByteBudget;
  if (!o.made) {
    if (p.clean) return report("we refuse a stream jbigkit decodes", p, o, 0);
    return 0;
  }
  std::size_t n = std::min(p.lines.size(), o.lines.size());
  // An ESC inside a stripe's coded data that starts a floating marker segment or no marker:
  // jbigkit ends the data there (a marker segment it reads and goes on), ours decodes its bytes as
  // coded data (fuzz/README.md). The stripes before it are compared, nothing else: jbigkit's clean
  // end (at a NEWLEN's height, say) need not be ours.
  const std::int64_t marked = stripe_with_marker_in_data(data, size);
  if (marked >= 0)
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(marked) * u32_at(data + 12)));
  for (std::size_t y = 0; y < n; ++y)
    if (p.lines[y] != o.lines[y]) return report("lines differ", p, o, y);
  if (marked >= 0) return 0;
  if (p.clean && !budget && (o.failed || o.lines.size() != p.lines.size()))
    return report("we fail on a stream jbigkit decodes", p, o, n);
  return 0;
}
