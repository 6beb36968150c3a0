// JBIG streams of the T.85 kind (one plane, a 20-byte header, then the stripes): the stream
// reader node over the coder and the reader links built on it.
#pragma once

#include <cstdint>
#include <utility>

#include "tav/codecs/jbig/jbig_header.h"
#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/coding_option.h"
#include "tav/core/link.h"
#include "tav/core/status_codes.h"
#include "tav/core/tessaly.h"
#include "tav/core/tessaly_read.h"

class InputStorage;
class OutputStorage;

// Coder error number -> library status: 1, 3, 6-9 give -3; 4, 5 give -11; 10-19 give -2; else 0.
int tavjbig_map_error(int number);
// Only LRLTWO, VLENGTH and TPBON kept.
std::uint8_t tavjbig_option_mask(std::uint8_t options);

// A reading node delivering the first count lines of the stream at the storage's position.
// Null after -2 for a null storage or a count below 1, and when memory runs out; a stream that
// does not parse gives an error node with -12. Either way the storage is back where it was.
// A bare storage is read through the node's own read-ahead: while the node lives the storage may
// stand past what was decoded, and freeing the node puts it there.
TessalyNode* tavjbig_t85_reader_new(InputStorage* storage, std::int32_t count);
// A writing node coding 1-bit lines into the stream; an error node with -1 when memory runs out
// (the stream back at its position). L0, MX and options of 0 keep the coder's defaults.
TessalyNode* tavjbig_t85_writer_new(LorvenaStream* stream, std::int32_t l0, std::int32_t mx, std::int32_t options);

// The parsed header of a JBIG stream of either kind (Base: its private header), holding the reader
// node that parsed it (positioned after the header) until a link takes it.
template <class Base>
class TavReadJBIGHeaderOf : public Base {
 public:
  ~TavReadJBIGHeaderOf() override {
    if (node_) node_->free(node_);
  }
  TavReadJBIGHeaderOf(const TavReadJBIGHeaderOf&) = delete;
  TavReadJBIGHeaderOf& operator=(const TavReadJBIGHeaderOf&) = delete;

  TessalyNode* node() const { return node_; }
  // Hands the node over; the header holds none afterwards.
  TessalyNode* take_node() { return std::exchange(node_, nullptr); }

 protected:
  TavReadJBIGHeaderOf() = default;
  // Takes a reader node just made: false (the status set, the node freed) unless it parsed; else
  // the node is held and its size and a raw, unsampled description are the header's.
  bool hold(TessalyNode* n, TessalyImageInfo& info) {
    if (!n) {
      this->status = tav::kNoMemory;
      return false;
    }
    if (n->status <= 0) {
      this->status = n->status;
      n->free(n);
      return false;
    }
    n->info(n, &info);
    this->width = info.width;
    this->height = info.height;
    this->header.width = info.width;
    this->header.height = info.height;
    this->header.sample_format = 0;
    this->header.encode_type = 0;
    node_ = n;
    return true;
  }

 private:
  TessalyNode* node_ = nullptr;
};

class TavReadJBIGT85Header : public TavReadJBIGHeaderOf<TavJBIGT85Header> {
 public:
  explicit TavReadJBIGT85Header(InputStorage* storage);
};

// A reader of JBIG-coded lines over a storage, through the reader node of its stream kind.
class TavReadJBIG : public TavRead {
 public:
  void header(TavHeader& out) const override { out = header_; }
  // One decoded line; 0 at the end. A decoding failure is reported once, then 0.
  int read(std::uint8_t* line) override;
  // From the first line again: the stream is parsed anew from the storage's start.
  void reset() override;
  int line_size() const override { return bytes_per_line_; }

  TessalyNode* node() const { return node_; }

  // What a stream kind gives its links: a reader node of every line at a storage's position, and
  // the names of the reports of reading and resetting.
  struct Kind {
    TessalyNode* (*open)(InputStorage* storage);
    const char* read_text;
    const char* reset_text;
  };

 protected:
  // Takes the node over.
  TavReadJBIG(InputStorage* storage, const TavHeader& header, TessalyNode* node, const Kind& kind);
  ~TavReadJBIG() override;

  InputStorage* storage_;
  std::int32_t bytes_per_line_;
  TavHeader header_;

 private:
  TessalyNode* node_;
  const Kind& kind_;
  bool failure_reported_ = false;
};

class TavReadJBIGT85 : public TavReadJBIG {
 public:
  // Over a parsed header (its node is taken over), or over the storage's stream when header is
  // null. Reports with "TavReadJBIGT85::create()".
  static TavReadJBIGT85* create(InputStorage* storage, TavReadJBIGT85Header* header = nullptr);
  // Parses the header at the storage's position. Reports with "TavReadJBIGT85::private_header()".
  static TavReadJBIGT85Header* private_header(InputStorage* storage);

 protected:
  TavReadJBIGT85(InputStorage* storage, TavReadJBIGT85Header& header);
  ~TavReadJBIGT85() override = default;
};

// Makes a TavReadJBIGT85 over a storage with the header it holds (or none).
class TavReadJBIGT85Creator {
 public:
  explicit TavReadJBIGT85Creator(TavReadJBIGT85Header* header = nullptr) : header_(header) {}
  TavReadJBIGT85* create(InputStorage* storage) const { return TavReadJBIGT85::create(storage, header_); }
  TavReadJBIGT85Header* header() const { return header_; }

 private:
  TavReadJBIGT85Header* header_;
};

// Decodes a link of JBIG-coded bytes (a mask of the MRC canvas) through a memory copy.
template <>
TavInputOwningRead<TavReadJBIGT85>* TavReadProcessBridge<TavReadJBIGT85>::create_default(TavRoot* source);

// The push writer of T.85 streams: 1-bit raw lines in, the header and the stripes out.
class TavPushWriteT85 : public TavPushWriteTessaly {
 public:
  // Reports with "TavPushWriteT85:create()": -2 for a null or closed storage, -3 unless the lines
  // are raw with 1 bit per pixel. Without an option: L0 128, MX 0, options 0.
  static TavPushWriteT85* create(OutputStorage* output, const TavHeader& header, const TavEncodeJBIGT85Option* option,
                                 bool bit_reverse);
  // The input's description, coded as JBIG.
  void header(TavHeader& out) const override;
  const TavEncodeJBIGT85Option& option() const { return option_; }

 protected:
  TavPushWriteT85(OutputStorage* output, const TavHeader& header, const TavEncodeJBIGT85Option& option,
                  bool bit_reverse);
  ~TavPushWriteT85() override = default;
  TessalyNode* create_instance() override;
  std::int32_t start_instance(TessalyNode* node) override;

 private:
  TavEncodeJBIGT85Option option_;
  TavWriteTessalyHeader tessaly_header_;
};

// The writing chain: pulls the link's lines into a T.85 stream on the storage.
class TavWriteJBIGT85 {
 public:
  // Reports with "TavWriteJBIGT85::create()": -5 for a link of coded data, -2 for a null link or
  // a null or closed storage.
  static TavPushPullWriteBridge* create(TavRoot* link, OutputStorage* output, const TavEncodeJBIGT85Option* option,
                                        bool bit_reverse);
};
