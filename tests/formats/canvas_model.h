// A per-pixel model of images and of canvas composition, for the canvas and IMT list tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/link.h"
#include "tav/formats/canvas/compose_mrc_canvas.h"

namespace canvastest {

// Samples per pixel unpacked: 1-bit images hold 0 or 1.
struct Image {
  int width = 0, height = 0, bits = 8, samples = 1;
  TavColorType* type = TavColorType::s_gray();
  std::vector<std::uint8_t> v;

  std::uint8_t& at(int x, int y, int s = 0) { return v[(static_cast<std::size_t>(y) * width + x) * samples + s]; }
  std::uint8_t at(int x, int y, int s = 0) const { return v[(static_cast<std::size_t>(y) * width + x) * samples + s]; }
  bool operator==(const Image&) const = default;
};

Image filled(int w, int h, int bits, TavColorType* type, const std::vector<std::uint8_t>& px);
// Pixel (x, y) = f(x, y) for every sample.
template <class F>
Image made(int w, int h, int bits, int samples, TavColorType* type, F&& f) {
  Image im{w, h, bits, samples, type, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * samples)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < samples; ++s) im.at(x, y, s) = static_cast<std::uint8_t>(f(x, y, s));
  return im;
}

TavHeader header_of(const Image& im);
// Packed raw lines, most significant bit first.
std::vector<std::vector<std::uint8_t>> pack(const Image& im);
std::vector<std::uint8_t> pack_bytes(const Image& im);
// A reader of the image's lines.
TavRoot* source(const Image& im);
// Every line of the link unpacked into an image (the link is ended).
Image read_image(TavRoot* link);
std::string diff(const Image& a, const Image& b);

// ---- the model compositor (factor 1 and exact integer scalings) ----

struct Object {
  enum Kind { unmasked, masked_image, masked_color } kind = unmasked;
  TavMRCCanvas::MRCObject::Rect rect;
  Image image;  // unmasked and masked images
  Image mask;   // masked kinds, 1 bit
  std::vector<std::uint8_t> color;
  TavColorType* color_type = TavColorType::s_gray();
};

struct Page {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> background;
  TavColorType* background_type = TavColorType::s_gray();
  unsigned background_bits = 8;
  std::vector<Object> objects;
};

// The canvas of the page; the objects read from sources made of the model images.
TavMRCCanvas* build(const Page& page);
// The composition at width x height by the rules of the composer; nearest neighbour scaling.
Image compose_model(const Page& page, int width, int height);
// Nearest neighbour over the library's passes, as a scale method.
TavRoot* scale_nn(TavRoot* link, int width, int height);

}  // namespace canvastest
