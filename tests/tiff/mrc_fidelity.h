// How closely a Profile M page written with the viewer's export defaults looks like its source:
// generated pages (text, bi-level halftone, photo, each with black text and red marks) and pages
// ImageMagick drew (tests/fixtures/mrc/make_fidelity_pages.sh: a red stamp over text, screens, red
// screens), the export, the page composed back by our reader or by hand from libtiff's and djpeg's
// decoding of the layers, and the figures that compare it with the source. The tests and the
// benchmark share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_links.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/coding_option.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/core/read_raw.h"
#include "tav/formats/image_info.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff_mrc.h"
#include "tools/spooljob/page_art.h"

namespace mrcfidelity {

using Bytes = std::vector<std::uint8_t>;

// An 8-bit RGB page and where its red marks are (1 a pixel of the red plane that shows).
struct Picture {
  std::int32_t width = 0, height = 0, dpi = 0;
  Bytes rgb, red;
};

enum class Kind { text, halftone, photo };
inline const char* name(Kind k) { return k == Kind::text ? "text" : k == Kind::halftone ? "halftone" : "photo"; }

// An 8 x 8 clustered dot: the rank at which each cell pixel turns black.
inline int dot_rank(std::int32_t x, std::int32_t y) {
  static const auto order = [] {
    std::vector<int> o(64);
    std::vector<std::pair<double, int>> cells;
    for (int i = 0; i < 64; ++i) {
      const double dy = i / 8 - 3.5, dx = i % 8 - 3.5;
      cells.emplace_back(dx * dx + dy * dy + 0.01 * i, i);
    }
    std::sort(cells.begin(), cells.end());
    for (int r = 0; r < 64; ++r) o[static_cast<std::size_t>(cells[static_cast<std::size_t>(r)].second)] = r;
    return o;
  }();
  return order[static_cast<std::size_t>((y % 8) * 8 + x % 8)];
}

// Page number of the generated job at dpi, the top rows of it (0: all). The black and red planes
// are joined as the viewer's spool conversion joins them (black over red over white paper); the
// halftone page screens a tone ramp into its black plane, the photo page lays a colour picture
// under the lower part.
inline Picture make_page(Kind kind, std::int32_t dpi, int number, std::int32_t rows = 0) {
  spooljob::Bitmap black, red;
  spooljob::DrawPage(dpi, number, black, red);
  Picture p;
  p.dpi = dpi;
  p.width = black.width;
  p.height = rows > 0 ? std::min(rows, black.height) : black.height;
  const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  p.rgb.assign(n * 3, 255);
  p.red.assign(n, 0);
  // The picture: the lower 45 % of the page, between the margins.
  const std::int32_t top = p.height * 55 / 100, bottom = p.height - p.height / 20;
  const std::int32_t left = p.width / 10, right = p.width - p.width / 10;
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::int32_t x = 0; x < p.width; ++x) {
      const std::size_t i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x);
      std::uint8_t* px = &p.rgb[i * 3];
      const bool inside = y >= top && y < bottom && x >= left && x < right;
      const double u = inside ? double(x - left) / (right - left) : 0,
                   v = inside ? double(y - top) / (bottom - top) : 0;
      bool ink = black.get(x, y);
      if (inside && kind == Kind::halftone) {
        // Full tone at the centre, falling to paper at the picture's edges.
        const double dx = 2 * u - 1, dy = 2 * v - 1, tone = std::max(0.0, 1.0 - dx * dx - dy * dy);
        ink = ink || tone * 64.0 > dot_rank(x, y) + 0.5;
      }
      if (inside && kind == Kind::photo) {
        // Smooth hues with a fine texture.
        const int t = static_cast<int>((x * 7 + y * 3) % 13) - 6;
        px[0] = static_cast<std::uint8_t>(std::clamp(40 + static_cast<int>(180 * u) + t, 0, 255));
        px[1] = static_cast<std::uint8_t>(std::clamp(60 + static_cast<int>(150 * v) + t, 0, 255));
        px[2] = static_cast<std::uint8_t>(std::clamp(200 - static_cast<int>(120 * (u + v) / 2) + t, 0, 255));
      }
      if (red.get(x, y) && !ink) {
        px[0] = 255, px[1] = 0, px[2] = 0;
        p.red[i] = 1;
      }
      if (ink) px[0] = px[1] = px[2] = 0;
    }
  return p;
}

// The red of the drawn pages: where a pixel of a page file has it, the page has a red mark.
constexpr std::uint8_t kDrawnRed[3] = {220, 20, 30};

// A page file (any format our reader takes, 8-bit RGB) at dpi; an empty picture when it cannot be read.
inline Picture load_page(const std::string& path, std::int32_t dpi) {
  Picture p;
  FileInputStorage in;
  if (!in.open(path)) return p;
  TavRoot* link = TavReadRaster::create(&in, 1);
  if (!link) return p;
  const TavHeader h(link);
  if (h.bits_per_sample != 8 || h.samples_per_pixel != 3 || h.width <= 0 || h.height <= 0) {
    link->end();
    return p;
  }
  TavRead* r = tav_as_read(link);
  Bytes line(static_cast<std::size_t>(r ? r->line_size() : 0));
  const std::size_t row = static_cast<std::size_t>(h.width) * 3;
  for (std::int32_t y = 0; r && y < h.height; ++y) {
    if (line.size() < row || r->read(line.data()) != r->line_size()) {
      link->end();
      return Picture{};
    }
    p.rgb.insert(p.rgb.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(row));
  }
  link->end();
  p.width = h.width, p.height = h.height, p.dpi = dpi;
  p.red.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), 0);
  for (std::size_t i = 0; i < p.red.size(); ++i) p.red[i] = std::equal(kDrawnRed, kDrawnRed + 3, &p.rgb[i * 3]) ? 1 : 0;
  return p;
}

// A raw 8-bit x 3 link of the picture's size over pixels of the colour type.
inline TavRoot* page_source(const Picture& p, const Bytes& pixels, TavColorType* type) {
  TavHeader h;
  h.width = p.width;
  h.height = p.height;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 3;
  h.color_type = type;
  return TavReadRawFromByteArray::create(pixels.data(), h, p.width * 3, false, false);
}

inline TavRoot* rgb_source(const Picture& p) { return page_source(p, p.rgb, TavColorType::default_rgb()); }

// All lines of a link, which is ended; empty when a line comes short.
inline Bytes read_page(TavRoot* link) {
  Bytes out;
  TavRead* r = link ? tav_as_read(link) : nullptr;
  if (!r) {
    if (link) link->end();
    return out;
  }
  const TavHeader h(link);
  Bytes line(static_cast<std::size_t>(r->line_size()));
  for (std::int32_t y = 0; y < h.height; ++y) {
    if (r->read(line.data()) != r->line_size()) {
      out.clear();
      break;
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  link->end();
  return out;
}

// An ITU Lab page of the picture's size in 8-bit RGB; empty unless it has that size.
inline Bytes lab_to_rgb(const Picture& p, const Bytes& lab) {
  if (lab.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3) return {};
  return read_page(
      TavTransformColorTo::create(page_source(p, lab, TavColorType::itu_lab()), TavColorType::default_rgb()));
}

// The source in ITU Lab, as the writer converts it.
inline Bytes source_lab(const Picture& p) {
  return read_page(TavTransformColorTo::create(rgb_source(p), TavColorType::itu_lab()));
}

inline Bytes file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The page written as one Profile M page with the export dialog's defaults: three layers, an MMR
// mask, both colour layers JPEG quality 50 with 4:2:0 and reduced by 2, the page as one strip.
inline bool export_default(const Picture& p, const std::string& path) {
  FileOutputStorage out;
  if (!out.open(path)) return false;
  TavWriteTIFFMultiPageManager* manager = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
  const TavMMROption mask({.end_code = 1});
  const TavEncodeJPEGOption layer(50, 0x12201220);
  const auto dpi = static_cast<std::uint32_t>(p.dpi);
  TavWriteTIFFMRCOption option(0, dpi, dpi, 0, &mask, &layer, &layer, 2, 2);
  auto* writer = dynamic_cast<TavWrite*>(tav_create_write_tiff_mrc(tav_as_read(rgb_source(p)), manager, &option));
  bool ok = writer != nullptr;
  if (writer) {
    tavtest::run_writer(writer);
    ok = writer->status() > 0;
    writer->end();
  }
  manager->finish();
  out.close();
  return ok;
}

// Page 1 of a file composed by our Profile M reader, in ITU Lab.
inline Bytes compose_ours(const std::string& path) {
  FileInputStorage in;
  if (!in.open(path)) return {};
  return read_page(TavReadRaster::create(&in, 1));
}

// ---- the page composed by hand from the peers' decoding of its layers ----

// The IFD entries of a little-endian TIFF, enough for the files written here.
struct Ifd {
  std::uint32_t next = 0;
  std::vector<std::pair<std::uint16_t, std::vector<double>>> tags;  // rationals as their quotient
  std::vector<double> values(std::uint16_t tag) const {
    for (const auto& t : tags)
      if (t.first == tag) return t.second;
    return {};
  }
  double value(std::uint16_t tag, double absent = -1) const {
    const std::vector<double> v = values(tag);
    return v.empty() ? absent : v[0];
  }
};

inline std::uint32_t le(const Bytes& f, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | (at + static_cast<std::size_t>(i) < f.size() ? f[at + static_cast<std::size_t>(i)] : 0);
  return v;
}

inline Ifd read_ifd(const Bytes& f, std::uint32_t at) {
  Ifd d;
  if (at + 2 > f.size()) return d;
  const std::uint32_t count = le(f, at, 2);
  for (std::uint32_t e = 0; e < count; ++e) {
    const std::size_t p = at + 2 + 12 * static_cast<std::size_t>(e);
    const auto tag = static_cast<std::uint16_t>(le(f, p, 2));
    const std::uint32_t type = le(f, p + 2, 2), n = le(f, p + 4, 4);
    const int size = type == 3 ? 2 : type == 4 || type == 13 ? 4 : type == 5 ? 8 : 1;
    const std::size_t from = static_cast<std::uint64_t>(size) * n <= 4 ? p + 8 : le(f, p + 8, 4);
    std::vector<double> v;
    for (std::uint32_t k = 0; k < n && k < 4096; ++k) {
      const std::size_t q = from + static_cast<std::size_t>(size) * k;
      if (type == 5) {
        const std::uint32_t den = le(f, q + 4, 4);
        v.push_back(den ? double(le(f, q, 4)) / den : 0);
      } else {
        v.push_back(le(f, q, size));
      }
    }
    d.tags.emplace_back(tag, v);
  }
  d.next = le(f, at + 2 + 12 * static_cast<std::size_t>(count), 4);
  return d;
}

inline Bytes strip_bytes(const Bytes& f, const Ifd& d) {
  Bytes out;
  const std::vector<double> offsets = d.values(273), counts = d.values(279);
  for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    const auto o = static_cast<std::size_t>(offsets[i]), n = static_cast<std::size_t>(counts[i]);
    if (o + n > f.size()) return {};
    out.insert(out.end(), f.begin() + static_cast<std::ptrdiff_t>(o), f.begin() + static_cast<std::ptrdiff_t>(o + n));
  }
  return out;
}

inline int sh(const std::string& command) { return std::system(command.c_str()); }

// A binary PPM's pixels; empty unless it is one.
inline Bytes ppm_pixels(const Bytes& file, int& w, int& h) {
  std::size_t at = 2;
  int fields[3] = {};
  if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return {};
  for (int& v : fields) {
    while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t')) ++at;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9') v = v * 10 + (file[at++] - '0');
  }
  ++at;
  w = fields[0], h = fields[1];
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
  if (at + n > file.size()) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// One JPEG layer strip decoded by djpeg, its three components as stored (an Adobe marker with
// transform 0 is put after SOI, so libjpeg converts no colours; the Lab bytes come out as coded).
inline Bytes djpeg_components(const Bytes& jpeg, const std::string& dir, int& w, int& h) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  Bytes marked(jpeg.begin(), jpeg.begin() + 2);
  const std::uint8_t adobe[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0, 0, 0, 0, 0};
  marked.insert(marked.end(), std::begin(adobe), std::end(adobe));
  marked.insert(marked.end(), jpeg.begin() + 2, jpeg.end());
  const std::string jpg = dir + "/layer.jpg", ppm = dir + "/layer.ppm";
  {
    std::ofstream o(jpg, std::ios::binary);
    o.write(reinterpret_cast<const char*>(marked.data()), static_cast<std::streamsize>(marked.size()));
  }
  if (sh("djpeg -pnm -outfile " + ppm + " " + jpg + " 2>" + dir + "/djpeg.err") != 0) return {};
  if (!file_bytes(dir + "/djpeg.err").empty()) return {};  // a warning is a failure too
  return ppm_pixels(file_bytes(ppm), w, h);
}

// A page (from 1) composed by hand: libtiff's tiffcp decodes the MMR mask, djpeg the layer
// strips, which are placed on the page by their positions and resolutions and enlarged by pixel
// repetition; a set mask bit takes the foreground. Empty when a tool fails or complains; why says
// what failed.
inline Bytes compose_peers(const std::string& path, const std::string& dir, std::string* why, int page = 1) {
  const auto fail = [why](const std::string& what) {
    if (why) *why = what;
    return Bytes{};
  };
  const Bytes file = file_bytes(path);
  if (file.size() < 8 || file[0] != 'I') return fail("not a little-endian TIFF");
  Ifd primary = read_ifd(file, le(file, 4, 4));
  for (int p = 1; p < page; ++p) {
    if (primary.next == 0) return fail("no such page");
    primary = read_ifd(file, primary.next);
  }
  const auto width = static_cast<std::int32_t>(primary.value(256)),
             height = static_cast<std::int32_t>(primary.value(257));
  const double xres = primary.value(282), yres = primary.value(283);
  if (width <= 0 || height <= 0 || xres <= 0 || yres <= 0) return fail("no primary page");

  const std::string plain = dir + "/mask-plain.tif";
  if (sh("tiffcp -c none -r 100000 " + path + "," + std::to_string(page - 1) + " " + plain + " 2>" + dir +
         "/tiffcp.err") != 0 ||
      !file_bytes(dir + "/tiffcp.err").empty())
    return fail("tiffcp");
  const Bytes plain_file = file_bytes(plain);
  if (plain_file.size() < 8) return fail("tiffcp wrote nothing");
  const Ifd mask_ifd = read_ifd(plain_file, le(plain_file, 4, 4));
  const Bytes mask = strip_bytes(plain_file, mask_ifd);
  const std::size_t mask_row = (static_cast<std::size_t>(width) + 7) / 8;
  if (mask_ifd.value(259) != 1 || mask.size() < mask_row * static_cast<std::size_t>(height)) return fail("mask size");

  // Each layer's plane starts as its default colour: white paper behind, black ink in front.
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Bytes planes[2];
  const std::uint8_t defaults[2][3] = {{255, 128, 96}, {0, 128, 96}};
  for (int k = 0; k < 2; ++k) {
    planes[k].resize(n * 3);
    for (std::size_t i = 0; i < n; ++i) std::copy(defaults[k], defaults[k] + 3, &planes[k][i * 3]);
  }
  const std::vector<double> subs = primary.values(330);
  for (double sub : subs) {
    for (auto at = static_cast<std::uint32_t>(sub); at != 0;) {
      const Ifd layer = read_ifd(file, at);
      at = layer.next;
      const std::vector<double> il = layer.values(34732);
      if (il.empty() || (il[0] != 1 && il[0] != 3)) return fail("a layer strip without ImageLayer");
      const int k = il[0] == 1 ? 0 : 1;
      if (layer.value(259) != 7) return fail("a layer strip that is not JPEG");
      int lw = 0, lh = 0;
      const Bytes px = djpeg_components(strip_bytes(file, layer), dir, lw, lh);
      if (px.empty() || lw != static_cast<int>(layer.value(256)) || lh != static_cast<int>(layer.value(257)))
        return fail("djpeg");
      const double lx = layer.value(282), ly = layer.value(283);
      const auto top = static_cast<std::int32_t>(std::floor(layer.value(287, 0) * yres + 0.5));
      const auto left = static_cast<std::int32_t>(std::floor(layer.value(286, 0) * xres + 0.5));
      const auto rows = static_cast<std::int32_t>(yres * lh / ly + 0.5),
                 cols = static_cast<std::int32_t>(xres * lw / lx + 0.5);
      for (std::int32_t y = std::max(0, top); y < std::min(height, top + rows); ++y)
        for (std::int32_t x = std::max(0, left); x < std::min(width, left + cols); ++x) {
          const std::int32_t sy = std::min(lh - 1, (y - top) * lh / rows),
                             sx = std::min(lw - 1, (x - left) * lw / cols);
          const std::uint8_t* s =
              &px[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(lw) + static_cast<std::size_t>(sx)) * 3];
          std::copy(
              s, s + 3,
              &planes[k][(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                         3]);
        }
    }
  }
  Bytes out(n * 3);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const bool fore =
          (mask[static_cast<std::size_t>(y) * mask_row + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
      const std::size_t i =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      std::copy(&planes[fore][i], &planes[fore][i] + 3, &out[i]);
    }
  return out;
}

// ---- the figures ----

struct Figures {
  double mean_error = -1;     // mean absolute difference per ITU Lab byte, of 255
  double flip_percent = -1;   // clear ink or clear paper pixels that cross the ink limit
  double red_hue_error = -1;  // mean hue difference on the red marks, degrees
  double red_delta_e = -1;    // mean CIE 1976 colour difference on the red marks
  std::size_t red_pixels = 0;
  // With the picture's RGB: the mean absolute difference per R, G and B byte, of 255, with the
  // composed page turned back into RGB, and the share of the red marks that are still red.
  double rgb_error[3] = {-1, -1, -1};
  double red_kept_percent = -1;
};

// A red mark is still red when the composed pixel lies within this CIE 1976 colour difference of
// the source's: a red tinted by black ink or faded to pink by the paper around it lies farther.
constexpr double kRedKept = 25.0;

// The lightness byte that parts ink from paper (L* 70.6), and the distance from it that makes a
// source pixel clearly one or the other.
constexpr int kInkLimit = 180, kClear = 24;

// L*, a* and b* of an ITU Lab pixel (the default range: L* 0..100, a* -85..85, b* -75..125).
inline void cie(const std::uint8_t* lab, double out[3]) {
  out[0] = lab[0] * 100.0 / 255.0;
  out[1] = lab[1] * 170.0 / 255.0 - 85.0;
  out[2] = lab[2] * 200.0 / 255.0 - 75.0;
}

inline double hue(const std::uint8_t* lab) {
  double c[3];
  cie(lab, c);
  return std::atan2(c[2], c[1]) * 180.0 / 3.14159265358979323846;
}

// source and composed: ITU Lab pages of the picture's size.
inline Figures compare(const Picture& p, const Bytes& source, const Bytes& composed) {
  Figures f;
  const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  if (source.size() != n * 3 || composed.size() != n * 3) return f;
  double error = 0, hue_error = 0, delta_e = 0;
  std::size_t flips = 0, kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = &source[i * 3];
    const std::uint8_t* c = &composed[i * 3];
    for (int k = 0; k < 3; ++k) error += std::abs(int{s[k]} - int{c[k]});
    if (std::abs(int{s[0]} - kInkLimit) >= kClear && (s[0] <= kInkLimit) != (c[0] <= kInkLimit)) ++flips;
    if (p.red[i]) {
      double d = std::fabs(hue(s) - hue(c));
      if (d > 180) d = 360 - d;
      hue_error += d;
      double cs[3], cc[3];
      cie(s, cs);
      cie(c, cc);
      const double e = std::sqrt((cs[0] - cc[0]) * (cs[0] - cc[0]) + (cs[1] - cc[1]) * (cs[1] - cc[1]) +
                                 (cs[2] - cc[2]) * (cs[2] - cc[2]));
      delta_e += e;
      kept += e <= kRedKept;
      ++f.red_pixels;
    }
  }
  f.mean_error = error / static_cast<double>(n * 3);
  f.flip_percent = 100.0 * static_cast<double>(flips) / static_cast<double>(n);
  f.red_hue_error = f.red_pixels ? hue_error / static_cast<double>(f.red_pixels) : 0;
  f.red_delta_e = f.red_pixels ? delta_e / static_cast<double>(f.red_pixels) : 0;
  f.red_kept_percent = f.red_pixels ? 100.0 * static_cast<double>(kept) / static_cast<double>(f.red_pixels) : 100;
  const Bytes rgb = p.rgb.size() == n * 3 ? lab_to_rgb(p, composed) : Bytes{};
  if (rgb.size() == n * 3) {
    double sums[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n * 3; ++i) sums[i % 3] += std::abs(int{p.rgb[i]} - int{rgb[i]});
    for (int k = 0; k < 3; ++k) f.rgb_error[k] = sums[k] / static_cast<double>(n);
  }
  return f;
}

// ---- what the layers cost ----

inline std::size_t strip_count_bytes(const Ifd& d) {
  std::size_t n = 0;
  for (double c : d.values(279)) n += static_cast<std::size_t>(c);
  return n;
}

// The coded bytes of a page's mask and of each of its colour layers (all their strips).
struct LayerBytes {
  std::size_t mask = 0, back = 0, fore = 0;
};

inline LayerBytes layer_bytes(const std::string& path) {
  LayerBytes b;
  const Bytes file = file_bytes(path);
  if (file.size() < 8 || file[0] != 'I') return b;
  const Ifd primary = read_ifd(file, le(file, 4, 4));
  b.mask = strip_count_bytes(primary);
  for (double sub : primary.values(330)) {
    int left = 1 << 16;  // a chain that loops stops
    for (auto at = static_cast<std::uint32_t>(sub); at != 0 && left-- > 0;) {
      const Ifd layer = read_ifd(file, at);
      at = layer.next;
      (layer.value(34732) == 1 ? b.back : b.fore) += strip_count_bytes(layer);
    }
  }
  return b;
}

// libtiff's Group 4 coding, through ImageMagick in one strip, of the source's ink (lightness
// bytes at the ink limit or below): what a mask that holds the ink exactly costs. 0 when
// convert fails or complains.
inline std::size_t ink_g4_bytes(const Picture& p, const Bytes& source, const std::string& dir) {
  const auto w = static_cast<std::size_t>(p.width), h = static_cast<std::size_t>(p.height);
  if (source.size() != w * h * 3) return 0;
  const std::string pbm = dir + "/ink.pbm", tif = dir + "/ink.tif", err = dir + "/convert.err";
  {
    std::ofstream o(pbm, std::ios::binary);
    o << "P4\n" << w << ' ' << h << '\n';
    Bytes row((w + 7) / 8);
    for (std::size_t y = 0; y < h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (std::size_t x = 0; x < w; ++x)
        if (source[(y * w + x) * 3] <= kInkLimit) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | 0x80 >> (x % 8));
      o.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
  }
  if (sh("convert " + pbm + " -endian LSB -define tiff:rows-per-strip=" + std::to_string(h) + " -compress Group4 " +
         tif + " 2>" + err) != 0 ||
      !file_bytes(err).empty())
    return 0;
  const Bytes f = file_bytes(tif);
  if (f.size() < 8 || f[0] != 'I') return 0;
  const Ifd d = read_ifd(f, le(f, 4, 4));
  return d.value(259) == 4 && d.values(279).size() == 1 ? strip_count_bytes(d) : 0;
}

}  // namespace mrcfidelity
