// Writes page records of the driver's spool file: the marks, the plane fields and the chunk lists,
// with every byte the viewer does not interpret set to 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spooljob {

using Bytes = std::vector<std::uint8_t>;

// A bi-level page, 1 bit per pixel, most significant bit first, rows padded to whole bytes; a set
// bit is ink.
struct Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes bits;

  Bitmap() = default;
  Bitmap(std::int32_t w, std::int32_t h);
  std::int32_t stride() const { return (width + 7) / 8; }
  bool get(std::int32_t x, std::int32_t y) const;
  // Sets one pixel; points outside the page are ignored.
  void set(std::int32_t x, std::int32_t y);
  void fill(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
};

// The page as T.6 code (EOFB at the end), made by the library's MMR encoder. Empty when the
// encoder refuses the page.
Bytes EncodeMMR(const Bitmap& page);

// A P4 (raw PBM) file; false when the file is not one.
bool ReadPBM(const std::string& path, Bitmap& page);
bool WritePBM(const std::string& path, const Bitmap& page);

struct Plane {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes code;
  // The payload size of each chunk, in order; they must add up to code.size(). Empty: one chunk.
  std::vector<std::uint32_t> chunks;
};

enum class Layout { black_red, black_only, red_only };

struct Page {
  Layout layout = Layout::black_only;
  bool short_form = true;  // 400 dpi descriptor; false: the long one, 600 dpi
  Plane first;             // black, or red on a red-only page
  Plane second;            // red of a two-plane page
};

// Chunk sizes that cut n bytes into pieces of at most max bytes (max 0: one chunk).
std::vector<std::uint32_t> Cuts(std::size_t n, std::uint32_t max);

// One page record; false (and nothing appended) when a plane's chunks do not add up.
bool AppendRecord(const Page& page, Bytes& out);

}  // namespace spooljob
