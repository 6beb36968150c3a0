// Push writers over writing codec nodes, the codec header records their nodes start with, and
// the writer link that pulls lines and pushes them into a push writer.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/push_write.h"
#include "tav/core/tessaly.h"

// The general codec header record a writing node's start entry receives.
struct TessalyCodecHeader {
  TessalyImageInfo info;         // the lines to write
  std::int32_t codec_value = 0;  // the writer's codec-specific value
  std::int32_t coding_mask = 0;  // of the header's encode type; -1 for one without a mask
  std::int32_t reserved[3] = {};
};

// A copy of the header of the lines to write and its codec description.
class TavWriteTessalyHeaderBase : public TavHeader {
 public:
  explicit TavWriteTessalyHeaderBase(const TavHeader& header) : TavHeader(header), header_tessaly_(header) {}
  ~TavWriteTessalyHeaderBase() override = default;
  // Records point into this object: it is not copied.
  TavWriteTessalyHeaderBase(const TavWriteTessalyHeaderBase&) = delete;
  TavWriteTessalyHeaderBase& operator=(const TavWriteTessalyHeaderBase&) = delete;

  const TavHeaderTessaly& header_tessaly() const { return header_tessaly_; }

 protected:
  TavHeaderTessaly header_tessaly_;
};

class TavWriteTessalyHeader : public TavWriteTessalyHeaderBase {
 public:
  TavWriteTessalyHeader(const TavHeader& header, std::int32_t codec_value);

  // The record, null when it could not be allocated.
  TessalyCodecHeader* codec_header() const { return record_.get(); }
  // The mask a codec sees for an encode type; WindowsRLE depends on the sample bits.
  static std::int32_t coding_mask(std::int32_t encode_type, std::int32_t bits_per_sample);

 private:
  void init();

  TavCountedPtr<TessalyCodecHeader> record_;
  std::int32_t codec_value_;
};

// A push writer over a writing node: the concrete writers make the node and start it; each line
// goes to the node's line entry. Exactly the header's height in lines are taken.
class TavPushWriteTessaly : public TavPushWrite {
 public:
  // Answers the row bytes, or 0: when the lines expected are all written, or the node refused the
  // line (then status() holds its code).
  std::int32_t write(const std::uint8_t* line) override;
  // Frees the node (which completes its stream), closes the stream and writes out the buffer;
  // answers 1 or the first failure's code.
  std::int32_t finish() override;
  // Finishes, then deletes the writer; a failure of the finish is reported.
  void end() override;
  // Refuses an empty image before anything is written.
  bool initiate() override;

  TessalyNode* node() const { return node_; }
  // The stream over the output storage in use, made on first use.
  LorvenaStream* stream();
  std::int32_t row_bytes() const { return row_bytes_; }
  std::int32_t lines_written() const { return lines_written_; }
  std::int32_t lines_expected() const { return lines_expected_; }
  // Whether every line the header announces was taken.
  bool complete() const { return lines_written_ >= lines_expected_; }

 protected:
  TavPushWriteTessaly(OutputStorage* output, const TavHeader& header, bool bit_reverse);
  ~TavPushWriteTessaly() override;

  // The writing node over stream(); an error node or null when it cannot be made.
  virtual TessalyNode* create_instance() = 0;
  // The node's start entry on the writer's codec header record.
  virtual std::int32_t start_instance(TessalyNode* node) = 0;

 private:
  // The node's free status; 1 without a node.
  std::int32_t release_node();

  TessalyNode* node_ = nullptr;
  LorvenaStream* stream_ = nullptr;
  std::int32_t row_bytes_;
  std::int32_t lines_written_ = 0;
  std::int32_t lines_expected_;
};

// Pulls lines from its input and pushes them into a push writer, which it owns. output is the
// storage the push writer writes to: its position tells when coded bytes have reached it.
class TavPushPullWriteBridge : public TavWrite {
 public:
  // The bridge takes the push writer over, also when it refuses to be made.
  static TavPushPullWriteBridge* create(TavRoot* input, TavPushWrite* writer, OutputStorage* output);

  // The input's description with the push writer's encode type.
  void header(TavHeader& out) const override;
  bool initiate() override;
  // Pushes lines until coded bytes reach the storage, the input ends or the writer refuses;
  // answers the bytes that reached the storage, 0 when done. When the input ends or the writer
  // refuses, the writer is finished at once, so its last bytes and their errors are seen here:
  // a refusal, a failed finish and an input that ended before the announced height set the status.
  int write() override;

  TavPushWrite* push_writer() const { return writer_.get(); }

 protected:
  TavPushPullWriteBridge(TavRead* input, TavPushWrite* writer, OutputStorage* output);
  ~TavPushPullWriteBridge() override;

 private:
  std::int32_t line_size_;
  std::int32_t line_bytes_ = 0;  // of the line the coder reads
  TavBuffer<std::uint8_t> line_;
  // Finishes the writer; input_ended when the input delivered no further line, broken_read when
  // its last read answered a count that is no line.
  void finish_writer(bool input_ended, bool broken_read);

  TavHolder<TavPushWrite> writer_;
  OutputStorage* output_;
  bool done_ = false;
};
