#include "tav/codecs/gif/read_gif.h"

#include <new>

#include "tav/codecs/gif/gif_decode.h"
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
