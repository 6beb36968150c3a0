#include "tav/formats/image_info.h"

#include <array>
#include <iterator>
#include <memory>
#include <new>

#include "tav/codecs/gif/read_gif.h"
#include "tav/color/color_range.h"
#include "tav/color/lab_range.h"
#include "tav/core/color_type.h"
#include "tav/core/holder.h"
#include "tav/core/private_header.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/formats/bmp/read_bmp.h"
#include "tav/formats/cals/read_cals.h"
#include "tav/formats/edmics/read_edmics.h"
#include "tav/formats/exif/read_exif.h"
#include "tav/formats/jpeg/jpeg_fronts.h"
#include "tav/formats/pdf/read_pdf.h"
#include "tav/formats/png/read_png.h"
#include "tav/formats/sunras/read_sunras.h"
#include "tav/tiff/read_tiff.h"
#include "tav/tiff/read_tiff_header.h"

const char* tav_image_encoding_name(std::int32_t encode_type) { return tav_encode_type_name(encode_type); }

namespace {

// One accepted probe: its private header, the page description and the resolution.
struct Found {
  // Owned until the description takes it, so a probe step that raises frees it.
  TavHolder<TavPrivateHeader> header;
  TavHeader description;
  std::int32_t x_dpi = 0;
  std::int32_t y_dpi = 0;
  std::int32_t page_count = 0;  // when the probe knows it at once
};

using Probe = bool (*)(InputStorage* storage, std::int32_t page, Found& found);

template <class Header>
bool take_jpeg(Header* h, Found& found) {
  if (!h) return false;
  found.header = TavHolder<TavPrivateHeader>(h);
  found.description = h->tav_header();
  found.x_dpi = h->x_dpi();
  found.y_dpi = h->y_dpi();
  return true;
}

// A header that describes its page and gives its resolution (Exif, PNG).
template <class Header>
bool take_described(Header* h, Found& found) {
  if (!h) return false;
  found.header = TavHolder<TavPrivateHeader>(h);
  found.description = h->tav_header();
  found.x_dpi = h->x_resolution();
  found.y_dpi = h->y_resolution();
  return true;
}

bool probe_tiff(InputStorage* s, std::int32_t page, Found& f) {
  TavReadTIFFHeader* h = TavReadTIFF::private_header(s, static_cast<std::uint32_t>(page), 3);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  h->tav_header(f.description);
  f.x_dpi = static_cast<std::int32_t>(h->x_dpi());
  f.y_dpi = static_cast<std::int32_t>(h->y_dpi());
  return true;
}

// A page without image layers (status -3) is not described.
bool probe_pdf(InputStorage* s, std::int32_t page, Found& f) {
  TavReadPDFHeader* h = TavReadPDF::private_header(s, page);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  if (h->status != tav::kOk) {
    f.header.reset();
    return false;
  }
  f.description = h->header;
  f.x_dpi = h->x_resolution;
  f.y_dpi = h->y_resolution;
  if (h->document) f.page_count = h->document->page_count;
  return true;
}

bool probe_jfif(InputStorage* s, std::int32_t, Found& f) { return take_jpeg(TavReadJFIF::private_header(s), f); }
bool probe_jpeg_fax(InputStorage* s, std::int32_t, Found& f) { return take_jpeg(TavReadJPEGFax::private_header(s), f); }

// Any JPEG stream; without a JFIF segment it has no resolution.
bool probe_jpeg(InputStorage* s, std::int32_t, Found& f) {
  if (!take_jpeg(TavReadJPEG::private_header(s), f)) return false;
  f.x_dpi = f.y_dpi = 0;
  return true;
}

bool probe_bmp(InputStorage* s, std::int32_t, Found& f) {
  TavReadBMPHeader* h = TavReadBMP::private_header(s);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  f.description = h->header;
  f.x_dpi = h->x_resolution();
  f.y_dpi = h->y_resolution();
  return true;
}

bool probe_exif(InputStorage* s, std::int32_t, Found& f) { return take_described(TavReadExif::private_header(s), f); }
bool probe_png(InputStorage* s, std::int32_t, Found& f) { return take_described(TavReadPNG::private_header(s), f); }

// The description is that of a reader made and ended at once.
bool probe_sunras(InputStorage* s, std::int32_t, Found& f) {
  TavSunrasHeader* h = TavReadSunras::private_header(s);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  TavRoot* reader = TavReadSunras::create(s, h);
  if (!reader) {
    f.header.reset();
    return false;
  }
  reader->header(f.description);
  reader->end();
  if (h->type == 2) f.description.encode_type = kTavByteEncode;
  return true;
}

bool probe_edmics_mmr(InputStorage* s, std::int32_t, Found& f) {
  TavReadEdmicsMMRHeader* h = TavReadEdmicsMMR::private_header(s);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  f.description = h->tav_header();
  f.x_dpi = f.y_dpi = h->resolution();
  return true;
}

bool probe_edmics_rlc(InputStorage* s, std::int32_t, Found& f) {
  TavEdmicsRLCHeader* h = TavReadEdmicsRLC::private_header(s);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  f.description = h->tav_header();
  f.x_dpi = f.y_dpi = h->resolution;
  return true;
}

bool probe_cals(InputStorage* s, std::int32_t, Found& f) {
  TavCALSRasterHeader* h = TavReadCALSRaster::private_header(s);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  f.description = h->tav_header();
  f.x_dpi = f.y_dpi = h->density;
  return true;
}

bool probe_gif(InputStorage* s, std::int32_t, Found& f) {
  TavReadGIFHeader* h = TavReadGIF23::private_header(s);
  if (!h) return false;
  f.header = TavHolder<TavPrivateHeader>(h);
  f.description = h->header;
  return true;
}

bool usable(InputStorage* storage) { return storage && !storage->is_closed(); }

using Maker = TavRoot* (*)(InputStorage* storage, std::int32_t page);

// The read-ahead a made reader owns; going, it leaves the storage at the position read up to.
class ProbeReadAhead final : public InputStorageBuffer {
 public:
  explicit ProbeReadAhead(InputStorage* storage) : InputStorageBuffer(storage, ReadAheadInput::kCapacity) {}
  ~ProbeReadAhead() override { close(); }
};

TavRoot* make_tiff(InputStorage* s, std::int32_t page) {
  TavHolder<TavReadTIFFHeader> held(TavReadTIFF::private_header(s, static_cast<std::uint32_t>(page), 3));
  TavReadTIFFHeader* h = held.get();
  if (!h) return nullptr;
  // Held until the range step has taken it: a step that refuses or raises leaves it here.
  TavHolder<TavRoot> link(TavReadTIFF::create(s, h, 0));
  if (!link || h->decode.empty()) return link.release();
  // Decode values code the file's L*a*b* differently from the default.
  TavLabRange range = tav_default_itu_lab_range();
  h->decode_range(range);
  TavRoot* ranged = TavConvertColorRange::create(link.get(), range, tav_default_itu_lab_range(), nullptr);
  if (ranged) link.release();
  return ranged;
}

// A reader from its probe's header, which is released once the reader is made.
template <class Header, class Probe, class Make>
TavRoot* make_with(InputStorage* s, Probe probe, Make make) {
  TavHolder<Header> held(probe(s));
  if (!held) return nullptr;
  return make(s, held.get());
}

// The JPEG family (JFIF, JPEG fax, plain JPEG): the reader parses the stream itself.
TavRoot* make_jpeg(InputStorage* s, std::int32_t) {
  const std::int32_t position = s->tell();
  return make_with<TavReadJPEGHeader>(s, TavReadJPEG::private_header,
                                      [position](InputStorage* st, TavReadJPEGHeader* h) {
                                        st->seek_from_begin(position);
                                        return static_cast<TavRoot*>(TavReadJPEG::create(st, h, nullptr));
                                      });
}

TavRoot* make_pdf(InputStorage* s, std::int32_t page) {
  TavHolder<TavReadPDFHeader> held(TavReadPDF::private_header(s, page));
  if (!held || held->status != tav::kOk) return nullptr;
  return TavReadPDF::create(s, held.get());
}

TavRoot* make_bmp(InputStorage* s, std::int32_t) {
  return make_with<TavReadBMPHeader>(s, TavReadBMP::private_header, [](InputStorage* st, TavReadBMPHeader* h) {
    return TavReadBMP::create(st, h, true);
  });
}
// The JPEG form's reader starts where its probe did.
TavRoot* make_exif(InputStorage* s, std::int32_t) {
  const std::int32_t position = s->tell();
  TavHolder<TavReadExifHeader> held(TavReadExif::private_header(s));
  if (!held) return nullptr;
  s->seek_from_begin(position);
  return TavReadExif::create(s, held.get());
}

TavRoot* make_png(InputStorage* s, std::int32_t) {
  return make_with<TavReadPNGHeader>(s, TavReadPNG::private_header, TavReadPNG::create);
}
TavRoot* make_sunras(InputStorage* s, std::int32_t) {
  return make_with<TavSunrasHeader>(s, TavReadSunras::private_header, TavReadSunras::create);
}
TavRoot* make_cals(InputStorage* s, std::int32_t) {
  return make_with<TavCALSRasterHeader>(
      s, TavReadCALSRaster::private_header,
      [](InputStorage* st, TavCALSRasterHeader* h) { return TavReadCALSRaster::create(st, h, 3); });
}
TavRoot* make_edmics_mmr(InputStorage* s, std::int32_t) {
  return make_with<TavReadEdmicsMMRHeader>(s, TavReadEdmicsMMR::private_header, TavReadEdmicsMMR::create);
}
TavRoot* make_edmics_rlc(InputStorage* s, std::int32_t) {
  return make_with<TavEdmicsRLCHeader>(s, TavReadEdmicsRLC::private_header, TavReadEdmicsRLC::create);
}

TavRoot* make_gif(InputStorage* s, std::int32_t) {
  TavReadGIFHeader* h = TavReadGIF23::private_header(s);
  if (!h) return nullptr;
  h->release();
  return TavReadGIF23::create(s);
}

// A row per format: its name, the status centre's enable flag for its reader, its probe and its
// maker. The rows stand in the order the probes are asked; made is the order the readers are made in
// (0: not made by its row; the JPEG family has one maker). The plain JPEG probe answers JFIF.
struct FormatRow {
  std::int32_t format;
  const char* name;
  int flag;
  Probe probe;  // null: a format that is only named
  Maker make;
  int made;
  bool any_page;       // asked for pages above 1 too
  bool by_name;        // opens the file by the storage's name: asked and made over the storage itself
  bool keeps_storage;  // its header keeps the storage it was read from
};

using C = TavStatusCenter;
using F = TavImageFormat;
constexpr FormatRow kFormats[] = {
    {F::kTIFF, "TIFF", C::kEnableTIFF, probe_tiff, make_tiff, 1, true, false, false},
    {F::kPDF, "PDF", C::kEnablePDF, probe_pdf, make_pdf, 5, true, true, false},
    {F::kJFIF, "JFIF", C::kEnableJPEG, probe_jfif, nullptr, 0, false, false, false},
    {F::kWindowsBitmap, "WindowsBitmap", C::kEnableBMP, probe_bmp, make_bmp, 3, false, false, false},
    {F::kExif, "EXIF", C::kEnableExif, probe_exif, make_exif, 4, false, false, true},
    {F::kJPEGFax, "JPEG_FAX", C::kEnableJPEG, probe_jpeg_fax, nullptr, 0, false, false, false},
    {F::kPNG, "PNG", C::kEnablePNG, probe_png, make_png, 6, false, false, false},
    {F::kSunRaster, "SunRaster", C::kEnableSunRaster, probe_sunras, make_sunras, 7, false, false, false},
    {F::kEdmicsMMR, "EDMICS-MMR", C::kEnableEdmicsMMR, probe_edmics_mmr, make_edmics_mmr, 9, false, false, false},
    {F::kEdmicsRLC, "EDMICS-RLC", C::kEnableEdmicsRLC, probe_edmics_rlc, make_edmics_rlc, 10, false, false, false},
    {F::kCALS, "CALSRasterType1", C::kEnableCALS, probe_cals, make_cals, 8, false, false, false},
    {F::kGIF, "GIF", C::kEnableGIF, probe_gif, make_gif, 11, false, false, false},
    {F::kJFIF, "JFIF", C::kEnableJPEG, probe_jpeg, make_jpeg, 2, false, false, false},
    {F::kRTL, "RTL", -1, nullptr, nullptr, 0, false, false, false},
    {F::kMNG, "MNG", -1, nullptr, nullptr, 0, false, false, false},
    {F::kQMV, "QMV", -1, nullptr, nullptr, 0, false, false, false},
};

// The rows of the readers made, in the order they are made.
constexpr std::size_t kMadeCount = 11;
constexpr std::array<std::size_t, kMadeCount> kMakeOrder = [] {
  std::array<std::size_t, kMadeCount> order{};
  for (std::size_t i = 0; i < std::size(kFormats); ++i)
    if (kFormats[i].made > 0) order[static_cast<std::size_t>(kFormats[i].made - 1)] = i;
  return order;
}();
static_assert([] {
  std::size_t made = 0;
  for (const FormatRow& row : kFormats) made += row.made > 0 ? 1 : 0;
  for (std::size_t k = 0; k < kMadeCount; ++k)
    if (kFormats[kMakeOrder[k]].made != static_cast<int>(k + 1)) return false;
  return made == kMadeCount;
}());

bool asked(const FormatRow& e, std::int32_t page, const TavStatusCenter* centre) {
  return e.probe && (page == 1 || e.any_page) && (!centre || centre->enabled(e.flag));
}

struct AskedAhead {
  std::array<bool, std::size(kFormats)> rejected{};
  std::size_t accepted = std::size(kFormats);  // the probe whose header is in found
  Found found;
};

// The probes read a few bytes each, from the start: over a bare storage they are asked through a
// read-ahead first, up to the first that accepts, whose header is kept unless it keeps the storage
// too. Those this could not ask or keep are then asked over the storage itself.
void ask_ahead(InputStorage* storage, std::int32_t page, const TavStatusCenter* centre, AskedAhead& out) {
  if (ReadAheadInput::reads_cheaply(storage)) return;
  ReadAheadInput ahead;
  if (!ahead.attach(storage) || !ahead.buffered()) return;
  InputStorage* view = ahead.input();
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (!asked(kFormats[i], page, centre) || kFormats[i].by_name) continue;
    view->to_begin();
    Found found;
    if (kFormats[i].probe(view, page, found)) {
      if (!kFormats[i].keeps_storage) {
        out.accepted = i;
        out.found = std::move(found);
      }
      return;
    }
    out.rejected[i] = true;
  }
}

}  // namespace

const char* TavImageFormat::name() const {
  for (const FormatRow& row : kFormats)
    if (row.format == code_) return row.name;
  return "Unknown";
}

TavImageInfo::TavImageInfo(const TavHeader& header, std::int32_t x_resolution, std::int32_t y_resolution,
                           TavImageFormat format, InputStorage* storage, TavPrivateHeader* private_header)
    : TavHeader(header),
      x_resolution_(x_resolution),
      y_resolution_(y_resolution),
      format_(format),
      storage_(storage),
      private_header_(private_header) {}

TavImageInfo::~TavImageInfo() { TavPrivateHeader::release(private_header_); }

TavImageInfo* TavImageInfo::create(InputStorage* storage, std::int32_t page) {
  static const char* const kText = "TavImageInfo::create()";
  if (!usable(storage) || page == 0) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  const std::int32_t position = storage->tell();
  const TavStatusCenter* centre = TavStatusCenter::instance();
  AskedAhead ahead;
  ask_ahead(storage, page, centre, ahead);
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    const FormatRow& e = kFormats[i];
    if (!asked(e, page, centre) || ahead.rejected[i]) continue;
    Found found;
    if (i == ahead.accepted) {
      found = std::move(ahead.found);
    } else {
      storage->to_begin();
      if (!e.probe(storage, page, found)) continue;
    }
    storage->seek_from_begin(position);
    TavImageInfo* info = new (std::nothrow) TavImageInfo(found.description, found.x_dpi, found.y_dpi,
                                                         TavImageFormat(e.format), storage, found.header.get());
    if (!info) {
      found.header.reset();
      tav_report(tav::kNoMemory, kText);
      return nullptr;
    }
    found.header.release();  // the description owns it now
    if (found.page_count > 0) info->page_count_ = found.page_count;
    return info;
  }
  storage->seek_from_begin(position);
  return nullptr;
}

std::int32_t TavImageInfo::page_count() {
  if (page_count_ > 0) return page_count_;
  std::int32_t count = 1;
  const std::int32_t position = storage_->tell();
  storage_->to_begin();
  const TavStatusCenter* centre = TavStatusCenter::instance();
  bool tiff = false;  // a TIFF file is not asked as a PDF document too
  if (!centre || centre->enabled(TavStatusCenter::kEnableTIFF)) {
    // A page that cannot be read is still a page of the file: its failure is a warning here,
    // and reading that page reports it.
    const TavErrorsAsWarnings counted;
    if (TavReadTIFFHeader* h = TavReadTIFF::private_header(storage_, 3)) {
      tiff = true;
      count = 0;
      for (const TavReadTIFFFXHeader* p = h; p; p = p->next()) ++count;
      h->release();
    }
  }
  if (!tiff && count == 1 && (!centre || centre->enabled(TavStatusCenter::kEnablePDF))) {
    storage_->to_begin();
    TavHolder<TavPrivateHeader> held(TavReadPDF::private_header(storage_, 1));
    if (const auto* h = static_cast<TavReadPDFHeader*>(held.get()); h && h->document) count = h->document->page_count;
  }
  storage_->seek_from_begin(position);
  page_count_ = count;
  return page_count_;
}

std::string TavImageInfo::encoding_name() const { return tav_image_encoding_name(encode_type); }

std::string TavImageInfo::color_space_name() const {
  if (colormap) return "Index Color";
  struct Named {
    TavColorType* (*type)();
    const char* name;
  };
  static const Named kNames[] = {
      {TavColorType::default_gray, "default_gray"},
      {TavColorType::default_gray_reverse, "default_gray_reverse"},
      {TavColorType::default_rgb, "default_rgb"},
      {TavColorType::default_ycbcr, "default_ycbcr"},
      {TavColorType::default_cmy, "default_cmy"},
      {TavColorType::default_cmyk, "default_cmyk"},
      {TavColorType::s_gray, "s_gray"},
      {TavColorType::s_gray_reverse, "s_gray_reverse"},
      {TavColorType::s_rgb, "s_rgb"},
      {TavColorType::s_ycbcr, "s_ycbcr"},
      {TavColorType::s_cmyk, "s_cmyk"},
      {TavColorType::ntsc_rgb, "ntsc_rgb"},
      {TavColorType::icc_lab, "icc_lab"},
      {TavColorType::icc_lstar, "icc_lstar"},
      {TavColorType::itu_lab, "itu_lab"},
  };
  for (const Named& n : kNames)
    if (color_type && n.type() == color_type) return n.name;
  return "Unknown";
}

TavRoot* TavReadRaster::create(InputStorage* storage, std::int32_t page) {
  static const char* const kText = "TavReadRaster::create()";
  if (!usable(storage) || page == 0) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  // Over a bare storage the probes and the reader made read through a read-ahead, which the reader
  // then owns: the probes' small requests do not each reach the file.
  const std::int32_t position = storage->tell();
  const bool bare = !ReadAheadInput::reads_cheaply(storage);
  std::unique_ptr<ProbeReadAhead> ahead;
  // A probe or reader that reported an error and went on (an observer that returns) read a
  // damaged file: no reader is handed out and no other format is asked.
  const TavErrorWatch watch;
  for (std::size_t row : kMakeOrder) {
    const Maker make = kFormats[row].make;
    if (kFormats[row].by_name) {
      ahead.reset();  // the storage back where the read-ahead stood
    } else if (bare && !ahead) {
      storage->seek_from_begin(position);
      ahead.reset(new (std::nothrow) ProbeReadAhead(storage));
      if (ahead && ahead->capacity == 0) ahead.reset();
    }
    InputStorage* in = ahead ? static_cast<InputStorage*>(ahead.get()) : storage;
    in->seek_from_begin(position);
    TavRoot* link = make(in, page);
    if (watch.seen()) {
      if (link) link->end();
      return nullptr;
    }
    if (!link) continue;
    if (!ahead) return link;
    if (!tav_as_read(link)) {  // no line reader to own the read-ahead: made again without it
      link->end();
      ahead.reset();
      storage->seek_from_begin(position);
      TavRoot* again = make(storage, page);
      if (again && watch.seen()) {
        again->end();
        return nullptr;
      }
      return again;
    }
    TavRoot* owning = TavInputOwningRead<TavRead>::wrap(link, ahead.get());
    if (owning) ahead.release();
    return owning;
  }
  tav_report(tav::kNotThisFormat, kText);
  return nullptr;
}
