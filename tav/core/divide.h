// Fan-out: one source link read by any number of readers, each with its own line position.
//
// How much of the source stays in memory is the divide's kind:
//   TavDivideNoBuffer    nothing; every reader re-reads the source (a reader behind the others
//                        rewinds it and skips forward, so readers in lockstep cost O(height^2));
//   TavDivideOneBuffer   the line read last;
//   TavDivideNBuffer     the last n lines read, the oldest reused first;
//   TavDivideFullBuffer  every line read so far; the source is let go once all of it is held;
//   TavDividePageBuffer  the whole page of raw lines, read inside the factory.
//
// Every reader holds the divide and the divide holds the source: ending the last reader ends the
// divide and then the source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavDivideReader;

// One stored line.
class BlockBuffer {
 public:
  // Allocates size bytes; reports -1 when it cannot (ok() is then false).
  explicit BlockBuffer(std::int32_t size);
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  bool ok() const { return static_cast<bool>(bytes); }

  std::int32_t line = -1;  // the line held, -1 for none
  std::int32_t count = 0;  // its byte count
  TavBuffer<std::uint8_t> bytes;
};

class TavDivide : public TavRoot {
 public:
  // Mode 0 no buffer, 1 one line, 2 n lines (n = 0 no buffer, n = 1 one line), 3 every line,
  // 4 the whole page. Null and -2 for a null source or an unknown mode.
  static TavDivide* create(TavRoot* source, int mode, int n);

  // The source's description.
  void header(TavHeader& out) const override;

  // A new reader over this divide, at line 0; one per consumer.
  virtual TavDivideReader* create_reader();
  // The reader goes back to line 0; nothing else moves.
  virtual void reset(TavDivideReader* reader);
  // Copies the reader's next line into line; its byte count, 0 when there is none.
  virtual int read(std::uint8_t* line, TavDivideReader* reader) = 0;
  // Moves the reader on by up to n lines; answers how many.
  virtual int skip(int n, TavDivideReader* reader) = 0;

  // The source's line_size when the divide was made.
  std::int32_t line_size() const { return line_size_; }
  // The next line the source will deliver.
  std::int32_t source_line() const { return source_line_; }
  // False once the divide holds all it needs and has let the source go.
  bool source_attached() const { return source_ != nullptr; }

 protected:
  explicit TavDivide(TavRead* source);

  TavRead* source() const { return source_; }
  static std::int32_t& line_of(TavDivideReader* reader);
  // Copies a stored line out to the reader and moves it on.
  static int hand_out(const std::uint8_t* bytes, std::int32_t count, std::uint8_t* line, TavDivideReader* reader);

  // Rewinds the source only when k lies behind it, then skips forward; false when k is not reached.
  bool bring_source_to(std::int32_t k);
  // The skip of the kinds that re-read the source: lines passed over are not stored.
  int skip_through_source(int n, TavDivideReader* reader);
  // Ends the source; the divide serves from memory afterwards.
  void release_source();

  std::int32_t source_line_ = 0;

 private:
  TavRead* source_;  // null once let go
  std::int32_t line_size_;
};

// One consumer's copy of the divide's source.
class TavDivideReader : public TavRead {
 public:
  // Null and -2 for a null link or one that is not a divide.
  static TavDivideReader* create(TavRoot* divide);

  void header(TavHeader& out) const override { divide_->header(out); }
  int read(std::uint8_t* line) override { return divide_->read(line, this); }
  int skip(int n) override { return divide_->skip(n, this); }
  void reset() override { divide_->reset(this); }
  int line_size() const override { return divide_->line_size(); }

  TavDivide* divide() const { return divide_; }
  // The next line this reader will read.
  std::int32_t line() const { return line_; }

 private:
  friend class TavDivide;
  explicit TavDivideReader(TavDivide* divide) : TavRead(divide), divide_(divide) {}

  TavDivide* divide_;
  std::int32_t line_ = 0;
};

class TavDivideNoBuffer final : public TavDivide {
 public:
  static TavDivideNoBuffer* create(TavRoot* source);
  int read(std::uint8_t* line, TavDivideReader* reader) override;
  int skip(int n, TavDivideReader* reader) override { return skip_through_source(n, reader); }

 private:
  explicit TavDivideNoBuffer(TavRead* source) : TavDivide(source) {}
};

class TavDivideOneBuffer final : public TavDivide {
 public:
  static TavDivideOneBuffer* create(TavRoot* source);
  bool initiate() override;
  int read(std::uint8_t* line, TavDivideReader* reader) override;
  int skip(int n, TavDivideReader* reader) override { return skip_through_source(n, reader); }

 private:
  explicit TavDivideOneBuffer(TavRead* source) : TavDivide(source) {}
  std::unique_ptr<BlockBuffer> block_;
};

class TavDivideNBuffer final : public TavDivide {
 public:
  // Null and -2 for a null source or n <= 0.
  static TavDivideNBuffer* create(TavRoot* source, int n);
  int read(std::uint8_t* line, TavDivideReader* reader) override;
  int skip(int n, TavDivideReader* reader) override { return skip_through_source(n, reader); }

  std::int32_t capacity() const { return capacity_; }
  // Blocks made so far (at most the capacity).
  std::size_t blocks() const { return blocks_.size(); }

 private:
  TavDivideNBuffer(TavRead* source, std::int32_t n) : TavDivide(source), capacity_(n) {}
  BlockBuffer* find(std::int32_t line) const;

  std::int32_t capacity_;
  // A ring in the order the blocks were filled: oldest_ is the next to be reused once it is full.
  std::vector<std::unique_ptr<BlockBuffer>> blocks_;
  std::size_t oldest_ = 0;
};

class TavDivideFullBuffer final : public TavDivide {
 public:
  static TavDivideFullBuffer* create(TavRoot* source);
  // From a copy, which stays valid after the source was let go.
  void header(TavHeader& out) const override { out = header_; }
  int read(std::uint8_t* line, TavDivideReader* reader) override;
  int skip(int n, TavDivideReader* reader) override;

  // Lines held so far; entry i is line i.
  std::size_t lines_held() const { return lines_.size(); }

 private:
  explicit TavDivideFullBuffer(TavRead* source);
  // Reads source lines into new blocks until that many are held or the source is let go;
  // false after a failed allocation.
  bool read_up_to(std::int64_t lines, const char* where);
  // Lets the source go once a raw page is held completely.
  void release_when_complete();

  TavHeader header_;
  bool raw_;
  std::vector<std::unique_ptr<BlockBuffer>> lines_;
};

class TavDividePageBuffer final : public TavDivide {
 public:
  // Null and -2 for a null source, -3 for a source of coded lines.
  static TavDividePageBuffer* create(TavRoot* source);
  void header(TavHeader& out) const override { out = header_; }
  // Reads the whole page and lets the source go; fails on a short line.
  bool initiate() override;
  int read(std::uint8_t* line, TavDivideReader* reader) override;
  int skip(int n, TavDivideReader* reader) override;

 private:
  explicit TavDividePageBuffer(TavRead* source);

  TavHeader header_;
  std::int32_t height_ = 0;
  // height x line_size bytes: every line of a raw page has the same size.
  TavBuffer<std::uint8_t> page_;
};
