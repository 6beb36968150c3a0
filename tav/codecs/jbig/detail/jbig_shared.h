// Private to the JBIG coder: the probability table, context templates and the steps the encoder
// and the decoder share (set-up, line set-up, the coding order).
#pragma once

#include <array>
#include <cstdint>

#include "tav/codecs/jbig/detail/jbig_coder.h"

namespace tav::detail {

inline constexpr std::uint32_t kJBIGEncInit = 0x8001;
inline constexpr std::uint32_t kJBIGEncHeader = 0x8002;
inline constexpr std::uint32_t kJBIGEncStripeEnd = 0x8004;
inline constexpr std::uint32_t kJBIGEncReady = 0x8008;
inline constexpr std::uint32_t kJBIGEncInStripe = 0x8010;
inline constexpr std::uint32_t kJBIGEncDone = 0x8020;
inline constexpr std::uint32_t kJBIGDecInit = 0x4001;
inline constexpr std::uint32_t kJBIGDecHeader = 0x4002;
inline constexpr std::uint32_t kJBIGDecStripeEnd = 0x4004;
inline constexpr std::uint32_t kJBIGDecReady = 0x4008;
inline constexpr std::uint32_t kJBIGDecInStripe = 0x4010;
inline constexpr std::uint32_t kJBIGDecDone = 0x4020;

inline constexpr std::uint8_t kJBIGEsc = 0xFF;
inline constexpr std::uint8_t kJBIGStuff = 0x00;
inline constexpr std::uint8_t kJBIGSdNorm = 0x02;
inline constexpr std::uint8_t kJBIGSdRst = 0x03;
inline constexpr std::uint8_t kJBIGAbort = 0x04;
inline constexpr std::uint8_t kJBIGNewLen = 0x05;
inline constexpr std::uint8_t kJBIGAtMove = 0x06;
inline constexpr std::uint8_t kJBIGComment = 0x07;

inline constexpr std::uint32_t kJBIGNoByte = 256;  // BUFFER holds nothing yet

// The lines of one stripe the decoder gives after the stripe's data ended (a blank end of a page
// costs no bytes): more than the tallest page in one stripe, at 1200 dpi, holds.
inline constexpr std::uint32_t kJBIGMaxLinesWithoutData = 1u << 16;
// Bytes of a stripe's coded data a decoder may leave unread after its last line.
inline constexpr std::uint32_t kJBIGFlushBytes = 3;

// Typical-prediction contexts of the two templates.
inline constexpr int kJBIGTpContextTwoLine = 0x195;
inline constexpr int kJBIGTpContextThreeLine = 0x0E5;

// The QM coder's probability estimation: 113 states {LSZ, NLPS, NMPS, SWITCH}.
struct JBIGQeRow {
  std::uint16_t lsz;
  std::uint8_t nlps;
  std::uint8_t nmps;
  std::uint8_t swtch;
};
// Kept as written: four states a line, so that a state is found by its index.
// clang-format off
inline constexpr JBIGQeRow kJBIGQe[113] = {
    {0x5a1d, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080b, 18, 4, 0},
    {0x03d8, 20, 5, 0},    {0x01da, 23, 6, 0},    {0x00e5, 25, 7, 0},    {0x006f, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001a, 33, 10, 0},   {0x000d, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5a7f, 15, 15, 1},   {0x3f25, 36, 16, 0},
    {0x2cf2, 38, 17, 0},   {0x207c, 39, 18, 0},   {0x17b9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0cef, 43, 21, 0},   {0x09a1, 45, 22, 0},   {0x072f, 46, 23, 0},   {0x055c, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01b1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00f5, 57, 30, 0},   {0x00b7, 59, 31, 0},   {0x008a, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004e, 63, 34, 0},   {0x003b, 32, 35, 0},   {0x002c, 33, 9, 0},
    {0x5ae1, 37, 37, 1},   {0x484c, 64, 38, 0},   {0x3a0d, 65, 39, 0},   {0x2ef1, 67, 40, 0},
    {0x261f, 68, 41, 0},   {0x1f33, 69, 42, 0},   {0x19a8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0e74, 74, 46, 0},   {0x0bfb, 75, 47, 0},   {0x09f8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05cd, 48, 51, 0},   {0x04de, 50, 52, 0},
    {0x040f, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02d4, 52, 55, 0},   {0x025c, 53, 56, 0},
    {0x01f8, 54, 57, 0},   {0x01a4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00f6, 58, 61, 0},   {0x00cb, 59, 62, 0},   {0x00ab, 61, 63, 0},   {0x008f, 61, 32, 0},
    {0x5b12, 65, 65, 1},   {0x4d04, 80, 66, 0},   {0x412c, 81, 67, 0},   {0x37d8, 82, 68, 0},
    {0x2fe8, 83, 69, 0},   {0x293c, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1edf, 87, 72, 0},
    {0x1aa9, 87, 73, 0},   {0x174e, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119c, 74, 76, 0},
    {0x0f6b, 74, 77, 0},   {0x0d51, 75, 78, 0},   {0x0bb6, 77, 79, 0},   {0x0a40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4d1c, 88, 82, 0},   {0x438e, 89, 83, 0},   {0x3bdd, 90, 84, 0},
    {0x34ee, 91, 85, 0},   {0x2eae, 92, 86, 0},   {0x299a, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4ca9, 95, 90, 0},   {0x44d9, 96, 91, 0},   {0x3e22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32b4, 99, 94, 0},   {0x2e17, 93, 86, 0},   {0x56a8, 95, 96, 1},
    {0x4f46, 101, 97, 0},  {0x47e5, 102, 98, 0},  {0x41cf, 103, 99, 0},  {0x3c3d, 104, 100, 0},
    {0x375e, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4c0f, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415e, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50e7, 108, 107, 0}, {0x4b85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504f, 111, 107, 0}, {0x5a10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59eb, 112, 111, 1},
};
// clang-format on

// The same table indexed by a whole state byte (bit 7 the MPS), with the MPS switch folded into
// the LPS successor. Bytes whose index lies past the table behave as state 0.
struct JBIGStateTables {
  std::array<std::uint16_t, 256> lsz;
  std::array<std::uint8_t, 256> next_mps;
  std::array<std::uint8_t, 256> next_lps;
};
constexpr JBIGStateTables make_jbig_state_tables() {
  JBIGStateTables t{};
  for (int s = 0; s < 256; ++s) {
    const int index = (s & 0x7F) < 113 ? (s & 0x7F) : 0;
    const int mps = s >> 7;
    const JBIGQeRow& row = kJBIGQe[index];
    t.lsz[static_cast<std::size_t>(s)] = row.lsz;
    t.next_mps[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>((mps << 7) | row.nmps);
    const int lps_mps = row.swtch ? 1 - mps : mps;
    t.next_lps[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>((lps_mps << 7) | row.nlps);
  }
  return t;
}
inline constexpr JBIGStateTables kJBIGStates = make_jbig_state_tables();

inline std::uint8_t* jbig_line(TavJBIGContext* c, int index) { return c->lines[index] + TavJBIGContext::kLinePad; }
inline std::uint32_t jbig_line_bytes(const TavJBIGContext* c) { return (c->xd + 7) / 8; }

// Zeros the line buffers the image's planes use (with their margins); run as coding begins.
void jbig_clear_lines(TavJBIGContext* c);
// Operations that only the header-less state allows: error 3 otherwise.
bool jbig_before_header(TavJBIGContext* c);
// The set-up of a coder of either direction: the caller's version, unit and record size checked,
// the parameters set to the profile's defaults, the state and the two callbacks given, the user
// word cleared. 0, or the error code.
int jbig_init(TavJBIGContext* c, int profile, int version, int unit, std::size_t size, std::uint32_t state,
              TavJBIGInput input, TavJBIGOutput output);
// Step 3 of a line: binds the previous lines, clears them at a reset stripe, takes AT changes.
void jbig_line_setup(TavJBIGContext* c, TavJBIGContext::Plane& pl, bool stripe_start);
// Step 8 of the encoder, step 10 of the decoder: rotate buffers, count the line, move on.
void jbig_line_end(TavJBIGContext* c, TavJBIGContext::Plane& pl, bool stripe_end, bool reset_next);
bool jbig_is_stripe_end(const TavJBIGContext* c);

}  // namespace tav::detail
