/*
 * Reads PDF files page by page: one path collects page facts and document information, the other
 * builds a drawable canvas for a single page. A page header loads the document record once, then
 * makes a canvas for its page and derives size, colour and layer count from that canvas's object
 * list. Headers for successive pages form a chain in which each owns the next and all share the
 * same document record. Direct calls to the PDF library run under the PDF mutex, with the file
 * opened and closed inside a single locked stretch. The canvas path needs no header and works from
 * a storage and a page number.
 */
#include "tav/formats/pdf/read_pdf.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/core/detail/mutex.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/formats/canvas/compose_mrc_canvas.h"
#include "tav/formats/imt/read_imt.h"
#include "tav/formats/pdf/detail/pdf_core.h"
#include "tav/formats/pdf/read_pdf_canvas.h"
#include "tav/geometry/scale.h"

namespace {

constexpr int kPDFEnableFlag = 12;
constexpr std::size_t kInfoLimit = 1024;

// Without a status centre the feature counts as enabled; the flag can turn it off only when a
// centre exists.
bool pdf_enabled() {
  const TavStatusCenter* centre = TavStatusCenter::instance();
  return !centre || centre->enabled(kPDFEnableFlag);
}

bool usable(InputStorage* s) { return s && !s->is_closed(); }

// The limit includes the terminator, so a converted string holds at most 1023 bytes and longer
// text is cut.
std::string converted(const TavPdfInfoString& s) {
  if (!s.text) return {};
  char buffer[kInfoLimit];
  const std::size_t n = tav_pdf_convert_info_string(buffer, s.text, sizeof buffer, s.length);
  return std::string(buffer, n);
}

// UTF-16 code units to code page 932 through iconv, without touching the process locale.
std::size_t utf16_to_cp932(char* destination, const char* units, std::size_t bytes, std::size_t room,
                           const char* encoding) {
  iconv_t cd = iconv_open("CP932", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = const_cast<char*>(units);
  std::size_t in_left = bytes;
  char* out = destination;
  std::size_t out_left = room;
  // Stops at the first character that cannot be converted or does not fit; what came before stays.
  iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  // The count comes from the space used, not from iconv's result, so a conversion that stopped
  // early still reports the bytes it wrote.
  return room - out_left;
}

}  // namespace

// Returns the bytes written, not counting the terminator. A negative source_length means the
// source ends at a zero; a null source gives an empty string. Text with a UTF-16 byte order mark
// is converted, and other text is copied byte for byte.
std::size_t tav_pdf_convert_info_string(char* destination, const char* source, std::size_t limit,
                                        std::ptrdiff_t source_length) {
  if (!destination || limit == 0) return 0;
  destination[0] = 0;
  if (!source) return 0;
  const std::size_t room = limit - 1;
  const auto* u = reinterpret_cast<const unsigned char*>(source);
  const bool known = source_length >= 0;
  const std::size_t length = known ? static_cast<std::size_t>(source_length) : 0;
  // With an unknown length, u[1] is read only after u[0] proves non-zero, so an empty string is
  // not read past its terminator.
  const bool has_mark = (known ? length >= 2 : (u[0] != 0 && u[1] != 0)) &&
                        ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE));
  std::size_t n = 0;
  if (has_mark) {
    // Whole code units up to the first zero unit or the known end.
    const char* units = source + 2;
    std::size_t count = 0;
    // A stray odd byte is dropped: a known length of 7 leaves 5 bytes after the mark, hence 2
    // units. The bound for unknown lengths keeps 2 * count from overflowing.
    const std::size_t max_units = known ? (length - 2) / 2 : SIZE_MAX / 2;
    while (count < max_units && (units[2 * count] != 0 || units[2 * count + 1] != 0)) ++count;
    n = utf16_to_cp932(destination, units, 2 * count, room, u[0] == 0xFE ? "UTF-16BE" : "UTF-16LE");
  } else {
    n = known ? length : std::strlen(source);
    // A known length may span zeros, and the text ends at the first: five bytes "ab", zero, "cd"
    // give n = 2.
    const void* zero = std::memchr(source, 0, n);
    if (zero) n = static_cast<std::size_t>(static_cast<const char*>(zero) - source);
    if (n > room) n = room;
    std::memcpy(destination, source, n);
  }
  destination[n] = 0;
  return n;
}

// ---- the page header ----

TavReadPDFHeader::~TavReadPDFHeader() {
  // Unlinks each successor before releasing it, so its own destructor finds no chain. Letting
  // destructors follow next_ instead would recurse once per page.
  TavReadPDFHeader* n = next_;
  next_ = nullptr;
  while (n) {
    TavReadPDFHeader* after = n->next_;
    n->next_ = nullptr;
    n->release();
    n = after;
  }
}

// Destroys the object, so it must have come from new and must not be touched afterwards.
void TavReadPDFHeader::release() {
  if (open) {
    TavMutexLock lock(TavMutex::pdf_reader());
    tavpdf_close();
    open = false;
  }
  delete this;
}

bool TavReadPDFHeader::read_document() {
  static const char* const kText = "TavReadPDFHeader::initialize()";
  auto* named = dynamic_cast<Namable*>(storage);
  if (!named) return false;
  const std::string path = named->name();
  // 1 stands for success; any other value is passed to tav_report at the end.
  std::int32_t report = 1;
  {
    TavMutexLock lock(TavMutex::pdf_reader());
    if (tavpdf_open(path.c_str()) != 0) return false;
    open = true;
    // Declared after the lock, so it is destroyed first and closes the file while the mutex is
    // still held, on early returns too. A failed close sets report to 0, which fails the read even
    // if the record was filled.
    struct Closer {
      TavReadPDFHeader* self;
      std::int32_t* report;
      ~Closer() {
        if (self->open && tavpdf_close() != 0) *report = 0;
        self->open = false;
      }
    } closer{this, &report};
    TavPdfDocumentRecord record;
    // Page 0 still needs at least one page, and asking for page 3 of a two-page file fails here.
    if (tavpdf_page_count(&record) != 0 || record.page_count < std::max(page, 1)) return false;
    TavCountedPtr<TavPDFDocument> made(new (std::nothrow) TavPDFDocument);
    if (!made) {
      report = tav::kNoMemory;
    } else {
      TavPDFDocument& d = *made;
      d.page_count = record.page_count > kTavPDFMaxPages ? kTavPDFMaxPages : record.page_count;
      d.version = record.version * 10;
      d.title = converted(record.title);
      d.author = converted(record.author);
      d.subject = converted(record.subject);
      d.keywords = converted(record.keywords);
      d.creator = converted(record.creator);
      d.producer = converted(record.producer);
      d.mod_date = converted(record.mod_date);
      d.creation_date = converted(record.creation_date);
      document = made;
    }
  }
  // Reported only once the PDF mutex is released.
  if (report != 1) {
    document.release();
    tav_report(report, kText);
    return false;
  }
  return true;
}

// Page 0 asks for the whole document: this header becomes page 1 and the later pages are chained
// behind it. True does not guarantee a usable page, since one without layers returns true with
// status set to kBadInput.
bool TavReadPDFHeader::initialize() {
  static const char* const kText = "TavReadPDFHeader::initialize()";
  if (!document && !read_document()) return false;
  if (page > kTavPDFMaxPages) return false;
  TavHolder<TavRoot> maker(TavReadPDFToMRCCanvasImpl::create(storage, page == 0 ? 1 : page));
  auto* canvas = static_cast<TavReadPDFToMRCCanvasImpl*>(maker.get());
  if (!canvas) return false;
  rotation = canvas->rotation();
  full_width = canvas->page_width();
  full_height = canvas->page_height();
  area_x = canvas->area_x();
  area_y = canvas->area_y();
  canvas->list_storage()->to_begin();
  TavHolder<TavPrivateHeader> held(TavReadIMTToMRCCanvas::private_header(canvas->list_storage()));
  auto* list = static_cast<TavReadIMTHeader*>(held.get());
  if (!list || list->status != tav::kOk) return false;
  header.width = static_cast<std::int32_t>(list->page_width);
  header.height = static_cast<std::int32_t>(list->page_height);
  header.sample_format = 0;
  x_resolution = static_cast<std::int32_t>(list->x_resolution);
  y_resolution = static_cast<std::int32_t>(list->y_resolution);
  // The signed conversion comes before the subtraction, so an empty list gives -1 and ends as bad
  // input instead of wrapping to a huge count.
  const std::int64_t n = static_cast<std::int64_t>(list->objects.size()) - 1;
  // Keeps the header of the first thumbnail only; later ones just leave the flag set. False means
  // the allocation failed.
  auto keep_thumbnail = [&](const TavIMSObjectRecord& r) {
    thumbnail = true;
    if (thumbnail_header) return true;
    thumbnail_header.reset(new (std::nothrow) TavHeader(r.header));
    if (!thumbnail_header) tav_report(tav::kNoMemory, kText);
    return thumbnail_header != nullptr;
  };
  std::int64_t layers = n;
  // Layers are recounted by kind here: kinds 1, 3, 2 and 6 give three layers plus a thumbnail, and
  // the encode type becomes kTavMRC.
  if (n > 1) {
    layers = 0;
    bool first = true;
    for (const TavIMSObjectRecord& r : list->objects) {
      if (r.kind == 1 || r.kind == 3 || r.kind == 7) {
        ++layers;
        const TavHeader& h = r.header;
        const bool more_bits =
            static_cast<std::uint32_t>(h.bits_per_sample) > static_cast<std::uint32_t>(header.bits_per_sample);
        const bool more_samples =
            static_cast<std::uint32_t>(h.samples_per_pixel) > static_cast<std::uint32_t>(header.samples_per_pixel);
        if (more_bits) header.bits_per_sample = h.bits_per_sample;
        if (more_samples) header.samples_per_pixel = h.samples_per_pixel;
        // Depth and sample count are maxima over these records, while the colour type follows the
        // last record that raised either. If 8 bits with 1 sample is followed by 8 bits with 3,
        // the second supplies it. The first record always sets it, even when it raises nothing.
        if (more_bits || more_samples || first) header.color_type = h.color_type;
        if (first) header.encode_type = h.encode_type;
        first = false;
      } else if (r.kind == 2) {
        ++layers;
      } else if (r.kind == 6) {
        if (!keep_thumbnail(r)) return false;
      }
    }
    if (layers > 1) header.encode_type = kTavMRC;
  } else if (n == 1) {
    const TavIMSObjectRecord& r = list->objects[0];
    if (r.kind == 6) {
      if (!keep_thumbnail(r)) return false;
      layers = 0;
    } else {
      header.bits_per_sample = r.header.bits_per_sample;
      header.samples_per_pixel = r.header.samples_per_pixel;
      header.sample_format = r.header.sample_format;
      header.encode_type = r.header.encode_type;
      header.color_type = r.header.color_type;
    }
  }
  layer_count = static_cast<std::int32_t>(layers);
  if (layer_count > 0) {
    if (page == 0) {
      // Must precede the walk, because next() refuses a page below 1.
      page = 1;
      // The canvas and list for page 1 are let go before the other pages are read; neither pointer
      // may be used below.
      maker.reset();
      held.reset();
      // The empty body is intended: next() builds and links each page as a side effect. A later
      // page that fails ends the chain early without failing this call.
      for (TavReadPDFHeader* h = this; h; h = h->next()) {
      }
    }
  } else {
    status = tav::kBadInput;
  }
  return true;
}

// Builds the following page on first use and remembers the outcome, so a failed page is not tried
// again. The result stays owned by this header.
TavReadPDFHeader* TavReadPDFHeader::next() {
  if (next_tried_) return next_;
  if (!document || page < 1 || page >= document->page_count) return nullptr;
  next_tried_ = true;
  auto* h = new (std::nothrow) TavReadPDFHeader(storage, page + 1);
  if (!h) {
    tav_report(tav::kNoMemory, "TavReadPDFHeader::next()");
    return nullptr;
  }
  // Set before initialize(), which then skips opening the file again for the document record.
  h->document = document;
  TavHolder<TavPrivateHeader> held(h);
  if (!h->initialize()) return nullptr;
  next_ = static_cast<TavReadPDFHeader*>(held.release());
  return next_;
}

// ---- the reader ----

TavReadPDFHeader* TavReadPDF::private_header(InputStorage* storage, std::int32_t page) {
  // Page 0 is accepted here, unlike in create(), and yields the chain for all pages.
  static const char* const kText = "TavReadPDF::private_header()";
  if (!pdf_enabled()) return nullptr;
  if (!usable(storage) || page < 0) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  TavHolder<TavPrivateHeader> held(new (std::nothrow) TavReadPDFHeader(storage, page));
  if (!held) {
    tav_report(tav::kNoMemory, kText);
    return nullptr;
  }
  if (!static_cast<TavReadPDFHeader*>(held.get())->initialize()) return nullptr;
  return static_cast<TavReadPDFHeader*>(held.release());
}

TavRoot* TavReadPDF::create(InputStorage* storage, std::int32_t page) {
  static const char* const kText = "TavReadPDF::create()";
  if (!pdf_enabled()) return nullptr;
  if (!usable(storage) || page <= 0) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  // The PDF reader opens the file by its path: a storage without one (bytes in memory) cannot
  // be read, and the canvas maker would refuse it without a word.
  const auto* named = dynamic_cast<Namable*>(storage);
  if (!named || named->name().empty()) {
    tav_report(tav::kWrongKind, kText);
    return nullptr;
  }
  TavHolder<TavRoot> maker(TavReadPDFToMRCCanvasImpl::create(storage, page));
  auto* impl = static_cast<TavReadPDFToMRCCanvasImpl*>(maker.get());
  if (!impl) return nullptr;
  // Held until the composer exists, so a failed composer does not leak the canvas.
  TavHolder<TavMRCCanvas> canvas(impl->make());
  if (!canvas) return nullptr;
  const TavScale::Linear linear;
  TavRoot* composer = TavComposeMRCCanvas::create(canvas.get(), 1.0, linear);
  if (composer) canvas.release();  // the composer owns it now
  return composer;
}

TavRoot* TavReadPDF::create(InputStorage* storage, const TavReadPDFHeader* header) {
  // A null header, or one whose page is still 0, falls back to page 1.
  return create(storage, header ? (header->page > 0 ? header->page : 1) : 1);
}
