// Generated print pages: lines of black text in a small built-in font, a ruled table, and red
// marks (a stamp, circles, ticks and underlines) on a second plane.
#pragma once

#include <string>

#include "tools/spooljob/spool_writer.h"

namespace spooljob {

// Text in the built-in 5 x 7 font (letters, digits and a few signs; lower case prints as upper
// case), each font pixel drawn as scale x scale; answers the x after the text.
std::int32_t DrawText(Bitmap& page, std::int32_t x, std::int32_t y, const std::string& text, std::int32_t scale);

// An A4 page at dpi: black text and a table on black, marks on red. number names the page.
void DrawPage(std::int32_t dpi, int number, Bitmap& black, Bitmap& red);

}  // namespace spooljob
