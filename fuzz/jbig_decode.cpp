// The JBIG decoder over bytes from outside, and the encoder's output of bytes from outside.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/codecs/jbig/detail/jbig_coder.h"

namespace {

struct In {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

int take(TavJBIGContext* c, void* user) {
  auto* in = static_cast<In*>(user);
  if (in->at >= in->size) {
    tavjbig_set_error(c, kTavJBIGIOFailure);
    return 0;
  }
  return in->data[in->at++];
}

void append(TavJBIGContext*, int byte, void* user) {
  static_cast<std::vector<std::uint8_t>*>(user)->push_back(static_cast<std::uint8_t>(byte));
}

// Zero-filled records made once and cleared for each use, one for decoding and one for
// encoding: a fresh 300 KB allocation per input costs the sanitizer more than the coding.
struct Context {
  explicit Context(int which) : c(records()[which]) { std::memset(c, 0, sizeof(TavJBIGContext)); }
  TavJBIGContext* c;

  static TavJBIGContext** records() {
    static TavJBIGContext* r[2] = {static_cast<TavJBIGContext*>(std::calloc(1, sizeof(TavJBIGContext))),
                                   static_cast<TavJBIGContext*>(std::calloc(1, sizeof(TavJBIGContext)))};
    return r;
  }
};

// A header may promise far more lines than its bytes hold (zeros follow a stripe's end): stop
// after this many pixels.
constexpr std::uint64_t kPixelBudget = 1u << 17;

// Decodes; answers the lines per plane, checking what must hold whatever the bytes say.
std::vector<std::vector<std::uint8_t>> decode(const std::uint8_t* data, std::size_t size, int profile) {
  Context ctx(0);
  TavJBIGContext* c = ctx.c;
  In in{data, size, 0};
  tavjbig_dec_init(c, profile, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_dec_set_input(c, take, &in);
  tavjbig_dec_read_header(c);
  tavjbig_dec_begin(c);
  std::vector<std::vector<std::uint8_t>> planes;
  if (tavjbig_error(c)) return planes;
  const std::uint32_t width = tavjbig_width(c);
  const std::size_t n = (std::size_t{width} + 7) / 8;
  planes.resize(static_cast<std::size_t>(tavjbig_planes(c)));
  std::vector<std::uint8_t> line(n + 1);
  std::uint64_t pixels = 0;
  while (pixels < kPixelBudget) {
    const int plane = tavjbig_plane(c);
    const std::uint32_t y = tavjbig_line(c);
    if (plane >= tavjbig_planes(c) || y >= tavjbig_height(c)) break;
    line[n] = 0xA5;
    const int e = tavjbig_dec_read_line(c, line.data());
    if (line[n] != 0xA5) std::abort();                                     // nothing past the line
    if (width % 8 && (line[n - 1] & (0xFF >> (width % 8)))) std::abort();  // pad bits clear
    if (e) {
      if (tavjbig_dec_read_line(c, line.data()) != e || tavjbig_error(c) != e) std::abort();  // the first error stays
      break;
    }
    planes[static_cast<std::size_t>(plane)].insert(planes[static_cast<std::size_t>(plane)].end(), line.begin(),
                                                   line.begin() + static_cast<long>(n));
    pixels += width;
  }
  if (in.at > size) std::abort();
  return planes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  if ((mode & 1) == 0) {
    decode(data, size, (mode & 2) ? 3 : 0);
    return 0;
  }
  // Round trip: the bytes are the parameters and the pixels of an image.
  if (size < 4) return 0;
  const std::uint32_t width = 1 + (data[0] | ((data[1] & 0x3) << 8));
  const int planes = 1 + (data[1] >> 2) % 4;
  const int options = data[2] & (kTavJBIGLrlTwo | kTavJBIGTpbOn);
  const int order = data[2] & kTavJBIGSmid;
  const std::uint32_t l0 = 1 + data[3] % 16;
  data += 4;
  size -= 4;
  const std::size_t n = (std::size_t{width} + 7) / 8;
  // The image is coded and decoded again whole: within the decoder's pixel budget.
  const std::uint32_t height = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      size / (n * static_cast<std::size_t>(planes)), kPixelBudget / (std::uint64_t{width} * planes)));
  if (height == 0) return 0;
  std::vector<std::vector<std::uint8_t>> image(static_cast<std::size_t>(planes));
  for (int p = 0; p < planes; ++p) {
    auto& img = image[static_cast<std::size_t>(p)];
    img.assign(data + static_cast<std::size_t>(p) * n * height, data + static_cast<std::size_t>(p + 1) * n * height);
    for (std::uint32_t y = 0; y < height && width % 8; ++y)
      img[y * n + n - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
  }
  Context ctx(1);
  TavJBIGContext* c = ctx.c;
  std::vector<std::uint8_t> stream;
  tavjbig_enc_init(c, 3, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_set_size(c, width, height);
  tavjbig_set_planes(c, planes);
  tavjbig_set_stripe_lines(c, l0);
  tavjbig_set_options(c, options);
  tavjbig_set_order(c, order);
  tavjbig_enc_set_output(c, append, &stream);
  tavjbig_enc_write_header(c);
  tavjbig_enc_begin(c);
  for (std::uint32_t i = 0; i < height * static_cast<std::uint32_t>(planes); ++i) {
    const auto p = static_cast<std::size_t>(tavjbig_plane(c));
    tavjbig_enc_write_line(c, image[p].data() + std::size_t{tavjbig_line(c)} * n);
  }
  if (tavjbig_enc_finish(c) != 0) std::abort();
  if (decode(stream.data(), stream.size(), 3) != image) std::abort();
  return 0;
}
