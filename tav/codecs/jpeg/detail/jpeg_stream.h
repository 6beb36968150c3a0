// The byte stream the codec reads and writes: the few entries the header writer and parser use,
// over an input or an output storage. Words are big-endian, as the codec always sets its stream.
#pragma once

#include <cstdint>

#include "tav/core/storage.h"
#include "tav/core/tessaly.h"

namespace tav::detail {

class JpegByteStream {
 public:
  virtual ~JpegByteStream() = default;
  virtual int getc() = 0;                          // 0..255, -1 at the end
  virtual int putc(int value) = 0;                 // the byte written, -1 on failure
  virtual int read(std::uint8_t* dst, int n) = 0;  // bytes read
  virtual int write(const std::uint8_t* src, int n) = 0;
  virtual int seek(std::int64_t offset, int whence) = 0;  // 0 from the start, 1 from here, 2 from the end; 0 or -1
  virtual std::int64_t tell() = 0;

  // Two bytes, high first; -1 when fewer arrive.
  int read16() {
    int hi = getc();
    if (hi < 0) return -1;
    int lo = getc();
    if (lo < 0) return -1;
    return hi << 8 | lo;
  }
  int write16(int value) {
    if (putc((value >> 8) & 0xFF) < 0 || putc(value & 0xFF) < 0) return -1;
    return value & 0xFFFF;
  }
};

class JpegStorageInput final : public JpegByteStream {
 public:
  explicit JpegStorageInput(InputStorage* storage) : s_(storage) {}
  int getc() override { return s_->get(); }
  int putc(int) override { return -1; }
  int read(std::uint8_t* dst, int n) override { return n <= 0 ? 0 : s_->read(dst, n); }
  int write(const std::uint8_t*, int) override { return 0; }
  int seek(std::int64_t offset, int whence) override {
    std::int64_t base = whence == 0 ? 0 : whence == 1 ? s_->tell() : s_->size();
    std::int64_t target = base + offset;
    if (target < 0 || target > s_->size()) return -1;
    s_->seek_from_begin(static_cast<std::int32_t>(target));
    return s_->tell() == target ? 0 : -1;
  }
  std::int64_t tell() override { return s_->tell(); }

 private:
  InputStorage* s_;
};

class JpegStorageOutput final : public JpegByteStream {
 public:
  explicit JpegStorageOutput(OutputStorage* storage) : s_(storage) {}
  int getc() override { return -1; }
  int putc(int value) override { return s_->put(value & 0xFF) < 0 ? -1 : value & 0xFF; }
  int read(std::uint8_t*, int) override { return 0; }
  int write(const std::uint8_t* src, int n) override { return n <= 0 ? 0 : s_->write(src, n); }
  int seek(std::int64_t offset, int whence) override {
    std::int64_t base = whence == 0 ? 0 : whence == 1 ? s_->tell() : s_->size();
    std::int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    s_->seek_from_begin(static_cast<std::int32_t>(target));
    return s_->tell() == target ? 0 : -1;
  }
  std::int64_t tell() override { return s_->tell(); }

 private:
  OutputStorage* s_;
};

// Over a codec stream record. The codec's words are big-endian: the record's byte order is set
// so while the adapter lives and put back after.
class JpegLorvenaStream final : public JpegByteStream {
 public:
  explicit JpegLorvenaStream(LorvenaStream* stream) : s_(stream) {
    if (s_->set_little_endian) saved_ = s_->set_little_endian(s_, 0);
  }
  ~JpegLorvenaStream() override {
    if (s_->set_little_endian && saved_ >= 0) s_->set_little_endian(s_, saved_);
  }
  JpegLorvenaStream(const JpegLorvenaStream&) = delete;
  JpegLorvenaStream& operator=(const JpegLorvenaStream&) = delete;

  int getc() override { return s_->getc ? s_->getc(s_->storage) : -1; }
  int putc(int value) override { return s_->putc && s_->putc(value & 0xFF, s_->storage) >= 0 ? value & 0xFF : -1; }
  int read(std::uint8_t* dst, int n) override { return n <= 0 || !s_->read ? 0 : s_->read(dst, 1, n, s_->storage); }
  int write(const std::uint8_t* src, int n) override {
    return n <= 0 || !s_->write ? 0 : s_->write(src, 1, n, s_->storage);
  }
  int seek(std::int64_t offset, int whence) override {
    if (offset < INT32_MIN || offset > INT32_MAX || !s_->seek) return -1;
    return s_->seek(s_->storage, static_cast<std::int32_t>(offset), whence) == 0 ? 0 : -1;
  }
  std::int64_t tell() override { return s_->tell ? s_->tell(s_->storage) : -1; }

 private:
  LorvenaStream* s_;
  std::int32_t saved_ = -1;
};

}  // namespace tav::detail
