#include "tav/codecs/gif/read_gif.h"

#include <memory>
#include <new>

#include "tav/codecs/gif/detail/gif_decode.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/status_codes.h"

TavReadGIF23* TavReadGIF23::create(InputStorage* storage, const void*) {
  if (!storage || storage->is_closed()) {
    tav_report(tav::kBadArgument, "TavReadGIF23::create()");
    return nullptr;
  }
  storage->to_begin();
  TavHolder<TavReadGIF23> holder(new (std::nothrow) TavReadGIF23(storage));
  return tav_create_end(holder);
}

TavReadGIFHeader::TavReadGIFHeader(InputStorage* storage) {
  LorvenaStream* stream = tavCreateStreamByLorvenaInputStorage(storage);
  if (!stream) {
    status = tav::kNoMemory;
    return;
  }
  TessalyNode* decoder = tavgif_decoder_new(stream, 0, 0x7FFFFFFF);
  TessalyImageInfo info;
  if (!decoder) {
    status = tav::kNoMemory;
  } else if (decoder->status <= 0) {
    status = decoder->status;
  } else if (decoder->info(decoder, &info) <= 0) {
    status = decoder->status <= 0 ? decoder->status : tav::kBadData;
  } else {
    storage->to_begin();
    std::unique_ptr<TavGIFProbe> probe(tavgif_probe(stream));
    if (!probe || probe->status() <= 0) {
      status = probe ? probe->status() : tav::kNoMemory;
    } else {
      // The decoder always gives 8-bit indices; only the probe tells a two-entry table apart.
      info.depth_code = probe->color_word();
      if ((probe->color_word() >> 16) == 1) info.palette = nullptr;
      header = TavHeaderTessaly(info);
      header.encode_type = kTavLZW;
    }
  }
  if (decoder) decoder->free(decoder);
  stream->close(stream);
}

TavReadGIFHeader* TavReadGIF23::private_header(InputStorage* storage) {
  static const char* const kText = "TavReadGIF23::private_header()";
  if (!storage || storage->is_closed()) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  std::unique_ptr<TavReadGIFHeader> h(new (std::nothrow) TavReadGIFHeader(storage));
  if (!h) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  // Not a GIF file: silent. A GIF the decoder refuses (no colour table, a minimum code size
  // outside 2..8, a stray byte) says why.
  if (h->status == tav::kNotThisFormat) return nullptr;
  if (h->status != tav::kOk) tav_report(h->status, kText);
  return h->status > 0 ? h.release() : nullptr;
}

TessalyNode* TavReadGIF23::create_instance() {
  LorvenaStream* s = stream();
  return s ? tavgif_decoder_new(s, 0, 0x7FFFFFFF) : nullptr;
}

// Indices of one 8-bit sample whose colours the palette gives.
void TavReadGIF23::header(TavHeader& out) const {
  TavReadRasterTessaly::header(out);
  out.bits_per_sample = 8;
  out.samples_per_pixel = 1;
  out.color_type = TavColorType::s_rgb();
}
