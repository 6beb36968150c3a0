// The state of one TIFF file written page by page: whether the file header is written, where
// the last IFD's next-IFD field lies, and the link to an IFD not yet complete.
#pragma once

#include <cstdint>

#include "tav/core/storage.h"

class TavWriteMultiPageManager {
 public:
  explicit TavWriteMultiPageManager(OutputStorage* storage) : storage_(storage) {}
  TavWriteMultiPageManager(const TavWriteMultiPageManager&) = delete;
  TavWriteMultiPageManager& operator=(const TavWriteMultiPageManager&) = delete;
  virtual ~TavWriteMultiPageManager();
  // Ends the manager's work and deletes it.
  virtual void finish();
  OutputStorage* storage() const { return storage_; }

 protected:
  OutputStorage* storage_;  // not owned
};

class TavWriteTIFFMultiPageManager : public TavWriteMultiPageManager {
 public:
  // Null, and -2, for a null or closed storage. expected_pages: 0 open-ended, 1 a single page.
  static TavWriteTIFFMultiPageManager* create(OutputStorage* storage, std::uint32_t expected_pages,
                                              std::int32_t byte_order);
  TavWriteTIFFMultiPageManager(OutputStorage* storage, std::uint32_t expected_pages, std::int32_t byte_order);
  // Ends the chain: a page linked but never completed is cut off.
  ~TavWriteTIFFMultiPageManager() override;
  // The same, then deletes the manager: also when the report of a failed cut throws.
  void finish() override;

  // Before a page's IFD is written at the storage's position: links it from the previous IFD.
  // False after a -11 report: the page is in no chain, and its writer fails.
  bool page_start();
  // After the IFD is written: the value in its next-IFD field and that field's position.
  void update(std::uint32_t next_ifd_value, std::uint32_t next_field_position);
  void page_end() { ++pages_written_; }
  // The field that links the next page: the last page's next-IFD field, or the file header's
  // first-IFD field before the first page.
  std::uint32_t link_field() const { return pages_written_ == 0 ? 4 : next_field_position_; }
  // Drops the page linked from a field that link_field() gave before it started: the field is set
  // to 0 and the chain ends there. False after a -11 report.
  bool cut_at(std::uint32_t field);

  bool writes_file_header() const { return writes_file_header_; }
  std::uint32_t pages_written() const { return pages_written_; }
  std::uint32_t expected_pages() const { return expected_pages_; }
  std::uint32_t next_field_position() const { return next_field_position_; }
  std::int32_t byte_order() const { return byte_order_; }
  std::uint32_t pending_link() const { return pending_link_; }

 protected:
  void end_chain();

  bool writes_file_header_ = true;
  std::uint32_t pages_written_ = 0;
  std::uint32_t expected_pages_;
  std::uint32_t next_field_position_ = 0;
  std::int32_t byte_order_;
  std::uint32_t pending_link_ = 0;
};

// Chains the IFDs of the strips of one MRC colour layer inside a file whose header is written.
class TavWriteTIFFChildMultiPageManager : public TavWriteTIFFMultiPageManager {
 public:
  TavWriteTIFFChildMultiPageManager(OutputStorage* storage, std::uint32_t expected_pages, std::int32_t byte_order)
      : TavWriteTIFFMultiPageManager(storage, expected_pages, byte_order) {
    writes_file_header_ = false;
  }
};
