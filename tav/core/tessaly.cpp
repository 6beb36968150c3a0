/*
 * Translates between image headers and a compact description (depth code, layout, planar palette),
 * and presents storages as records of stream callbacks. In the header class the inherited fields
 * are the source: apply_image_info fills them from a description, then sync_image_info rebuilds
 * the description from them. A stream is one heap object holding both decorator and record;
 * callbacks cast the storage pointer back to it, and close deletes it but not the caller's
 * storage. Error nodes answer info, start and line with a stored status until their free callback
 * deletes them.
 */
#include "tav/core/tessaly.h"

#include <cstring>
#include <limits>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"

// ---- error node ----

namespace {

std::int32_t error_info(TessalyNode* node, TessalyImageInfo*) { return node ? node->status : tav::kBadArgument; }
std::int32_t error_start(TessalyNode* node, void*) { return node ? node->status : tav::kBadArgument; }
std::int32_t error_line(TessalyNode* node, std::uint8_t*) { return node ? node->status : tav::kBadArgument; }
// Answers 1 rather than the stored status; the node pointer is dead afterwards.
std::int32_t error_free(TessalyNode* node) {
  if (!node) return tav::kBadArgument;
  delete node;
  return 1;
}

}  // namespace

// Null when the allocation fails, so even an error path has to test the result.
TessalyNode* tav_tessaly_error_node(std::int32_t status) {
  auto* node = new (std::nothrow) TessalyNode{};
  if (!node) return nullptr;
  node->status = status;
  node->info = error_info;
  node->start = error_start;
  node->line = error_line;
  node->free = error_free;
  return node;
}

// ---- colour codes ----

namespace {

struct CodeEntry {
  std::uint16_t code;
  TavColorType* (*type)();
};

// Searched from the front in both directions, so a code or a type entered twice would resolve to
// its first entry and break the round trip.
constexpr CodeEntry kCodes[] = {
    {0x08, &TavColorType::s_rgb},          {0x25, &TavColorType::icc_lab},   {0x27, &TavColorType::itu_lab},
    {0x28, &TavColorType::s_ycbcr},        {0x47, &TavColorType::icc_lstar}, {0x48, &TavColorType::s_gray},
    {0x49, &TavColorType::s_gray_reverse}, {0x60, &TavColorType::s_cmyk},
};

// Stands in the low half of a depth code when the type has no entry. No entry uses it, so reading
// it back gives unknown().
constexpr std::uint16_t kNoCode = 0xFFFF;

// The four layouts that mean pixels of 4 samples.
bool four_sample_layout(std::int32_t layout) {
  // Compared as unsigned because two of the constants have the top bit set.
  const auto l = static_cast<std::uint32_t>(layout);
  return l == 0x010200FFu || l == 0x020100FFu || l == 0xFF010200u || l == 0xFF020100u;
}

}  // namespace

TavColorType* tav_color_type_from_code(std::int32_t code) {
  // The high half carries the bits per pixel, so 0x00180008 is looked up as 0x0008.
  const auto low = static_cast<std::uint16_t>(code & 0xFFFF);
  for (const CodeEntry& e : kCodes)
    if (e.code == low) return e.type();
  return TavColorType::unknown();
}

std::uint16_t tav_code_from_color_type(const TavColorType* type) {
  for (const CodeEntry& e : kCodes)
    if (e.type() == type) return e.code;
  return kNoCode;
}

// Planar to interleaved. The palette must hold 768 bytes, 256 for each channel in turn: entry 5
// gathers palette[5], palette[261] and palette[517] into d[15], d[16] and d[17]. An empty result
// means no palette or no memory; only the second is reported.
TavCountedPtr<TavColormap> tav_colormap_from_palette(const std::uint8_t* palette) {
  if (!palette) return {};
  auto* map = new (std::nothrow) TavColormapUInt8x3(256);
  // The map object can exist without its data, so both are tested; deleting a null map does
  // nothing.
  if (!map || !map->data()) {
    delete map;
    tav_report(tav::kNoMemory, "tav_colormap_from_palette()");
    return {};
  }
  std::uint8_t* d = map->data();
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) d[3 * i + c] = palette[256 * c + i];
  return TavCountedPtr<TavColormap>(map);
}

// ---- TavHeaderTessaly ----

TavHeaderTessaly::TavHeaderTessaly() { sync_image_info(); }

// The description is rebuilt, not copied: its layout becomes the default one and its palette
// points into this object.
TavHeaderTessaly::TavHeaderTessaly(const TessalyImageInfo& info) {
  apply_image_info(info);
  sync_image_info();
}

TavHeaderTessaly::TavHeaderTessaly(const TavHeader& header) : TavHeader(header) { sync_image_info(); }

TavHeaderTessaly::TavHeaderTessaly(const TavRoot* link) : TavHeader(link) { sync_image_info(); }

// The description is a function of the header part, so a copy recomputes it over its own palette.
TavHeaderTessaly::TavHeaderTessaly(const TavHeaderTessaly& o) : TavHeader(o) { sync_image_info(); }

TavHeaderTessaly& TavHeaderTessaly::operator=(const TavHeaderTessaly& o) {
  if (this != &o) {
    TavHeader::operator=(o);
    sync_image_info();
  }
  return *this;
}

TavHeaderTessaly& TavHeaderTessaly::operator=(const TavHeader& o) {
  if (this != &o) {
    TavHeader::operator=(o);
    sync_image_info();
  }
  return *this;
}

TavHeaderTessaly::~TavHeaderTessaly() = default;

// Has to run after the header fields change, as info_ does not follow them by itself. Three
// samples of 8 bits in s_rgb give 24 bits and code 0x08, so depth_code is 0x00180008.
void TavHeaderTessaly::sync_image_info() {
  info_.width = width;
  info_.height = height;
  const auto bits = static_cast<std::uint32_t>(bits_per_sample) * static_cast<std::uint32_t>(samples_per_pixel);
  info_.depth_code = static_cast<std::int32_t>((bits << 16) | tav_code_from_color_type(color_type));
  info_.layout = kTessalyDefaultLayout;
  info_.palette = nullptr;
  if (colormap.get()) palette_from_colormap();
}

// Interleaved to planar, the inverse of tav_colormap_from_palette. On success the description
// points at palette_ inside this object, so it is usable only while the header lives; on failure
// its palette stays null.
bool TavHeaderTessaly::palette_from_colormap() {
  info_.palette = nullptr;
  const TavColormap* map = colormap.get();
  // Only 3 x 8-bit entries fit the planar form; beyond 256 no 8-bit index reaches them.
  if (!map || !map->data() || map->bits() != 8 || map->channels() != 3 || map->entries() < 0) return false;
  const std::int32_t n = map->entries() < 256 ? map->entries() : 256;
  // Clears entries that a map of fewer than 256 does not supply, which would otherwise keep
  // colours of an earlier map.
  std::memset(palette_, 0, sizeof palette_);
  const std::uint8_t* d = map->data();
  for (std::int32_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) palette_[256 * c + i] = d[3 * i + c];
  info_.palette = palette_;
  return true;
}

// Sets the header fields and leaves info_ and palette_ untouched, so callers follow it with
// sync_image_info.
void TavHeaderTessaly::apply_image_info(const TessalyImageInfo& info) {
  // Read the palette before anything here is rewritten: it may be this header's own.
  TavCountedPtr<TavColormap> map = tav_colormap_from_palette(info.palette);
  color_type = tav_color_type_from_code(info.depth_code);
  // A palette outranks the layout: each pixel is then one index, whatever the layout says.
  if (info.palette) {
    samples_per_pixel = 1;
  } else if (four_sample_layout(info.layout)) {
    samples_per_pixel = 4;
  } else {
    // A code without a colour type has no channels: take the pixel as one sample.
    samples_per_pixel = color_type->channels() > 0 ? color_type->channels() : 1;
  }
  // Shares the pixel's bits among its samples: 0x00180008 with 3 samples gives 24 / 3 = 8. Every
  // branch above leaves a divisor of at least 1, and the unsigned shift keeps a high half of
  // 0x8000 or more from turning negative.
  bits_per_sample = static_cast<std::int32_t>((static_cast<std::uint32_t>(info.depth_code) >> 16) /
                                              static_cast<std::uint32_t>(samples_per_pixel));
  width = info.width;
  height = info.height;
  sample_format = 0;
  encode_type = kTavRaw;
  colormap = map;
}

// The argument may be this header's own description, since info_ is rewritten only after the
// fields have been taken from it.
void TavHeaderTessaly::set_image_info(const TessalyImageInfo& info) {
  apply_image_info(info);
  sync_image_info();
}

// Replaces only the low half of the depth code; the bit count in the high half, the layout and the
// palette stay.
void TavHeaderTessaly::set_color_type(TavColorType* type) {
  color_type = type;
  info_.depth_code = static_cast<std::int32_t>((static_cast<std::uint32_t>(info_.depth_code) & 0xFFFF0000u) |
                                               tav_code_from_color_type(type));
}

// ---- stream callbacks ----

namespace {

// The stream's storage word: a typed decorator over the caller's storage, holding the record.
class LorvenaInput final : public DataInput {
 public:
  explicit LorvenaInput(InputStorage* s) : DataInput(s, 0) {}
  LorvenaStream record;
};

class LorvenaOutput final : public DataOutput {
 public:
  explicit LorvenaOutput(OutputStorage* s) : DataOutput(s, 0) {}
  LorvenaStream record;
};

// The cast from void* must name the exact type that was stored. These classes have several bases,
// so a base pointer stored instead could hold a different address.
LorvenaInput* in(void* storage) { return static_cast<LorvenaInput*>(storage); }
LorvenaOutput* out(void* storage) { return static_cast<LorvenaOutput*>(storage); }

// size x count as one 32-bit byte count; -1 when it does not fit.
std::int32_t block_bytes(std::int32_t size, std::int32_t count) {
  if (size <= 0 || count <= 0) return 0;
  // Multiplied in 64 bits: 65536 x 32768 is 2147483648, one past the limit, and answers -1.
  const std::int64_t n = std::int64_t{size} * count;
  return n > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(n);
}

std::int32_t answer_0() { return 0; }
std::int32_t answer_1(LorvenaStream*) { return 1; }
// These fill the slots a stream's direction lacks, so that a caller sees a failed transfer instead
// of calling a null pointer.
std::int32_t no_read(void*, std::int32_t, std::int32_t, void*) { return 0; }
std::int32_t no_write(const void*, std::int32_t, std::int32_t, void*) { return 0; }
std::int32_t no_get(void*) { return -1; }
std::int32_t no_put(std::int32_t, void*) { return -1; }

// All or nothing: a short read answers 0, not the number of whole items, although bytes may have
// reached the buffer and the position may have moved.
std::int32_t in_read(void* buffer, std::int32_t size, std::int32_t count, void* storage) {
  const std::int32_t n = block_bytes(size, count);
  if (n <= 0) return 0;
  return in(storage)->read(buffer, n) == n ? count : 0;
}
std::int32_t in_getc(void* storage) { return in(storage)->get(); }
std::int32_t in_read16(void* storage) {
  std::uint16_t v = 0;
  // The value widens unsigned, so a stored 0xFFFF answers 65535 and stays distinct from the -1 of
  // a failed read.
  return in(storage)->read(v) ? v : -1;
}
std::int32_t in_read32(void* storage) {
  std::uint32_t v = 0;
  return in(storage)->read(v) ? static_cast<std::int32_t>(v) : -1;
}
std::int32_t in_seek(void* storage, std::int32_t offset, std::int32_t whence) {
  LorvenaInput* s = in(storage);
  std::int32_t got;
  switch (whence) {
    case 0: got = s->seek_from_begin(offset); break;
    case 1: got = s->move(offset); break;
    case 2: got = s->seek_from_end(offset); break;
    default: return -1;
  }
  // The seeks answer the distance moved, and success means exactly the requested one. A storage
  // that clamps 150 to its 100 bytes answers 100, which gives -1 here with the position already
  // changed.
  return got == offset ? 0 : -1;
}
std::int32_t in_tell(void* storage) { return in(storage)->tell(); }
std::int32_t in_close(LorvenaStream* stream) {
  // The record lies inside the deleted object, so stream itself is invalid from here on.
  delete in(stream->storage);
  return 1;
}
std::int32_t in_set_little_endian(LorvenaStream* stream, std::int32_t flag) {
  // Any nonzero flag becomes 1, because the converter takes only 1 as little-endian. The previous
  // setting is answered, so a caller can restore it.
  return in(stream->storage)->set_little_endian(flag != 0 ? 1 : 0);
}
std::int32_t in_is_little_endian(LorvenaStream* stream) { return in(stream->storage)->little_endian(); }

std::int32_t out_write(const void* buffer, std::int32_t size, std::int32_t count, void* storage) {
  const std::int32_t n = block_bytes(size, count);
  if (n <= 0) return 0;
  return out(storage)->write(buffer, n) == n ? count : 0;
}
std::int32_t out_putc(std::int32_t value, void* storage) { return out(storage)->put(value); }
std::int32_t out_write16(std::int32_t value, void* storage) {
  // Converts a 16-bit copy, so the answer is the caller's value in host order, including upper
  // bits that were not written.
  return out(storage)->write_value(static_cast<std::uint16_t>(value)) ? value : -1;
}
std::int32_t out_write32(std::int32_t value, void* storage) {
  return out(storage)->write_value(static_cast<std::uint32_t>(value)) ? value : -1;
}
// The switch only picks the base; the shared move below applies the offset, so whence 2 with -4
// aims 4 bytes before the end.
std::int32_t out_seek(void* storage, std::int32_t offset, std::int32_t whence) {
  LorvenaOutput* s = out(storage);
  switch (whence) {
    case 0: s->to_begin(); break;
    case 1: break;
    case 2: s->to_end(); break;
    default: return -1;
  }
  return s->move(offset) == offset ? 0 : -1;
}
std::int32_t out_tell(void* storage) { return out(storage)->tell(); }
std::int32_t out_close(LorvenaStream* stream) {
  // Neither flushes nor closes the caller's storage; a buffering one still has to be flushed by
  // its owner.
  delete out(stream->storage);
  return 1;
}
std::int32_t out_set_little_endian(LorvenaStream* stream, std::int32_t flag) {
  return out(stream->storage)->set_little_endian(flag != 0 ? 1 : 0);
}
std::int32_t out_is_little_endian(LorvenaStream* stream) { return out(stream->storage)->little_endian(); }

void fill_common(LorvenaStream& r) {
  r.query_a = answer_0;
  r.query_b = answer_0;
  r.query_c = answer_1;
  r.query_d = answer_0;
}

}  // namespace

// The storage stays the caller's and must outlive the stream, which ends with the record's close
// callback. A null storage gives null silently, a failed allocation gives null with a report.
LorvenaStream* tavCreateStreamByLorvenaInputStorage(InputStorage* storage) {
  if (!storage) return nullptr;
  auto* s = new (std::nothrow) LorvenaInput(storage);
  if (!s) {
    tav_report(tav::kNoMemory, "tavCreateStreamByLorvenaInputStorage()");
    return nullptr;
  }
  LorvenaStream& r = s->record;
  // Each callback that takes a storage gets this pointer back, so it must be the whole
  // LorvenaInput and not a base of it.
  r.storage = s;
  r.read = in_read;
  r.write = no_write;
  r.getc = in_getc;
  r.putc = no_put;
  r.read16 = in_read16;
  r.write16 = no_put;
  r.read32 = in_read32;
  r.write32 = no_put;
  r.seek = in_seek;
  r.tell = in_tell;
  r.close = in_close;
  r.set_little_endian = in_set_little_endian;
  r.is_little_endian = in_is_little_endian;
  fill_common(r);
  // Goes through the record, so storage and this callback must already be set.
  r.set_little_endian(&r, 0);
  return &r;
}

// The output twin, under the same ownership rules: the reading slots get stubs, and closing the
// stream deletes only the decorator with its record.
LorvenaStream* tavCreateStreamByLorvenaOutputStorage(OutputStorage* storage) {
  if (!storage) return nullptr;
  auto* s = new (std::nothrow) LorvenaOutput(storage);
  if (!s) {
    tav_report(tav::kNoMemory, "tavCreateStreamByLorvenaOutputStorage()");
    return nullptr;
  }
  LorvenaStream& r = s->record;
  r.storage = s;
  r.read = no_read;
  r.write = out_write;
  r.getc = no_get;
  r.putc = out_putc;
  r.read16 = no_get;
  r.write16 = out_write16;
  r.read32 = no_get;
  r.write32 = out_write32;
  r.seek = out_seek;
  r.tell = out_tell;
  r.close = out_close;
  r.set_little_endian = out_set_little_endian;
  r.is_little_endian = out_is_little_endian;
  fill_common(r);
  r.set_little_endian(&r, 0);
  return &r;
}
