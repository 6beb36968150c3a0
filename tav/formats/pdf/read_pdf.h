// The reader of image-only PDF files: a header probe that describes one page (and, for page 0,
// every page) and a reader that composes the page's images into lines. All use of the reader
// core is serialised by the PDF mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"

class InputStorage;

// The version and Info strings of one PDF file.
struct TavPDFDocumentInfo {
  std::int32_t version = 130;  // major x 100 + minor x 10
  std::string author;
  std::string subject;
  std::string keywords;
  std::string producer;
  std::string creator;
  std::string title;
};

// What every page header of one file shares.
struct TavPDFDocument : TavPDFDocumentInfo {
  std::int32_t page_count = 0;
  std::string mod_date;
  std::string creation_date;
};

// Files with more pages are described up to this page.
inline constexpr std::int32_t kTavPDFMaxPages = 4096;

class TavReadPDFHeader : public TavPrivateHeader {
 public:
  TavReadPDFHeader(InputStorage* storage, std::int32_t page) : page(page), storage(storage) {}
  TavReadPDFHeader(const TavReadPDFHeader&) = delete;
  TavReadPDFHeader& operator=(const TavReadPDFHeader&) = delete;
  // Closes a document left open (under the PDF mutex), then deletes the header.
  void release() override;
  // Releases the following headers one after another, not by recursion.
  ~TavReadPDFHeader() override;

  // Describes the page; false when the file or page cannot be described (reported where a
  // report is due).
  bool initialize();
  // The header of the following page, made once and owned by this one; null after the last.
  TavReadPDFHeader* next();

  std::int32_t page;  // from 1; 0 asks for every page
  std::int32_t rotation = 0;
  std::int32_t x_resolution = 0;
  std::int32_t y_resolution = 0;
  std::int32_t layer_count = 0;
  bool thumbnail = false;
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
  std::int32_t area_x = 0;
  std::int32_t area_y = 0;
  InputStorage* storage;           // not owned
  std::int32_t status = tav::kOk;  // 1, or -3 when the page holds no image layer
  TavHeader header;
  TavCountedPtr<TavPDFDocument> document;
  std::unique_ptr<TavHeader> thumbnail_header;
  bool open = false;

 private:
  bool read_document();
  TavReadPDFHeader* next_ = nullptr;
  bool next_tried_ = false;
};

class TavReadPDF {
 public:
  // The description of page (0: page 1, with every following page chained), or null.
  static TavReadPDFHeader* private_header(InputStorage* storage, std::int32_t page);
  // The composed page's lines.
  static TavRoot* create(InputStorage* storage, std::int32_t page);
  // The header's page, or page 1 without one.
  static TavRoot* create(InputStorage* storage, const TavReadPDFHeader* header);
};

// An Info string as text: UTF-16 with a byte-order mark becomes code page 932 (Shift_JIS as
// Windows has it); other bytes are copied. At most limit bytes are written, the terminator
// included; a character that cannot be converted ends the text. source_length -1: up to the
// string's terminator (two zero bytes for UTF-16). Answers the length written.
std::size_t tav_pdf_convert_info_string(char* destination, const char* source, std::size_t limit,
                                        std::ptrdiff_t source_length = -1);
