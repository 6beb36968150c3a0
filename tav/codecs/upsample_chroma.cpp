/*
 * Turns units of shared-chroma samples into full three-byte pixels, one line per read. A
 * sub-sampling code picks the form, and each form's create runs the same checks before its process
 * is made. After initiate has fixed the line size, read has decode_units pull a row of units byte
 * by byte from the code buffer. Forms one line high write straight into the caller's line; the
 * two-line form decodes into its own lines and hands them out in turn. The position in that pair
 * and the count of delivered lines must restart together with the source.
 */
#include "tav/codecs/upsample_chroma.h"

#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

bool accepts(TavRoot* link) {
  TavHeader h;
  link->header(h);
  return h.bits_per_sample == 8 && h.samples_per_pixel == 3 && h.encode_type == kTavRaw && !h.colormap.get();
}

}  // namespace

TavRoot* TavUpsampleChroma::create(TavRoot* link, std::uint32_t code) {
  constexpr const char* kText = "TavUpsampleChroma::create()";
  if (!link) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  if (!accepts(link)) {
    TavCreateGuard guard(link);
    tav_report(tav::kBadInput, kText);
    return nullptr;
  }
  switch (code) {
    // The link already has full chroma, so no process is needed; it still had to pass the format
    // check above.
    case 0x11101110u: return link;
    case 0x12201110u: return TavUpsampleChroma422::create(link);
    case 0x12201220u: return TavUpsampleChroma420::create(link);
    case 0x14401110u: return TavUpsampleChroma411::create(link);
    default: break;
  }
  TavCreateGuard guard(link);
  tav_report(tav::kBadArgument, kText);
  return nullptr;
}

// The parameter make hides the function's own name, so the call at the end runs the form's factory
// and does not recurse. The checks are made here too because each form's create can be called
// without going through the code table.
TavRoot* TavUpsampleChroma::make(TavRoot* link, const char* text, TavUpsampleChroma* (*make)(TavRead* source)) {
  if (!link) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavCreateGuard guard(link);
  TavRead* source = tav_as_read(link);
  if (!source || !accepts(link)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(make(source), guard);
}

// A constructor has no result to fail with, so a missing buffer is only reported here and initiate
// then answers false.
TavUpsampleChroma::TavUpsampleChroma(TavRead* source)
    : TavProcess(source), code_(new (std::nothrow) TavCodeBuffer(source)) {
  if (!code_) tav_report(tav::kNoMemory, "TavCodeBuffer::TavCodeBuffer()");
}

bool TavUpsampleChroma::initiate() {
  if (!code_ || !code_->valid()) return false;  // reported when the buffer was made
  TavHeader h;
  source()->header(h);
  // A negative width counts as 0. Three 8-bit samples per pixel make 15 bytes for a width of 5.
  const auto n = tav::packed_line_bytes32(h.width > 0 ? h.width : 0, 3, 8);
  if (!n) {
    tav_report(tav::kBadWidth, "TavUpsampleChroma::initiate()");
    return false;
  }
  line_size_ = *n;
  width_ = h.width > 0 ? h.width : 0;
  height_ = h.height > 0 ? h.height : 0;
  return true;
}

// Bytes still held in the buffer belong to the old position, so they are dropped; a pair position
// of 0 makes the next read decode afresh.
void TavUpsampleChroma::reset() {
  code_->clear();
  pair_position_ = 0;
  delivered_ = 0;
  source()->reset();
}

void TavUpsampleChroma::decode_units(std::uint8_t* const* out, int h, int v) {
  // Bounds the unit: h * v must not exceed 8. The forms here need 2 or 4.
  std::uint8_t y[8];
  // With width 5 and h 2, units start at 0, 2 and 4; the last one gives up both luma bytes but
  // writes pixel 4 alone, which keeps the source aligned for the next row.
  for (std::int32_t x0 = 0; x0 < width_; x0 += h) {
    // The whole unit is read, even where it reaches past the width.
    for (int i = 0; i < h * v; ++i) y[i] = fetch();
    const std::uint8_t cb = fetch();
    const std::uint8_t cr = fetch();
    for (int r = 0; r < v; ++r)
      for (int i = 0; i < h && x0 + i < width_; ++i) {
        std::uint8_t* p = out[r] + 3 * static_cast<std::size_t>(x0 + i);
        // Luma runs line by line inside the unit: for 2 x 2, the lower left pixel (r 1, i 0) takes
        // y[2].
        p[0] = y[r * h + i];
        p[1] = cb;
        p[2] = cr;
      }
  }
}

template <int H, int V>
bool TavUpsampleChromaForm<H, V>::initiate() {
  if (!TavUpsampleChroma::initiate()) return false;
  if constexpr (V > 1) {
    for (auto& b : lines_)
      if (!b.allocate(line_size_, "TavUpsampleChroma420::initiate()")) return false;
  }
  return true;
}

template <int H, int V>
int TavUpsampleChromaForm<H, V>::read(std::uint8_t* line) {
  // The count, not the source, ends the image: fetch goes on giving 255 after the data, so a short
  // source still yields whole lines.
  if (delivered_ >= height_) return 0;
  ++delivered_;
  if constexpr (V == 1) {
    std::uint8_t* out[1] = {line};
    decode_units(out, H, 1);
  } else {
    // A new row of units is decoded only when the pair is used up. With height 3 and V 2, the
    // third read decodes a second row whose lower line is never delivered.
    if (pair_position_ == 0) {
      std::uint8_t* out[V];
      for (int i = 0; i < V; ++i) out[i] = lines_[i].data();
      decode_units(out, H, V);
    }
    std::memcpy(line, lines_[pair_position_].data(), static_cast<std::size_t>(line_size_));
    pair_position_ = (pair_position_ + 1) % V;
  }
  return line_size_;
}

// The member templates are defined in this file, so a further block size needs its own
// instantiation here to link.
template class TavUpsampleChromaForm<2, 1>;
template class TavUpsampleChromaForm<4, 1>;
template class TavUpsampleChromaForm<2, 2>;

TavRoot* TavUpsampleChroma422::create(TavRoot* link) {
  return make(link, "TavUpsampleChroma422::create()",
              [](TavRead* s) -> TavUpsampleChroma* { return new (std::nothrow) TavUpsampleChroma422(s); });
}

TavRoot* TavUpsampleChroma411::create(TavRoot* link) {
  return make(link, "TavUpsampleChroma411::create()",
              [](TavRead* s) -> TavUpsampleChroma* { return new (std::nothrow) TavUpsampleChroma411(s); });
}

TavRoot* TavUpsampleChroma420::create(TavRoot* link) {
  return make(link, "TavUpsampleChroma420::create()",
              [](TavRead* s) -> TavUpsampleChroma* { return new (std::nothrow) TavUpsampleChroma420(s); });
}
