// Raw line readers under random header fields, strides, orders and bytes: over the caller's byte
// array (exactly stride x height bytes, as its contract asks) and over a storage of any length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// Reads, skips and resets at random; every delivered line is exactly line_size bytes.
void exercise(TavRoot* link, Input& in) {
  auto* r = tav_as_read(link);
  if (!r) std::abort();
  const int size = r->line_size();
  // Lines too long to be worth allocating are only made and ended.
  if (size < 0 || size > (1 << 22)) return;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size) + 1);
  int budget = 4096;
  for (int got = -1; got != 0 && budget-- > 0;) {
    switch (in.take(1) % 8) {
      case 0:
        r->skip(static_cast<int>(in.take(1)) - 8);
        break;
      case 1:
        r->reset();
        break;
      default:
        line[static_cast<std::size_t>(size)] = 0xA5;
        got = r->read(line.data());
        if ((got != 0 && got != size) || line[static_cast<std::size_t>(size)] != 0xA5) std::abort();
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

  try {
    TavRoot* link = nullptr;
    ByteArrayInputStorage storage(bytes.p, static_cast<std::int32_t>(bytes.n));
    if (kind == 0) {
      // The array must hold stride x height bytes: shorten the image to the bytes there are.
      if (stride > 0 && h.height > 0 && static_cast<std::size_t>(stride) * static_cast<std::size_t>(h.height) > bytes.n)
        h.height = static_cast<std::int32_t>(bytes.n / static_cast<std::size_t>(stride));
      link = TavReadRawFromByteArray::create(bytes.n ? bytes.p : nullptr, h, stride, bottom_up, reverse);
    } else if (kind == 1) {
      storage.seek_from_begin(static_cast<std::int32_t>(ops.take(1)));
      link = TavReadRaw::create(&storage, h, stride, bottom_up, reverse);
    } else if (kind == 2) {
      link = TavReadRawDepth16::create(&storage, h, stride, byte_order, bottom_up, reverse);
    } else {
      auto owned = std::make_unique<ByteArrayInputStorage>(bytes.p, static_cast<std::int32_t>(bytes.n));
      link = TavInputOwningRead<TavReadRaw>::create(owned.get(), h, stride, bottom_up, reverse);
      if (link) owned.release();  // the link's now
    }
    if (link) {
      exercise(link, ops);
      link->end();
    }
  } catch (const TavStatus&) {
    // a refused header or stride
  }
  return 0;
}
