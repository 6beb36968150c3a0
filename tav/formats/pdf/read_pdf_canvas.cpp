/*
 * Reads one page through the PDF reader core and keeps a flat copy of its records, from which a
 * canvas is made later. initiate() passes the storage's path to read_page(), which holds the PDF
 * mutex while it opens the document, lets mod_imt() rewrite the record chain in place and joins
 * the records into imt_. The chain lives in the reader core's memory and dies with the document,
 * so later work uses only imt_, list_ and the measured fields. make() parses list_ and swaps in
 * inverted masks as invert_ tells it.
 */
#include "tav/formats/pdf/read_pdf_canvas.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "tav/core/consecutive_storage.h"
#include "tav/core/create.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/formats/imt/read_imt.h"
#include "tav/pixel/pixel_not.h"

namespace {

constexpr const char* kInitiate = "TavReadPDFToMRCCanvasImpl::initiate()";
constexpr const char* kModImt = "TavReadPDFToMRCCanvasImpl::mod_imt()";
constexpr std::int32_t kPageBeyondDocument = tav::kNoPage;
constexpr std::int32_t kNoObject = -105;

// Words are little-endian and built byte by byte, so neither alignment nor the host's byte order
// matters: 01 02 00 00 gives 513.
std::uint32_t get_word(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void set_word(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
// The bits are copied, not converted: the word holds a float's bit pattern.
float get_float(const std::uint8_t* p) {
  const std::uint32_t w = get_word(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
void set_float(std::uint8_t* p, float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  set_word(p, w);
}

// Record word offsets.
enum : int { kKind = 0, kDataW = 20, kDataH = 24, kLineBytes = 28, kCompression = 32, kColor = 36, kLength = 64 };
// kA to kD hold floats, but kE and kF hold signed whole numbers; reading one as the other gives
// garbage.
enum : int { kA = 72, kB = 76, kC = 80, kD = 84, kE = 88, kF = 92 };

// Both tests are needed: a 96-byte record may begin with any word, and only an 8-byte node with
// this marker ends the chain.
bool is_trailer(const TavPdfChainNode* n) { return n->size == 8 && get_word(n->data) == 0xDEADFEEDu; }

// The kinds listed here must stay the same as those of placed() in mod_imt(), since read_page()
// uses this answer to judge that method's failure.
bool has_placed_object(const TavPdfChainNode* head) {
  for (const TavPdfChainNode* n = head->next; n && !is_trailer(n); n = n->next) {
    const std::uint32_t k = get_word(n->data);
    if (k == 1 || k == 2 || k == 3 || k == 7 || k == 9) return true;
  }
  return false;
}

// Halves away from zero, as a whole number; nullopt when it does not fit 32 bits.
std::optional<std::int64_t> rounded(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return std::nullopt;
  return static_cast<std::int64_t>(std::round(v));
}
// The range is checked before the cast, because converting a double that does not fit is
// undefined. 2.4 gives 2 and 2.5 gives 3.
std::optional<std::uint32_t> half_up(double v) {
  if (!std::isfinite(v) || v < 0 || v + 0.5 > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(v + 0.5);
}

}  // namespace

std::int32_t tav_pdf_map_status(int code) {
  switch (code) {
    case 0: return 1;
    case kTavPdfSyntax: return tav::kMalformed;
    case kTavPdfUnsupported: return tav::kUnsupported;
    default: return 0;
  }
}

TavReadPDFToMRCCanvasImpl* TavReadPDFToMRCCanvasImpl::create(InputStorage* storage, std::int32_t page) {
  if (!storage || page <= 0) {
    tav_report(tav::kBadArgument, "TavReadPDFToMRCCanvasImpl::create()");
    return nullptr;
  }
  // The reader core opens files by path, so the storage must also be able to give its name.
  if (!dynamic_cast<Namable*>(storage)) return nullptr;
  TavHolder<TavRoot> holder(new (std::nothrow) TavReadPDFToMRCCanvasImpl(storage, page));
  if (!holder) {
    tav_report(tav::kNoMemory, "TavReadPDFToMRCCanvasImpl::create()");
    return nullptr;
  }
  return static_cast<TavReadPDFToMRCCanvasImpl*>(tav_create_end(holder));
}

TavReadPDFToMRCCanvasImpl::~TavReadPDFToMRCCanvasImpl() {
  if (open_) close_document();
}

// Takes the mutex itself. read_page() already holds it and therefore closes through its own
// Closer; open_ keeps the destructor from closing a second time.
void TavReadPDFToMRCCanvasImpl::close_document() {
  TavMutexLock lock(TavMutex::pdf_reader());
  tavpdf_close();
  open_ = false;
}

// parts_ owns the wrapper but not the bytes, so the entries must be dropped before the bytes are
// freed.
void TavReadPDFToMRCCanvasImpl::add_strg(const void* bytes, std::int32_t length) {
  auto* s = new (std::nothrow) ByteArrayInputStorage(bytes, length);
  if (!s) {
    tav_report(tav::kNoMemory, "TavReadPDFToMRCCanvasImpl::add_strg()");
    return;
  }
  const std::size_t before = parts_.size();
  parts_.emplace_back(s);
  if (parts_.size() != before + 1) tav_report(tav::kNoMemory, "TavReadPDFToMRCCanvasImpl::add_strg()");
}

// Works in two passes: the first checks and measures every placed object, the second rewrites the
// records. A failure in the second pass leaves the chain half rewritten; read_page() then gives up
// the page, because a placed object is sure to exist by that point.
std::int32_t TavReadPDFToMRCCanvasImpl::mod_imt(TavPdfChainNode* head) {
  std::vector<TavPdfChainNode*> nodes;
  for (TavPdfChainNode* n = head ? head->next : nullptr; n && !is_trailer(n); n = n->next) {
    if (n->size != 96) return tav::kBadInput;
    nodes.push_back(n);
  }
  if (nodes.empty()) return kNoObject;
  const std::uint32_t W = get_word(head->data + 8);
  const std::uint32_t H = get_word(head->data + 12);
  const std::uint32_t rx = get_word(head->data + 16);
  const std::uint32_t ry = get_word(head->data + 20);
  auto kind = [](const TavPdfChainNode* n) { return get_word(n->data + kKind); };
  auto placed = [&](const TavPdfChainNode* n) {
    const std::uint32_t k = kind(n);
    return k == 1 || k == 2 || k == 3 || k == 7 || k == 9;
  };

  // The first record of kind 2 or 3 sets the scale; only without one does the first of kind 1, 7
  // or 9. With neither, the chain is still untouched when the method returns.
  const TavPdfChainNode* ref = nullptr;
  for (const TavPdfChainNode* n : nodes)
    if (!ref && (kind(n) == 2 || kind(n) == 3)) ref = n;
  for (const TavPdfChainNode* n : nodes)
    if (!ref && (kind(n) == 1 || kind(n) == 7 || kind(n) == 9)) ref = n;
  if (!ref) return tav::kBadInput;
  const double a = get_float(ref->data + kA), d = get_float(ref->data + kD);
  if (a == 0 || d == 0 || !std::isfinite(a) || !std::isfinite(d)) return tav::kBadInput;
  // Data pixels per page unit. A reference 1000 pixels wide with a = 500 gives xs = 2, so a page
  // with W = 600 becomes 1200 wide.
  const double xs = get_word(ref->data + kDataW) / std::fabs(a);
  const double ys = get_word(ref->data + kDataH) / std::fabs(d);
  const auto page_w = half_up(W * xs), page_h = half_up(H * ys);
  // A side past 32 bits is a size no link takes; one that is no number or below 0, a bad page.
  if (!page_w) return W * xs > 0 ? tav::kBadWidth : tav::kBadInput;
  if (!page_h) return H * ys > 0 ? tav::kBadHeight : tav::kBadInput;

  std::int64_t min_left = std::numeric_limits<std::int64_t>::max(), min_top = min_left;
  std::int64_t max_right = std::numeric_limits<std::int64_t>::min(), max_bottom = max_right;
  for (const TavPdfChainNode* n : nodes) {
    if (!placed(n)) continue;
    // Rotated, skewed and mirrored images are refused: a box must not turn inside out.
    const float na = get_float(n->data + kA), nd = get_float(n->data + kD);
    if (get_float(n->data + kB) != 0 || get_float(n->data + kC) != 0 || !(na > 0) || !(nd < 0)) return tav::kBadInput;
    const auto left = rounded(static_cast<std::int32_t>(get_word(n->data + kE)) * xs);
    const auto width = rounded(na * xs);
    // kF is the lower edge and d is negative, so adding the height moves up to the top edge: with
    // ys = 2, f = 750 and d = -700 give bottom 1500, height -1400 and top 100.
    const auto bottom = rounded(static_cast<std::int32_t>(get_word(n->data + kF)) * ys);
    const auto height = rounded(nd * ys);
    if (!left || !width || !bottom || !height) return tav::kBadInput;
    min_left = std::min(min_left, *left);
    max_right = std::max(max_right, *left + *width);
    min_top = std::min(min_top, *bottom + *height);
    max_bottom = std::max(max_bottom, *bottom);
  }
  if (min_left > max_right) return tav::kBadInput;  // no placed object
  // The list covers only the box around the placed objects, while page_width_ and page_height_
  // keep the full page and area_x_ and area_y_ the box's corner on it.
  const std::int64_t list_w = max_right - min_left, list_h = max_bottom - min_top;
  const auto list_rx = half_up(rx * xs), list_ry = half_up(ry * ys);
  if (list_w > INT32_MAX) return tav::kBadWidth;
  if (list_h > INT32_MAX) return tav::kBadHeight;
  if (!list_rx || !list_ry) return tav::kBadInput;
  set_word(head->data + 8, static_cast<std::uint32_t>(list_w));
  set_word(head->data + 12, static_cast<std::uint32_t>(list_h));
  set_word(head->data + 16, *list_rx);
  set_word(head->data + 20, *list_ry);
  page_width_ = *page_w;
  page_height_ = *page_h;
  area_x_ = static_cast<std::int32_t>(min_left);
  area_y_ = static_cast<std::int32_t>(min_top);

  for (TavPdfChainNode* n : nodes) {
    std::uint8_t* r = n->data;
    // Kind and placement are taken before the record changes, because the kind is overwritten
    // below and the later tests need the original.
    const std::uint32_t k = kind(n);
    const bool was_placed = placed(n);
    const std::uint32_t compression = get_word(r + kCompression);
    std::uint32_t color = get_word(r + kColor);
    const std::int64_t data_w = get_word(r + kDataW);
    // The line size is recomputed from the width without padding: a width of 100 gives 100 bytes
    // for colors 16 and 18, and 300 for 32, 33 and 36.
    if ((k == 1 || k == 6) && compression == 1) {
      if (color == 16 || color == 18) set_word(r + kLineBytes, static_cast<std::uint32_t>(data_w));
      if (color == 32 || color == 33 || color == 36) {
        if (3 * data_w > UINT32_MAX) return tav::kBadWidth;
        set_word(r + kLineBytes, static_cast<std::uint32_t>(3 * data_w));
      }
    }
    // Uncompressed data must fill its lines exactly: 300 bytes a line and 50 lines need a length
    // of 15000.
    if (compression == 1 &&
        std::int64_t{get_word(r + kLineBytes)} * get_word(r + kDataH) != std::int64_t{get_word(r + kLength)})
      return tav::kUnsupported;
    if ((k == 1 || k == 2 || k == 6) && compression == 32 && (color == 32 || color == 33)) color = 38;
    const bool ccitt = compression == 16 || compression == 17;
    // Kinds 7 and 9 get opposite colors for the same compression. Both end as kind 7, so from then
    // on the color alone carries the difference.
    if ((k == 8 || k == 7) && color == 16) color = compression == 1 ? 2 : ccitt ? 1 : color;
    if (k == 9 && color == 16) color = compression == 1 ? 1 : ccitt ? 2 : color;
    set_word(r + kColor, color);
    if (k == 8) set_word(r + kKind, 6);
    if (k == 9) set_word(r + kKind, 7);
    if (was_placed) {
      set_float(r + kA, static_cast<float>(get_float(r + kA) * xs));
      set_float(r + kD, static_cast<float>(get_float(r + kD) * ys));
      // Positions become relative to the box's corner: with xs = 2 and min_left = 100, e = 50
      // becomes 0.
      const auto e = rounded(static_cast<std::int32_t>(get_word(r + kE)) * xs - static_cast<double>(min_left));
      const auto f = rounded(static_cast<std::int32_t>(get_word(r + kF)) * ys - static_cast<double>(min_top));
      if (!e || !f) return tav::kBadInput;
      set_word(r + kE, static_cast<std::uint32_t>(*e));
      set_word(r + kF, static_cast<std::uint32_t>(*f));
    }
  }
  return 1;
}

bool TavReadPDFToMRCCanvasImpl::read_page(std::string path, std::int32_t& code, const char*& text) {
  text = kInitiate;
  // Declared before closer and so destroyed after it: the document is closed before the mutex is
  // released.
  TavMutexLock lock(TavMutex::pdf_reader());
  code = tav_pdf_map_status(tavpdf_open(path.c_str()));
  if (code < 1) return false;
  open_ = true;
  // Every way out closes the document while the mutex is held.
  struct Closer {
    TavReadPDFToMRCCanvasImpl* self;
    ~Closer() {
      tavpdf_close();
      self->open_ = false;
    }
  } closer{this};
  TavPdfDocumentRecord record;
  code = tav_pdf_map_status(tavpdf_page_count(&record));
  if (code < 1) return false;
  if (record.page_count < page_) {
    code = kPageBeyondDocument;
    return false;
  }
  TavPdfChainNode* head = nullptr;
  code = tav_pdf_map_status(tavpdf_get_page(page_, &head));
  if (code < 1 || !head) return false;
  const std::int32_t rewritten = mod_imt(head);
  if (rewritten < 1) {
    code = rewritten;
    text = kModImt;
    // A page of thumbnails alone loses nothing: its list is kept, and reading it says -3.
    if (rewritten != tav::kBadInput || has_placed_object(head)) return false;
  }
  parts_.clear();
  invert_.clear();
  // The list takes only the first 28 bytes of the head; the rotation, at offset 28, is read
  // separately below.
  add_strg(head->data, 28);
  TavPdfChainNode* n = head->next;
  for (; n && !is_trailer(n); n = n->next) {
    add_strg(n->data, 96);
    // One flag for each record that becomes a canvas object, in chain order. mod_imt() must have
    // run first, as it turns kind 8 into the skipped kind 6.
    if (get_word(n->data + kKind) != 6) invert_.push_back((n->flags & kTavPdfNodeInvertMask) != 0);
  }
  // mod_imt() also accepts a chain that simply stops, so a missing trailer is caught here.
  if (!n) {
    code = tav::kBadInput;
    text = kInitiate;
    return false;
  }
  add_strg(n->data, 8);
  const std::int32_t rotate = static_cast<std::int32_t>(get_word(head->data + 28));
  rotation_ = rotate == -1 ? 0 : rotate;
  std::vector<InputStorage*> parts;
  std::int64_t total = 0;
  for (auto& p : parts_) {
    parts.push_back(p.get());
    total += p->length();
  }
  if (total > INT32_MAX || !imt_.try_allocate(total)) {
    code = tav::kNoMemory;
    text = kInitiate;
    return false;
  }
  ConsecutiveInputStorage all(parts);
  if (all.read(imt_.data(), static_cast<std::int32_t>(total)) != total) {
    code = tav::kIOFailure;
    text = kInitiate;
    return false;
  }
  // list_ reads from imt_, so that buffer must stay unchanged as long as list_ is used.
  list_.reset(new (std::nothrow) ByteArrayInputStorage(imt_.data(), static_cast<std::int32_t>(total)));
  if (!list_) {
    code = tav::kNoMemory;
    text = kInitiate;
    return false;
  }
  parts_.clear();  // they point into the reader core's memory, which closing frees
  return true;
}

// The report and the result are separate: a page of thumbnails alone reports -3 and still answers
// true.
bool TavReadPDFToMRCCanvasImpl::initiate() {
  const auto* named = dynamic_cast<Namable*>(pdf_);
  const std::string path = named ? named->name() : std::string();
  if (path.empty()) return false;
  std::int32_t code = 1;
  const char* text = kInitiate;
  const bool ok = read_page(path, code, text);
  // Reported only now that the PDF mutex is released.
  if (code != 1) tav_report(code, text);
  return ok;
}

TavMRCCanvas* TavReadPDFToMRCCanvasImpl::make() {
  if (made_ > 0 || !list_) {
    tav_report(tav::kError, "TavReadPDFToMRCCanvasImpl::make()");
    return nullptr;
  }
  // made_ goes up only once a canvas exists, so a call after a failed creation tries again and
  // needs the list rewound.
  list_->to_begin();
  TavHolder<TavMRCCanvas> canvas(TavReadIMTToMRCCanvas::create(list_.get(), pdf_, nullptr));
  if (!canvas) return nullptr;
  ++made_;
  // Stencil masks whose set bits must not paint are read through an inversion.
  auto& objects = canvas->objects();
  for (std::size_t i = 0; i < objects.size() && i < invert_.size(); ++i) {
    if (!invert_[i]) continue;
    auto* masked = dynamic_cast<TavMRCCanvas::MaskedColor*>(objects[i]);
    if (!masked) continue;
    TavRoot* inverted = TavPixelNot::create(masked->mask());
    if (!inverted) return nullptr;
    TavMRCCanvas::MRCObject* replacement = TavMRCCanvas::MaskedColor::create(masked->color(), inverted, masked->rect());
    if (!replacement) {
      tav_holder_end(inverted);
      return nullptr;
    }
    // The old object goes only after its replacement has been built from its mask, color and
    // rectangle.
    objects[i]->release();
    objects[i] = replacement;
  }
  return canvas.release();
}
