// The base of push writers: they take one line per call and are not links. The codec cores
// derive their writers from it; the creation protocol ends them like links.
#pragma once

#include <cstdint>

#include "tav/core/header.h"
#include "tav/core/status_codes.h"

class OutputStorage;
class BitReverseOutput;
class OutputStorageBuffer;

class TavPushWrite {
 public:
  TavPushWrite(OutputStorage* output, const TavHeader& header, bool bit_reverse, std::int32_t buffer_size);

  // One line; answers the bytes taken, 0 when the writer refuses it.
  virtual std::int32_t write(const std::uint8_t* line) = 0;
  virtual void header(TavHeader& out) const { out = header_; }
  // Ends the writer: the base form only deletes it.
  virtual void end();
  virtual ~TavPushWrite();
  // Runs initiate the first time; later calls answer the first result again.
  virtual bool initiate_once();
  // Puts an output buffer and, when asked, a bit reverser around the storage.
  virtual bool initiate();
  // Completes the output: what the writer still holds reaches the storage, and nothing is written
  // after it. Answers 1, or the first failure's code, which status() keeps too. Runs once.
  virtual std::int32_t finish();

  OutputStorage* output() const { return output_; }
  bool initiated() const { return initiated_; }
  // 1 while good, else the code of the failure that made the writer refuse lines.
  std::int32_t status() const { return status_; }

  TavPushWrite(const TavPushWrite&) = delete;
  TavPushWrite& operator=(const TavPushWrite&) = delete;

 protected:
  // Keeps the first failure's code.
  void fail(std::int32_t code) {
    if (status_ > 0) status_ = code;
  }

  bool initiated_ = false;
  bool initiate_result_ = false;
  bool finished_ = false;
  std::int32_t status_ = tav::kOk;
  TavHeader header_;
  OutputStorage* output_;   // after initiate, the outermost decorator
  OutputStorage* storage_;  // the caller's
  bool bit_reverse_;
  std::int32_t buffer_size_;
  BitReverseOutput* bit_reverser_ = nullptr;      // owned
  OutputStorageBuffer* output_buffer_ = nullptr;  // owned
};
