// The numbers a TIFF file uses, each named once: compressions, photometric interpretations, the
// small enumerations of the image tags and the tag numbers the readers and writers handle.
#pragma once

#include <cstdint>

namespace tav::tiff {

// Compression (tag 259).
namespace compression {
// Rows still end on byte boundaries: 10 one-bit pixels take 2 bytes, the last 6 bits being
// padding.
inline constexpr std::uint32_t kNone = 1;
inline constexpr std::uint32_t kCCITTRLE = 2;  // Modified Huffman, no EOLs, rows byte-aligned
// The number alone does not name the coding: is_mh_coded() and is_mr_or_mmr_coded() split it on
// t4::k2D, and the codec table holds a row for each.
inline constexpr std::uint32_t kCCITTT4 = 3;   // T.4: MH, or MR when T4Options bit 0 is set
inline constexpr std::uint32_t kCCITTT6 = 4;   // T.6: MMR
inline constexpr std::uint32_t kLZW = 5;
// Kept apart from kJPEG because the stream is laid out differently;
// TavTIFFFXHeader::is_jpeg_coded() answers true for 7 only.
inline constexpr std::uint32_t kOJPEG = 6;     // the TIFF 6.0 JPEG, one interchange stream
inline constexpr std::uint32_t kJPEG = 7;      // a JPEG stream per strip, tables in JPEGTables
inline constexpr std::uint32_t kJBIGT85 = 9;   // bi-level JBIG (TIFF-FX)
inline constexpr std::uint32_t kJBIGT43 = 10;  // colour JBIG (TIFF-FX)
// 0x8005, which does not fit a signed 16-bit number, so a compression must stay unsigned or wider.
inline constexpr std::uint32_t kPackBits = 32773;
}  // namespace compression

// PhotometricInterpretation (tag 262).
namespace photometric {
// Sample 0 is white, so a set bit is black, which is the sense the fax codes work in.
inline constexpr std::int32_t kMinIsWhite = 0;
// The reverse of kMinIsWhite: mixing the two up yields a negative image, not an error.
inline constexpr std::int32_t kMinIsBlack = 1;
inline constexpr std::int32_t kRGB = 2;
// Samples are indexes into ColorMap, not intensities, so arithmetic such as averaging them has no
// meaning before the lookup.
inline constexpr std::int32_t kPalette = 3;
inline constexpr std::int32_t kMask = 4;
inline constexpr std::int32_t kSeparated = 5;
// Chroma may be subsampled, in which case the bytes of a row no longer follow from width times
// samples.
inline constexpr std::int32_t kYCbCr = 6;
// The three L*a*b* kinds differ in how a* and b* are stored: signed here, offset unsigned in
// kICCLab, and scaled by the Decode ranges in kITULab.
inline constexpr std::int32_t kCIELab = 8;
inline constexpr std::int32_t kICCLab = 9;
inline constexpr std::int32_t kITULab = 10;
}  // namespace photometric

// FillOrder (tag 266).
namespace fill_order {
inline constexpr std::int32_t kMsbFirst = 1;
// The leftmost pixel sits in the lowest bit, so each byte must be mirrored before code that
// expects kMsbFirst: 0x01 becomes 0x80.
inline constexpr std::int32_t kLsbFirst = 2;
}  // namespace fill_order

// PlanarConfiguration (tag 284).
namespace planar {
inline constexpr std::int32_t kContiguous = 1;
// Each sample has its own set of strips, so the offsets multiply: 10 strips of a 3-sample image
// need 30 entries.
inline constexpr std::int32_t kSeparate = 2;
}  // namespace planar

// ResolutionUnit (tag 296).
namespace resolution_unit {
// The resolutions then give only the pixel's aspect ratio, not a physical size. An absent tag
// means kInch, not this.
inline constexpr std::int32_t kNone = 1;
inline constexpr std::int32_t kInch = 2;
inline constexpr std::int32_t kCentimetre = 3;
}  // namespace resolution_unit

// Predictor (tag 317).
namespace predictor {
inline constexpr std::uint16_t kNone = 1;
// Each sample holds its difference from the same sample of the pixel to the left, modulo the
// sample size. In 8 bits the stored 10, 2, 255 stand for 10, 12, 11. TavUndiffHorizontal restores
// them.
inline constexpr std::uint16_t kHorizontal = 2;
}  // namespace predictor

// Bits of T4Options (tag 292) and T6Options (tag 293).
namespace t4 {
// These are masks to test with &, not bit positions: bits 0, 1 and 2 have the values 1, 2 and 4.
inline constexpr std::uint32_t k2D = 1;
inline constexpr std::uint32_t kUncompressed = 2;
// Zero bits are put before an EOL so that it ends on a byte boundary.
inline constexpr std::uint32_t kFillBits = 4;
}  // namespace t4
namespace t6 {
inline constexpr std::uint32_t kUncompressed = 2;
}  // namespace t6

// Tag numbers: TIFF 6.0, TIFF-FX (RFC 2301) and the few private ones read.
namespace tag {
// A set of flags, to be tested by bit; is_mrc_primary() looks at 0x10. The tags below stand in
// ascending order, which is also the order TIFF requires of the entries in a directory.
inline constexpr std::uint16_t kNewSubfileType = 254;
inline constexpr std::uint16_t kSubfileType = 255;
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometricInterpretation = 262;
inline constexpr std::uint16_t kThreshholding = 263;
inline constexpr std::uint16_t kCellWidth = 264;
inline constexpr std::uint16_t kCellLength = 265;
inline constexpr std::uint16_t kFillOrder = 266;
inline constexpr std::uint16_t kDocumentName = 269;
inline constexpr std::uint16_t kImageDescription = 270;
inline constexpr std::uint16_t kMake = 271;
inline constexpr std::uint16_t kModel = 272;
inline constexpr std::uint16_t kStripOffsets = 273;
inline constexpr std::uint16_t kOrientation = 274;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
// When absent, the whole image is one strip.
inline constexpr std::uint16_t kRowsPerStrip = 278;
inline constexpr std::uint16_t kStripByteCounts = 279;
inline constexpr std::uint16_t kMinSampleValue = 280;
inline constexpr std::uint16_t kMaxSampleValue = 281;
inline constexpr std::uint16_t kXResolution = 282;
inline constexpr std::uint16_t kYResolution = 283;
inline constexpr std::uint16_t kPlanarConfiguration = 284;
inline constexpr std::uint16_t kPageName = 285;
inline constexpr std::uint16_t kXPosition = 286;
inline constexpr std::uint16_t kYPosition = 287;
inline constexpr std::uint16_t kFreeOffsets = 288;
inline constexpr std::uint16_t kFreeByteCounts = 289;
inline constexpr std::uint16_t kGrayResponseUnit = 290;
inline constexpr std::uint16_t kGrayResponseCurve = 291;
inline constexpr std::uint16_t kT4Options = 292;
inline constexpr std::uint16_t kT6Options = 293;
inline constexpr std::uint16_t kResolutionUnit = 296;
inline constexpr std::uint16_t kPageNumber = 297;
inline constexpr std::uint16_t kTransferFunction = 301;
inline constexpr std::uint16_t kSoftware = 305;
inline constexpr std::uint16_t kDateTime = 306;
inline constexpr std::uint16_t kArtist = 315;
inline constexpr std::uint16_t kHostComputer = 316;
inline constexpr std::uint16_t kPredictor = 317;
inline constexpr std::uint16_t kWhitePoint = 318;
inline constexpr std::uint16_t kPrimaryChromaticities = 319;
inline constexpr std::uint16_t kColorMap = 320;
inline constexpr std::uint16_t kHalftoneHints = 321;
inline constexpr std::uint16_t kTileWidth = 322;
inline constexpr std::uint16_t kTileLength = 323;
inline constexpr std::uint16_t kTileOffsets = 324;
inline constexpr std::uint16_t kTileByteCounts = 325;
// The header keeps the three fax-quality fields at -1 until their tags are read, since 0 is a real
// answer.
inline constexpr std::uint16_t kBadFaxLines = 326;
inline constexpr std::uint16_t kCleanFaxData = 327;
inline constexpr std::uint16_t kConsecutiveBadFaxLines = 328;
inline constexpr std::uint16_t kSubIFDs = 330;
inline constexpr std::uint16_t kInkSet = 332;
inline constexpr std::uint16_t kInkNames = 333;
inline constexpr std::uint16_t kNumberOfInks = 334;
inline constexpr std::uint16_t kDotRange = 336;
inline constexpr std::uint16_t kTargetPrinter = 337;
inline constexpr std::uint16_t kExtraSamples = 338;
inline constexpr std::uint16_t kSampleFormat = 339;
inline constexpr std::uint16_t kSMinSampleValue = 340;
inline constexpr std::uint16_t kSMaxSampleValue = 341;
inline constexpr std::uint16_t kTransferRange = 342;
inline constexpr std::uint16_t kIndexed = 346;
// Tables shared by the strips of a kJPEG page; a strip that relies on them cannot be decoded
// alone.
inline constexpr std::uint16_t kJPEGTables = 347;
// The value is a file offset to another directory. Being lower than 401 to 405, it comes first in
// a sorted directory, and the TIFF-FX reader relies on that to accept those tags in the image's
// own directory.
inline constexpr std::uint16_t kGlobalParametersIFD = 400;
inline constexpr std::uint16_t kProfileType = 401;
inline constexpr std::uint16_t kFaxProfile = 402;
inline constexpr std::uint16_t kCodingMethods = 403;
inline constexpr std::uint16_t kVersionYear = 404;
inline constexpr std::uint16_t kModeNumber = 405;
// The count is of rationals, two for each channel: 6 for an L*a*b* image.
inline constexpr std::uint16_t kDecode = 433;
inline constexpr std::uint16_t kDefaultImageColor = 434;
inline constexpr std::uint16_t kJPEGProc = 512;
inline constexpr std::uint16_t kJPEGInterchangeFormat = 513;
inline constexpr std::uint16_t kJPEGInterchangeFormatLength = 514;
inline constexpr std::uint16_t kJPEGRestartInterval = 515;
inline constexpr std::uint16_t kJPEGLosslessPredictors = 517;
inline constexpr std::uint16_t kJPEGPointTransforms = 518;
inline constexpr std::uint16_t kJPEGQTables = 519;
inline constexpr std::uint16_t kJPEGDCTables = 520;
inline constexpr std::uint16_t kJPEGACTables = 521;
inline constexpr std::uint16_t kYCbCrCoefficients = 529;
inline constexpr std::uint16_t kYCbCrSubSampling = 530;
inline constexpr std::uint16_t kYCbCrPositioning = 531;
inline constexpr std::uint16_t kReferenceBlackWhite = 532;
// When present, its length decides the number of strips, ahead of kRowsPerStrip.
inline constexpr std::uint16_t kStripRowCounts = 559;
inline constexpr std::uint16_t kRightsNotice = 33432;  // Copyright
inline constexpr std::uint16_t kICCProfile = 34675;
inline constexpr std::uint16_t kTag34694 = 34694;  // a private tag whose value's place the writer keeps
inline constexpr std::uint16_t kImageLayer = 34732;
}  // namespace tag

}  // namespace tav::tiff
