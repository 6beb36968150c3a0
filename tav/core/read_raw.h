// Raw lines from a storage: a stride per line, top-down or bottom-up, optionally bit-reversed;
// 16-bit samples in a given byte order; readers that own their storage or make it from a byte array.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/read_data.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

class TavReadRaw : public TavReadData {
 public:
  // header.height lines from the storage's current position on; the storage stays the caller's.
  static TavRoot* create(InputStorage* storage, const TavHeader& header, int stride, bool bottom_up, bool reverse_bits);

  // tav_raw_buffer_size.
  static std::int32_t buffer_size_for(std::int32_t stride, bool bottom_up);

  bool initiate() override;
  // Always delivers the full line; missing bytes read as 0 after a warning 3.
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { my_reset(); }
  int line_size() const override { return line_bytes_; }
  // One line's bytes from the current input position; answers how many arrived.
  virtual int read_line_bytes(std::uint8_t* buffer);

  std::int32_t stride() const { return stride_; }
  bool bottom_up() const { return bottom_up_ != 0; }

 protected:
  TavReadRaw(InputStorage* storage, const TavHeader& header, std::int32_t line_bytes, std::int32_t stride,
             std::int32_t step, bool bottom_up, bool reverse_bits);

  // Checks common to the raw readers; answers the line bytes, or -1 after reporting -2 with text.
  static std::int64_t checked_line_bytes(InputStorage* storage, const TavHeader& header, int stride, bool bottom_up,
                                         std::int64_t line_bytes, const char* text);
  // The step kept between lines, computed in 64 bits; checked_line_bytes has refused what does not fit.
  static std::int32_t step_for(std::int32_t stride, std::int32_t line_bytes, bool bottom_up);

 private:
  bool my_reset();
  // Storage position of the line read next.
  std::int32_t current_position() const;

  std::int32_t line_bytes_;
  std::int32_t stride_;
  std::int32_t step_;  // from the start of one line to the start of the next, minus line_bytes_
  std::int32_t lines_left_ = 0;
  std::int32_t height_;
  std::uint8_t bottom_up_;
};

// One 16-bit sample per pixel; byte_order 1 for little-endian data, any other value big-endian.
class TavReadRawDepth16 : public TavReadRaw {
 public:
  static TavRoot* create(InputStorage* storage, const TavHeader& header, int stride, int byte_order, bool bottom_up,
                         bool reverse_bits);
  int read_line_bytes(std::uint8_t* buffer) override;
  std::int32_t byte_order() const { return byte_order_; }

 protected:
  TavReadRawDepth16(InputStorage* storage, const TavHeader& header, std::int32_t stride, std::int32_t byte_order,
                    bool bottom_up, bool reverse_bits);

 private:
  std::int32_t samples_;
  std::int32_t byte_order_;
  bool swap_;  // the data's order is not the host's
};

// Passes everything through to the reader it wraps and, once made, owns that reader's storage.
template <class T>
class TavInputOwningRead : public TavReadDecorator {
 public:
  // T::create (storage, args...), wrapped. When T::create fails the storage stays the caller's.
  template <class... A>
  static TavRoot* create(InputStorage* storage, A&&... args) {
    TavRoot* reader = T::create(storage, std::forward<A>(args)...);
    if (!reader) return nullptr;
    return wrap(reader, storage);
  }

  // Wraps a reader made over storage. When the wrapper cannot be made the reader is ended and
  // the storage stays the caller's.
  static TavRoot* wrap(TavRoot* reader, InputStorage* storage) {
    TavRead* r = tav_as_read(reader);
    TavHolder<TavRoot> holder(r ? new (std::nothrow) TavInputOwningRead(r, storage) : nullptr);
    if (holder.empty()) tav_holder_end(reader);
    return tav_create_end(holder);
  }

  // From here on the storage is this link's.
  bool initiate() override {
    owns_ = true;
    return true;
  }
  T* reader() const { return static_cast<T*>(source()); }
  InputStorage* owned_storage() const { return storage_; }
  bool owns() const { return owns_; }

  TavInputOwningRead(TavRead* reader, InputStorage* storage) : TavReadDecorator(reader), storage_(storage) {}

 protected:
  ~TavInputOwningRead() override {
    if (owns_) delete storage_;
  }

 private:
  InputStorage* storage_;
  bool owns_ = false;
};

// Makes a storage from a source (an Input with make_storage()), a Reader over it, and wraps the
// reader in a link that owns the storage.
template <class Input, class Reader>
class TavInputCreatingRead {
 public:
  template <class... A>
  static TavRoot* create(const Input& input, A&&... args) {
    std::unique_ptr<InputStorage> storage(input.make_storage());
    if (!storage) {
      tav_report(tav::kNoMemory, "TavInputCreatingRead<Input,Reader>::create()");
      return nullptr;
    }
    TavRoot* reader = Reader::create(storage.get(), std::forward<A>(args)...);
    if (!reader) return nullptr;
    TavRoot* link = TavInputOwningRead<Reader>::wrap(reader, storage.get());
    if (link) storage.release();
    return link;
  }
};

// Raw lines from the caller's stride x height bytes, which are not copied and must outlive the link.
class TavReadRawFromByteArray {
 public:
  static TavRoot* create(const void* data, const TavHeader& header, int stride, bool bottom_up, bool reverse_bits);
};
