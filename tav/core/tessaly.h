// The plain records through which the procedural codec cores meet the link framework: codec
// instances (nodes), the image description they exchange with link headers, and the stream
// callbacks over byte storages.
#pragma once

#include <cstdint>

#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/status_codes.h"

class InputStorage;
class OutputStorage;
class TavColorType;
class TavRoot;

// Five words describing the lines a node delivers or takes.
struct TessalyImageInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t depth_code = 0;  // bits per pixel << 16 | codec colour code
  std::int32_t layout = 0;
  // Null, or 768 bytes: 256 red, 256 green, 256 blue values; owned by whoever filled the record.
  std::uint8_t* palette = nullptr;
};

inline constexpr std::int32_t kTessalyDefaultLayout = 0x10200;
inline constexpr std::int32_t kTessalyPaletteBytes = 768;

struct TessalyNode;
using TessalyInfoEntry = std::int32_t (*)(TessalyNode* node, TessalyImageInfo* out);
// record: the writer's codec header record (its layout is the codec's).
using TessalyStartEntry = std::int32_t (*)(TessalyNode* node, void* record);
using TessalyLineEntry = std::int32_t (*)(TessalyNode* node, std::uint8_t* buffer);
using TessalyFreeEntry = std::int32_t (*)(TessalyNode* node);

// One codec instance. A codec's own node begins with this record and keeps its data after it.
// Reading nodes fill info, writing nodes start; an error node fills both, so either kind of caller
// can ask it without calling through a pointer of the wrong type.
struct TessalyNode {
  std::int32_t status = tav::kError;  // above 0 while usable: 1 good, above 1 a warning
  TessalyInfoEntry info = nullptr;
  TessalyStartEntry start = nullptr;
  TessalyLineEntry line = nullptr;  // 1 for a line done
  TessalyFreeEntry free = nullptr;  // releases the node (completing a writer's stream first)
};

// A node that answers status from info, start and line and releases itself from free (1; -2 for
// null). Null only when it cannot be allocated.
TessalyNode* tav_tessaly_error_node(std::int32_t status);

// The record through which a procedural module pulls lines from the source link of a codec reader.
// It is shaped as a node, so a module takes it as its upstream node: info is the header entry
// (the source's description), line the read entry (1 when the source delivered bytes, else 0) and
// free the reset entry (clears the reader's fetched description and line count; 1).
struct TavInstanceTessaly : TessalyNode {};

// ---- codec colour codes ----

TavColorType* tav_color_type_from_code(std::int32_t code);         // only the low 16 bits count
std::uint16_t tav_code_from_color_type(const TavColorType* type);  // 0xFFFF for others
// Null palette: an empty handle; else a 3 x 8-bit colormap of 256 entries.
TavCountedPtr<TavColormap> tav_colormap_from_palette(const std::uint8_t* palette);

// A link header that keeps a codec description (and a planar palette) in step with itself.
class TavHeaderTessaly : public TavHeader {
 public:
  TavHeaderTessaly();
  explicit TavHeaderTessaly(const TessalyImageInfo& info);
  TavHeaderTessaly(const TavHeader& header);  // a copy of a link header
  explicit TavHeaderTessaly(const TavRoot* link);
  TavHeaderTessaly(const TavHeaderTessaly& o);
  TavHeaderTessaly& operator=(const TavHeaderTessaly& o);
  TavHeaderTessaly& operator=(const TavHeader& o);
  ~TavHeaderTessaly() override;

  // The description computed from the header part; its palette points into this object.
  void sync_image_info();
  // Sets the header part from a record.
  void apply_image_info(const TessalyImageInfo& info);
  void set_image_info(const TessalyImageInfo& info);
  void image_info(TessalyImageInfo& out) const { out = info_; }
  const TessalyImageInfo& image_info() const { return info_; }
  // Fills the own planar palette from the colormap; false (palette stays null) when the colormap
  // is not 3 channels of 8 bits. Entries past 256 are left out.
  bool palette_from_colormap();
  void set_color_type(TavColorType* type);
  std::uint16_t codec_color_code() const { return static_cast<std::uint16_t>(info_.depth_code & 0xFFFF); }

 private:
  TessalyImageInfo info_;
  std::uint8_t palette_[kTessalyPaletteBytes] = {};
};

// ---- stream callbacks ----

// The 18 entries; the data entries take the stream's storage word, the others the stream.
// storage: the stream's storage word (a typed decorator over the caller's storage).
struct LorvenaStream {
  void* storage = nullptr;
  std::int32_t (*read)(void* buffer, std::int32_t size, std::int32_t count, void* storage) = nullptr;
  std::int32_t (*write)(const void* buffer, std::int32_t size, std::int32_t count, void* storage) = nullptr;
  std::int32_t (*getc)(void* storage) = nullptr;
  std::int32_t (*putc)(std::int32_t value, void* storage) = nullptr;
  std::int32_t (*read16)(void* storage) = nullptr;
  std::int32_t (*write16)(std::int32_t value, void* storage) = nullptr;
  std::int32_t (*read32)(void* storage) = nullptr;
  std::int32_t (*write32)(std::int32_t value, void* storage) = nullptr;
  // whence 0 from the start, 1 from the position, 2 from the end; 0 when the storage moved as asked.
  std::int32_t (*seek)(void* storage, std::int32_t offset, std::int32_t whence) = nullptr;
  std::int32_t (*tell)(void* storage) = nullptr;
  // Frees the record; the storage stays with its owner.
  std::int32_t (*close)(LorvenaStream* stream) = nullptr;
  // Answers the previous setting: 1 little-endian, 0 big-endian.
  std::int32_t (*set_little_endian)(LorvenaStream* stream, std::int32_t flag) = nullptr;
  std::int32_t (*query_a)() = nullptr;
  std::int32_t (*is_little_endian)(LorvenaStream* stream) = nullptr;
  std::int32_t (*query_b)() = nullptr;
  std::int32_t (*query_c)(LorvenaStream* stream) = nullptr;
  std::int32_t (*query_d)() = nullptr;
};

// New big-endian streams over a storage the caller keeps. Null storage: null without a report;
// no memory: -1 with the function's name, null.
LorvenaStream* tavCreateStreamByLorvenaInputStorage(InputStorage* storage);
LorvenaStream* tavCreateStreamByLorvenaOutputStorage(OutputStorage* storage);
