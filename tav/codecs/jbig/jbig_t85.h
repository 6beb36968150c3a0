// JBIG streams of the T.85 kind (one plane, a 20-byte header, then the stripes): the stream
// reader node over the coder and the reader links built on it.
#pragma once

#include <cstdint>

#include "tav/codecs/tessaly.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"

class InputStorage;

// Coder error number -> library status: 1, 3, 6-9 give -3; 4, 5 give -11; 10-19 give -2; else 0.
int tavjbig_map_error(int number);
// Only LRLTWO, VLENGTH and TPBON kept.
std::uint8_t tavjbig_option_mask(std::uint8_t options);

// A reading node delivering the first count lines of the stream at the storage's position.
// Null when memory runs out; a stream that does not parse gives an error node with -12. Either
// way the storage is back where it was.
TessalyNode* tavjbig_t85_reader_new(InputStorage* storage, std::int32_t count);

// The parsed header of a T.85 stream, holding the reader node that parsed it (positioned after
// the header) until a link takes it.
class TavReadJBIGT85Header : public TavJBIGT85Header {
 public:
  explicit TavReadJBIGT85Header(InputStorage* storage);
  ~TavReadJBIGT85Header() override;
  TavReadJBIGT85Header(const TavReadJBIGT85Header&) = delete;
  TavReadJBIGT85Header& operator=(const TavReadJBIGT85Header&) = delete;

  TessalyNode* node() const { return node_; }
  // Hands the node over; the header holds none afterwards.
  TessalyNode* take_node() {
    TessalyNode* n = node_;
    node_ = nullptr;
    return n;
  }

 private:
  TessalyNode* node_ = nullptr;
};

// A reader of JBIG-coded lines over a storage.
class TavReadJBIG : public TavRead {
 public:
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line) override = 0;
  // Moves the storage to its start.
  void reset() override;
  int line_size() const override { return bytes_per_line_; }

 protected:
  TavReadJBIG(InputStorage* storage, const TavHeader& header);
  ~TavReadJBIG() override = default;

  InputStorage* storage_;
  std::int32_t bytes_per_line_;
  TavHeader header_;
};

class TavReadJBIGT85 : public TavReadJBIG {
 public:
  // Over a parsed header (its node is taken over), or over the storage's stream when header is
  // null. Reports with "TavReadJBIGT85::create()".
  static TavRoot* create(InputStorage* storage, TavReadJBIGT85Header* header = nullptr);
  // Parses the header at the storage's position. Reports with "TavReadJBIGT85::private_header()".
  static TavReadJBIGT85Header* private_header(InputStorage* storage);

  // One decoded line; 0 at the end. A decoding failure is reported once, then 0.
  int read(std::uint8_t* line) override;
  // From the first line again: the stream is parsed anew from the storage's start.
  void reset() override;

  TessalyNode* node() const { return node_; }

 protected:
  TavReadJBIGT85(InputStorage* storage, TavReadJBIGT85Header& header);
  ~TavReadJBIGT85() override;

 private:
  TessalyNode* node_;
  bool failure_reported_ = false;
};

// Makes a TavReadJBIGT85 over a storage with the header it holds (or none).
class TavReadJBIGT85Creator {
 public:
  explicit TavReadJBIGT85Creator(TavReadJBIGT85Header* header = nullptr) : header_(header) {}
  TavRoot* create(InputStorage* storage) const { return TavReadJBIGT85::create(storage, header_); }
  TavReadJBIGT85Header* header() const { return header_; }

 private:
  TavReadJBIGT85Header* header_;
};
