// Byte storages: the abstract inputs and outputs every reader and writer works on.
//
// Positions, offsets, counts and sizes are signed 32-bit byte counts; a position is the distance
// from the first byte. Storages report nothing: they answer -1, a short count, 0 or false.
// A storage belongs to whoever made it; nothing in this layer deletes a storage it was given.
#pragma once

#include <cstdint>
#include <string>

// Steps back one byte of an input.
class Ungettable {
 public:
  virtual ~Ungettable();
  virtual bool unget() = 0;
};

// Steps back one byte of an output.
class Unputtable {
 public:
  virtual ~Unputtable();
  virtual bool unput() = 0;
};

// A storage that knows the path it was opened with.
class Namable {
 public:
  virtual ~Namable();
  virtual std::string name() const = 0;
};

// A storage that buffers by itself; readers and writers look for it before adding a buffer.
class Bufferable {
 public:
  virtual ~Bufferable();
  virtual std::int32_t buffer_size() const = 0;
  // Replaces the buffer, keeping the buffered bytes; answers the new capacity.
  virtual std::int32_t set_buffer_size(std::int32_t n) = 0;
  // Input: top the buffer up. Output: write the buffered bytes out.
  virtual bool flush() = 0;
};

// Sequential byte input.
class InputStream {
 public:
  virtual ~InputStream();
  virtual bool is_closed() const = 0;
  virtual void close() {}
  // The next byte as 0..255; -1 at the end or when nothing could be read.
  virtual std::int32_t get() = 0;
  // Up to n bytes; fewer only at the end (or on a read error).
  virtual std::int32_t read(void* dst, std::int32_t n) = 0;
  virtual std::int32_t skip(std::int32_t n) = 0;
};

class MovableInputStream : public InputStream, public Ungettable {
 public:
  std::int32_t skip(std::int32_t n) override { return move(n); }
  virtual std::int32_t tell() = 0;
  // Moves by delta, clamped to the data; answers the signed distance moved.
  virtual std::int32_t move(std::int32_t delta) = 0;
  bool unget() override { return move(-1) == -1; }
};

class InputStorage : public MovableInputStream {
 public:
  virtual std::int32_t size() = 0;
  virtual bool to_begin() = 0;
  virtual bool to_end() = 0;
  // Answers the new position.
  virtual std::int32_t seek_from_begin(std::int32_t offset);
  // Answers the new position minus the size: 0 at the end, negative before it.
  virtual std::int32_t seek_from_end(std::int32_t offset);
  virtual bool at_end();
};

// Marker base of the output side.
class StreamBase {};

// Sequential byte output.
class OutputStream : public StreamBase {
 public:
  virtual ~OutputStream();
  virtual bool is_closed() const = 0;
  virtual void close() {}
  // Writes the low 8 bits; answers them as 0..255, or -1 when the byte was not taken.
  virtual std::int32_t put(std::int32_t value) = 0;
  virtual std::int32_t write(const void* src, std::int32_t n) = 0;
  // Advances the write position, extending the data when it passes the end.
  virtual std::int32_t skip(std::int32_t n) = 0;
};

class OutputStorage : public OutputStream, public Unputtable {
 public:
  virtual std::int32_t tell() = 0;
  virtual std::int32_t size() = 0;
  virtual bool to_begin() = 0;
  virtual bool to_end() = 0;
  virtual std::int32_t move(std::int32_t delta) = 0;
  virtual std::int32_t seek_from_begin(std::int32_t offset);
  virtual std::int32_t seek_from_end(std::int32_t offset);
  // A new input over the data written so far, owned by the caller; this storage is closed after.
  virtual InputStorage* to_input() = 0;
  bool unput() override { return move(-1) == -1; }
};
