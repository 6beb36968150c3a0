// The attribute set of a page being written: completed from the description of the link that is
// written, checked against it, validated before the IFD is built, turned into the IFD's entries
// and bytes, and patched as the strips are stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/storage.h"
#include "tav/tiff/detail/write_ifd.h"
#include "tav/tiff/tifffx_header.h"

class TavWriteTIFFHeader : public TavTIFFFXHeader, public TavTIFFTypes, public TavTIFFFXTypes, public TavTIFF6Types {
 public:
  TavWriteTIFFHeader();
  // The attributes of a header read from a file; global parameters become writable ones.
  explicit TavWriteTIFFHeader(const TavTIFFFXHeader& attributes);
  // The option's attributes in the given byte order, completed (and checked) from the link's description.
  TavWriteTIFFHeader(const TavWriteTIFFHeader& option, const TavHeader& link_header, std::int32_t byte_order);
  TavWriteTIFFHeader(const TavWriteTIFFHeader& o);
  TavWriteTIFFHeader& operator=(const TavWriteTIFFHeader& o);
  ~TavWriteTIFFHeader() override;

  using TavTIFF6Header::tav_header;
  using TavTIFF6Header::tile_specs;
  TavTIFFGlobalParameters* create_global_parameters() override;

  // Completes the attributes from a link's description; with check it must be accepted first
  // (else -3 and nothing changes).
  bool tav_header(const TavHeader& h, bool check);
  virtual bool accepts(const TavHeader& h);
  virtual bool accepts_and_adjust(const TavHeader& h, bool adjust);
  // Repairs strip layouts that do not add up (warning 202); false when it repaired one.
  virtual bool validate_strip_attrs();
  // Completes byte counts, offsets and SubIFDs; false when the page cannot be written.
  bool validate_attributes();
  // The strip list, built on the first call; empty after a report.
  TavCountedPtr<TavTileSpecArray> tile_specs();

  bool create_ifd();
  // Appends the header of the first strip of an MRC colour layer.
  bool add_child(const TavHeader& child_link_header, const TavWriteTIFFHeader* child_option);
  // The page IFD's size with the list brought up to date; 0 when it cannot be built.
  std::uint64_t ifd_size();
  // Assigns offsets and writes the IFD (and the global-parameters IFD) at the current position;
  // answers the bytes written, 0 when nothing was.
  std::uint32_t write_ifd(OutputStorage* storage);
  // Whether the last write_ifd stored both IFDs whole.
  bool ifd_written_whole() const { return ifd_whole_; }
  // Page writers write the page IFD's entry count 0 and store it once the page's last byte is:
  // until then the IFD describes no page.
  void defer_entry_count() { count_later_ = true; }
  // Stores the entry count of the IFD last written; 1, or the code of a -16 or -11 report.
  std::int32_t commit_ifd(OutputStorage* storage);
  // Strip bookkeeping around strip number strip_index; false at the first failed seek or write.
  bool strip_start(OutputStorage* storage);
  bool strip_end(OutputStorage* storage);
  // Whether the last strip_start or strip_end failed in a seek (else in a write).
  bool bookkeeping_seek_failed() const { return seek_failed_; }

  const TavWriteTIFFImageFileDirectory& ifd() const { return ifd_; }
  const std::vector<TavCountedPtr<TavWriteTIFFHeader>>& children() const { return children_; }

  // Patch positions, storage positions of the values written last.
  std::uint32_t strip_offsets_slot = 0;
  std::uint32_t byte_counts_slot = 0;
  std::uint32_t sub_ifds_position = 0;
  std::uint32_t tag_34694_position = 0;
  std::uint32_t jpeg_length_position = 0;
  std::uint32_t strip_index = 0;

 private:
  void copy_from(const TavWriteTIFFHeader& o);
  bool copy_global_parameters(const TavTIFFGlobalParameters* source);
  bool list_is_current() const;
  bool refresh();
  void assign_offsets(std::uint32_t position);
  TavWriteTIFFGlobalParameters* writable_global_parameters() const;

  TavCountedPtr<TavTileSpecArray> strips_;
  TavWriteTIFFImageFileDirectory ifd_;
  TavTIFFFXHeader snapshot_;
  bool built_ = false;
  bool seek_failed_ = false;
  bool ifd_whole_ = false;
  bool count_later_ = false;
  std::vector<TavCountedPtr<TavWriteTIFFHeader>> children_;
};
