#include "tav/formats/png/read_png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/reader_steps.h"

using Handle = TavReadPNGHeader::PNGHandle;

namespace {

// Largest interlaced image held in memory, in bytes.
constexpr std::int64_t kMaxInterlacedBytes = std::int64_t{1} << 30;
// Deflate gives at most 1032 bytes for one of its input (a 258-byte match in two bits, and so on):
// an image that needs more than 1032 times the file's bytes cannot be in the file.
constexpr std::int64_t kMaxInflateRatio = 1032;

png_structp png_of(const Handle* h) { return static_cast<png_structp>(h->png); }
png_infop info_of(const Handle* h) { return static_cast<png_infop>(h->info); }

// Errors jump back to the step's setjmp point; nothing is reported from inside libpng's frames.
extern "C" void on_error(png_structp png, png_const_charp) {
  auto* h = static_cast<Handle*>(png_get_error_ptr(png));
  if (h->status > 0) h->status = tav::kError;
  png_longjmp(png, 1);
}

// Warnings (benign sRGB profiles, ancillary CRCs) do not make a file unreadable.
extern "C" void on_warning(png_structp, png_const_charp) {}

extern "C" void on_read(png_structp png, png_bytep data, png_size_t length) {
  auto* h = static_cast<Handle*>(png_get_io_ptr(png));
  const std::int32_t want = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(length);
  if (static_cast<png_size_t>(want) != length || h->window.read(data, want) != want) {
    h->status = tav::kIOFailure;
    png_error(png, "short read");
  }
}

// What a failure before the image header is complete says: -201 or -202 for a PNG header
// whose width or height passes the limit set below, else not a PNG.
std::int32_t refusal_before_image(Handle* h) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::uint8_t b[24] = {};
  if (!h->window.to_begin() || h->window.read(b, 24) != 24 || std::memcmp(b, kSignature, 8) != 0 ||
      std::memcmp(b + 12, "IHDR", 4) != 0)
    return tav::kNotThisFormat;
  const auto side = [&](int at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  const auto limit = static_cast<std::uint32_t>(tav::detail::kMaxFormatSide);
  if (side(16) > limit) return tav::kBadWidth;
  if (side(20) > limit) return tav::kBadHeight;
  return tav::kNotThisFormat;
}

// Steps 2 to 4: the structures and the chunks up to the image data. Any failure: not a PNG
// (or too large a one).
bool start(Handle* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, h, on_error, on_warning);
  if (!png) {
    h->status = tav::kNoMemory;
    return false;
  }
  h->png = png;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    h->status = tav::kNoMemory;
    return false;
  }
  h->info = info;
  if (setjmp(png_jmpbuf(png))) {
    h->status = refusal_before_image(h);
    return false;
  }
  png_set_read_fn(png, h, on_read);
  png_set_user_limits(png, tav::detail::kMaxFormatSide, tav::detail::kMaxFormatSide);
  // Metadata chunks the reader never looks at are passed over unread: libpng allocates such a
  // chunk's declared length before reading a byte of it, so a small file could ask for a gigabyte.
  static constexpr png_byte kPassedOver[] = "sPLT\0tEXt\0zTXt\0iTXt\0eXIf";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPassedOver, 5);
#ifdef TAV_FUZZ_IGNORE_PNG_CRC
  // Fuzzing only: mutated files keep their chunks, so that what follows the CRC check is reached.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  png_read_info(png, info);
  return true;
}

// Steps 6 to 11: the transformations.
void transform(Handle* h) {
  png_structp png = png_of(h);
  png_infop info = info_of(h);
  if (setjmp(png_jmpbuf(png))) {
    h->status = tav::kUnsupportedVariant;
    return;
  }
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  png_set_strip_16(png);
  if (depth == 2 || depth == 4 || (depth == 1 && type == PNG_COLOR_TYPE_PALETTE)) png_set_packing(png);
  if (depth == 2 || depth == 4) png_set_expand(png);
  png_color_16p file_background = nullptr;
  if (png_get_bKGD(png, info, &file_background) && file_background) {
    png_set_background(png, file_background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  } else {
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 255;
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  double file_gamma = 0.45455;
  int intent = 0;
  double g = 0;
  if (!png_get_sRGB(png, info, &intent) && png_get_gAMA(png, info, &g)) file_gamma = g;
  png_set_gamma(png, 2.2, file_gamma);
  png_read_update_info(png, info);
}

// One row; false after a libpng error.
bool read_row(Handle* h, std::uint8_t* row) {
  png_structp png = png_of(h);
  if (setjmp(png_jmpbuf(png))) {
    h->status = tav::kBadData;
    return false;
  }
  png_read_row(png, row, nullptr);
  return true;
}

bool read_image(Handle* h, png_bytepp rows) {
  png_structp png = png_of(h);
  if (setjmp(png_jmpbuf(png))) {
    h->status = tav::kBadData;
    return false;
  }
  png_read_image(png, rows);
  return true;
}

}  // namespace

// ---- the holder ----

void Handle::destroy() {
  if (png) {
    png_structp p = static_cast<png_structp>(png);
    png_infop i = static_cast<png_infop>(info);
    png_destroy_read_struct(&p, i ? &i : nullptr, nullptr);
  }
  png = info = nullptr;
}

void Handle::read_header() {
  status = tav::kOk;
  if (start(this)) transform(this);
}

TavHeader TavReadPNGHeader::TavReadPNGInfo::tav_header(const Handle& handle) {
  TavHeader out;
  png_structp png = png_of(&handle);
  png_infop info = info_of(&handle);
  out.width = static_cast<std::int32_t>(png_get_image_width(png, info));
  out.height = static_cast<std::int32_t>(png_get_image_height(png, info));
  out.bits_per_sample = png_get_bit_depth(png, info);
  out.samples_per_pixel = png_get_channels(png, info);
  const int type = png_get_color_type(png, info);
  out.color_type = (type & PNG_COLOR_MASK_COLOR) ? TavColorType::default_rgb() : TavColorType::default_gray();
  out.sample_format = 0;
  out.encode_type = kTavFlate;
  png_colorp palette = nullptr;
  int entries = 0;
  if (type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &entries) && palette && entries > 0) {
    auto* map = new (std::nothrow) TavColormapUInt8x3(entries);
    if (map && map->data()) {
      for (int i = 0; i < entries; ++i) {
        map->data()[3 * i] = palette[i].red;
        map->data()[3 * i + 1] = palette[i].green;
        map->data()[3 * i + 2] = palette[i].blue;
      }
      out.colormap = TavCountedPtr<TavColormap>(map);
    } else {
      delete map;
    }
  }
  return out;
}

// ---- the header ----

TavReadPNGHeader::TavReadPNGHeader(InputStorage* storage) {
  const std::int32_t length = std::max(storage->size() - storage->tell(), 0);
  handle = tav_make_counted<Handle>(storage, length);
  Handle* h = handle.get();
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadPNGHeader::TavReadPNGHeader()");
    return;
  }
  h->read_header();
  if (h->status == tav::kOk) describe();
}

void TavReadPNGHeader::describe() {
  header_ = TavReadPNGInfo::tav_header(*handle);
  png_structp png = png_of(handle.get());
  png_infop info = info_of(handle.get());
  interlaced_ = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
    x_resolution_ = static_cast<std::int32_t>(x * 0.0254 + 0.5);
    y_resolution_ = static_cast<std::int32_t>(y * 0.0254 + 0.5);
  }
  // The rows libpng will write must be the lines the links announce.
  const auto bytes = header_.raw_line_bytes();
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) != png_get_rowbytes(png, info) || header_.width <= 0 ||
      header_.height <= 0)
    handle->status = tav::kUnsupportedVariant;
}

TavReadPNGHeader* TavReadPNG::private_header(InputStorage* storage) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadPNG");
    return nullptr;
  }
  auto* h = new (std::nothrow) TavReadPNGHeader(storage);
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadPNG");
    return nullptr;
  }
  return tav::detail::probe_answer(h, h->status(), "TavReadPNG");
}

// ---- the links ----

TavReadPNG::TavReadPNG(const TavReadPNGHeader& header, std::int32_t line_bytes)
    : header_(header.tav_header()), line_bytes_(line_bytes), handle_(header.handle) {
  header_.encode_type = kTavRaw;
}

TavRoot* TavReadPNG::create(InputStorage* storage, const TavReadPNGHeader* header) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadPNG::create()");
    return nullptr;
  }
  if (!header) {
    TavHolder<TavPrivateHeader> probed(private_header(storage));
    if (probed.empty()) {
      tav_report(tav::kNotThisFormat, "TavReadPNG::create()");
      return nullptr;
    }
    return create(storage, static_cast<TavReadPNGHeader*>(probed.get()));
  }
  return header->interlaced() ? TavReadPNGInterlaced::create(storage, header)
                              : TavReadPNGNonInterlaced::create(storage, header);
}

namespace {

template <class L>
TavRoot* make_png_link(InputStorage* storage, const TavReadPNGHeader* header, const char* text) {
  if (!tav::detail::usable(storage) || !header || !header->handle || header->status() <= 0) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const auto bytes = header->tav_header().raw_line_bytes();
  TavHolder<TavRoot> holder(new (std::nothrow) L(*header, static_cast<std::int32_t>(bytes)));
  return tav_create_end(holder);
}

}  // namespace

TavRoot* TavReadPNGNonInterlaced::create(InputStorage* storage, const TavReadPNGHeader* header) {
  return make_png_link<TavReadPNGNonInterlaced>(storage, header, "TavReadPNGNonInterlaced::create()");
}

TavRoot* TavReadPNGInterlaced::create(InputStorage* storage, const TavReadPNGHeader* header) {
  return make_png_link<TavReadPNGInterlaced>(storage, header, "TavReadPNGInterlaced::create()");
}

int TavReadPNGNonInterlaced::read(std::uint8_t* line) {
  if (line_ >= header_.height) return 0;
  ++line_;
  if (handle_->status > 0 && read_row(handle_.get(), line)) return line_bytes_;
  // A row error ends the image: no line is handed out that was not decoded.
  line_ = header_.height;
  if (!warned_) {
    warned_ = true;
    tav_report(tav::kWarnBadCode, "TavReadPNGNonInterlaced::read()", this);
  }
  return 0;
}

void TavReadPNGNonInterlaced::reset() {
  line_ = 0;
  warned_ = false;
  Handle* h = handle_.get();
  h->destroy();
  h->window.to_begin();
  h->read_header();
  // A file that reads differently the second time is not decoded against the first description.
  if (h->status == tav::kOk && !(TavReadPNGHeader::TavReadPNGInfo::tav_header(*h).raw_line_bytes() == line_bytes_))
    h->status = tav::kUnsupportedVariant;
}

bool TavReadPNGInterlaced::initiate() {
  const auto bytes = tav::checked_mul(line_bytes_, header_.height);
  std::vector<png_bytep> rows;
  // A file too short for its image fails as its data would, before the image is allocated.
  if (bytes && *bytes > kMaxInflateRatio * std::int64_t{handle_->window.size()}) {
    failed_ = true;
    tav_report(tav::kWarnBadCode, "TavReadPNGInterlaced::initiate() - maybe decode-error or IO-error.", this);
    return true;
  }
  if (!bytes || *bytes > kMaxInterlacedBytes || !image_.try_allocate(*bytes)) {
    tav_report(tav::kNoMemory, "TavReadPNGInterlaced::initiate()");
    return false;
  }
  rows.resize(static_cast<std::size_t>(header_.height));
  for (std::int32_t y = 0; y < header_.height; ++y) rows[y] = image_.data() + std::int64_t{y} * line_bytes_;
  if (handle_->status <= 0 || !read_image(handle_.get(), rows.data())) {
    failed_ = true;
    tav_report(tav::kWarnBadCode, "TavReadPNGInterlaced::initiate() - maybe decode-error or IO-error.", this);
  }
  return true;
}

int TavReadPNGInterlaced::read(std::uint8_t* line) {
  if (failed_ || line_ >= header_.height) return 0;
  std::memcpy(line, image_.data() + std::int64_t{line_} * line_bytes_, static_cast<std::size_t>(line_bytes_));
  ++line_;
  return line_bytes_;
}
