// The JPEG codec's header parser, strict and not, and the header probe, over any bytes.
#include <cstdint>
#include <cstdlib>

#include "tav/codecs/jpeg/detail/jpeg_headers.h"
#include "tav/codecs/jpeg/detail/jpeg_stream.h"
#include "tav/core/memory_storage.h"

namespace {

bool known_status(int s) { return s == 1 || s == 100 || s == -1 || s == -3 || s == -11 || s == -12 || s == -14; }

void check_tables(tavjpeg_context* ctx) {
  for (int k = 0; k < 2; ++k) {
    const tavjpeg_huffman_table* tables = k ? ctx->ac_tables : ctx->dc_tables;
    const int count = k ? ctx->ac_count : ctx->dc_count;
    if (count < 0 || count > 16) std::abort();
    for (int i = 0; i < count; ++i) {
      const tavjpeg_huffman_table& t = tables[i];
      if (!t.codes) continue;
      if (t.symbol_space != (k ? 256 : 16)) std::abort();
      // Every code fits its length, so the lookahead index stays inside the table.
      for (int s = 0; s < t.symbol_space; ++s)
        if (t.codes[s].length > 16 || (t.codes[s].length && t.codes[s].code >> t.codes[s].length)) std::abort();
    }
  }
  if (tavjpeg_build_lookahead(ctx, 8) == -2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  for (int strict = 0; strict < 2; ++strict) {
    ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
    tav::detail::JpegStorageInput stream(&storage);
    tavjpeg_context* ctx = tavjpeg_tables_new();
    if (!ctx) return 0;
    ctx->stream = &stream;
    ctx->strict = strict;
    ctx->last_line = 0xFFFF;
    const int status = tavjpeg_read_headers(ctx);
    if (!known_status(status)) std::abort();
    // A positive status after a scan header: the frame was read and checked.
    if (status > 0 && ctx->scan_header[2] != 0) {
      if (ctx->frame_components < 1 || ctx->frame_components > 4) std::abort();
      for (int i = 0; i < 6; ++i)
        if (ctx->divisors[i] < 1 || ctx->divisors[i] > 4) std::abort();
      if (ctx->height && ctx->last_line > ctx->height - 1) std::abort();
      if ((ctx->x_resolution == 0) != (ctx->y_resolution == 0)) std::abort();
      if (status == 1 && ctx->x_resolution == 0) std::abort();
      tavjpeg_prepare_dequant_tables(ctx);
    }
    check_tables(ctx);
    tavjpeg_context_free(ctx);
  }
  ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
  tav::detail::JpegStorageInput stream(&storage);
  tavjpeg_probe_record* list = tavjpeg_probe_new(&stream);
  if (!list || storage.tell() != 0 || list->kind != 1) std::abort();
  if (list->next && (list->next->kind != 2 || list->next->next)) std::abort();
  tavjpeg_probe_free(list);
  return 0;
}
