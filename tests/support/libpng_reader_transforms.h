// libpng set up to give what the PNG reader gives (packing, expansion, strip_16, background from
// bKGD or white, a 2.2 display gamma): the peer of the reader's tests and of its differential
// fuzz target. Call after png_read_info; answers the number of passes.
#pragma once

#include <png.h>

inline int libpng_reader_transforms(png_structp png, png_infop info) {
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8 && !(depth == 1 && type == PNG_COLOR_TYPE_GRAY)) png_set_packing(png);
  if (depth == 2 || depth == 4) png_set_expand(png);
  png_color_16p bg = nullptr;
  png_color_16 white{0, 255, 255, 255, 255};
  if (png_get_bKGD(png, info, &bg))
    png_set_background(png, bg, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  else
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  double gamma = 0.45455;
  int intent;
  if (!png_get_sRGB(png, info, &intent)) png_get_gAMA(png, info, &gamma);
  png_set_gamma(png, 2.2, gamma);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return passes;
}
