// IMS and IMT page-object lists: a 28-byte list header, 96-byte object records and the trailer
// {0xDEADFEED, count}, all little-endian words; the readers turn a list into an MRC canvas whose
// objects read their coded data from a second storage.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/header.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/stream_decorator.h"
#include "tav/formats/canvas/mrc_canvas.h"

class InputStorage;
class TavRead;

inline constexpr std::uint32_t kTavIMTTag = 0x746D692E;  // ".imt"
inline constexpr std::uint32_t kTavIMSTag = 0x736D692E;  // ".ims"
inline constexpr std::uint32_t kTavIMSVersion = 0x00010000;
inline constexpr std::uint32_t kTavIMSTerminator = 0xDEADFEED;
inline constexpr std::int32_t kTavIMSHeaderBytes = 28;
inline constexpr std::int32_t kTavIMSRecordBytes = 96;

// One object record: the words in file order, and the description of the object's data.
struct TavIMSObjectRecord {
  std::uint32_t kind = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t rect_width = 0;
  std::int32_t rect_height = 0;
  std::uint32_t data_width = 0;
  std::uint32_t data_height = 0;
  std::uint32_t line_bytes = 0;
  std::uint32_t compression = 0;
  std::uint32_t color = 0;
  std::uint32_t reserved[3] = {0, 0, 0};
  std::uint32_t components[3] = {0, 0, 0};
  std::uint32_t data_length = 0;
  std::uint32_t data_offset = 0;
  float a = 1.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 1.0f;
  std::int32_t e = 0;
  std::int32_t f = 0;
  TavHeader header;
};

// The list as read: the records in file order, then the terminator entry (kind 0xDEADFEED).
class TavIMSHeader {
 public:
  std::vector<TavIMSObjectRecord> objects;
};

class TavReadIMSHeaderCore : public TavPrivateHeader, public TavIMSHeader {
 public:
  ~TavReadIMSHeaderCore() override = default;
  virtual void set_position_and_ctm(TavIMSObjectRecord& record) = 0;
  virtual void prepare_next_object() = 0;

  // Reads the list from the storage's position; the outcome is the status.
  void init();
  // Reads one record or the trailer; true when a record was appended.
  bool first_object();
  // The record's data description from its words.
  static void map_object_header(TavIMSObjectRecord& record);
  // The colour type a colour code stands for; unknown for codes outside the table.
  static TavColorType* color_type_of(std::uint32_t code);

  std::uint32_t tag = 0;
  std::uint32_t version = 0;
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  std::uint32_t x_resolution = 0;
  std::uint32_t y_resolution = 0;
  std::uint32_t page_kind = 0;
  // 1 good, 13 a value out of range (warned), -3, -11 or -12 (not a list).
  std::int32_t status = tav::kOk;

 protected:
  explicit TavReadIMSHeaderCore(InputStorage* storage) : input_(storage, 1) {}
  // At least n bytes follow the position (which is left where it was).
  bool available(std::int32_t n);
  bool read_word(std::uint32_t& w) { return input_.read(w); }
  bool read_word(std::int32_t& w) { return input_.read(w); }
  bool read_float(float& v);
  void warn();

  DataInput input_;
};

// The one concrete list header; reads lists of either tag.
class TavReadIMTHeader : public TavReadIMSHeaderCore {
 public:
  explicit TavReadIMTHeader(InputStorage* storage);
  void set_position_and_ctm(TavIMSObjectRecord& record) override;
  void prepare_next_object() override {}
};

class TavReadIMSToMRCCanvasCore {
 public:
  // The canvas of a parsed list over the storage of the objects' data, or null after a report.
  static TavMRCCanvas* convert_to_canvas(InputStorage* data, const TavReadIMSHeaderCore& header);
  // The reader of one object's data (raw lines, or coded bytes for the composer to decode); it
  // owns its window of the data storage. Null without a report for other codings.
  static TavRead* create_object_reader(InputStorage* data, const TavIMSObjectRecord& record, const TavHeader& header);
  // The object's rectangle, inclusive, by the list's tag; false when it does not fit 32 bits.
  static bool rectangle(std::uint32_t tag, const TavIMSObjectRecord& record, TavMRCCanvas::MRCObject::Rect& r);
};

class TavReadIMTToMRCCanvas {
 public:
  // The parsed list, owned by the caller (release through TavPrivateHeader), or null.
  static TavReadIMTHeader* private_header(InputStorage* storage);
  // A canvas from the list in list_storage (or the given header) over data_storage.
  static TavMRCCanvas* create(InputStorage* list_storage, InputStorage* data_storage,
                              const TavReadIMTHeader* header = nullptr);
};
