// The JPEG codec's marker segments: the encoder's header sequence, the parser of a stream's
// headers up to its first scan, the scan-level readers the decoder uses, and the header probe.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_context.h"

// SOI, the APP segment the APP mode chooses, DHT, DQT, DRI, SOF0, SOS; 1 or -11.
int tavjpeg_write_headers(tavjpeg_context* ctx);
int tavjpeg_write_soi(tavjpeg_context* ctx);
int tavjpeg_write_eoi(tavjpeg_context* ctx);
int tavjpeg_write_restart(tavjpeg_context* ctx);  // 0xFF, 0xD0 + (counter mod 8); counts it

// Headers up to and including the first SOS: 1, 100 (no usable resolution), -1, -3, -11, -12, -14.
int tavjpeg_read_headers(tavjpeg_context* ctx);

// Scan-level readers. A marker read gives the code byte (0x01..0xFE) or a negative status.
int tavjpeg_next_marker(tavjpeg_context* ctx);  // strict: a pending marker first, then 0xFF, fill, code
int tavjpeg_find_marker(tavjpeg_context* ctx);  // skips to the next 0xFF followed by a nonzero byte
int tavjpeg_read_dht(tavjpeg_context* ctx);
int tavjpeg_read_sos(tavjpeg_context* ctx);
int tavjpeg_read_dnl(tavjpeg_context* ctx);      // after the DNL marker: length and line count
int tavjpeg_read_dri(tavjpeg_context* ctx);      // after the DRI marker
int tavjpeg_skip_segment(tavjpeg_context* ctx);  // after a marker: passes over its segment by its length
// 1 when the next marker is the expected restart marker (the counter then moves on), -3 otherwise.
int tavjpeg_check_restart(tavjpeg_context* ctx);

// One record per image of a probed stream: the image, then its thumbnail.
struct tavjpeg_probe_record {
  tavjpeg_probe_record* next;
  std::int32_t status;
  std::int32_t kind;  // 1 the image, 2 its thumbnail
  std::int32_t width, height;
  std::uint32_t depth_code;
  std::int32_t x_resolution, y_resolution;
  std::int32_t coding;     // 32 JPEG-coded, 0 raw samples
  std::int32_t link_kind;  // 6
  void* buffers[3];        // released with the record when set
};

// Reads the headers from the stream's position and seeks back; null only when the first record
// cannot be allocated.
tavjpeg_probe_record* tavjpeg_probe_new(tav::detail::JpegByteStream* stream);
void tavjpeg_probe_free(tavjpeg_probe_record* list);
