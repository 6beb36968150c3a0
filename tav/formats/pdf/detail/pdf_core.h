// The library's own PDF reader core: a procedural module that keeps one document in process-wide
// state. It reads just enough of a file to find the images each page paints; it decodes no image.
// Every entry point returns 0 or one of the small error codes below. Callers serialise all use
// (one document at a time, one thread at a time).
#pragma once

#include <cstdint>

// Error codes of the reader core.
inline constexpr int kTavPdfSyntax = 1;
inline constexpr int kTavPdfType = 2;
inline constexpr int kTavPdfValue = 3;
inline constexpr int kTavPdfStackOverflow = 4;
inline constexpr int kTavPdfStackUnderflow = 5;
inline constexpr int kTavPdfLineTooLong = 6;
inline constexpr int kTavPdfKeyMissing = 7;
inline constexpr int kTavPdfIO = 11;
inline constexpr int kTavPdfMemory = 13;
inline constexpr int kTavPdfDamaged = 14;
inline constexpr int kTavPdfRotation = 16;
inline constexpr int kTavPdfUnsupported = 20;

// One Info string: the entry's bytes followed by two zero bytes (so UTF-16 text ends too), or
// null when absent. The bytes live in the document's memory until tavpdf_close.
struct TavPdfInfoString {
  const char* text = nullptr;
  std::int32_t length = 0;
};

// What tavpdf_page_count fills in.
struct TavPdfDocumentRecord {
  std::int32_t page_count = 0;
  std::int32_t version = 0;  // major x 10 + minor
  TavPdfInfoString title;
  TavPdfInfoString author;
  TavPdfInfoString subject;
  TavPdfInfoString keywords;
  TavPdfInfoString creator;
  TavPdfInfoString producer;
  TavPdfInfoString creation_date;
  TavPdfInfoString mod_date;
};

// One node of a page's object chain: the head (28-byte IMT list header and the Rotate word), one
// 96-byte IMT object record per painted image, then the terminator (0xDEADFEED and the count).
// The chain lives until tavpdf_close.
struct TavPdfChainNode {
  TavPdfChainNode* next = nullptr;
  std::uint32_t size = 0;   // bytes used in data
  std::uint32_t flags = 0;  // kTavPdfNodeInvertMask; not part of the record
  std::uint8_t data[96] = {};
};

// The stencil mask of this node paints where its data bit is 0, so it must be inverted to be
// read as a mask whose set bits paint.
inline constexpr std::uint32_t kTavPdfNodeInvertMask = 1;

// Opens the file at path: -1 when it cannot be opened, 13 without memory, 11 when it cannot be
// measured. A document still open is closed first.
int tavpdf_open(const char* path);
// Reads the document structure (version, cross-reference, trailer, Info, page tree) into *record.
int tavpdf_page_count(TavPdfDocumentRecord* record);
// Interprets page (counted from 1) and hands out the head of its object chain.
int tavpdf_get_page(int page, TavPdfChainNode** head);
// Frees the file and all memory. Always does so, also after an error; a second call answers 0.
int tavpdf_close();
