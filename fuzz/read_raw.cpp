// Raw line readers under random header fields, strides, orders and bytes: over the caller's byte
// array (exactly stride x height bytes, as its contract asks) and over a storage of any length.
// Every delivered line is compared with a model of where each line's bytes lie.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint32_t take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = (v << 8) | (n ? *p : 0);
      if (n) ++p, --n;
    }
    return v;
  }
};

std::uint8_t reversed(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Where the lines lie: line y (in delivery order) starts stride x (y, or height - 1 - y
// bottom-up) bytes into the view; bytes past the view read as 0.
struct Model {
  const std::uint8_t* view;
  std::int64_t view_size;
  std::int64_t stride, height, line_bytes;
  bool bottom_up, reverse, depth16, swap;

  std::vector<std::uint8_t> line(std::int64_t y) const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(line_bytes), 0);
    const std::int64_t at = (bottom_up ? height - 1 - y : y) * stride;
    std::int64_t have = std::clamp<std::int64_t>(view_size - at, 0, line_bytes);
    if (depth16) have &= ~std::int64_t{1};  // half a sample is not delivered
    for (std::int64_t i = 0; i < have; ++i) {
      const std::int64_t from = depth16 && swap ? i ^ 1 : i;
      const std::uint8_t b = view[at + from];
      out[static_cast<std::size_t>(i)] = reverse ? reversed(b) : b;
    }
    return out;
  }
  // The view holds every line start and the end of the last line's stride: skip never falls short.
  bool covered() const { return view_size >= height * stride; }
};

// Reads, skips and resets at random and compares every line with the model.
void exercise(TavRoot* link, const Model& m, Input& in) {
  auto* r = tav_as_read(link);
  FUZZ_CHECK(r != nullptr);
  const int size = r->line_size();
  FUZZ_CHECK(size == m.line_bytes);
  // Lines too long to be worth allocating are only made and ended.
  if (size > (1 << 22)) return;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size) + 1);
  std::int64_t next = 0;  // the line read next
  int budget = 4096;
  for (int got = -1; got != 0 && budget-- > 0;) {
    switch (in.take(1) % 8) {
      case 0: {
        const int n = static_cast<int>(in.take(1)) - 8;
        const std::int64_t left = m.height - next;
        const std::int64_t wanted = n == 0 ? 0 : static_cast<std::uint32_t>(n);
        const int skipped = r->skip(n);
        FUZZ_CHECK(skipped >= 0 && skipped <= std::min(wanted, left));
        if (m.covered()) FUZZ_CHECK(skipped == std::min(wanted, left));
        next += skipped;
        break;
      }
      case 1:
        r->reset();
        next = 0;
        break;
      default:
        line[static_cast<std::size_t>(size)] = 0xA5;
        got = r->read(line.data());
        FUZZ_CHECK(line[static_cast<std::size_t>(size)] == 0xA5);
        if (next == m.height) {
          FUZZ_CHECK(got == 0);
          break;
        }
        FUZZ_CHECK(got == size);
        const std::vector<std::uint8_t> want = m.line(next++);
        FUZZ_CHECK(std::equal(want.begin(), want.end(), line.begin()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint32_t mode = in.take(1);
  TavHeader h;
  if (mode & 0x80) {  // any field values, to reach the size checks
    h.width = static_cast<std::int32_t>(in.take(4));
    h.height = static_cast<std::int32_t>(in.take(4));
    h.bits_per_sample = static_cast<std::int32_t>(in.take(1));
    h.samples_per_pixel = static_cast<std::int32_t>(in.take(1));
  } else {
    h.width = static_cast<std::int32_t>(in.take(2) & 0x3FFF);
    h.height = static_cast<std::int32_t>(in.take(1));
    h.bits_per_sample = static_cast<std::int32_t>(in.take(1) % 33);
    h.samples_per_pixel = static_cast<std::int32_t>(in.take(1) % 5);
  }
  const auto stride = static_cast<std::int32_t>(mode & 0x40 ? in.take(4) : in.take(2));
  const bool bottom_up = mode & 1;
  const bool reverse = mode & 2;
  const int byte_order = (mode >> 2) & 1;
  const int kind = (mode >> 3) & 3;
  const std::size_t split = in.n ? in.take(1) % (in.n + 1) : 0;
  Input bytes{in.p, in.n - split};
  Input ops{in.p + bytes.n, split};

  Model m{bytes.p,
          static_cast<std::int64_t>(bytes.n),
          stride,
          h.height,
          0,
          bottom_up,
          reverse,
          kind == 2,
          (byte_order == 1) != (std::endian::native == std::endian::little)};
  try {
    TavRoot* link = nullptr;
    ByteArrayInputStorage storage(bytes.p, static_cast<std::int32_t>(bytes.n));
    if (kind == 0) {
      // The array must hold stride x height bytes: shorten the image to the bytes there are.
      if (stride > 0 && h.height > 0 && static_cast<std::size_t>(stride) * static_cast<std::size_t>(h.height) > bytes.n)
        h.height = static_cast<std::int32_t>(bytes.n / static_cast<std::size_t>(stride));
      m.height = h.height;
      m.view_size = std::min<std::int64_t>(m.view_size, std::int64_t{stride} * std::max(h.height, 0));
      link = TavReadRawFromByteArray::create(bytes.n ? bytes.p : nullptr, h, stride, bottom_up, reverse);
    } else if (kind == 1) {
      // The reader's view starts where the storage stands.
      const auto base = std::min<std::size_t>(ops.take(1), bytes.n);
      storage.seek_from_begin(static_cast<std::int32_t>(base));
      m.view += base;
      m.view_size -= static_cast<std::int64_t>(base);
      link = TavReadRaw::create(&storage, h, stride, bottom_up, reverse);
    } else if (kind == 2) {
      link = TavReadRawDepth16::create(&storage, h, stride, byte_order, bottom_up, reverse);
    } else {
      auto owned = std::make_unique<ByteArrayInputStorage>(bytes.p, static_cast<std::int32_t>(bytes.n));
      link = TavInputOwningRead<TavReadRaw>::create(owned.get(), h, stride, bottom_up, reverse);
      if (link) owned.release();  // the link's now
    }
    if (link) {
      // A reader is made only for sizes whose every line position is a 32-bit offset.
      FUZZ_CHECK(stride > 0 && h.height >= 0 && std::int64_t{stride} * h.height <= INT32_MAX);
      m.line_bytes = kind == 2 ? std::int64_t{h.width} * 2
                               : (std::int64_t{h.width} * h.samples_per_pixel * h.bits_per_sample + 7) / 8;
      exercise(link, m, ops);
      link->end();
    }
  } catch (const TavStatus&) {
    // a refused header or stride
  }
  return 0;
}
