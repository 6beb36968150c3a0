// Sun raster files: a header of eight big-endian words, an optional RGB map in three planes and
// the pixels, stored plainly (types 0, 1, 3) or byte-encoded (type 2).
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/stream_decorator.h"

class TavSunrasHeader : public TavPrivateHeader {
 public:
  std::uint32_t type = 0xFFFF;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t depth = 0;
  std::int32_t length = 0;  // bytes of pixel data (computed for type 0)
  std::int32_t map_length = 0;
  std::int32_t status = tav::kOk;
};

class TavReadSunras : public TavRead {
 public:
  // Parses the header at the storage's position; the storage then stands at the map.
  static TavSunrasHeader* private_header(InputStorage* storage);
  // The storage must stand where the probe left it.
  static TavRoot* create(InputStorage* storage, const TavSunrasHeader* header);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override;

 protected:
  TavReadSunras(InputStorage* storage, const TavSunrasHeader& header);
  // Bytes one skipped line stands for in the window.
  virtual std::int32_t skip_unit() const = 0;

  InputStorage* storage_;
  ReadAheadInput ahead_;                        // over a bare storage: its lines are not each a read of the file
  std::unique_ptr<NestedInputStorage> window_;  // over the read-ahead; goes before it
  TavSunrasHeader header_;
  TavCountedPtr<TavColormap> colormap_;
  std::int32_t line_bytes_;  // (width x depth + 7) / 8
  std::int32_t lines_read_ = 0;
};

class TavReadSunrasRaw : public TavReadSunras {
 public:
  static TavRoot* create(InputStorage* storage, const TavSunrasHeader* header);
  int read(std::uint8_t* line) override;

 protected:
  std::int32_t skip_unit() const override { return line_bytes_ + line_bytes_ % 2; }

 public:
  // Made by the factories; the header is copied.
  TavReadSunrasRaw(InputStorage* storage, const TavSunrasHeader& header) : TavReadSunras(storage, header) {}
};

class TavReadSunrasEncode : public TavReadSunras {
 public:
  static TavRoot* create(InputStorage* storage, const TavSunrasHeader* header);
  int read(std::uint8_t* line) override;
  int line_size() const override { return 1024; }

 protected:
  std::int32_t skip_unit() const override { return 1024; }

 public:
  TavReadSunrasEncode(InputStorage* storage, const TavSunrasHeader& header) : TavReadSunras(storage, header) {}
};
