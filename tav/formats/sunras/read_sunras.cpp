/*
 * Turns a Sun raster file into a chain of links that delivers its pixels line by line. The header
 * words are checked first and settle how many bytes of pixel data belong to the picture; create
 * then picks the reader for the file's type and puts decoding and channel-reversing links over it.
 * Reading rests on initiate, which takes the map from the storage and then lays a read-ahead and a
 * window over the pixels, so it must succeed before read, skip or reset. The storage is kept by
 * pointer and has to outlive the link.
 */
#include "tav/core/chain.h"
#include "tav/formats/sunras/read_sunras.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/bilevel/rlc.h"
#include "tav/color/reverse_channel.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/reader_steps.h"

namespace {

constexpr std::uint32_t kMagic = 0x59A66A95;
constexpr std::int32_t kMaxMap = 768;  // 256 entries of red, green and blue

// Writes the status only on a failure, so a header that passes keeps the kOk it was built with.
// Fields are filled between the checks, and a refused header may therefore be partly filled.
void parse(InputStorage* s, TavSunrasHeader& h) {
  std::uint32_t w[8];
  for (auto& v : w)
    if (!tav::detail::read_be32(s, v)) {
      h.status = tav::kNotThisFormat;
      return;
    }
  if (w[0] != kMagic) {
    h.status = tav::kNotThisFormat;
    return;
  }
  // A word of 0x80000000 or more turns negative here and fails the <= 0 tests below.
  const auto width = static_cast<std::int32_t>(w[1]), height = static_cast<std::int32_t>(w[2]);
  if (width <= 0 || width > tav::detail::kMaxFormatSide) {
    h.status = tav::kBadWidth;
    return;
  }
  if (height <= 0 || height > tav::detail::kMaxFormatSide) {
    h.status = tav::kBadHeight;
    return;
  }
  h.width = width;
  h.height = height;
  if (w[3] != 1 && w[3] != 8 && w[3] != 24 && w[3] != 32) {
    h.status = tav::kUnsupportedDepth;
    return;
  }
  h.depth = static_cast<std::int32_t>(w[3]);
  // A map is accepted only with map type 1 and depth 8, in whole triples and within the 768 bytes
  // that initiate has room for. A length of 0 passes with whatever map type.
  const std::uint32_t map_type = w[6], map_length = w[7];
  if ((map_type == 1 && map_length > 0 && h.depth != 8) || (map_type != 1 && map_length > 0) || map_length % 3 != 0 ||
      map_length > static_cast<std::uint32_t>(kMaxMap)) {
    h.status = tav::kMalformed;
    return;
  }
  h.map_length = static_cast<std::int32_t>(map_length);
  h.type = w[5];
  // Old files, and standard and RGB files that leave the length 0, hold whole padded lines.
  if (h.type == 0 || (w[4] == 0 && (h.type == 1 || h.type == 3))) {
    // A line is rounded up to whole bytes and then to an even count, in 64 bits because the
    // product may pass 32: 9 pixels of 8 bits make 9 bytes, stored as 10, so 3 lines take 30.
    const std::int64_t line = (std::int64_t{width} * h.depth + 7) / 8;
    const std::int64_t length = (line + line % 2) * height;
    if (length > std::numeric_limits<std::int32_t>::max()) {
      h.status = tav::kMalformed;
      return;
    }
    h.length = static_cast<std::int32_t>(length);
  } else if (h.type <= 3) {
    // The length word is unsigned; it is capped at the largest signed 32-bit value, as a plain
    // cast could make it negative.
    h.length = static_cast<std::int32_t>(std::min<std::uint32_t>(w[4], std::numeric_limits<std::int32_t>::max()));
  } else {
    h.status = tav::kUnsupportedVariant;
  }
}

template <class L>
TavRoot* make_link(InputStorage* storage, const TavSunrasHeader* header, bool encoded, const char* text) {
  // The type has to suit the reader asked for: 2 for the encoded one, and 0, 1 or 3 for the raw
  // one.
  if (!tav::detail::usable(storage) || !header || header->status <= 0 ||
      (encoded ? header->type != 2 : (header->type != 0 && header->type != 1 && header->type != 3))) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavHolder<TavRoot> holder(new (std::nothrow) L(storage, *header));
  return tav_create_end(holder);
}

}  // namespace

TavSunrasHeader* TavReadSunras::private_header(InputStorage* storage) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadSunras::private_header()");
    return nullptr;
  }
  auto* h = new (std::nothrow) TavSunrasHeader;
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadSunras::private_header()");
    return nullptr;
  }
  {
    // The eight header words in one request of a bare storage, not eight.
    ReadAheadInput ahead;
    ahead.attach(storage, nullptr, 32);
    parse(ahead.input(), *h);
  }
  return tav::detail::probe_answer(h, h->status, "TavReadSunras::private_header()");
}

TavRoot* TavReadSunras::create(InputStorage* storage, const TavSunrasHeader* header) {
  if (!tav::detail::usable(storage)) {
    tav_report(tav::kBadArgument, "TavReadSunras::create()");
    return nullptr;
  }
  if (!header) {
    // The holder keeps the probed header alive through the inner call; the links hold their own
    // copy of it.
    TavHolder<TavPrivateHeader> probed(private_header(storage));
    if (probed.empty()) {
      tav_report(tav::kNotThisFormat, "TavReadSunras::create()");
      return nullptr;
    }
    return create(storage, static_cast<TavSunrasHeader*>(probed.get()));
  }
  auto reverse = [](TavRoot* l) { return TavReverseChannel::create(l, nullptr); };
  // Types 0, 1 and 2 store colour as blue, green, red, so a reversing link goes on top, while type
  // 3 is red first already. For type 2 the bytes are decoded before that, since encoded blocks do
  // not keep to pixel bounds.
  switch (header->type) {
    case 0:
    case 1: return tav_stage_over(TavReadSunrasRaw::create(storage, header), reverse);
    case 2: {
      TavRoot* link = tav_stage_over(TavReadSunrasEncode::create(storage, header),
                                     [](TavRoot* l) { return TavByteDecode::create(l); });
      return tav_stage_over(link, reverse);
    }
    case 3: return TavReadSunrasRaw::create(storage, header);
    default: tav_report(tav::kBadArgument, "TavReadSunras::create()"); return nullptr;
  }
}

TavRoot* TavReadSunrasRaw::create(InputStorage* storage, const TavSunrasHeader* header) {
  return make_link<TavReadSunrasRaw>(storage, header, false, "TavReadSunrasRaw::create()");
}

TavRoot* TavReadSunrasEncode::create(InputStorage* storage, const TavSunrasHeader* header) {
  return make_link<TavReadSunrasEncode>(storage, header, true, "TavReadSunrasEncode::create()");
}

TavReadSunras::TavReadSunras(InputStorage* storage, const TavSunrasHeader& header)
    : storage_(storage),
      header_(header),
      line_bytes_(static_cast<std::int32_t>((std::int64_t{header.width} * header.depth + 7) / 8)) {}

void TavReadSunras::header(TavHeader& out) const {
  out = TavHeader();
  out.width = header_.width;
  out.height = header_.height;
  out.sample_format = 0;
  out.encode_type = header_.type == 2 ? kTavByteEncode : kTavRaw;
  switch (header_.depth) {
    case 1:
      out.bits_per_sample = 1, out.samples_per_pixel = 1;
      out.color_type = TavColorType::default_gray_reverse();
      break;
    case 8:
      out.bits_per_sample = 8, out.samples_per_pixel = 1;
      // The colormap is set by initiate, so until then an 8-bit file with a map is described as
      // gray.
      out.colormap = colormap_;
      out.color_type = colormap_ ? TavColorType::default_rgb() : TavColorType::default_gray();
      break;
    default:
      out.bits_per_sample = 8, out.samples_per_pixel = header_.depth / 8;
      out.color_type = TavColorType::default_rgb();
      break;
  }
}

int TavReadSunras::line_size() const { return line_bytes_; }

bool TavReadSunras::initiate() {
  // The map lies between the header and the pixels. It must be taken from the storage before the
  // read-ahead is attached, or the window would start at the map.
  if (header_.map_length > 0) {
    const std::int32_t n = header_.map_length / 3;
    std::uint8_t planes[kMaxMap];
    TavCountedPtr<TavColormap> made = tav_make_counted<TavColormap, TavColormapUInt8x3>(n);
    auto* map = static_cast<TavColormapUInt8x3*>(made.get());
    if (!map || !map->data()) {
      tav_report(tav::kNoMemory, "TavReadSunras::initiate()");
      return false;
    }
    colormap_ = std::move(made);
    // A short map leaves its missing entries black.
    const std::int32_t got = std::max(storage_->read(planes, header_.map_length), 0);
    std::fill(planes + got, planes + header_.map_length, std::uint8_t{0});
    // The file holds all reds, then all greens, then all blues, and the map wants them entry by
    // entry. With n = 2, entry 1 takes planes[1], planes[3] and planes[5].
    for (std::int32_t k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) map->data()[3 * k + c] = planes[c * n + k];
  }
  if (!ahead_.attach(storage_)) {
    tav_report(tav::kNoMemory, "TavReadSunras::initiate()");
    return false;
  }
  window_.reset(new (std::nothrow) NestedInputStorage(ahead_.input(), header_.length));
  if (!window_) {
    tav_report(tav::kNoMemory, "TavReadSunras::initiate()");
    return false;
  }
  return true;
}

int TavReadSunrasRaw::read(std::uint8_t* line) {
  if (lines_read_ >= header_.height) return 0;
  const std::int32_t got = std::max(window_->read(line, line_bytes_), 0);
  if (got == line_bytes_) {
    ++lines_read_;
    // The pad byte of an odd line is taken here and not delivered. Its read is not checked, so a
    // file that ends just before the last pad still gives its last line.
    if (got % 2) {
      std::uint8_t pad;
      window_->read(&pad, 1);
    }
    return got;
  }
  // The data ended before the header's last line, in the file or in the length it gives: a part
  // of a line is not a line, and the picture is not complete.
  tav_report(tav::kIOFailure, "TavReadSunrasRaw::read()", this);
  return 0;
}

int TavReadSunrasEncode::read(std::uint8_t* line) {
  // Blocks of the encoded stream go out without regard to lines. A short block is good only at the
  // window's end.
  const std::int32_t got = std::max(window_->read(line, 1024), 0);
  if (got == 1024 || window_->at_end()) return got;
  tav_report(tav::kIOFailure, "TavReadSunrasEncode::read()", this);
  return 0;
}

int TavReadSunras::skip(int n) {
  if (n <= 0) return 0;
  const std::int32_t d = skip_unit();
  const std::int64_t want = std::min<std::int64_t>(std::int64_t{n} * d, std::numeric_limits<std::int32_t>::max());
  const std::int32_t moved = std::max(window_->move(static_cast<std::int32_t>(want)), 0);
  if (moved < want && !window_->at_end()) {
    tav_report(tav::kIOFailure, "TavReadSunras::skip()", this);
    return 0;
  }
  // Rounds up, so a last line without its pad byte still counts. With 9-byte lines d is 10; if 19
  // bytes are left, skip(2) moves 19 and gives (19 + 9) / 10 = 2.
  const int lines = static_cast<int>((std::int64_t{moved} + d - 1) / d);
  lines_read_ = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{lines_read_} + lines, header_.height));
  return lines;
}

void TavReadSunras::reset() {
  lines_read_ = 0;
  // The window begins at the pixels, so the map is not read again and the colormap stays.
  if (!window_->to_begin()) tav_report(tav::kIOFailure, "TavReadSunras::reset()", this);
}
