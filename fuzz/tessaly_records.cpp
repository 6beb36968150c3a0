// Codec descriptions as a decoder hands them back, and the stream callbacks a decoder reads its
// bytes through. Input: 17 bytes of description (and 768 of palette when its flag is set), then
// an operation script of 16 bytes, then the stream's bytes.
//  - the header made from the description never has 0 samples, never claims more bits than the
//    description, and describes itself back to the same colour code and palette;
//  - every stream answer is the one the bytes and the position imply, and the position stays in
//    the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/tessaly.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Big-endian. The shifts are made unsigned, since a top byte of 0x80 or more would not fit a
// signed int.
std::int32_t word(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                                   p[3]);
}

void check_description(const std::uint8_t* d, const std::uint8_t* palette) {
  static const std::int32_t kLayouts[] = {0x10200,
                                          0,
                                          0x010200FF,
                                          0x020100FF,
                                          static_cast<std::int32_t>(0xFF010200u),
                                          static_cast<std::int32_t>(0xFF020100u)};
  TessalyImageInfo info;
  info.width = word(d);
  info.height = word(d + 4);
  info.depth_code = word(d + 8);
  // Below 240 the byte picks one of the six table entries; from 240 up the layout is whatever the
  // input says. Its top bit also asks for a palette, so 0x83 gives entry 5 and a palette.
  info.layout = d[16] < 6 * 40 ? kLayouts[d[16] % 6] : word(d + 12);
  info.palette = const_cast<std::uint8_t*>(palette);

  TavHeaderTessaly t;
  t.set_image_info(info);
  const std::uint32_t bits = static_cast<std::uint32_t>(info.depth_code) >> 16;
  check(t.samples_per_pixel >= 1);
  const auto spp = static_cast<std::uint32_t>(t.samples_per_pixel);
  // bits_per_sample must be bits / spp rounded down: 16 bits over 3 samples are 5 each, with a
  // remainder of 1. Taking 4 would leave 4, which is not below 3.
  check(static_cast<std::uint32_t>(t.bits_per_sample) * spp <= bits && bits - t.bits_per_sample * spp < spp);
  check(t.width == info.width && t.height == info.height && t.encode_type == 0 && t.sample_format == 0);
  check((t.colormap.get() != nullptr) == (palette != nullptr));
  const std::uint16_t code = tav_code_from_color_type(tav_color_type_from_code(info.depth_code));
  // A code either survives the trip through the colour type unchanged or becomes 0xFFFF.
  check(code == 0xFFFF || code == (info.depth_code & 0xFFFF));
  check(t.codec_color_code() == code);
  // Whatever layout came in, the header describes itself with this one.
  check(t.image_info().layout == 0x10200);
  check((t.image_info().palette != nullptr) == (palette != nullptr));
  if (palette) check(std::memcmp(t.image_info().palette, palette, 768) == 0);

  // A copied header must bring its own palette: equal bytes at another address.
  const TavHeaderTessaly u(t);
  check(u.image_info().depth_code == t.image_info().depth_code);
  check((u.image_info().palette != nullptr) == (palette != nullptr));
  if (palette)
    check(u.image_info().palette != t.image_info().palette && std::memcmp(u.image_info().palette, palette, 768) == 0);
}

void check_stream(const std::uint8_t* ops, const std::uint8_t* bytes, std::int32_t n) {
  ByteArrayInputStorage storage(bytes, n);
  LorvenaStream* s = tavCreateStreamByLorvenaInputStorage(&storage);
  check(s != nullptr);
  // The reads, tell and seek take this handle; the byte-order calls and close take the stream
  // itself.
  void* st = s->storage;
  bool little = false;
  for (int i = 0; i < 16; ++i) {
    // Asked anew at the top of a step, so a position left outside the data by the step before is
    // caught here.
    const std::int32_t p = s->tell(st);
    check(p >= 0 && p <= n);
    const std::int32_t left = n - p;
    const std::uint8_t op = ops[i];
    // The next script byte serves as a signed argument, -128..127, and then again as the next
    // operation; the last step wraps to the first byte.
    const std::int32_t arg = static_cast<std::int8_t>(ops[(i + 1) % 16]);
    switch (op % 7) {
      case 0: {
        const std::int32_t v = s->getc(st);
        check(left ? v == bytes[p] : v == -1);
        break;
      }
      case 1: {
        // A short read must still use up what is left: with one byte remaining the answer is -1
        // and the position n.
        const std::int32_t v = s->read16(st);
        if (left < 2) {
          check(v == -1 && s->tell(st) == n);
        } else {
          const std::uint8_t a = bytes[p], b = bytes[p + 1];
          check(v == (little ? (b << 8 | a) : (a << 8 | b)));
        }
        break;
      }
      case 2: {
        const std::int32_t v = s->read32(st);
        if (left < 4) {
          check(v == -1 && s->tell(st) == n);
        } else {
          const std::uint8_t* q = bytes + p;
          const std::uint32_t w = little ? (std::uint32_t{q[3]} << 24 | std::uint32_t{q[2]} << 16 | q[1] << 8 | q[0])
                                         : (std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | q[2] << 8 | q[3]);
          check(v == static_cast<std::int32_t>(w));
        }
        break;
      }
      case 3: {
        std::uint8_t buffer[64];
        const std::int32_t size = op >> 6 & 1 ? 2 : 1;
        // At most 32 items of 2 bytes, which is exactly the buffer.
        const std::int32_t count = (arg & 31) + 1;
        const std::int32_t got = s->read(buffer, size, count, st);
        // All or nothing: with 5 bytes left, 3 items of 2 give 0. The bytes come unswapped
        // whatever byte order is set.
        check(size * count <= left ? got == count && std::memcmp(buffer, bytes + p, size * count) == 0 : got == 0);
        break;
      }
      case 4: {
        const std::int32_t whence = op >> 4 & 3;
        const std::int64_t target = whence == 0 ? arg : whence == 1 ? std::int64_t{p} + arg : std::int64_t{n} + arg;
        // Position n itself may be reached. whence 3 is no valid origin, so that seek must fail
        // and leave the position alone.
        const bool inside = whence < 3 && target >= 0 && target <= n && (whence != 2 || arg <= 0);
        check(s->seek(st, arg, whence) == (inside ? 0 : -1));
        if (inside) check(s->tell(st) == target);
        if (whence == 3) check(s->tell(st) == p);
        break;
      }
      case 5: {
        const std::int32_t flag = op >> 4 & 1;
        // The call answers the old setting, so little is changed after the check.
        check(s->set_little_endian(s, flag) == (little ? 1 : 0));
        little = flag != 0;
        check(s->is_little_endian(s) == flag);
        break;
      }
      default: check(s->tell(st) == p); break;
    }
  }
  // Closing the stream must not close the storage it was made over.
  check(s->close(s) == 1);
  check(!storage.is_closed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17 + 16 || size > (1u << 16)) return 0;
  const std::uint8_t* d = data;
  std::size_t at = 17;
  std::vector<std::uint8_t> palette;
  if (d[16] & 0x80) {
    palette.assign(768, 0);
    // A palette cut short keeps zeros at its end. It then uses up the input, so with a palette the
    // stream is reached from 17 + 768 + 16 = 801 bytes on.
    const std::size_t n = std::min<std::size_t>(768, size - at);
    std::memcpy(palette.data(), data + at, n);
    at += n;
  }
  check_description(d, palette.empty() ? nullptr : palette.data());
  if (size - at < 16) return 0;
  check_stream(data + at, data + at + 16, static_cast<std::int32_t>(size - at - 16));
  return 0;
}
