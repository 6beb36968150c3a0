// PNG files through libpng: samples of 8 bits (1 bit for bi-level gray) without alpha, composed
// over the file's background or white and gamma-corrected for a 2.2 display.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/core/stream_decorator.h"

struct TavPNGTypes {};

class TavReadPNGHeader : public TavPrivateHeader, public TavPNGTypes {
 public:
  // libpng's read and info structures over a window of the input storage, shared by the header
  // and the reader links; the last handle destroys them.
  class PNGHandle {
   public:
    PNGHandle(InputStorage* storage, std::int32_t length) : window(storage, length) {}
    ~PNGHandle() { destroy(); }
    PNGHandle(const PNGHandle&) = delete;
    PNGHandle& operator=(const PNGHandle&) = delete;

    // Reads the signature and the chunks up to the image data and sets the transformations;
    // the status tells the result (1 good, -12 not a PNG, -14 a bad header, -1 no memory).
    void read_header();
    void destroy();

    void* png = nullptr;   // png_structp
    void* info = nullptr;  // png_infop
    std::int32_t status = tav::kOk;
    NestedInputStorage window;
  };

  class TavReadPNGInfo {
   public:
    // The description of the delivered samples (encode type 13).
    static TavHeader tav_header(const PNGHandle& handle);
  };

  explicit TavReadPNGHeader(InputStorage* storage);

  TavHeader tav_header() const { return header_; }
  // From pHYs in pixels per metre, else 0.
  std::int32_t x_resolution() const { return x_resolution_; }
  std::int32_t y_resolution() const { return y_resolution_; }
  bool interlaced() const { return interlaced_; }
  std::int32_t status() const { return handle ? handle->status : -1; }

  TavCountedPtr<PNGHandle> handle;

 private:
  void describe();

  TavHeader header_;
  std::int32_t x_resolution_ = 0;
  std::int32_t y_resolution_ = 0;
  bool interlaced_ = false;
};

class TavReadPNG : public TavRead {
 public:
  static TavReadPNGHeader* private_header(InputStorage* storage);
  static TavRoot* create(InputStorage* storage, const TavReadPNGHeader* header);

  void header(TavHeader& out) const override { out = header_; }
  int line_size() const override { return line_bytes_; }

  // The factories below make the forms; a link copies the description and shares the holder.
  TavReadPNG(const TavReadPNGHeader& header, std::int32_t line_bytes);

 protected:
  TavHeader header_;
  std::int32_t line_bytes_;
  std::int32_t line_ = 0;
  TavCountedPtr<TavReadPNGHeader::PNGHandle> handle_;
  bool warned_ = false;
};

class TavReadPNGNonInterlaced : public TavReadPNG {
 public:
  static TavRoot* create(InputStorage* storage, const TavReadPNGHeader* header);
  // One row per call; a row error is reported as warning 4 and ends the image.
  int read(std::uint8_t* line) override;
  // Reads the file again from its signature.
  void reset() override;

  using TavReadPNG::TavReadPNG;
};

class TavReadPNGInterlaced : public TavReadPNG {
 public:
  static TavRoot* create(InputStorage* storage, const TavReadPNGHeader* header);
  // Decodes the whole image.
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override { line_ = 0; }

  using TavReadPNG::TavReadPNG;

 private:
  TavBuffer<std::uint8_t> image_;
  bool failed_ = false;
};
