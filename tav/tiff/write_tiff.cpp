#include "tav/tiff/write_tiff.h"

#include <limits>
#include <type_traits>
#include <new>

#include "tav/codecs/coded_data_write.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/holder.h"
#include "tav/core/read_data.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/write_data.h"
#include "tav/pixel/pixel_not.h"
#include "tav/tiff/tiff_codecs.h"
#include "tav/tiff/tiff_codes.h"
#include "tav/tiff/undiff_horizontal.h"

namespace {

bool is_coded(std::int32_t encode_type) { return encode_type != kTavRaw && encode_type != kTavRLE; }

OutputStorage* storage_of(OutputStorage* s) { return s; }
OutputStorage* storage_of(TavWriteTIFFMultiPageManager* m) { return m ? m->storage() : nullptr; }

template <class Target>
bool open_target(Target target) {
  OutputStorage* s = storage_of(target);
  return s && !s->is_closed();
}

// A page needs pixels and at least one line; a refused option is not written either. False after
// a report.
bool page_link_ok(const TavHeader& h, const TavWriteTIFFOption* option) {
  if (option && !option->usable()) {
    tav_report(tav::kBadArgument, "TavWriteTIFF::create() - the option was refused when it was made.");
    return false;
  }
  if (h.height <= 0) {
    tav_report(tav::kBadHeight, "TavWriteTIFF::create() - the image has no lines.");
    return false;
  }
  if (h.width <= 0 || h.samples_per_pixel <= 0 || h.bits_per_sample <= 0) {
    tav_report(tav::kBadInput, "TavWriteTIFF::create() - the link's lines hold no pixels.");
    return false;
  }
  return true;
}

// The Compressions a page's strips can be coded in.
bool has_coder(std::uint32_t c) {
  const TavTIFFCodec* codec = tav_tiff_codec(c);
  return codec && codec->writes;
}

const TavWriteTIFFOption& default_option() {
  static const TavWriteTIFFOption option(200, 200, 0, 0, nullptr);
  return option;
}

// The stages a writer's factory puts over the caller's link, ended when it refuses or raises;
// the factory's guard keeps the caller's link for the caller.
class StagesOver {
 public:
  explicit StagesOver(TavRead* link) : link_(link), head_(link) {}
  StagesOver(const StagesOver&) = delete;
  StagesOver& operator=(const StagesOver&) = delete;
  ~StagesOver() {
    if (head_ && head_ != link_) tav_holder_end(head_);
  }
  TavRead* head() const { return head_; }
  // made took the head over; null (a refusal) keeps the head to be ended. False for null.
  bool over(TavRead* made) {
    if (made) head_ = made;
    return made != nullptr;
  }
  // The writer took the head over.
  void handed_on() { head_ = nullptr; }

 private:
  TavRead* link_;
  TavRead* head_;
};

// Bi-level and gray links inverted, and relabelled with the opposite gray type.
TavRead* reverse_gray(TavRead* link) {
  TavHeader h(link);
  TavRoot* inverted = TavPixelNot::create(link);
  if (!inverted) return nullptr;
  h.color_type = h.color_type->is_gray() ? TavColorType::default_gray_reverse() : TavColorType::default_gray();
  return tav_as_read(tav_stage_over(inverted, [&h](TavRoot* l) { return TavReinterpret::create(l, h); }));
}

std::int32_t file_byte_order(OutputStorage*, const TavWriteTIFFOption* option) {
  return option ? option->byte_order : default_option().byte_order;
}
std::int32_t file_byte_order(TavWriteTIFFMultiPageManager* manager, const TavWriteTIFFOption*) {
  return manager->byte_order();
}

// Byte coders store the samples as the lines hold them, in the host's order: samples of 16 and
// 32 bits are put in the file's order first. Null after a report.
template <class Target>
TavRead* in_file_order(TavRead* link, Target target, const TavWriteTIFFOption* option, std::uint32_t compression) {
  using namespace tav::tiff;
  const TavHeader h(link);
  const bool byte_coded =
      compression == compression::kNone || compression == compression::kPackBits || compression == compression::kLZW;
  if (!byte_coded || (h.bits_per_sample != 16 && h.bits_per_sample != 32)) return link;
  return tav_as_read(TavSwapSampleBytes::create(link, file_byte_order(target, option) == 0x4D4D));
}

// The steps every page writer's factory shares once its page option is prepared: the strip list,
// the strip view over the link and the writer.
template <class Make, class Target>
TavRoot* build_page_writer(TavRead* link, Target target, TavWriteTIFFOption& page, bool& taken, Make make) {
  // A bit order belongs to bi-level codes; JPEG data are bytes and stay in their order.
  const std::uint32_t c = page.compression.code();
  if (c == tav::tiff::compression::kOJPEG || c == tav::tiff::compression::kJPEG)
    page.fill_order = tav::tiff::fill_order::kMsbFirst;
  TavCountedPtr<TavTileSpecArray> strips = page.tile_specs();
  TavNestedProcess* view = TavWriteTiles::create_view(link, strips);
  if (!view) return nullptr;
  // The view is ended (and the stages under it, down to the guarded link) when the writer cannot
  // be made: from here on the link is not the caller's to end.
  taken = true;
  TavHolder<TavRoot> held(view);
  const TavHeader link_header(link);
  TavRoot* writer = make(view, link_header, target, page, storage_of(target), strips);
  if (writer) held.release();
  return writer;
}

}  // namespace

// ---- strips ----

TavWriteTilesBase::~TavWriteTilesBase() = default;

bool TavWriteTilesBase::next_strip() {
  end_strip();
  if (failed_ || !strips_ || next_index_ >= strips_->size()) return false;
  const TavTileSpec& spec = (*strips_)[next_index_++];
  // A coded strip of unknown size takes what the link delivers.
  const std::int64_t bound =
      coded_ ? (spec.byte_count ? spec.byte_count : std::numeric_limits<std::int32_t>::max()) : spec.height;
  if (!view_->set_bound(bound)) {
    // The view has no rows left for a strip the page still holds.
    fail(tav::kIOFailure);
    return false;
  }
  strip_writer_ = create_encoder(view_, storage_);
  if (!strip_writer_) fail(tav::kError);
  return strip_writer_ != nullptr;
}

void TavWriteTilesBase::end_strip() {
  if (!strip_writer_) return;
  TavWrite* w = strip_writer_;
  strip_writer_ = nullptr;
  if (w->status() <= 0) fail(w->status());
  w->end();
}

TavWriteTiles::TavWriteTiles(TavNestedProcess* view, OutputStorage* storage, TavCountedPtr<TavTileSpecArray> strips)
    : TavWrite(view), TavWriteTilesBase(storage, std::move(strips), view, is_coded(TavHeader(view).encode_type)) {}

TavNestedProcess* TavWriteTiles::create_view(TavRead* link, const TavCountedPtr<TavTileSpecArray>& strips) {
  const bool first = strips && !strips->empty();
  if (is_coded(TavHeader(link).encode_type)) {
    const std::uint32_t bytes = first ? (*strips)[0].byte_count : 0;
    return TavNestedProcessCode::create(link, bytes ? bytes : std::numeric_limits<std::int32_t>::max());
  }
  const std::uint32_t rows = first && (*strips)[0].height ? (*strips)[0].height : 1;
  return TavNestedProcessRaw::create(link, rows);
}

int TavWriteTiles::stop() {
  done_ = true;
  if (failure_ <= 0 && status_ > 0) status_ = failure_;
  return 0;
}

int TavWriteTiles::write() {
  if (done_) return 0;
  if (!strip_writer_ && !next_strip()) return stop();
  // A strip writer may store its whole strip in one call and answer 0 (its bytes leave when it
  // ends): 0 is answered only once no strip is left.
  for (;;) {
    const int n = strip_writer_->write();
    if (n != 0) return n;
    const auto* rows = dynamic_cast<const TavNestedProcessRaw*>(view_);
    if (strip_writer_->status() > 0 && rows && rows->ran_short()) {
      // The strip's writer took what came; the page would hold fewer rows than its IFD says.
      fail(tav::kIOFailure);
      end_strip();
      tav_report(tav::kIOFailure, "TavWriteTiles::write() - the input ended before the page's last row.", this);
      return stop();
    }
    if (strip_writer_->status() <= 0) {
      // A strip that was not stored whole ends the page; its counts stay unpatched.
      end_strip();
      return stop();
    }
    if (!next_strip()) return stop();
  }
}

void TavWriteTiles::end(TavRoot* caller) {
  end_step([this] { end_strip(); });
  if (view_) view_->finish();
  done_ = true;
  TavWrite::end(caller);
}

// ---- the TIFF page ----

TavWriteTIFFBase::TavWriteTIFFBase(const TavHeader& link_header, OutputStorage* storage,
                                   const TavWriteTIFFOption* option)
    : page_header_(option ? *option : default_option(), link_header,
                   option ? option->byte_order : default_option().byte_order),
      storage_(storage),
      coding_option_(option ? option->coding() : TavCountedPtr<TavCodingOption>()) {}

TavWriteTIFFBase::TavWriteTIFFBase(const TavHeader& link_header, TavWriteTIFFMultiPageManager* manager,
                                   const TavWriteTIFFOption* option)
    : page_header_(option ? *option : default_option(), link_header, manager->byte_order()),
      manager_(manager),
      storage_(manager->storage()),
      coding_option_(option ? option->coding() : TavCountedPtr<TavCodingOption>()) {}

TavWriteTIFFBase::~TavWriteTIFFBase() {
  if (!manager_) return;
  manager_->page_end();
  if (owns_manager_) {
    try {
      manager_->finish();
    } catch (const TavStatus&) {
      // recorded in the status centre; a destructor must not throw
    }
  }
}

bool TavWriteTIFFBase::initialize() {
  if (!manager_) {
    manager_ = new (std::nothrow) TavWriteTIFFMultiPageManager(storage_, 1, page_header_.byte_order);
    if (!manager_) {
      tav_report(tav::kNoMemory, "TavWriteTIFF::initialize()");
      return false;
    }
    owns_manager_ = true;
  }
  if (!page_header_.is_mrc_primary()) {
    if (manager_->expected_pages() == 1)
      page_header_.new_subfile_type &= ~2u;
    else
      page_header_.new_subfile_type &= 2u;
  }
  return write_header() != 0;
}

std::uint32_t TavWriteTIFFBase::write_header() {
  const auto start = static_cast<std::uint32_t>(storage_->tell());
  if (manager_->pages_written() == 0 && manager_->writes_file_header()) {
    if (TavWriteTIFFImageFileHeader(manager_->byte_order(), 8).write(storage_) == 0) {
      tav_report(tav::kIOFailure, "TavWriteTIFF::write_header() - can't write IFH");
      return 0;
    }
  }
  if (!manager_->page_start()) return 0;
  // The IFD's entry count is stored last (complete_page): a page cut short describes nothing.
  page_header_.defer_entry_count();
  if (page_header_.write_ifd(storage_) == 0 || !page_header_.ifd_written_whole()) {
    tav_report(tav::kIOFailure, "TavWriteTIFF::write_header() - can't write the IFD.");
    return 0;
  }
  manager_->update(0, page_header_.ifd().next_field_position);
  return static_cast<std::uint32_t>(storage_->tell()) - start;
}

bool TavWriteTIFFBase::complete_page() {
  const std::int32_t s = page_header_.commit_ifd(storage_);
  if (s > 0) return true;
  failure_code_ = s;
  return false;
}

namespace {

bool bookkeeping_failed(const TavWriteTIFFHeader& page, const char* seek_text, const char* write_text) {
  if (page.bookkeeping_seek_failed())
    tav_report(tav::kWriterSeek, seek_text);
  else
    tav_report(tav::kIOFailure, write_text);
  return false;
}

}  // namespace

bool TavWriteTIFFBase::strip_end_bookkeeping() {
  if (page_header_.strip_end(storage_)) return true;
  return bookkeeping_failed(page_header_, "TavWriteTIFFHeader::strip_end() - can't seek.",
                            "TavWriteTIFFHeader::strip_end() - can't write.");
}

bool TavWriteTIFFBase::strip_start_bookkeeping() {
  if (page_header_.strip_start(storage_)) return true;
  return bookkeeping_failed(page_header_, "TavWriteTIFFHeader::strip_start() - can't seek.",
                            "TavWriteTIFFHeader::strip_start() - can't write.");
}

bool TavWriteTIFFBridge::next_strip() {
  end_strip();
  if (first_strip_) {
    first_strip_ = false;
  } else if (!failed_ && !strip_end_bookkeeping()) {
    fail(page_header_.bookkeeping_seek_failed() ? tav::kWriterSeek : tav::kIOFailure);
    return false;
  }
  if (failed_ || !strips_) return false;
  if (next_index_ >= strips_->size()) {
    // Every strip is stored and counted: only now does the IFD describe the page.
    if (!complete_page()) fail(failure_code_);
    return false;
  }
  if (!strip_start_bookkeeping()) {
    fail(page_header_.bookkeeping_seek_failed() ? tav::kWriterSeek : tav::kIOFailure);
    return false;
  }
  return TavWriteTilesBase::next_strip();
}

// ---- the three page writers ----

TavWrite* TavWriteTIFFCode::create_encoder(TavRead* view, OutputStorage* storage) {
  return TavWriteCode::create(view, storage, 0);
}

namespace {

template <class Target>
TavRoot* create_code(TavRead* link, Target target, const TavWriteTIFFOption* option,
                     TavRoot* (*make)(TavRead*, Target, TavWriteTIFFOption&, bool&)) {
  TavCreateGuard guard(link);
  if (!link || !open_target(target) || !option) {
    tav_report(tav::kBadArgument, "TavWriteTIFFCode::create()");
    return nullptr;
  }
  const TavHeader h(link);
  if (!page_link_ok(h, option)) return nullptr;
  TavWriteTIFFOption page(*option, h);
  const std::uint32_t c = page.compression.code();
  using namespace tav::tiff;
  if (!((c == compression::kCCITTRLE && h.encode_type == kTavMH) ||
        (c == compression::kOJPEG && h.encode_type == kTavJPEG)))
    page.set_compression_from_coding(h.encode_type);
  if (!page.usable()) return nullptr;
  bool taken = false;
  return tav_create_end(make(link, target, page, taken), guard);
}

}  // namespace

#define TAV_PAGE_MAKER(Class)                                                                                    \
  [](TavRead* l, auto t, TavWriteTIFFOption& page, bool& taken) -> TavRoot* {                                    \
    return build_page_writer(l, t, page, taken,                                                                  \
                             [](TavNestedProcess* view, const TavHeader& lh, auto target, TavWriteTIFFOption& p, \
                                OutputStorage* s, TavCountedPtr<TavTileSpecArray> strips) -> TavRoot* {          \
                               return Class::make(view, lh, target, p, s, std::move(strips));                    \
                             });                                                                                 \
  }

TavRoot* TavWriteTIFFCode::create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option) {
  return create_code<OutputStorage*>(link, storage, option, TAV_PAGE_MAKER(TavWriteTIFFCode));
}

TavRoot* TavWriteTIFFCode::create(TavRead* link, TavWriteTIFFMultiPageManager* manager,
                                  const TavWriteTIFFOption* option) {
  return create_code<TavWriteTIFFMultiPageManager*>(link, manager, option, TAV_PAGE_MAKER(TavWriteTIFFCode));
}

TavWrite* TavWriteTIFFRaw::create_encoder(TavRead* view, OutputStorage* storage) {
  const TavHeader h(view);
  const std::int64_t stride = h.raw_line_bytes();
  if (stride <= 0 || stride > std::numeric_limits<std::int32_t>::max()) return nullptr;
  return static_cast<TavWrite*>(TavWriteRaw::create(view, storage, static_cast<int>(stride), false,
                                                    page_header_.fill_order == tav::tiff::fill_order::kLsbFirst));
}

namespace {

// The page option of writers that compute the byte counts themselves.
TavWriteTIFFOption counted_option(const TavWriteTIFFOption* option, const TavHeader& h) {
  TavWriteTIFFOption base = option ? *option : default_option();
  base.strip_byte_counts.clear();
  base.tile_byte_counts.clear();
  base.jpeg_interchange_format_length = 0;
  return TavWriteTIFFOption(base, h);
}

template <class Target>
TavRoot* create_raw(TavRead* link, Target target, const TavWriteTIFFOption* option,
                    TavRoot* (*make)(TavRead*, Target, TavWriteTIFFOption&, bool&)) {
  TavCreateGuard guard(link);
  if (!link || !open_target(target) || (option && option->compression.code() != tav::tiff::compression::kNone)) {
    tav_report(tav::kBadArgument, "TavWriteTIFFRaw::create()");
    return nullptr;
  }
  const TavHeader h(link);
  if (h.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavWriteTIFFRaw::create()");
    return nullptr;
  }
  if (!page_link_ok(h, option) || !tav::detail::input_line_fits(link, "TavWriteTIFFRaw::create()")) return nullptr;
  TavWriteTIFFOption page = counted_option(option, h);
  if (!page.usable()) return nullptr;
  StagesOver stages(link);
  if (!stages.over(in_file_order(link, target, option, tav::tiff::compression::kNone))) return nullptr;
  bool taken = false;
  TavRoot* writer = make(stages.head(), target, page, taken);
  if (writer || taken) stages.handed_on();
  if (!writer) return nullptr;
  return tav_create_end(writer, guard);
}

}  // namespace

TavRoot* TavWriteTIFFRaw::create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option) {
  return create_raw<OutputStorage*>(link, storage, option, TAV_PAGE_MAKER(TavWriteTIFFRaw));
}

TavRoot* TavWriteTIFFRaw::create(TavRead* link, TavWriteTIFFMultiPageManager* manager,
                                 const TavWriteTIFFOption* option) {
  return create_raw<TavWriteTIFFMultiPageManager*>(link, manager, option, TAV_PAGE_MAKER(TavWriteTIFFRaw));
}

TavWrite* TavEncodeAndWriteTIFF::create_encoder(TavRead* view, OutputStorage* storage) {
  return encode_strip(view, storage, page_header_, coding_option_.get());
}

TavWrite* TavWriteTIFFBase::encode_strip(TavRead* view, OutputStorage* storage, const TavWriteTIFFHeader& a,
                                         const TavCodingOption* coding_option) {
  const TavTIFFCodec* codec = tav_tiff_codec(a.compression.code(), a.t4_options);
  if (!codec || !codec->encode_strip) return nullptr;
  return codec->encode_strip(view, storage, a, coding_option);
}

namespace {

// How a grey link's lines become those its strips code: inverted to the other grey, then made L*.
struct GrayCoding {
  bool reverse = false;
  bool lstar = false;
};

// Through a manager, T.43 codes grey as L* (TIFF-FX); over a bare storage it stays grey.
GrayCoding gray_coding(TavTIFFCodedGray coded, const TavColorType* t, bool through_manager) {
  using G = TavTIFFCodedGray;
  GrayCoding g;
  if (coded != G::kAsGiven) g.reverse = coded == G::kMinIsWhite ? t->is_gray() : t->is_gray_reverse();
  const bool coded_as_gray = g.reverse ? t->is_gray_reverse() : t->is_gray();
  g.lstar = through_manager && coded == G::kLStarPages && coded_as_gray;
  return g;
}

TavHeader coded_lines(const TavHeader& h, GrayCoding g) {
  TavHeader coded = h;
  if (g.reverse)
    coded.color_type = h.color_type->is_gray() ? TavColorType::default_gray_reverse() : TavColorType::default_gray();
  if (g.lstar) coded.color_type = TavColorType::default_lstar();
  return coded;
}

// The link as coded_lines describes it; null after a report.
TavRead* in_coded_gray(TavRead* link, GrayCoding g) {
  TavRead* input = link;
  if (g.reverse) {
    input = reverse_gray(link);
    if (!input) return nullptr;
  }
  const auto lstar = [](TavRoot* l) { return TavTransformColorTo::create(l, TavColorType::default_lstar()); };
  // A refused L* stage ends the inverted lines under it, never the caller's link.
  if (g.lstar) input = tav_as_read(input == link ? lstar(input) : tav_stage_over(input, lstar));
  return input;
}

template <class Target>
TavRoot* create_encode(TavRead* link, Target target, const TavWriteTIFFOption* option,
                       TavRoot* (*make)(TavRead*, Target, TavWriteTIFFOption&, bool&)) {
  TavCreateGuard guard(link);
  if (!link || !open_target(target) || !option || option->compression.code() == tav::tiff::compression::kNone) {
    tav_report(tav::kBadArgument, "TavEncodeAndWriteTIFF::create()");
    return nullptr;
  }
  TavWriteTIFFOption check = *option;
  const TavHeader h(link);
  if (!page_link_ok(h, option)) return nullptr;
  if ((h.encode_type != kTavRaw && h.encode_type != kTavRLE) || !check.accepts(h) || !h.color_type) {
    tav_report(tav::kBadInput, "TavEncodeAndWriteTIFF::create()");
    return nullptr;
  }
  if (!tav::detail::input_line_fits(link, "TavEncodeAndWriteTIFF::create()")) return nullptr;
  const std::uint32_t c = option->compression.code();
  if (!has_coder(c)) {
    // No coder of this kind is built in: refused before the IFD promises its strips.
    tav_report(tav::kUnsupported, "TavEncodeAndWriteTIFF::create() - no coder for this compression.");
    return nullptr;
  }
  const GrayCoding gray = gray_coding(tav_tiff_codec(c, option->t4_options)->coded_gray, h.color_type,
                                      std::is_same_v<Target, TavWriteTIFFMultiPageManager*>);
  // A page its strip coder will not take is refused here, before the header and IFD are written.
  if (!tav_tiff_strip_coder_takes(c, coded_lines(h, gray), option->coding().get())) return nullptr;
  StagesOver stages(link);
  if (!stages.over(in_coded_gray(link, gray)) || !stages.over(in_file_order(stages.head(), target, option, c)))
    return nullptr;
  const TavHeader adjusted(stages.head());
  TavWriteTIFFOption page = counted_option(option, adjusted);
  if (!page.usable()) return nullptr;
  bool taken = false;
  TavRoot* writer = make(stages.head(), target, page, taken);
  if (writer || taken) stages.handed_on();
  if (!writer) return nullptr;
  return tav_create_end(writer, guard);
}

}  // namespace

TavRoot* TavEncodeAndWriteTIFF::create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option) {
  return create_encode<OutputStorage*>(link, storage, option, TAV_PAGE_MAKER(TavEncodeAndWriteTIFF));
}

TavRoot* TavEncodeAndWriteTIFF::create(TavRead* link, TavWriteTIFFMultiPageManager* manager,
                                       const TavWriteTIFFOption* option) {
  return create_encode<TavWriteTIFFMultiPageManager*>(link, manager, option, TAV_PAGE_MAKER(TavEncodeAndWriteTIFF));
}

#undef TAV_PAGE_MAKER

// ---- choosing the writer ----

namespace {

template <class Target>
TavRoot* choose(TavRead* link, Target target, const TavWriteTIFFOption* option) {
  TavCreateGuard guard(link);
  if (!link || !open_target(target)) {
    tav_report(tav::kBadArgument, "TavWriteTIFF::create()");
    return nullptr;
  }
  if (!page_link_ok(TavHeader(link), option)) return nullptr;
  if (option && option->is_mrc_primary()) {
    // Mixed raster content pages need the MRC writer, which this library does not hold yet.
    tav_report(tav::kUnsupported, "TavWriteTIFF::create()");
    return nullptr;
  }
  const std::int32_t e = TavHeader(link).encode_type;
  TavRoot* writer = nullptr;
  if (e == kTavRaw && tav_is_coded_data_reader(link)) {
    writer = TavWriteTIFFCode::create(link, target, option);
  } else if (e == kTavRaw) {
    if (!option || option->compression.code() == tav::tiff::compression::kNone)
      writer = TavWriteTIFFRaw::create(link, target, option);
    else
      writer = TavEncodeAndWriteTIFF::create(link, target, option);
  } else if (e == kTavRLE) {
    // Run lists are coded only by the codes of run lists.
    const TavTIFFCodec* row = option ? tav_tiff_codec(option->compression.code(), option->t4_options) : nullptr;
    if (!row || row->delivers != kTavRLE) {
      tav_report(tav::kBadInput, "TavWriteTIFF::create() - link's encode type is invalid.");
      return nullptr;
    }
    writer = TavEncodeAndWriteTIFF::create(link, target, option);
  } else {
    writer = TavWriteTIFFCode::create(link, target, option);
  }
  if (!writer) return nullptr;
  return tav_create_end(writer, guard);
}

}  // namespace

TavRoot* TavWriteTIFF::create(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option) {
  return choose(link, storage, option);
}

TavRoot* TavWriteTIFF::create(TavRead* link, TavWriteTIFFMultiPageManager* manager, const TavWriteTIFFOption* option) {
  return choose(link, manager, option);
}

bool TavWriteTIFF::valid_option(const TavWriteTIFFHeader& attributes, int& code, std::string* message) {
  code = 1;
  TavWriteTIFFHeader a(attributes);
  const auto broken = [&](int c, const char* text) {
    code = c;
    if (message) *message = std::string("TavWriteTIFF::valid_option() - ") + text;
    return false;
  };
  if (!a.validate_attributes()) return broken(tav::kBadArgument, "invalid parameters.");
  if (a.tile_width != 0) return broken(tav::kUnsupported, "tiling is not supported.");
  const std::uint32_t c = a.compression.code();
  using namespace tav::tiff;
  if ((c == compression::kCCITTT4 && (a.t4_options & t4::kUncompressed)) ||
      (c == compression::kCCITTT6 && (a.t6_options & t6::kUncompressed)))
    return broken(tav::kUnsupported, "not supported UncompressedMode in G3 or G4 compression.");
  if (c == compression::kOJPEG && a.strips_per_image() > 1)
    return broken(tav::kUnsupported, "not supported multiple strips in JPEG compression(Compression=6).");
  const std::size_t n = a.ycbcr_sub_sampling.size();
  if (n != 0 && n != 2) return broken(tav::kBadArgument, "sub-sampling's size is illegal.");
  if (!TavTIFFCompression(c).is_jpeg() && n == 2 && !(a.ycbcr_sub_sampling[0] == 1 && a.ycbcr_sub_sampling[1] == 1))
    return broken(tav::kUnsupported, "not supported sub-sampling for non-jpeg.");
  return true;
}

TavRoot* tav_create_write_tiff(TavRead* link, OutputStorage* storage, const TavWriteTIFFOption* option) {
  return TavWriteTIFF::create(link, storage, option);
}

TavRoot* tav_create_write_tiff_page(TavRead* link, TavWriteTIFFMultiPageManager* manager,
                                    const TavWriteTIFFOption* option) {
  return TavWriteTIFF::create(link, manager, option);
}
