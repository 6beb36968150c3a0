// The tool bar's nine 24 x 24 images, drawn rather than loaded.
#pragma once

#include <QIcon>

// 0 print, 1 the zoom box's slot, 2 zoom out, 3 whole page, 4 zoom in, 5 first, 6 previous,
// 7 next, 8 last page.
QIcon ToolBarImage(int index);
