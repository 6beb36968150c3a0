// The JBIG coder: the lowest resolution layer of 1 to 35 bit-planes in sequential stripes, coded
// with the QM arithmetic coder. Plain functions over one record that the caller allocates
// zero-filled; bytes leave and enter through one callback, errors are numbers kept in the record.
#pragma once

#include <cstddef>
#include <cstdint>

struct TavJBIGContext;

// Encoder output: only the low 8 bits of byte count. Decoder input: the next byte in the low 8 bits.
using TavJBIGOutput = void (*)(TavJBIGContext* context, int byte, void* user);
using TavJBIGInput = int (*)(TavJBIGContext* context, void* user);

// Option bits of the header.
inline constexpr std::uint8_t kTavJBIGLrlTwo = 0x40;
inline constexpr std::uint8_t kTavJBIGVLength = 0x20;
inline constexpr std::uint8_t kTavJBIGTpbOn = 0x08;
// Order bits; only SMID steers the coding order.
inline constexpr std::uint8_t kTavJBIGSmid = 0x01;

// Error numbers kept in the record.
enum TavJBIGError : std::int32_t {
  kTavJBIGBadInit = 1,
  kTavJBIGBadState = 3,
  kTavJBIGIOFailure = 4,
  kTavJBIGAbort = 5,
  kTavJBIGNoData = 6,  // more lines of a stripe decoded after its data ended than a page holds
  kTavJBIGNoStripeEnd = 7,
  kTavJBIGTooManyAtMoves = 8,
  kTavJBIGBadNewLen = 9,
  kTavJBIGBadDL = 10,
  kTavJBIGBadD = 11,
  kTavJBIGBadP = 12,
  kTavJBIGBadXD = 13,
  kTavJBIGBadYD = 14,
  kTavJBIGBadL0 = 15,
  kTavJBIGBadMX = 16,
  kTavJBIGBadMY = 17,
  kTavJBIGBadTx = 18,
  kTavJBIGBadTy = 19,
};

struct TavJBIGContext {
  static constexpr int kPlanes = 36;
  static constexpr int kLineBuffers = 1 + 2 * kPlanes;
  static constexpr int kLinePad = 20;     // zero pixels left of a line for the template's far reach
  static constexpr int kLineData = 4096;  // 32768 pixels
  static constexpr int kLineTail = 4;     // zero bytes right of a line for the windows' look-ahead
  static constexpr int kLineSize = kLinePad + kLineData + kLineTail;
  static constexpr int kAtSlots = 64;

  struct AtChange {
    std::uint32_t line;  // line within the stripe from which the change holds
    std::int8_t tx;
    std::uint8_t ty;
  };

  struct Plane {
    std::uint8_t reset;      // the next stripe starts from a clean state
    std::uint8_t prev_lntp;  // typical-prediction value of the previous line
    std::uint8_t at_count;
    std::uint8_t line1;  // buffer index of line y-1
    std::uint8_t line2;  // buffer index of line y-2
    std::int8_t tx;
    std::uint8_t ty;
    AtChange at[kAtSlots];  // sorted by line, the first due first
    std::uint32_t a;
    std::uint32_t c;
    std::int32_t ct;
    std::uint32_t zeros;  // encoder: 0x00 bytes held back
    std::uint32_t sc;
    std::uint32_t buffer;   // 256: no byte held
    std::uint8_t st[1024];  // bits 0-6 state index, bit 7 the MPS
  };

  std::int32_t error;
  std::int32_t profile;
  std::uint8_t current;  // buffer index of the line being coded
  std::uint8_t pending_count;
  AtChange pending[kAtSlots];
  std::uint8_t dl, d, p;
  std::uint32_t xd, yd, l0;
  std::uint8_t mx, my, order, options;
  Plane planes[kPlanes];
  std::uint32_t plane, stripe, line;
  std::uint32_t without_data;  // decoder: lines of this stripe decoded after its data ended
  std::uint32_t state;
  std::uint8_t pushback[8];
  std::uint8_t pushback_count;
  TavJBIGOutput output;
  TavJBIGInput input;
  void* user;
  std::uint8_t lines[kLineBuffers][kLineSize];
};

// The only values init accepts besides sizeof(TavJBIGContext).
inline constexpr int kTavJBIGVersion = 1;
inline constexpr int kTavJBIGUnit = 4;

// Shared by both directions.
int tavjbig_set_size(TavJBIGContext* context, std::uint32_t xd, std::uint32_t yd);
int tavjbig_set_stripe_lines(TavJBIGContext* context, std::uint32_t l0);
int tavjbig_set_planes(TavJBIGContext* context, int p);
int tavjbig_set_mx(TavJBIGContext* context, int mx);
int tavjbig_set_order(TavJBIGContext* context, int order);
int tavjbig_set_options(TavJBIGContext* context, int options);
int tavjbig_set_error(TavJBIGContext* context, int number);
int tavjbig_check_bih(TavJBIGContext* context);

// Getters answer 0 once the error word is set.
int tavjbig_error(const TavJBIGContext* context);
std::uint32_t tavjbig_width(const TavJBIGContext* context);
std::uint32_t tavjbig_height(const TavJBIGContext* context);
std::uint32_t tavjbig_stripe_lines(const TavJBIGContext* context);
int tavjbig_planes(const TavJBIGContext* context);
int tavjbig_order(const TavJBIGContext* context);
int tavjbig_plane(const TavJBIGContext* context);
std::uint32_t tavjbig_line(const TavJBIGContext* context);
std::uint32_t tavjbig_stripe_line(const TavJBIGContext* context);

// Encoder.
int tavjbig_enc_init(TavJBIGContext* context, int profile, int version, int unit, std::size_t size);
int tavjbig_enc_set_output(TavJBIGContext* context, TavJBIGOutput output, void* user);
int tavjbig_enc_write_header(TavJBIGContext* context);
int tavjbig_enc_begin(TavJBIGContext* context);
int tavjbig_enc_write_line(TavJBIGContext* context, const std::uint8_t* line);
int tavjbig_enc_finish(TavJBIGContext* context);

// Decoder.
int tavjbig_dec_init(TavJBIGContext* context, int profile, int version, int unit, std::size_t size);
int tavjbig_dec_set_input(TavJBIGContext* context, TavJBIGInput input, void* user);
int tavjbig_dec_read_header(TavJBIGContext* context);
int tavjbig_dec_begin(TavJBIGContext* context);
int tavjbig_dec_read_line(TavJBIGContext* context, std::uint8_t* line);
int tavjbig_dec_finish(TavJBIGContext* context);
