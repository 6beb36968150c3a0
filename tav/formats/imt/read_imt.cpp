/*
 * Parses a page-object list into records and turns them into an MRC canvas. The list header's
 * constructor runs init(), which reads the page words and then calls first_object() until the
 * trailer or a failure; each record is stored with a TavHeader worked out from its codes. Parsing
 * is lenient: values outside the tables only raise the status to a warning, and the conversion
 * refuses what it cannot draw. convert_to_canvas() walks the stored records in order, checks their
 * placement and codings, and opens each object's data as a window on a second storage. Parsing
 * reports through the status field, conversion through a null result.
 */
#include "tav/formats/imt/read_imt.h"

#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "tav/bilevel/read_code.h"
#include "tav/core/color_type.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/read_raw.h"
#include "tav/core/status_codes.h"
#include "tav/formats/detail/reader_steps.h"
#include "tav/pixel/constant_color.h"

namespace {

constexpr const char* kInit = "TavReadIMSHeaderCore::init()";
constexpr const char* kFirst = "TavReadIMSHeaderCore::first_object()";
constexpr const char* kConvert = "TavReadIMSToMRCCanvasCore::convert_to_canvas()";
constexpr const char* kReader = "TavReadIMSToMRCCanvasCore::create_object_reader()";

template <std::size_t N>
bool one_of(std::uint32_t v, const std::uint32_t (&set)[N]) {
  for (std::uint32_t s : set)
    if (v == s) return true;
  return false;
}

// A kind outside this table, such as 5, only warns while parsing; convert_to_canvas() refuses it
// later in its default case.
constexpr std::uint32_t kKinds[] = {1, 2, 3, 4, 6, 7, kTavIMSTerminator};
constexpr std::uint32_t kCompressions[] = {1, 2, 3, 16, 17, 32};
// These are the codes color_type_of() maps to a colour type, so a code added to one has to be
// added to the other.
constexpr std::uint32_t kColors[] = {1, 2, 16, 18, 19, 20, 32, 33, 35, 36, 38, 39};
constexpr std::uint32_t kGrayColors[] = {16, 18, 19, 20};
constexpr std::uint32_t kGrayCompressions[] = {1, 2, 3, 32};
constexpr std::uint32_t kColorColors[] = {32, 33, 35, 36, 38, 39};
constexpr std::uint32_t kColorCompressions[] = {1, 32};
constexpr std::uint32_t kMaskColors[] = {1, 2};
constexpr std::uint32_t kMaskCompressions[] = {1, 2, 3, 16, 17};
constexpr std::uint32_t kRawCompressions[] = {1, 2, 3};

// Colour and compression are judged as a pair: 32 with 16 passes, while 32 with 1, a one-bit code,
// does not.
bool image_fits(const TavIMSObjectRecord& r) {
  return (one_of(r.color, kGrayColors) && one_of(r.compression, kGrayCompressions)) ||
         (one_of(r.color, kColorColors) && one_of(r.compression, kColorCompressions));
}

bool mask_fits(const TavIMSObjectRecord& r) {
  return one_of(r.color, kMaskColors) && one_of(r.compression, kMaskCompressions);
}

// Sizes a record gives are bounded by the page and by the object's place on it, so that a list
// of a few bytes cannot make the composer decode, scale or fill far more than the page shows.
// A rectangle may overhang the page, by at most a page on each side.
bool placed_on_page(const TavMRCCanvas::MRCObject::Rect& r, std::int64_t page_width, std::int64_t page_height) {
  // With a page width of 100, left may go down to -100 and right up to 199. The 64-bit page sizes
  // keep the doubling from overflowing.
  return r.left >= -page_width && r.right < 2 * page_width && r.top >= -page_height && r.bottom < 2 * page_height;
}

// An object's data hold at most this many pixels per page pixel along each side: finer data
// than that are no real page's, and drawing them would cost that factor squared.
constexpr std::int64_t kDataPerPagePixel = 64;

// 1, or the refusal for the side that does not fit (-201 the width, -202 the height).
std::int32_t data_fit(const TavIMSObjectRecord& r, const TavMRCCanvas::MRCObject::Rect& at) {
  // Edges are inclusive, hence the + 1, and are widened before subtracting so that far apart edges
  // cannot overflow. A rectangle from 0 to 9 has 10 columns and takes data up to 640 pixels wide;
  // an empty one has 0 columns and refuses any width above 0.
  const std::int64_t cols = std::int64_t{at.right} - at.left + 1, rows = std::int64_t{at.bottom} - at.top + 1;
  if (r.data_width > tav::detail::kMaxFormatSide || r.data_width > kDataPerPagePixel * cols) return tav::kBadWidth;
  if (r.data_height > tav::detail::kMaxFormatSide || r.data_height > kDataPerPagePixel * rows) return tav::kBadHeight;
  return tav::kOk;
}

}  // namespace

// ---- the list header ----

bool TavReadIMSHeaderCore::available(std::int32_t n) {
  // Goes back by the distance really moved, not by n, so that a move cut short still ends where it
  // began.
  const std::int32_t moved = input_.move(n);
  input_.move(-moved);
  return moved == n;
}

bool TavReadIMSHeaderCore::read_float(float& v) {
  // The float is read as a word and its bits reinterpreted, so it shares the byte order of the
  // other fields. v is overwritten even when the read fails.
  std::uint32_t w = 0;
  const bool ok = input_.read(w);
  v = std::bit_cast<float>(w);
  return ok;
}

void TavReadIMSHeaderCore::warn() {
  // Only a good status is lowered to the warning, so an error already recorded is kept. The report
  // goes out on each call.
  if (status == tav::kOk) status = tav::kWarnRepaired;
  tav_report(tav::kWarnRepaired, kInit);
}

TavColorType* TavReadIMSHeaderCore::color_type_of(std::uint32_t code) {
  using T = TavColorType;
  switch (code) {
    case 1: return T::default_gray_reverse();
    // 2 and 16 share a colour type but not a depth: map_object_header() gives 2 one bit per sample
    // and 16 eight.
    case 2:
    case 16: return T::default_gray();
    case 18: return T::s_gray();
    case 19:
    case 20: return T::icc_lstar();
    case 32: return T::default_rgb();
    case 33: return T::s_rgb();
    case 35: return T::itu_lab();
    case 36: return T::icc_lab();
    case 38: return T::default_ycbcr();
    case 39: return T::s_ycbcr();
    default: return T::unknown();
  }
}

void TavReadIMSHeaderCore::map_object_header(TavIMSObjectRecord& r) {
  TavHeader& h = r.header;
  // A size above INT32_MAX turns negative here, which create_object_reader() refuses with its test
  // for sides of 0 or less.
  h.width = static_cast<std::int32_t>(r.data_width);
  h.height = static_cast<std::int32_t>(r.data_height);
  h.color_type = color_type_of(r.color);
  h.samples_per_pixel = h.color_type->channels();
  h.bits_per_sample = (h.samples_per_pixel == 1 && (r.color == 1 || r.color == 2)) ? 1 : 8;
  h.sample_format = 0;
  h.colormap = {};
  switch (r.compression) {
    case 1:
    case 2:
    case 3: h.encode_type = kTavRaw; break;
    case 16: h.encode_type = kTavMH; break;
    case 17: h.encode_type = kTavMMR; break;
    case 32: h.encode_type = kTavJPEG; break;
    // -1 matches no coding that create_object_reader() handles, so such a record gets no reader.
    default: h.encode_type = -1;
  }
}

void TavReadIMSHeaderCore::init() {
  if (!available(kTavIMSHeaderBytes)) tav_report(tav::kIOFailure, kInit);
  // Each test runs only if the one before it passed, so the version is not read after a foreign
  // tag. private_header() passes this status on as a plain null, without a report.
  if (!read_word(tag) || (tag != kTavIMTTag && tag != kTavIMSTag) || !read_word(version) || version != kTavIMSVersion) {
    status = tav::kNotThisFormat;
    return;
  }
  read_word(page_width);
  read_word(page_height);
  read_word(x_resolution);
  read_word(y_resolution);
  read_word(page_kind);
  // Odd page values do not stop the parse; the records are still read, with the status at the
  // warning.
  if (page_width == 0 || page_height == 0 || x_resolution == 0 || y_resolution == 0 || page_kind < 1 || page_kind > 4)
    warn();
  // first_object() is also false for the trailer, so a list with no records is bad input. This
  // status replaces the one first_object() may have set.
  if (!first_object()) {
    status = tav::kBadInput;
    return;
  }
  // The loop ends on a valid trailer, which leaves the status alone, or on a failure, which has
  // set it; the status is what tells the two apart.
  do {
    prepare_next_object();
  } while (first_object());
}

bool TavReadIMSHeaderCore::first_object() {
  std::uint32_t kind = 0;
  const bool got_kind = read_word(kind);
  // Returns false so that a caller can set the status, report and leave in one statement.
  auto fail = [this](std::int32_t code, const char* text) {
    status = code;
    tav_report(code, text);
    return false;
  };
  if (got_kind && kind == kTavIMSTerminator) {
    std::uint32_t count = 0;
    if (!read_word(count)) return fail(tav::kIOFailure, kFirst);
    // The count includes the trailer itself: after two records it has to be 3.
    if (count != objects.size() + 1) return fail(tav::kBadInput, kFirst);
    // The trailer is stored as an entry of its own, which is where convert_to_canvas() stops.
    TavIMSObjectRecord end;
    end.kind = kTavIMSTerminator;
    const std::size_t before = objects.size();
    objects.push_back(end);
    if (objects.size() != before + 1) return fail(tav::kNoMemory, kFirst);
    return false;
  }
  // The 16 words read below take 64 bytes. With the kind word before them and the 28 bytes
  // set_position_and_ctm() reads, that makes the 96 bytes of a record.
  if (!got_kind || !available(64)) return fail(tav::kIOFailure, kFirst);
  TavIMSObjectRecord r;
  r.kind = kind;
  read_word(r.x);
  read_word(r.y);
  read_word(r.rect_width);
  read_word(r.rect_height);
  read_word(r.data_width);
  read_word(r.data_height);
  read_word(r.line_bytes);
  read_word(r.compression);
  read_word(r.color);
  for (auto& w : r.reserved) read_word(w);
  for (auto& w : r.components) read_word(w);
  read_word(r.data_length);
  // The hook returns nothing, so its failure shows as a status that was positive before the call
  // and is not after it. The hook has already reported, and the record is dropped.
  const std::int32_t before_status = status;
  set_position_and_ctm(r);
  if (status <= 0 && before_status > 0) return false;
  bool in_range = one_of(r.kind, kKinds) && one_of(r.compression, kCompressions) && one_of(r.color, kColors) &&
                  r.data_width != 0 && r.data_height != 0;
  // These words have to fit a byte because the conversion keeps just the low eight bits of a
  // component: 300 would be drawn as 44.
  for (std::uint32_t w : r.reserved) in_range = in_range && w < 256;
  for (std::uint32_t w : r.components) in_range = in_range && w < 256;
  if (!in_range) warn();
  map_object_header(r);
  const std::size_t before = objects.size();
  objects.push_back(r);
  if (objects.size() != before + 1) return fail(tav::kNoMemory, kFirst);
  return true;
}

// init() is called here and not in the base constructor because it reaches the pure virtual
// set_position_and_ctm(), which dispatches to this class's override only once the base part is
// built.
TavReadIMTHeader::TavReadIMTHeader(InputStorage* storage) : TavReadIMSHeaderCore(storage) { init(); }

void TavReadIMTHeader::set_position_and_ctm(TavIMSObjectRecord& r) {
  // Seven words follow: the data offset, four floats and two integers.
  if (!available(28)) {
    status = tav::kIOFailure;
    tav_report(tav::kIOFailure, "TavReadIMTHeader::set_position_and_ctm");
    return;
  }
  read_word(r.data_offset);
  read_float(r.a);
  read_float(r.b);
  read_float(r.c);
  read_float(r.d);
  read_word(r.e);
  read_word(r.f);
}

// ---- list to canvas ----

bool TavReadIMSToMRCCanvasCore::rectangle(std::uint32_t tag, const TavIMSObjectRecord& rec,
                                          TavMRCCanvas::MRCObject::Rect& r) {
  std::int64_t left, right, top, bottom;
  // The .imt form takes its place from the matrix words and ignores x, y and the rectangle sizes.
  // With a = 100, d = -50, e = 10 and f = 200 the object covers columns 10 to 109 and rows 150 to
  // 199. Adding 0.5 before truncating rounds 99.6 to 100.
  if (tag == kTavIMTTag) {
    // f is the row just below the object; a and |d| its width and height in page pixels.
    const auto width = tav::checked_from_double<std::int32_t>(std::trunc(double{rec.a} + 0.5));
    const auto height = tav::checked_from_double<std::int32_t>(std::trunc(std::fabs(double{rec.d}) + 0.5));
    if (!width || !height) return false;
    left = rec.e;
    right = std::int64_t{*width} + rec.e - 1;
    bottom = std::int64_t{rec.f} - 1;
    top = std::int64_t{rec.f} - *height;
  } else {
    left = rec.x;
    right = std::int64_t{rec.x} + rec.rect_width - 1;
    top = rec.y;
    bottom = std::int64_t{rec.y} + rec.rect_height - 1;
  }
  // The edges were worked out in 64 bits, so an overflow shows here as a value out of range
  // instead of wrapping. r is written only when all four fit.
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  for (std::int64_t v : {left, right, top, bottom})
    if (v < lo || v > hi) return false;
  r = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(right), static_cast<std::int32_t>(top),
       static_cast<std::int32_t>(bottom)};
  return true;
}

// The header is a separate argument because a colour record's mask is read with a changed copy of
// the record's own. The storage positions come from rec.
TavRead* TavReadIMSToMRCCanvasCore::create_object_reader(InputStorage* data, const TavIMSObjectRecord& rec,
                                                         const TavHeader& header) {
  using Window = MovableInputStreamBound<MoveInMoveOutInputStorage>;
  // Storage positions and link sizes are 32-bit signed: a window or size beyond them is refused.
  const std::int64_t end = std::int64_t{rec.data_offset} + rec.data_length;
  if (end > INT32_MAX || header.width <= 0 || header.height <= 0) {
    tav_report(tav::kBadInput, kReader);
    return nullptr;
  }
  // A window that reaches past the data is short data: its reader could not come back to its
  // start, and a second composition of the canvas would not repeat the first.
  if (end > data->size()) {
    tav_report(tav::kIOFailure, kReader);
    return nullptr;
  }
  // The window runs from data_offset up to, but not including, end: offset 1000 and length 500
  // give 1000 to 1500. The holder frees it on each early return below.
  TavHolder<InputStorage> window(
      new (std::nothrow) Window(data, static_cast<std::int32_t>(rec.data_offset), static_cast<std::int32_t>(end)));
  if (!window) {
    tav_report(tav::kNoMemory, kReader);
    return nullptr;
  }
  TavRoot* link = nullptr;
  if (header.encode_type == kTavRaw) {
    // A line_bytes of 0 means that the lines are packed; any other value is taken as the distance
    // between line starts.
    auto stride = rec.line_bytes != 0
                      ? std::optional<std::int64_t>(rec.line_bytes)
                      : tav::packed_line_bytes(header.width, header.samples_per_pixel, header.bits_per_sample);
    if (!stride || *stride > INT32_MAX) {
      tav_report(tav::kBadInput, kReader);
      return nullptr;
    }
    // Raw lines that the data length does not hold are short data, refused like a window past
    // the storage's end.
    const auto line = tav::packed_line_bytes(header.width, header.samples_per_pixel, header.bits_per_sample);
    // The last line needs only its packed bytes, not a full stride. Ten lines of 300 bytes at a
    // stride of 304 need 9 x 304 + 300 = 3036 bytes. An overflow leaves need empty, which is
    // refused as well.
    const auto before_last = tav::checked_mul(*stride, std::int64_t{header.height} - 1);
    const auto need = line && before_last ? tav::checked_add(*before_last, *line) : std::nullopt;
    if (!need || *need > rec.data_length) {
      tav_report(tav::kIOFailure, kReader);
      return nullptr;
    }
    link = TavInputOwningRead<TavReadRaw>::create(window.get(), header, static_cast<int>(*stride), false, false);
  } else if (header.encode_type == kTavMH || header.encode_type == kTavMMR || header.encode_type == kTavJPEG) {
    const TavReadCodeCreator creator(header, static_cast<std::int32_t>(rec.data_length), 0);
    TavReadCode* code = creator.create(window.get());
    if (code) link = TavInputOwningRead<TavReadCode>::wrap(code, window.get());
  }
  // The window is let go only once a reader exists to own it; with link null the holder still
  // deletes it.
  if (link) window.release();
  return tav_as_read(link);
}

TavMRCCanvas* TavReadIMSToMRCCanvasCore::convert_to_canvas(InputStorage* data, const TavReadIMSHeaderCore& header) {
  using Canvas = TavMRCCanvas;
  auto refuse = [](std::int32_t code) -> Canvas* {
    tav_report(code, kConvert);
    return nullptr;
  };
  const auto& list = header.objects;
  // A parsed list holds at least its trailer, so an empty one comes from a header on which no
  // parse succeeded.
  if (list.empty()) return refuse(tav::kBadInput);
  if (header.page_width > tav::detail::kMaxFormatSide) return refuse(tav::kBadWidth);
  if (header.page_height > tav::detail::kMaxFormatSide) return refuse(tav::kBadHeight);
  TavHolder<Canvas> canvas(Canvas::create(header.page_width, header.page_height,
                                          Canvas::ConstantColor({255}, TavColorType::default_gray(), 8)));
  if (!canvas) return nullptr;
  // An object whose reader was refused (its report returned) leaves no canvas: one drawn
  // without it would be handed out as the page.
  const TavErrorWatch watch;
  // Counts objects, not records: a mask and its image make one object and a thumbnail none, so
  // kinds 2, 1, 6, 1 end at 2.
  std::size_t appended = 0;
  for (std::size_t i = 0; i < list.size() && list[i].kind != kTavIMSTerminator; ++i) {
    const TavIMSObjectRecord& rec = list[i];
    Canvas::MRCObject::Rect rect;
    // This comes before the thumbnail exception, so a thumbnail whose rectangle does not fit 32
    // bits still refuses the list.
    if (!rectangle(header.tag, rec, rect)) return refuse(tav::kBadInput);
    // A thumbnail is never drawn, so its sizes cost nothing.
    if (rec.kind != 6) {
      if (!placed_on_page(rect, header.page_width, header.page_height)) return refuse(tav::kBadInput);
      if (const std::int32_t fit = data_fit(rec, rect); fit != tav::kOk) return refuse(fit);
    }
    Canvas::MRCObject* object = nullptr;
    switch (rec.kind) {
      case 1:
      case 7:
        if (rec.kind == 1 ? !image_fits(rec) : !mask_fits(rec)) return refuse(tav::kBadInput);
        object = Canvas::UnmaskedImage::create(create_object_reader(data, rec, rec.header), rect);
        break;
      case 2: {
        if (!mask_fits(rec)) return refuse(tav::kBadInput);
        // A mask record has to be followed at once by its image. The bound is tested first because
        // a list whose parse failed may lack the closing entry.
        if (i + 1 >= list.size() || list[i + 1].kind != 1 || !image_fits(list[i + 1])) return refuse(tav::kBadInput);
        // Advancing i consumes the image record, which would otherwise be drawn a second time as
        // an object of its own. Its own rectangle is not used.
        const TavIMSObjectRecord& image = list[++i];
        // The image is drawn on the mask's rectangle.
        if (const std::int32_t fit = data_fit(image, rect); fit != tav::kOk) return refuse(fit);
        TavHolder<TavRoot> mask(create_object_reader(data, rec, rec.header));
        TavHolder<TavRoot> pixels(create_object_reader(data, image, image.header));
        object = Canvas::MaskedImage::create(pixels.get(), mask.get(), rect);
        // Both readers stay with their holders until the object exists, so a failed create() frees
        // the two of them.
        if (object) {
          mask.release();
          pixels.release();
        }
        break;
      }
      case 3:
      case 4: {
        // The compression describes the one-bit mask, while the record's colour is the paint drawn
        // through it. That is why mask_fits(), which also tests the colour, is not used.
        if (!one_of(rec.compression, kMaskCompressions)) return refuse(tav::kBadInput);
        TavColorType* type = TavReadIMSHeaderCore::color_type_of(rec.color);
        const int channels = type->channels();
        // A colour needs a colour type with channels to be drawn in.
        if (channels <= 0) return refuse(tav::kBadInput);
        // Samples start at 0 and the first component is always taken; the other two are used only
        // by types with three channels.
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(channels), 0);
        samples[0] = static_cast<std::uint8_t>(rec.components[0]);
        if (channels == 3) {
          samples[1] = static_cast<std::uint8_t>(rec.components[1]);
          samples[2] = static_cast<std::uint8_t>(rec.components[2]);
        }
        // The record's header was mapped from the paint colour, so code 32 describes eight-bit
        // RGB. The mask's line sizes need one bit and one sample, so they are set on a copy.
        TavHeader mh = rec.header;
        mh.bits_per_sample = 1;
        mh.samples_per_pixel = 1;
        mh.color_type = TavColorType::default_gray_reverse();
        TavHolder<TavRoot> mask;
        // Kind 3 reads its mask from the data storage; kind 4 reads no data and gets a generated
        // mask filled with 1.
        if (rec.kind == 3) {
          mask = TavHolder<TavRoot>(create_object_reader(data, rec, mh));
        } else if (one_of(rec.compression, kRawCompressions)) {
          // data_fit() sets only upper limits and the parse merely warns about a side of 0, so
          // such a side can get this far.
          if (mh.width <= 0 || mh.height <= 0) return refuse(tav::kBadInput);
          mh.encode_type = kTavRaw;
          const std::uint8_t one = 1;
          mask = TavHolder<TavRoot>(TavGenerateConstantColorRaster(mh, &one));
        }
        object = Canvas::MaskedColor::create(Canvas::ConstantColor(samples, type, 8), mask.get(), rect);
        if (object) mask.release();
        break;
      }
      // Continues the for loop, past the append and the count below.
      case 6: continue;
      default: return refuse(tav::kUnsupported);
    }
    if (!object) return nullptr;
    canvas->objects().push_back(object);
    // The increment is part of the test and has to run once per appended object, or the next
    // comparison fails.
    if (canvas->objects().size() != ++appended) return refuse(tav::kNoMemory);
    // An object may have been built although its reader was refused; the watch saw that report,
    // and leaving here drops the canvas the holder owns.
    if (watch.seen()) return nullptr;
  }
  // A leading kind 7 record replaces the 255 background with a one-bit one in the gray type of its
  // own data. It passed mask_fits(), so a colour other than 1 is 2.
  if (appended > 0 && list[0].kind == 7) {
    if (list[0].color == 1)
      canvas->set_background(Canvas::ConstantColor({0}, TavColorType::default_gray_reverse(), 1));
    else
      canvas->set_background(Canvas::ConstantColor({1}, TavColorType::default_gray(), 1));
  }
  return canvas.release();
}

// ---- entry points ----

TavReadIMTHeader* TavReadIMTToMRCCanvas::private_header(InputStorage* storage) {
  constexpr const char* text = "TavReadIMTToMRCCanvas::private_header()";
  if (!storage || storage->is_closed()) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  TavHolder<TavReadIMTHeader> header(new (std::nothrow) TavReadIMTHeader(storage));
  if (!header) {
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  // Copied out because the header is deleted before the failure is reported.
  const std::int32_t status = header->status;
  if (status == tav::kOk) return header.release();
  // A status above 1 is a warning: it is reported, yet the caller still gets the header.
  if (status > 1) {
    tav_report(status, text);
    return header.release();
  }
  header.reset();
  if (status != tav::kNotThisFormat) tav_report(status, text);
  return nullptr;
}

TavMRCCanvas* TavReadIMTToMRCCanvas::create(InputStorage* list_storage, InputStorage* data_storage,
                                            const TavReadIMTHeader* header) {
  constexpr const char* text = "TavReadIMTToMRCCanvas::create()";
  if (!list_storage || list_storage->is_closed() || !data_storage || data_storage->is_closed()) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // With a header given, the list storage is not read, though it still has to be open to pass the
  // check above.
  if (header) return TavReadIMSToMRCCanvasCore::convert_to_canvas(data_storage, *header);
  TavHolder<TavReadIMTHeader> parsed(private_header(list_storage));
  if (!parsed) {
    // Reported for each failed parse, in addition to what private_header() reported about the
    // cause.
    tav_report(tav::kNotThisFormat, text);
    return nullptr;
  }
  return TavReadIMSToMRCCanvasCore::convert_to_canvas(data_storage, *parsed);
}
