// The numbers the document and the view pass each other: size modes, page moves, render errors.
#pragma once

namespace quillon {

// How a zoom is measured: in the page's pixels, in points at the page's resolution, or fitted.
enum SizeMode : int { kSizePixels = 0, kSizeFixed = 1, kSizeFit = 2 };

// Where a page move goes: first, previous, a page by number, next, last.
enum PageMove : int { kFirstPage = -2, kPreviousPage = -1, kPageNumber = 0, kNextPage = 1, kLastPage = 2 };

// Whether a zoom renders again when zoom and mode are the ones shown.
enum ZoomForce : int { kZoomIfChanged = 0, kZoomAlways = 1 };

// g_nRenderError's values: a render failed, or failed on a form of samples it cannot show, or on
// a page the library cannot read (a retry would fail alike in both).
enum RenderError : int { kRenderFine = 0, kRenderFailed = 2, kRenderFormUnshown = 3, kRenderPageUnread = 4 };

}  // namespace quillon
