/*
 * Draws synthetic A4 pages into two bitmaps of equal size, one black plane and one red. Text goes
 * through a built-in 5x7 font enlarged by pixel blocks, while rules, strokes and the ellipse are
 * plotted straight into the bitmap. DrawPage lays everything out downward from one running y, and
 * the red marks reuse positions fixed by the black layout. Nothing depends on time or stored
 * state, so the same resolution and page number give the same drawing.
 */
#include "tools/spooljob/page_art.h"

#include <cmath>
#include <cstdint>

namespace spooljob {

namespace {

struct Glyph {
  char c;
  std::uint8_t rows[7];  // 5 bits a row, the leftmost pixel in bit 4
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
};

// Lower case is folded to capitals because the font holds only those. A character with no entry,
// such as the space, gives nullptr, which DrawText treats as a blank cell.
const Glyph* glyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Tests each pixel of the bounding box against the ellipse. Both radii are divisors, so neither
// may be zero.
void ring(Bitmap& page, std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry, std::int32_t thick) {
  for (std::int32_t y = cy - ry - thick; y <= cy + ry + thick; ++y)
    for (std::int32_t x = cx - rx - thick; x <= cx + rx + thick; ++x) {
      const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
      // Scaled so that d equals the smaller radius exactly on the ellipse. With rx 313, ry 56 and
      // thick 8, the pixel 60 below the centre has d = 60, which is 4 from 56, so it is still set.
      const double d = std::sqrt(dx * dx + dy * dy) * std::min(rx, ry);
      if (std::abs(d - std::min(rx, ry)) <= thick / 2.0) page.set(x, y);
    }
}

// Stamps a thick-sized square at each step along the longer axis, both ends included, so slanted
// strokes have no gaps.
void line(Bitmap& page, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t thick) {
  const std::int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (std::int32_t s = 0; s <= steps; ++s) {
    // The max keeps a line whose ends coincide from dividing by zero; it then stamps one square.
    const std::int32_t x = x0 + (x1 - x0) * s / std::max(steps, 1), y = y0 + (y1 - y0) * s / std::max(steps, 1);
    page.fill(x - thick / 2, y - thick / 2, thick, thick);
  }
}

// Order matters: DrawPage takes entries 8 to 11 as the table headings, and adding or removing a
// word changes the body text of the generated pages.
const char* const kWords[] = {"PRINT", "PREVIEW", "PAGE", "RASTER", "SPOOL", "JOB",   "BLACK", "RED",
                              "PLANE", "MMR",     "CODE", "LINE",   "TEXT",  "TABLE", "SCALE", "ZOOM",
                              "FIT",   "ROTATE",  "TIFF", "DRIVER", "QUEUE", "PAPER", "A4",    "600",
                              "DPI",   "OF",      "THE",  "AND",    "TO",    "IN",    "IS",    "A"};

}  // namespace

// Returns the x just past the last cell, so calls can be chained. A cell is 6 * scale wide, five
// font columns and one blank: two characters at scale 4 starting from x = 600 return 648.
std::int32_t DrawText(Bitmap& page, std::int32_t x, std::int32_t y, const std::string& text, std::int32_t scale) {
  for (char c : text) {
    if (const Glyph* g = glyph(c))
      for (int r = 0; r < 7; ++r)
        for (int b = 0; b < 5; ++b)
          if (g->rows[r] & (0x10 >> b)) page.fill(x + b * scale, y + r * scale, scale, scale);
    x += 6 * scale;
  }
  return x;
}

void DrawPage(std::int32_t dpi, int number, Bitmap& black, Bitmap& red) {
  const std::int32_t w = static_cast<std::int32_t>(8.27 * dpi), h = static_cast<std::int32_t>(11.69 * dpi);
  black = Bitmap(w, h);
  red = Bitmap(w, h);
  // Nearly all offsets below are multiples of unit, which is 2 at 400 dpi and 4 at 600; the max
  // keeps it from becoming 0 below 150 dpi.
  const std::int32_t margin = dpi, unit = std::max(1, dpi / 150);  // a font pixel of 1/150 inch
  std::int32_t y = margin;
  DrawText(black, margin, y, "QUILLON PRINT PREVIEW - PAGE " + std::to_string(number), unit * 2);
  y += 20 * unit;
  line(black, margin, y, w - margin, y, unit);
  y += 10 * unit;
  // Body text: words from a fixed list, chosen by a small generator so every page differs.
  std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(number);
  const std::int32_t line_height = 12 * unit;
  for (int l = 0; l < 24; ++l, y += line_height) {
    std::int32_t x = margin;
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      // Takes the high bits because the low bits of this kind of generator repeat after short
      // cycles.
      const std::string word = kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
      // A word that would cross the right margin ends the line and is dropped, not carried over;
      // the next line draws a new one.
      if (x + static_cast<std::int32_t>(word.size()) * 6 * unit > w - margin) break;
      x = DrawText(black, x, y, word, unit) + 6 * unit;
    }
  }
  // A ruled table with figures.
  y += line_height;
  // cell_w is rounded down, so the rules end at cols * cell_w rather than at the margin, which
  // keeps the corners closed.
  const std::int32_t cols = 4, rows = 6, cell_w = (w - 2 * margin) / cols, cell_h = 14 * unit;
  for (int r = 0; r <= rows; ++r) line(black, margin, y + r * cell_h, margin + cols * cell_w, y + r * cell_h, unit);
  for (int c = 0; c <= cols; ++c) line(black, margin + c * cell_w, y, margin + c * cell_w, y + rows * cell_h, unit);
  // Row 0 holds headings, the others figures derived from the page number: page 1, row 1, column 2
  // gives 37 + 11 + 14 = 62.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      DrawText(black, margin + c * cell_w + 4 * unit, y + r * cell_h + 4 * unit,
               r == 0 ? std::string(kWords[c + 8]) : std::to_string((number * 37 + r * 11 + c * 7) % 1000), unit);
  // Kept because y moves on below the table, while the red ring still needs its top.
  const std::int32_t table_y = y;
  y += rows * cell_h + 2 * line_height;
  DrawText(black, margin, y, "TOTAL " + std::to_string(number * 1234 % 10000), unit * 2);

  // Red: a boxed stamp, a circle round a table figure, ticks and an underline under the title.
  const std::int32_t sx = w - margin - 60 * unit, sy = margin + 40 * unit;
  // The second pass lies 3 units further out on each side, giving a double border.
  for (int t = 0; t < 2; ++t) {
    line(red, sx - t * 3 * unit, sy - t * 3 * unit, sx + 56 * unit + t * 3 * unit, sy - t * 3 * unit, unit);
    line(red, sx - t * 3 * unit, sy + 22 * unit + t * 3 * unit, sx + 56 * unit + t * 3 * unit,
         sy + 22 * unit + t * 3 * unit, unit);
    line(red, sx - t * 3 * unit, sy - t * 3 * unit, sx - t * 3 * unit, sy + 22 * unit + t * 3 * unit, unit);
    line(red, sx + 56 * unit + t * 3 * unit, sy - t * 3 * unit, sx + 56 * unit + t * 3 * unit,
         sy + 22 * unit + t * 3 * unit, unit);
  }
  DrawText(red, sx + 4 * unit, sy + 4 * unit, "OK", unit * 2);
  // Starts 32 units into the 56-unit box, leaving 24 units, which is room for four digits.
  DrawText(red, sx + 4 * unit + 28 * unit, sy + 7 * unit, std::to_string(number), unit);
  // Circles the figure in row 3 of column 1, 2 or 3, never the first column; page 1 picks column
  // 2. The centre sits a quarter cell in because figures are left-aligned.
  ring(red, margin + cell_w * (1 + number % 3) + cell_w / 4, table_y + cell_h * 3 + cell_h / 2, cell_w / 3, cell_h,
       unit * 2);
  for (int t = 0; t < 3; ++t) {
    const std::int32_t tx = margin - 14 * unit, ty = margin + 30 * unit + (t * 7 + number) % 24 * line_height;
    line(red, tx, ty + 4 * unit, tx + 3 * unit, ty + 8 * unit, unit * 2);
    line(red, tx + 3 * unit, ty + 8 * unit, tx + 9 * unit, ty - 2 * unit, unit * 2);
  }
  // Fits between the title, which is 14 units tall, and the black rule at 20 units.
  line(red, margin, margin + 16 * unit, margin + 180 * unit, margin + 16 * unit, unit * 2);
}

}  // namespace spooljob
