// The JPEG reader link: the lines of a JPEG stream held in a byte storage, with the tables of an
// abbreviated stream (TIFF's JPEGTables) handed over through a JPEG option.
#pragma once

#include <cstdint>
#include <mutex>

#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/core/coding_option.h"
#include "tav/core/tessaly_read.h"

class TavHuffmanTableArray;
class TavPrivateHeader;
class TavReadJPEG23;

// The JPEG-family reader: what the family's files are read with.
class TavReadJPEGHeader;

class TavReadJPEG : public TavReadRasterTessaly {
 public:
  // -2 "TavReadJPEG::create()" for a null storage; else the codec's reader over the storage from
  // its position (the private header is not used), with the option's tables, if any.
  static TavReadJPEG* create(InputStorage* storage, const TavPrivateHeader* private_header,
                             const TavJPEGOption* option);
  // The family probe, defined with the format fronts: JFIF, JPEG fax, then plain JPEG, each from
  // the storage's position; null when none accepts.
  static TavReadJPEGHeader* private_header(InputStorage* storage);
  // The probes' status rule: null header -1; status 1 accepts; 0 or below deletes the header and
  // reports (silently for -12); above 1 reports the warning and accepts.
  static TavReadJPEGHeader* check_header(TavReadJPEGHeader* header);

 protected:
  explicit TavReadJPEG(InputStorage* storage) : TavReadRasterTessaly(storage) {}
};

class TavReadJPEG23 : public TavReadJPEG {
 public:
  // Decodes the storage from its position to its end. The option (kept, not owned: it must outlive
  // the link) brings tables the stream lacks and the colour type of the data; null for none.
  // -2 for a null storage; null also when the stream cannot be decoded (reported by the start).
  static TavReadJPEG23* create(InputStorage* storage, std::int32_t unused, const TavJPEGOption* option);

  bool initiate() override;

  // A codec table context of the option's table set; null without one, or after a report.
  static tavjpeg_context* create_jpeg_tables(const TavJPEGOption* option);
  // The same, with the look-ups the decoder builds made as well, so that readers on any thread
  // can adopt it together: a decoder writes nothing into tables it adopted whole.
  static tavjpeg_context* create_built_tables(const TavJPEGOption* option);
  // count records, entry t from the array's table t (zero where it has none); null for count 0
  // or after a report.
  static tavjpeg_huffman_table* create_huffman_info(std::int32_t count, const TavHuffmanTableArray& array,
                                                    std::int32_t limit);

  const tavjpeg_context* table_context() const { return tables_; }
  std::int32_t data_length() const { return data_length_; }
  const TavJPEGOption* option() const { return option_; }

 protected:
  TavReadJPEG23(InputStorage* storage, const TavJPEGOption* option);
  ~TavReadJPEG23() override;
  TessalyNode* create_instance() override;

 private:
  tavjpeg_context* tables_ = nullptr;
  bool owns_tables_ = true;  // not those of a TavJPEGSharedTablesOption
  std::int32_t data_length_ = 0;
  const TavJPEGOption* option_;
};

// A JPEG option whose table set becomes a decoder's tables once, at the first reader's start,
// for every reader of it (a TIFF page's strips, on any thread), instead of once per reader. Its
// table set must not change after that.
class TavJPEGSharedTablesOption : public TavJPEGOption {
 public:
  TavJPEGSharedTablesOption(const TavJPEGTableSet* tables, TavColorType* color_type)
      : TavJPEGOption(tables, color_type, 0) {}
  ~TavJPEGSharedTablesOption() override;
  TavJPEGSharedTablesOption& operator=(const TavJPEGSharedTablesOption&) = delete;
  // A fresh copy of the table set, whose tables are made again.
  TavJPEGSharedTablesOption* clone() const override;

  // Null without tables, or when they could not be made (reported; each later reader then makes
  // and reports its own, as with a plain option). made_here, if given, says whether this call
  // made them.
  tavjpeg_context* shared_tables(bool* made_here = nullptr) const;

 private:
  mutable std::once_flag made_;
  mutable tavjpeg_context* shared_ = nullptr;
};

// Makes the family reader over a storage; the MRC canvas decodes JPEG-coded objects with it.
class TavReadJPEGCreator {
 public:
  explicit TavReadJPEGCreator(const TavPrivateHeader* private_header = nullptr, const TavJPEGOption* option = nullptr)
      : private_header_(private_header), option_(option) {}
  TavReadJPEG* create(InputStorage* storage) const { return TavReadJPEG::create(storage, private_header_, option_); }
  TavReadJPEG* operator()(InputStorage* storage) const { return create(storage); }

 private:
  const TavPrivateHeader* private_header_;
  const TavJPEGOption* option_;
};

template <>
TavInputOwningRead<TavReadJPEG>* TavReadProcessBridge<TavReadJPEG>::create_default(TavRoot* source);
