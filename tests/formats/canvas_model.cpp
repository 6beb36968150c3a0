/*
 * Computes the expected picture of a canvas pixel by pixel and moves images between unpacked
 * samples and the library's packed lines. From one Page, build makes the canvas the library
 * composes, while compose_model works out the same result on plain arrays. Tests unpack the
 * composed link with read_image, compare the two images and print diff on a mismatch. scale_nn
 * runs the library's passes and scaled is its model counterpart, so both must pick the same source
 * pixels.
 */
#include "canvas_model.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "tav/core/holder.h"
#include "tav/geometry/scale_nn.h"
#include "support/test_links.h"

namespace canvastest {

using Type = TavColorType;

// The length of px sets the samples per pixel: {9} gives one channel, {1, 2, 3} gives three.
Image filled(int w, int h, int bits, TavColorType* type, const std::vector<std::uint8_t>& px) {
  return made(w, h, bits, static_cast<int>(px.size()), type, [&](int, int, int s) { return px[s]; });
}

TavHeader header_of(const Image& im) {
  TavHeader h = tavtest::raw_header(im.width, im.height, im.bits, im.samples);
  h.color_type = im.type;
  return h;
}

std::vector<std::vector<std::uint8_t>> pack(const Image& im) {
  std::vector<std::vector<std::uint8_t>> lines;
  // Lines are rounded up to whole bytes: 21 one-bit pixels take 3 bytes, and the last 3 bits stay
  // 0.
  const std::size_t bytes = (static_cast<std::size_t>(im.width) * im.samples * im.bits + 7) / 8;
  for (int y = 0; y < im.height; ++y) {
    std::vector<std::uint8_t> line(bytes, 0);
    for (int x = 0; x < im.width; ++x)
      for (int s = 0; s < im.samples; ++s) {
        if (im.bits == 8) {
          line[static_cast<std::size_t>(x) * im.samples + s] = im.at(x, y, s);
        } else if (im.at(x, y, s)) {
          // A depth other than 8 is packed as one bit per sample. Sample 10 lands in byte 1 under
          // the mask 0x80 >> 2, which is 0x20.
          const std::size_t bit = static_cast<std::size_t>(x) * im.samples + s;
          line[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
      }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::uint8_t> pack_bytes(const Image& im) {
  std::vector<std::uint8_t> out;
  for (auto& l : pack(im)) out.insert(out.end(), l.begin(), l.end());
  return out;
}

TavRoot* source(const Image& im) { return tavtest::CountingReader::create(header_of(im), pack(im)); }

Image read_image(TavRoot* link) {
  // The holder ends the link on return, so the caller must not use or end it afterwards.
  TavHolder<TavRoot> held(link);
  const TavHeader h(link);
  Image im{h.width, h.height, h.bits_per_sample, h.samples_per_pixel, h.color_type, {}};
  im.v.resize(static_cast<std::size_t>(h.width) * h.height * h.samples_per_pixel);
  auto lines = tavtest::read_all(tav_as_read(link));
  for (int y = 0; y < h.height && y < static_cast<int>(lines.size()); ++y)
    for (int x = 0; x < h.width; ++x)
      for (int s = 0; s < im.samples; ++s) {
        const std::size_t i = static_cast<std::size_t>(x) * im.samples + s;
        im.at(x, y, s) = im.bits == 8 ? lines[y][i] : ((lines[y][i / 8] >> (7 - i % 8)) & 1);
      }
  // A wrong number of lines empties the samples, so the comparison fails instead of taking absent
  // lines for zeros.
  if (static_cast<int>(lines.size()) != h.height) im.v.clear();
  return im;
}

std::string diff(const Image& a, const Image& b) {
  std::ostringstream o;
  // Shapes are compared first because the pixel loop indexes b with the sizes of a.
  if (a.width != b.width || a.height != b.height || a.bits != b.bits || a.samples != b.samples || a.type != b.type ||
      a.v.size() != b.v.size()) {
    o << a.width << "x" << a.height << "x" << a.bits << "x" << a.samples << " vs " << b.width << "x" << b.height << "x"
      << b.bits << "x" << b.samples << (a.type != b.type ? " (types differ)" : "") << " sizes " << a.v.size() << "/"
      << b.v.size();
    return o.str();
  }
  // Only the first five differing samples are written; equal images give an empty string.
  int shown = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int s = 0; s < a.samples; ++s)
        if (a.at(x, y, s) != b.at(x, y, s) && shown++ < 5)
          o << "(" << x << "," << y << "," << s << ") " << int(a.at(x, y, s)) << " vs " << int(b.at(x, y, s)) << "; ";
  return o.str();
}

TavMRCCanvas* build(const Page& page) {
  TavMRCCanvas* c =
      TavMRCCanvas::create(page.width, page.height,
                           TavMRCCanvas::ConstantColor(page.background, page.background_type, page.background_bits));
  for (const Object& o : page.objects) {
    TavMRCCanvas::MRCObject* obj = nullptr;
    switch (o.kind) {
      case Object::unmasked: obj = TavMRCCanvas::UnmaskedImage::create(source(o.image), o.rect); break;
      case Object::masked_image:
        obj = TavMRCCanvas::MaskedImage::create(source(o.image), source(o.mask), o.rect);
        break;
      case Object::masked_color:
        obj = TavMRCCanvas::MaskedColor::create(TavMRCCanvas::ConstantColor(o.color, o.color_type, 8), source(o.mask),
                                                o.rect);
        break;
    }
    c->objects().push_back(obj);
  }
  return c;
}

TavRoot* scale_nn(TavRoot* link, int width, int height) {
  TavRoot* w = TavScaleWidthNN::create(link, width);
  return w ? TavScaleHeight0D::create(w, static_cast<unsigned>(height), false) : nullptr;
}

namespace {

// Maps the centre of each target pixel back to the source. From 5 to 10 columns, x = 3 gives 3.5 *
// 5 / 10 = 1.75, so column 1; the index stays below the source size.
Image scaled(const Image& im, int w, int h) {
  if (im.width == w && im.height == h) return im;
  return made(w, h, im.bits, im.samples, im.type, [&](int x, int y, int s) {
    const int sx = static_cast<int>((x + 0.5) * im.width / w), sy = static_cast<int>((y + 0.5) * im.height / h);
    return im.at(sx, sy, s);
  });
}

Image widened(const Image& im) {
  if (im.bits == 8) return im;
  Image o = im;
  o.bits = 8;
  for (auto& s : o.v) s = s ? 255 : 0;
  return o;
}

// The cut lies between 127, which becomes 0, and 128, which becomes 1.
Image thresholded(const Image& im) {
  if (im.bits == 1) return im;
  Image o = im;
  o.bits = 1;
  for (auto& s : o.v) s = s > 127 ? 1 : 0;
  return o;
}

bool grayish(TavColorType* t) { return t == Type::s_gray() || t == Type::s_gray_reverse(); }

// Only the conversions the tests use: between gray and gray-reverse, and gray to RGB.
Image converted(const Image& im, TavColorType* to) {
  if (im.type == to) return im;
  const int top = im.bits == 8 ? 255 : 1;
  // Equal types have returned already, so these two are opposites and one inversion suffices: 40
  // becomes 215 at 8 bits, 1 becomes 0 at 1 bit.
  if (grayish(im.type) && grayish(to)) {
    Image o = im;
    o.type = to;
    for (auto& s : o.v) s = static_cast<std::uint8_t>(top - s);
    return o;
  }
  if (im.type == Type::s_gray() && to == Type::s_rgb())
    return made(im.width, im.height, im.bits, 3, to, [&](int x, int y, int) { return im.at(x, y); });
  // Marks the test as failed but carries on with the unconverted image.
  ADD_FAILURE() << "the model has no conversion for this pair";
  return im;
}

}  // namespace

Image compose_model(const Page& page, int width, int height) {
  const double fx = double(width) / page.width, fy = double(height) / page.height;
  Image p = filled(width, height, static_cast<int>(page.background_bits), page.background_type, page.background);
  bool first = true;
  for (const Object& o : page.objects) {
    const auto& r = o.rect;
    // Rectangle edges are inclusive, hence the + 1, and 64-bit arithmetic keeps the difference
    // from overflowing. At factor 0.4 a width of 1 gives trunc(0.9) = 0.
    const int w = static_cast<int>(std::trunc((std::int64_t{r.right} - r.left + 1) * fx + 0.5));
    const int h = static_cast<int>(std::trunc((std::int64_t{r.bottom} - r.top + 1) * fy + 0.5));
    const int x = static_cast<int>(std::round(r.left * fx)), y = static_cast<int>(std::round(r.top * fy));
    // A skipped object leaves first set, so the next one with a size still settles the page's
    // form.
    if (w == 0 || h == 0) continue;
    // A constant colour counts as 8 bits deep, so it widens a 1-bit page.
    Image src = o.kind == Object::masked_color ? filled(w, h, std::max(8, p.bits), o.color_type, o.color)
                                               : scaled(o.image, w, h);
    // An unmasked image gets a mask of ones, so one loop can paste the three kinds.
    Image mask = o.kind == Object::unmasked ? filled(w, h, 1, Type::s_gray(), {1}) : scaled(o.mask, w, h);
    // The first object gives the page its colour type, even if it lies wholly off the page. A
    // 1-bit image also brings an 8-bit page down to 1 bit; a constant colour does not.
    if (first) {
      if (p.bits == 1 && src.bits == 8) p = widened(p);
      p = converted(p, src.type);
      if (o.kind != Object::masked_color && src.bits < p.bits) p = thresholded(p);
    } else if (p.bits == 1 && src.bits == 8) {
      p = widened(p);  // the paste commands bring both to the deeper form
    }
    // From here the object adapts to the page: a 1-bit image on an 8-bit page becomes 0 or 255
    // before its type is converted.
    if (p.bits == 8) src = widened(src);
    src = converted(src, p.type);
    if (p.bits == 1) src = thresholded(src);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const int px = x + i, py = y + j;
        // The mask is read in object coordinates and clipping is done in page coordinates. With x
        // = -5, columns 0 to 4 are dropped and page column 0 takes i = 5.
        if (px < 0 || py < 0 || px >= width || py >= height || !mask.at(i, j)) continue;
        for (int s = 0; s < p.samples; ++s) p.at(px, py, s) = src.at(i, j, s);
      }
    first = false;
  }
  return p;
}

}  // namespace canvastest
