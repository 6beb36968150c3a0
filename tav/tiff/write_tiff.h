// The links that write one TIFF page: the generic strip writer, the TIFF page base that writes
// the file header and the IFD, the three page writers, and the entry points that choose among them.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "tav/codecs/tile_table.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/link.h"
#include "tav/core/nested_process.h"
#include "tav/core/storage.h"
#include "tav/tiff/detail/write_tiff_header.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff_option.h"

class TavWriteTilesBase {
 public:
  virtual ~TavWriteTilesBase();
  // Ends the current strip and starts the next: its view bounded, its writer made.
  virtual bool next_strip();
  // Ends the current strip writer, which flushes its data to the storage.
  virtual void end_strip();

  std::uint32_t next_index() const { return next_index_; }
  const TavCountedPtr<TavTileSpecArray>& strips() const { return strips_; }

 protected:
  TavWriteTilesBase(OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips, TavNestedProcess* view, bool coded)
      : storage_(storage), strips_(std::move(strips)), view_(view), coded_(coded) {}
  virtual TavWrite* create_encoder(TavRead* view, OutputStorage* storage) = 0;

  OutputStorage* storage_;
  std::uint32_t next_index_ = 0;
  TavCountedPtr<TavTileSpecArray> strips_;
  // Keeps the first failure's code; the page then stops.
  void fail(std::int32_t code) {
    failed_ = true;
    if (failure_ > 0) failure_ = code;
  }

  TavWrite* strip_writer_ = nullptr;
  TavNestedProcess* view_;
  bool coded_;
  bool failed_ = false;       // a strip writer stopped on a failure
  bool done_ = false;         // the page is complete or stopped
  std::int32_t failure_ = 1;  // the code of the failure that stopped the page
};

// Cuts its input into strips through a bounded view and writes each through a fresh chain.
class TavWriteTiles : public TavWrite, public TavWriteTilesBase {
 public:
  using TavRoot::end;
  void end(TavRoot* caller) override;
  bool initiate() override { return true; }
  // Stores one line (or block of coded bytes); 0 when the page is complete or stopped. A page
  // stopped by a failure, or whose input ended before its last row, ends with that status.
  int write() override;

  // The strip view a page writer reads through: rows for raw and run-list lines, else bytes.
  static TavNestedProcess* create_view(TavRead* link, const TavCountedPtr<TavTileSpecArray>& strips);

 protected:
  TavWriteTiles(TavNestedProcess* view, OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips);

 private:
  // done_ set, and the status from the failure that stopped the page, if any.
  int stop();
};

class TavWriteTIFFBase : public TavTIFFTypes, public TavTIFFFXTypes, public TavTIFF6Types {
 public:
  TavWriteTIFFBase(const TavHeader& link_header, OutputStorage* storage, const TavWriteTIFFOption* option);
  TavWriteTIFFBase(const TavHeader& link_header, TavWriteTIFFMultiPageManager* manager,
                   const TavWriteTIFFOption* option);
  TavWriteTIFFBase(const TavWriteTIFFBase&) = delete;
  TavWriteTIFFBase& operator=(const TavWriteTIFFBase&) = delete;
  virtual ~TavWriteTIFFBase();

  TavWriteTIFFHeader& page_header() { return page_header_; }
  TavWriteTIFFMultiPageManager* manager() const { return manager_; }

 protected:
  // Makes a manager when there is none, masks NewSubfileType and writes the header and the IFD.
  bool initialize();
  std::uint32_t write_header();
  // The strip bookkeeping of the page header around a strip: false after a -16 or -11 report.
  bool strip_end_bookkeeping();
  bool strip_start_bookkeeping();
  // Stores the IFD's entry count once the page's last byte is stored; false after a report, its
  // code in failure_code_.
  bool complete_page();
  // The strip chain that codes raw or run-list lines by the page's Compression; null when there is
  // no coder for it.
  static TavWrite* encode_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& page,
                                const TavCodingOption* coding_option);

  TavWriteTIFFHeader page_header_;
  TavWriteTIFFMultiPageManager* manager_ = nullptr;
  OutputStorage* storage_;
  bool first_strip_ = true;
  bool owns_manager_ = false;
  std::int32_t failure_code_ = 1;
  TavCountedPtr<TavCodingOption> coding_option_;
};

class TavWriteTIFFBridge : public TavWriteTiles, public TavWriteTIFFBase {
 public:
  bool initiate() override { return initialize(); }
  bool next_strip() override;

 protected:
  template <class Target>
  TavWriteTIFFBridge(TavNestedProcess* view, const TavHeader& link_header, Target target,
                     const TavWriteTIFFOption& option, OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips)
      : TavWriteTiles(view, storage, std::move(strips)), TavWriteTIFFBase(link_header, target, &option) {}
};

// Stores lines that are already coded, unchanged.
class TavWriteTIFFCode : public TavWriteTIFFBridge {
 public:
  template <class Target>
  static TavRoot* make(TavNestedProcess* view, const TavHeader& link_header, Target target,
                       const TavWriteTIFFOption& page, OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips) {
    return new (std::nothrow) TavWriteTIFFCode(view, link_header, target, page, storage, std::move(strips));
  }
  static TavRoot* create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option);
  static TavRoot* create(TavRead* link, TavWriteTIFFMultiPageManager* manager, const TavWriteTIFFOption* option);

 protected:
  using TavWriteTIFFBridge::TavWriteTIFFBridge;
  TavWrite* create_encoder(TavRead* view, OutputStorage* storage) override;
};

// Stores uncompressed lines.
class TavWriteTIFFRaw : public TavWriteTIFFBridge {
 public:
  template <class Target>
  static TavRoot* make(TavNestedProcess* view, const TavHeader& link_header, Target target,
                       const TavWriteTIFFOption& page, OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips) {
    return new (std::nothrow) TavWriteTIFFRaw(view, link_header, target, page, storage, std::move(strips));
  }
  static TavRoot* create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option);
  static TavRoot* create(TavRead* link, TavWriteTIFFMultiPageManager* manager, const TavWriteTIFFOption* option);
  // The description the page's attributes give.
  void header(TavHeader& out) const override { out = described_; }

 protected:
  template <class... A>
  explicit TavWriteTIFFRaw(A&&... a) : TavWriteTIFFBridge(std::forward<A>(a)...) {
    described_ = page_header_.update_tav_header();
  }
  TavWrite* create_encoder(TavRead* view, OutputStorage* storage) override;

 private:
  TavHeader described_;
};

// Codes raw or run-list lines by the page's Compression.
class TavEncodeAndWriteTIFF : public TavWriteTIFFBridge {
 public:
  template <class Target>
  static TavRoot* make(TavNestedProcess* view, const TavHeader& link_header, Target target,
                       const TavWriteTIFFOption& page, OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips) {
    return new (std::nothrow) TavEncodeAndWriteTIFF(view, link_header, target, page, storage, std::move(strips));
  }
  static TavRoot* create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option);
  static TavRoot* create(TavRead* link, TavWriteTIFFMultiPageManager* manager, const TavWriteTIFFOption* option);
  void header(TavHeader& out) const override { out = described_; }

 protected:
  template <class... A>
  explicit TavEncodeAndWriteTIFF(A&&... a) : TavWriteTIFFBridge(std::forward<A>(a)...) {
    described_ = page_header_.update_tav_header();
  }
  TavWrite* create_encoder(TavRead* view, OutputStorage* storage) override;

 private:
  TavHeader described_;
};

class TavWriteTIFF {
 public:
  // The page writer for the link's encode type and the option; null after a report.
  static TavRoot* create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option);
  static TavRoot* create(TavRead* link, TavWriteTIFFMultiPageManager* manager, const TavWriteTIFFOption* option);
  // Whether a page can be written with these attributes; code 1, or the first broken rule's code
  // with its message.
  static bool valid_option(const TavWriteTIFFHeader& attributes, int& code, std::string* message);
};

// A single-page file over a bare storage (the option may be null).
TavRoot* tav_create_write_tiff(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option);
// One more page of the manager's file.
TavRoot* tav_create_write_tiff_page(TavRead* link, TavWriteTIFFMultiPageManager* manager,
                                    const TavWriteTIFFOption* option);
