// Every status code the library reports, named once; the values are fixed by stored callers.
#pragma once

namespace tav {

// Success, and warnings: work goes on after these.
inline constexpr int kOk = 1;                      // success; the initial and the restored status
inline constexpr int kWarnShortData = 3;           // raw reader: a seek or read came short; the line is delivered
inline constexpr int kWarnRowInterrupted = 3;      // JPEG: a marker interrupted a row's entropy-coded data
inline constexpr int kWarnBadCode = 4;             // a bad code or early end; decoding resumes at the next line
inline constexpr int kWarnToleratedType = 13;      // TIFF: a tag of a field type that is tolerated, not allowed
inline constexpr int kWarnRepaired = 13;           // a header value that cannot be right was repaired or passed over
inline constexpr int kWarnValueType = 14;          // TIFF: a value of a type its field cannot hold
inline constexpr int kWarnAspectOnly = 100;        // JFIF: density unit 0, the densities give only the aspect ratio
inline constexpr int kWarnJpegNoResolution = 100;  // JPEG: headers read, no usable resolution
inline constexpr int kWarnUnexpectedEol = 201;     // CCITT: an end-of-line code inside a line
inline constexpr int kWarnUnexpectedRtc = 202;     // CCITT: RTC or EOFB before the last line
inline constexpr int kWarnHeightMismatch = 202;    // a writer: strips or a layer do not add up to the page's height
inline constexpr int kWarnNestedDepth = 203;       // TIFF: a nested image's bits per sample differ from the page's
inline constexpr int kWarnLineWithoutEnd = 252;    // BMP RLE: a line filled without its end code
// TIFF's consistency check: an attribute missing (1xx) or in conflict (2xx) was repaired; negative
// where the check level makes a conflict an error.
inline constexpr int kWarnNoResolution = 100;         // TIFF: no resolution, or the nested image's taken
inline constexpr int kWarnNoWidth = 101;              // TIFF: no width; the nested image's taken
inline constexpr int kWarnNoHeight = 102;             // TIFF: no height; the nested image's taken
inline constexpr int kWarnNoSamples = 103;            // TIFF: no samples per pixel
inline constexpr int kWarnResolutionConflict = 200;   // TIFF: a resolution differs from the nested image's
inline constexpr int kWarnWidthConflict = 201;        // TIFF: the width differs from the nested image's
inline constexpr int kWarnHeightConflict = 202;       // TIFF: the height differs from the nested image's
inline constexpr int kWarnSamplesConflict = 203;      // TIFF: samples or bits per sample conflict with other fields
inline constexpr int kWarnPhotometricConflict = 204;  // TIFF: the photometric interpretation conflicts with the data

// Errors: a factory answers null, initiate false, read 0.
inline constexpr int kError = 0;                 // an error without a closer code
inline constexpr int kNoMemory = -1;             // an allocation failed
inline constexpr int kBadArgument = -2;          // a null or bad argument
inline constexpr int kBadInput = -3;             // an input of a kind the link cannot take
inline constexpr int kBadStream = -3;            // JPEG: a malformed stream
inline constexpr int kBadData = -4;              // coded data that cannot be decoded or encoded
inline constexpr int kWrongKind = -5;            // a wrong kind of input link or parameter object
inline constexpr int kIOFailure = -11;           // a read, write or seek failed, or the data ended early
inline constexpr int kNotThisFormat = -12;       // the data is not in this file format
inline constexpr int kMalformed = -13;           // a malformed variant of a file format
inline constexpr int kUnsupportedVariant = -14;  // an unsupported variant of a file format
inline constexpr int kWriterSeek = -16;          // a writer failed to seek
inline constexpr int kUnsupported = -50;         // an unsupported sample type or feature
inline constexpr int kBadWidth = -201;           // a width that cannot be handled
inline constexpr int kBadHeight = -202;          // a height that cannot be handled
inline constexpr int kNoPage = -206;             // the page asked for is not in the file
inline constexpr int kUnsupportedDepth = -303;   // file header: a depth with no TavHeader form
inline constexpr int kUnsupportedColor = -304;   // an unsupported colour conversion
inline constexpr int kUnsupportedCoding = -305;  // file header: a coding with no TavHeader form

// Commands of TavRoot::lock in the creation protocol.
inline constexpr int kLockRelease = 0;   // unlock; frees the link when nothing holds it
inline constexpr int kLockAcquire = 1;   // lock
inline constexpr int kLockDeferEnd = 2;  // keep the link alive across an end
inline constexpr int kLockAbandon = 3;   // the factory failed; the input is given back

}  // namespace tav

// The names above that code has, joined by '/' where several share its value (the warnings of
// different readers do); null for a code with no name. Defined in status.cpp.
const char* tav_status_name(int code);
