/*
 * Writes a colour page as a TIFF page in layers: a 1-bit mask is the primary image, and the
 * background and foreground are cut into strips stored as child pages listed in its SubIFDs. The
 * create functions form a chain, from conversion to Lab, through separation into layers and checks
 * of the option and layers, to cutting the strips and building the writer. While writing,
 * next_strip() drives everything: it books the last mask strip, runs that strip's layer writers to
 * their end, then makes the next ones before going on to the next mask strip. The mask and its
 * layers share one storage, so the order of these steps decides the offsets recorded in the page.
 */
#include "tav/tiff/write_tiff_mrc.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "tav/color/transform_color_to.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/write_data.h"
#include "tav/geometry/scale.h"
#include "tav/mrc/make_mrc.h"
#include "tav/mrc/mrc_param.h"
#include "tav/tiff/detail/write_seek.h"
#include "tav/tiff/tiff_codes.h"

namespace {

constexpr const char* kCreateMRC = "TavWriteTIFFMRC::create()";
constexpr const char* kCreateEncode = "TavEncodeAndWriteTIFFMRC::create()";
constexpr const char* kLayers = "TavEncodeAndWriteTIFFMRC::create_option_and_layers()";
constexpr const char* kChildren = "TavWriteTIFFMRC::create_children_vector()";

// These overloads let the templates below take a storage or a page manager alike. A null manager
// gives a null storage, which open_target() turns into a refusal.
OutputStorage* storage_of(OutputStorage* s) { return s; }
OutputStorage* storage_of(TavWriteTIFFMultiPageManager* m) { return m ? m->storage() : nullptr; }
std::uint32_t page_number_of(OutputStorage*) { return 1; }
// Dereferences the manager unchecked, so open_target() must have accepted it first. Numbers start
// at 1: with two pages written, the next is page 3.
std::uint32_t page_number_of(TavWriteTIFFMultiPageManager* m) { return m->pages_written() + 1; }

template <class Target>
bool open_target(Target target) {
  OutputStorage* s = storage_of(target);
  return s && !s->is_closed();
}

// A zero denominator reads as 0.0 instead of dividing, and create_children_vector() then places
// strips at 0.
double as_number(const TavRational& r) {
  return r.denominator == 0 ? 0.0 : static_cast<double>(r.numerator) / r.denominator;
}

TavRational rational_of(double v) {
  TavRational r;
  r.from_double(v);
  return r;
}

// Works on the caller's vector and nulls every slot it ends, so a link is not ended again through
// the same vector.
void end_all(std::vector<TavRoot*>& links) {
  for (TavRoot*& l : links) {
    tav_holder_end(l);
    l = nullptr;
  }
}

void end_layers(const TavMRCPageLayers& layers) {
  tav_holder_end(layers.mask);
  tav_holder_end(layers.background);
  tav_holder_end(layers.foreground);
}

const TavWriteTIFFMRCOption& default_mrc_option() {
  static const TavWriteTIFFMRCOption option(1, 200, 200, 0, nullptr, nullptr, nullptr, 1, 1);
  return option;
}

// The option a page is written with: the caller's or the default, with equal resolutions.
bool page_option(const TavWriteTIFFMRCOption* option, TavWriteTIFFMRCOption& page) {
  // The caller's option is copied, so the page's own values set later never reach it. On the path
  // from Lab this runs twice, the second time on the already completed copy.
  page = option ? *option : default_mrc_option();
  if (!page.usable()) {
    tav_report(tav::kBadArgument, "TavEncodeAndWriteTIFFMRC::create() - the option was refused when it was made.");
    return false;
  }
  const TavRational& x = page.x_resolution;
  const TavRational& y = page.y_resolution;
  // The two parts are compared, not the quotient: 200/1 and 400/2 are refused although they are
  // equal in value.
  if (x.numerator != y.numerator || x.denominator != y.denominator) {
    tav_report(tav::kBadArgument, "TavEncodeAndWriteTIFFMRC::create() - X resolution != Y resolution.");
    return false;
  }
  if (x.denominator == 0 || x.numerator == 0) {
    tav_report(tav::kBadArgument, kCreateEncode);
    return false;
  }
  // Only the three layer layouts have a mask to write; a layer is reduced by 1, 2, 4 or 8.
  const auto reduction_ok = [](std::uint32_t r) { return r == 1 || r == 2 || r == 4 || r == 8; };
  if (page.layer_mode < 0 || page.layer_mode > 2 || !reduction_ok(page.background_reduction) ||
      !reduction_ok(page.foreground_reduction)) {
    tav_report(tav::kBadArgument, kCreateEncode);
    return false;
  }
  return true;
}

// The page number, ImageLength and the rows of every mask strip.
bool strip_rows(TavWriteTIFFMRCOption& page, std::uint32_t page_number, std::uint32_t height,
                std::vector<unsigned>& rows) {
  // The mask is layer 2, between the background's 1 and the foreground's 3 that
  // build_from_layers() gives to the children.
  page.image_layer = {2, page_number};
  page.image_length = height;
  page.validate_strip_attrs();
  // Explicit row counts win over rows per strip, and create_children_vector() makes the same
  // choice when it adds up strip positions.
  if (!page.strip_row_counts.empty()) {
    rows.assign(page.strip_row_counts.begin(), page.strip_row_counts.end());
    return true;
  }
  // Zero rows per strip means one strip as high as the page.
  const std::uint32_t per = page.rows_per_strip ? page.rows_per_strip : height;
  // Rounds up: 2200 rows at 512 per strip give (2200 + 511) / 512 = 5 strips. A height of 0 gives
  // 0 strips and is refused below, which also keeps rows.back() valid.
  const std::uint32_t n = per ? (height + per - 1) / per : 0;
  if (n == 0 || !tav::allocatable(tav::i64{n} * static_cast<tav::i64>(sizeof(unsigned)))) {
    tav_report(tav::kNoMemory, kLayers);
    return false;
  }
  // The last strip takes what is left: 2200 - 4 * 512 = 152 rows, so the counts add up to the
  // height exactly.
  rows.assign(n, per);
  rows.back() = height - (n - 1) * per;
  return true;
}

// The separation of the page into its layers by the layer mode's maker; the three-layer
// segmentation cuts its strips at the mask's rows per strip.
bool separate(TavRead* lab_link, const TavWriteTIFFMRCOption& page, TavMRCPageLayers& layers) {
  // The makers return the mask first, then the colour layers, with the background before the
  // foreground when there are both. The default case stands for mode 2, since page_option() has
  // refused modes outside 0 to 2.
  std::vector<TavRoot*> made;
  switch (page.layer_mode) {
    case 0: made = TavMakeMRC3Layers::create(lab_link, page.rows_per_strip); break;
    case 1: made = TavMakeMRC2LayersFore::create(lab_link); break;
    default: made = TavMakeMRC2LayersBack::create(lab_link); break;
  }
  if (made.empty()) return false;
  layers.mask = made[0];
  if (page.layer_mode == 0) {
    layers.background = made[1];
    layers.foreground = made[2];
  } else if (page.layer_mode == 1) {
    layers.foreground = made[1];
  } else {
    layers.background = made[1];
  }
  // A layer whose factory failed has reported; the others go with it.
  for (TavRoot* layer : made)
    if (!layer) {
      // The layers that were made are already in the struct, so ending it covers them all. The
      // reset keeps the caller from holding pointers to ended layers.
      end_layers(layers);
      layers = {};
      return false;
    }
  return true;
}

bool is_mask(const TavHeader& h) {
  return h.encode_type == kTavRaw && h.bits_per_sample == 1 && h.samples_per_pixel == 1 && !h.colormap;
}

// Both colour layers must arrive at the mask's full size. Reduction happens later, strip by strip,
// in create_children_vector().
bool is_colour_layer(const TavRoot* layer, const TavHeader& mask) {
  const TavHeader h(const_cast<TavRoot*>(layer));
  return h.encode_type == kTavRaw && h.bits_per_sample == 8 && h.samples_per_pixel == 3 && !h.colormap &&
         h.width == mask.width && h.height == mask.height;
}

}  // namespace

// ---- children ----

bool TavWriteTIFFMRC::create_children_vector(std::vector<TavRoot*>& strips, double scale,
                                             const TavWriteTIFFMRCOption& page, const TavCodingOption* layer_option,
                                             int layer, std::vector<Child>& out) {
  // The two 200s only fill the constructor; the next two lines replace them.
  TavWriteTIFFMRCChildOption child(200, 200, layer_option);
  // The resolution shrinks with the pixels so the strip keeps its printed size: 200 with a
  // reduction of 4 becomes 50.
  child.x_resolution = rational_of(as_number(page.x_resolution) * scale);
  child.y_resolution = rational_of(as_number(page.y_resolution) * scale);
  child.x_position = TavRational(0, 1);
  // Positions use the unreduced resolution, because the rows counted in above are mask rows, not
  // rows of the reduced layer.
  const double page_y = as_number(page.y_resolution);
  std::uint64_t above = 0;
  // The strips not yet handed to a child are ended when this returns early or a report throws.
  struct EndLeft {
    std::vector<TavRoot*>& links;
    ~EndLeft() { end_all(links); }
  } end_left{strips};
  for (std::size_t i = 0; i < strips.size(); ++i) {
    // The link moves from the vector to this holder. Nulling the slot keeps EndLeft from ending
    // the same strip a second time.
    TavHolder<TavRoot> link(strips[i]);
    strips[i] = nullptr;
    const TavHeader h(link.get());
    if (scale != 1.0) {
      // A reduced strip keeps at least one row and column; the scale takes the strip over.
      const int w = std::max(1, static_cast<int>(scale * h.width + 0.5));
      const int ht = std::max(1, static_cast<int>(scale * h.height + 0.5));
      TavRoot* scaled = tav_stage_over(link.release(), [&](TavRoot* l) { return TavScaleNN::create(l, w, ht); });
      if (!scaled) return false;
      link = TavHolder<TavRoot>(scaled);
      // Scales the rounded height back up to see whether rows were gained or lost. At 1/4, 152
      // rows give 38 and return to 152, but 150 rows also give 38, return to 152 and are reported.
      // The strip is still used if the report returns.
      if (static_cast<int>(ht / scale + 0.5) != h.height)
        tav_report(tav::kWarnHeightMismatch,
                   "TavWriteTIFFMRC::create_children_vector() in writetiffmrc.cpp - "
                   "child's height will not be the same as original.");
    }
    // The distance from the top of the page in resolution units: the third strip of 512 rows at
    // 200 starts at 1024 / 200 = 5.12.
    child.y_position = rational_of(page_y > 0 ? static_cast<double>(above) / page_y : 0.0);
    // The second number is the strip's place within its layer, counted from 1.
    child.image_layer = {static_cast<std::uint32_t>(layer), static_cast<std::uint32_t>(i + 1)};
    if (child.image_layer.size() != 2 ||
        !tav::allocatable(static_cast<tav::i64>(sizeof(Child)) * static_cast<tav::i64>(out.size() + 1))) {
      tav_report(tav::kNoMemory, kChildren);
      return false;
    }
    // The holder lets go only after the push. If push_back throws, the holder still ends the
    // strip.
    out.push_back(Child{link.get(), child});
    link.release();
    // Advances by the strip's rows in the mask, before any scaling, so that the layers stay
    // aligned with it whatever their reduction.
    if (!page.strip_row_counts.empty())
      above += i < page.strip_row_counts.size() ? page.strip_row_counts[i] : 0;
    else
      above += page.rows_per_strip;
  }
  return true;
}

// The managers are deleted after the children because the layer writers were made with them. If
// end_children() has already run, its pointers are null and nothing is ended twice.
TavWriteTIFFMRC::~TavWriteTIFFMRC() {
  try {
    end_children();
  } catch (const TavStatus&) {
    // recorded in the status centre; a destructor must not throw
  }
  delete background_manager_;
  delete foreground_manager_;
}

// The base must be initialised first, since the byte order and storage are read from manager_
// right after. Each child manager is told how many strips its layer has. If only one can be
// allocated, it stays in its member and the destructor deletes it.
bool TavWriteTIFFMRC::initialize() {
  if (!TavWriteTIFFBase::initialize()) return false;
  const std::int32_t order = manager_->byte_order();
  OutputStorage* s = manager_->storage();
  background_manager_ = new (std::nothrow)
      TavWriteTIFFChildMultiPageManager(s, static_cast<std::uint32_t>(background_children_.size()), order);
  foreground_manager_ = new (std::nothrow)
      TavWriteTIFFChildMultiPageManager(s, static_cast<std::uint32_t>(foreground_children_.size()), order);
  if (!background_manager_ || !foreground_manager_) {
    tav_report(tav::kNoMemory, "TavWriteTIFFMRC::initialize()");
    return false;
  }
  return true;
}

// Ends the running writers, then the strips that no writer has taken yet. Each pointer is cleared
// before its link is ended, so a throw or a second call cannot end it again.
void TavWriteTIFFMRC::end_children() {
  const auto end_writer = [](TavWrite*& w) {
    TavWrite* writer = w;
    w = nullptr;
    tav_holder_end(writer);
  };
  end_writer(background_writer_);
  end_writer(foreground_writer_);
  for (std::vector<Child>* children : {&background_children_, &foreground_children_}) {
    for (Child& c : *children) {
      TavRoot* link = c.link;
      c.link = nullptr;
      tav_holder_end(link);
    }
  }
}

// Runs a layer strip's writer until write() returns 0 and gives back its status. With no writer
// the result is 1, which next_strip() counts as success because only 0 and below fail the page.
std::int32_t TavWriteTIFFMRC::finish_child(TavWrite*& writer) {
  if (!writer) return 1;
  TavWrite* w = writer;
  writer = nullptr;
  // Ends the writer if write() throws. It is released before the explicit end() below so that the
  // writer is ended once, and the status is read while the writer still exists.
  TavHolder<TavRoot> holder(w);
  while (w->write() != 0) {
  }
  const std::int32_t s = w->status();
  holder.release();
  w->end();
  return s;
}

// Makes the writer for a layer's next strip and returns the offset of its IFD, or 0 when there is
// none. The caller recognises a failure by the null writer, not by the 0.
std::uint32_t TavWriteTIFFMRC::start_child(std::vector<Child>& children, std::uint32_t& next, TavWrite*& writer,
                                           TavWriteTIFFChildMultiPageManager* manager) {
  if (next >= children.size() || !manager) return 0;
  // The index advances before anything can fail, so a strip that is refused is not tried again.
  Child& c = children[next++];
  TavRead* link = tav_as_read(c.link);
  c.link = nullptr;
  if (!link) return 0;
  // The position and page count are taken before the writer is made, because making it can write
  // the IFD and change them.
  const std::uint32_t before = static_cast<std::uint32_t>(storage_->tell());
  const std::uint32_t pages = manager->pages_written();
  // A writer that is refused (or raises while it writes its IFD) leaves the strip to this writer.
  TavHolder<TavRoot> strip(link);
  TavRoot* made = tav_create_write_tiff_page(link, manager, &c.option);
  if (!made) return 0;
  // From here the writer holds the strip, so ending the writer is enough if the cast below fails.
  strip.release();
  writer = dynamic_cast<TavWrite*>(made);
  if (!writer) {
    tav_holder_end(made);
    return 0;
  }
  // A later strip's IFD starts at the next even position after the data before it.
  return pages == 0 ? before : before + (before % 2);
}

// ---- the page writer ----

template <class Target>
TavEncodeAndWriteTIFFMRC::TavEncodeAndWriteTIFFMRC(TavNestedProcess* view, const TavHeader& mask_header, Target target,
                                                   const TavWriteTIFFMRCOption& page,
                                                   TavCountedPtr<TavTileSpecArray> strips,
                                                   std::vector<Child> foreground, std::vector<Child> background)
    : TavWriteTiles(view, storage_of(target), std::move(strips)),
      TavWriteTIFFMRC(mask_header, target, page, std::move(foreground), std::move(background)) {
  described_ = page_header_.update_tav_header();
}

template <class Target>
TavRoot* TavEncodeAndWriteTIFFMRC::make(TavNestedProcess* view, const TavHeader& mask_header, Target target,
                                        const TavWriteTIFFMRCOption& page, TavCountedPtr<TavTileSpecArray> strips,
                                        std::vector<Child>&& foreground, std::vector<Child>&& background) {
  // If the allocation fails no constructor runs, so the vectors, taken by rvalue reference, still
  // hold the children and build_from_layers() can end them.
  return new (std::nothrow) TavEncodeAndWriteTIFFMRC(view, mask_header, target, page, std::move(strips),
                                                     std::move(foreground), std::move(background));
}

TavEncodeAndWriteTIFFMRC::~TavEncodeAndWriteTIFFMRC() = default;

// Layer writers and unused strips are ended before the mask's own chain.
void TavEncodeAndWriteTIFFMRC::end(TavRoot* caller) {
  end_step([this] { end_children(); });
  TavWriteTiles::end(caller);
}

// Corrects one SubIFDs value in the stored page when the layer's IFD did not land at the offset
// written there. An equal offset, or an index outside the list, needs no write and counts as
// success.
bool TavEncodeAndWriteTIFFMRC::confirm_sub_ifd(std::size_t index, std::uint32_t offset) {
  std::vector<std::uint32_t>& values = page_header_.sub_ifds;
  if (index >= values.size() || values[index] == offset) return true;
  // The SubIFDs value is in the entry itself for one value, else in the values after the entries.
  const std::uint32_t slot = page_header_.sub_ifds_position + static_cast<std::uint32_t>(4 * index);
  // The position is kept and restored after the patch, since the following data must continue
  // where the storage stood.
  const auto back = static_cast<std::uint32_t>(TavWriteTIFFBase::storage_->tell());
  // 0x4949 is TIFF's mark for little-endian files; the patched value must have the byte order of
  // the rest of the page.
  DataOutput out(TavWriteTIFFBase::storage_, page_header_.byte_order == 0x4949 ? 1 : 0);
  if (!tav::detail::seek_output(*TavWriteTIFFBase::storage_, slot) || !out.write_value(offset) ||
      !tav::detail::seek_output(*TavWriteTIFFBase::storage_, back)) {
    tav_report(tav::kIOFailure, "TavEncodeAndWriteTIFFMRC::next_strip()");
    return false;
  }
  // The copy in memory changes only once the stored value has been written.
  values[index] = offset;
  return true;
}

// Moves the page on by one strip and returns false at the end of the page as well as on failure;
// failures are told apart by fail(). The layer writers made in one call are run to their end in
// the next, after the mask strip between them has been booked.
bool TavEncodeAndWriteTIFFMRC::next_strip() {
  end_strip();
  // On the first call there is no earlier strip whose end could be booked.
  if (first_strip_) {
    first_strip_ = false;
  } else if (!failed_ && !strip_end_bookkeeping()) {
    fail(page_header_.bookkeeping_seek_failed() ? tav::kWriterSeek : tav::kIOFailure);
    return false;
  }
  // A layer strip that was not stored whole fails the page, as a mask strip does.
  for (TavWrite** child : {&background_writer_, &foreground_writer_})
    if (const std::int32_t s = finish_child(*child); s <= 0) fail(s);
  if (failed_ || !strips_) return false;
  if (next_index_ >= strips_->size()) {
    // The mask's and every layer's strips are stored and counted: the primary's IFD is completed last.
    if (!complete_page()) fail(failure_code_);
    return false;
  }
  const bool first = next_index_ == 0;
  // A layer strip whose writer cannot be made would leave the page without that strip's colours.
  const bool background_due = next_background_ < background_children_.size();
  const bool foreground_due = next_foreground_ < foreground_children_.size();
  // Both writers are tried before either is judged. The due flags were taken first because
  // start_child() advances the indexes, and they separate a layer that has run out of strips from
  // a writer that could not be made.
  const std::uint32_t b = start_child(background_children_, next_background_, background_writer_, background_manager_);
  const std::uint32_t f = start_child(foreground_children_, next_foreground_, foreground_writer_, foreground_manager_);
  if ((background_due && !background_writer_) || (foreground_due && !foreground_writer_)) {
    fail(tav::kIOFailure);
    return false;
  }
  // The primary's list has one entry per layer, for its first strip, so offsets are confirmed only
  // here. The background comes first, as in the add_child() order.
  if (first) {
    std::size_t i = 0;
    bool confirmed = true;
    if (!background_children_.empty()) {
      if (b) confirmed = confirm_sub_ifd(i, b);
      // Advances whenever the page has a background, so the foreground uses entry 1 beside one and
      // entry 0 without.
      ++i;
    }
    if (!foreground_children_.empty() && f) confirmed = confirm_sub_ifd(i, f) && confirmed;
    if (!confirmed) {
      fail(tav::kIOFailure);
      return false;
    }
  }
  // Comes after the layer writers are made, as their IFDs can move the storage position from which
  // the mask strip starts.
  if (!strip_start_bookkeeping()) {
    fail(page_header_.bookkeeping_seek_failed() ? tav::kWriterSeek : tav::kIOFailure);
    return false;
  }
  return TavWriteTilesBase::next_strip();
}

TavWrite* TavEncodeAndWriteTIFFMRC::create_encoder(TavRead* view, OutputStorage* storage) {
  const TavWriteTIFFHeader& a = page_header_;
  switch (a.compression.code()) {
    // Code 1 is TIFF's uncompressed form. The line length comes from the strip's own header and
    // must be positive and fit the int that the raw writer takes.
    case 1: {
      const TavHeader h(view);
      const std::int64_t stride = h.raw_line_bytes();
      if (stride <= 0 || stride > std::numeric_limits<std::int32_t>::max()) return nullptr;
      return static_cast<TavWrite*>(TavWriteRaw::create(view, storage, static_cast<int>(stride), false,
                                                        a.fill_order == tav::tiff::fill_order::kLsbFirst));
    }
    case 3:
    case 4:
    case 9: return encode_strip(view, storage, a, coding_option_.get());
    default:
      tav_report(tav::kError, "TavEncodeAndWriteTIFFMRC::create_encoder() - invalid compression is specified");
      return nullptr;
  }
}

namespace {

// The children, the completed page option and the writer over layers the caller's guard holds;
// null after a report, with everything built over the layers ended.
template <class Target>
TavRoot* build_from_layers(const TavMRCPageLayers& layers, Target target, TavWriteTIFFMRCOption& page,
                           std::vector<unsigned>& rows) {
  using Child = TavWriteTIFFMRC::Child;
  // These vectors own the strips until the writer takes them over. Every early return must leave
  // them either released or still full for the guard below.
  std::vector<Child> background_children, foreground_children;
  const auto release_children = [&] {
    // Clearing each vector makes a second call harmless, which matters because the guard runs
    // again after an explicit release.
    for (std::vector<Child>* v : {&background_children, &foreground_children}) {
      for (Child& c : *v) tav_holder_end(c.link);
      v->clear();
    }
  };
  // The children made so far are ended when a report throws; a refusal ends them below.
  struct EndChildren {
    // Runs on every exit. After success the vectors are empty, so nothing that belongs to the
    // writer is ended.
    decltype(release_children)& release;
    ~EndChildren() { release(); }
  } end_children{release_children};
  const auto children = [&](TavRoot* layer, std::uint32_t reduction, const TavCodingOption* coding, int value,
                            std::vector<Child>& out) {
    // A missing layer is not an error: modes 1 and 2 have only one colour layer.
    if (!layer) return true;
    // The strips are taken in order, each from where the last one ended: a few lines of the
    // layer kept, not every line read so far.
    std::vector<TavRoot*> strips = TavStripe::create(layer, rows, 2, 8);
    if (strips.empty()) return false;
    return TavWriteTIFFMRC::create_children_vector(strips, 1.0 / reduction, page, coding, value, out);
  };
  // Both layers are cut with the mask's row counts, so strips of the same index cover the same
  // part of the page and next_strip() can write them together.
  if (!children(layers.background, page.background_reduction, page.background_coding.get(), 1, background_children) ||
      !children(layers.foreground, page.foreground_reduction, page.foreground_coding.get(), 3, foreground_children)) {
    release_children();
    return nullptr;
  }
  const TavHeader mask_header(layers.mask);
  for (std::vector<Child>* v : {&background_children, &foreground_children}) {
    if (v->empty()) continue;
    // Each layer is entered once, through its first strip. Background before foreground fixes the
    // SubIFDs order that next_strip() relies on.
    if (!page.add_child(TavHeader(v->front().link), &v->front().option)) {
      release_children();
      return nullptr;
    }
  }
  // The page's attributes from the mask's description; the byte counts are computed.
  page.strip_byte_counts.clear();
  page.tile_byte_counts.clear();
  page.jpeg_interchange_format_length = 0;
  page.tav_header(mask_header, true);
  int code = 1;
  std::string message;
  if (!TavWriteTIFF::valid_option(page, code, &message)) {
    // A page the checks refuse is not written at all.
    tav_report(code, message.c_str());
    release_children();
    return nullptr;
  }
  TavCountedPtr<TavTileSpecArray> strips = page.tile_specs();
  TavRead* mask_link = tav_as_read(layers.mask);
  TavHolder<TavRoot> view(mask_link && strips ? TavWriteTiles::create_view(mask_link, strips) : nullptr);
  if (!view) {
    release_children();
    return nullptr;
  }
  TavRoot* writer =
      TavEncodeAndWriteTIFFMRC::make(static_cast<TavNestedProcess*>(view.get()), mask_header, target, page, strips,
                                     std::move(foreground_children), std::move(background_children));
  if (!writer) {
    tav_report(tav::kNoMemory, kCreateEncode);
    release_children();
    return nullptr;
  }
  // The writer now holds the view. Before this point the holder ends it on failure.
  view.release();
  background_children.clear();  // moved into the writer
  foreground_children.clear();
  return writer;
}

template <class Target>
TavRoot* create_over_layers(const TavMRCPageLayers& layers, Target target, const TavWriteTIFFMRCOption* option) {
  // A null result leaves the layers with the caller; create_over_lab() ends its own in that case.
  TavCreateGuard guard(layers.mask, layers.background, layers.foreground);
  if (!layers.mask || !open_target(target)) {
    tav_report(tav::kBadArgument, kCreateEncode);
    return nullptr;
  }
  TavWriteTIFFMRCOption page(default_mrc_option());
  if (!page_option(option, page)) return nullptr;
  const TavHeader mask(layers.mask);
  const int mode = page.layer_mode;
  // Mode 0 needs both colour layers, mode 1 only the foreground and mode 2 only the background.
  const bool wants_background = mode == 0 || mode == 2, wants_foreground = mode == 0 || mode == 1;
  // An extra layer is refused just like a missing one, so the mode always matches what will be
  // written.
  if (wants_background != (layers.background != nullptr) || wants_foreground != (layers.foreground != nullptr)) {
    tav_report(tav::kBadArgument, kCreateEncode);
    return nullptr;
  }
  if (!is_mask(mask) || mask.width <= 0 || mask.height <= 0 ||
      (layers.background && !is_colour_layer(layers.background, mask)) ||
      (layers.foreground && !is_colour_layer(layers.foreground, mask))) {
    tav_report(tav::kBadInput, kCreateEncode);
    return nullptr;
  }
  std::vector<unsigned> rows;
  // Worked out from the mask's height, also for a page that create_over_lab() has already prepared
  // from its input's height.
  if (!strip_rows(page, page_number_of(target), static_cast<std::uint32_t>(mask.height), rows)) return nullptr;
  TavRoot* writer = build_from_layers(layers, target, page, rows);
  if (!writer) return nullptr;
  return tav_create_end(writer, guard);
}

template <class Target>
TavRoot* create_over_lab(TavRead* lab_link, Target target, const TavWriteTIFFMRCOption* option) {
  TavCreateGuard guard(lab_link);
  if (!lab_link || !open_target(target)) {
    tav_report(tav::kBadArgument, kCreateEncode);
    return nullptr;
  }
  TavWriteTIFFMRCOption page(default_mrc_option());
  if (!page_option(option, page)) return nullptr;
  const TavHeader h(lab_link);
  std::vector<unsigned> rows;
  // The strip fields are settled before separate(), which passes the rows per strip to the
  // three-layer segmentation. The row list itself is not used here. A negative height counts as 0
  // instead of wrapping to a huge unsigned value.
  if (!strip_rows(page, page_number_of(target), static_cast<std::uint32_t>(std::max(h.height, 0)), rows))
    return nullptr;
  TavMRCPageLayers layers;
  if (!separate(lab_link, page, layers)) return nullptr;
  TavRoot* writer = nullptr;
  // Until a writer exists nobody else ends the new layers, so both a throw and a null result must
  // end them here.
  try {
    // Passes the completed copy, not the caller's option, so the strip fields used for the
    // separation carry over to the writing.
    writer = create_over_layers(layers, target, &page);
  } catch (...) {
    end_layers(layers);
    throw;
  }
  if (!writer) {
    end_layers(layers);
    return nullptr;
  }
  return tav_create_end(writer, guard);
}

template <class Target>
TavRoot* create_mrc(TavRead* link, Target target, const TavWriteTIFFMRCOption* option) {
  TavCreateGuard guard(link);
  // A tile width is refused because the page is written in strips.
  if (!link || !open_target(target) || (option && option->tile_width != 0)) {
    tav_report(tav::kBadArgument, kCreateMRC);
    return nullptr;
  }
  const TavHeader h(link);
  if (h.bits_per_sample != 8 || h.samples_per_pixel != 3 || h.encode_type != kTavRaw) {
    tav_report(tav::kBadInput, "TavWriteTIFFMRC::create().");
    return nullptr;
  }
  // The holder keeps the Lab conversion until the writer is made, and ends it if a later step
  // fails or throws.
  TavHolder<TavRoot> lab(TavTransformColorTo::create(link, TavColorType::itu_lab()));
  if (!lab) return nullptr;
  TavRoot* writer = create_over_lab(tav_as_read(lab.get()), target, option);
  if (!writer) return nullptr;
  lab.release();
  return tav_create_end(writer, guard);
}

}  // namespace

TavRoot* TavWriteTIFFMRC::create(TavRead* link, TavWriteTIFFMultiPageManager* manager, TavWriteTIFFMRCOption* option) {
  return create_mrc(link, manager, option);
}

// Without a manager to count pages, the page is numbered 1.
TavRoot* TavWriteTIFFMRC::create(TavRead* link, OutputStorage* storage, TavWriteTIFFMRCOption* option) {
  return create_mrc(link, storage, option);
}

// Starts after the colour conversion, so the input must already be Lab; this is not checked here.
TavRoot* TavEncodeAndWriteTIFFMRC::create(TavRead* lab_link, TavWriteTIFFMultiPageManager* manager,
                                          TavWriteTIFFMRCOption* option) {
  return create_over_lab(lab_link, manager, option);
}

TavRoot* TavEncodeAndWriteTIFFMRC::create(TavRead* lab_link, OutputStorage* storage, TavWriteTIFFMRCOption* option) {
  return create_over_lab(lab_link, storage, option);
}

// Starts from finished layers, which must agree with the option's layer mode and with the mask's
// size.
TavRoot* TavEncodeAndWriteTIFFMRC::create(const TavMRCPageLayers& layers, TavWriteTIFFMultiPageManager* manager,
                                          TavWriteTIFFMRCOption* option) {
  return create_over_layers(layers, manager, option);
}

TavRoot* TavEncodeAndWriteTIFFMRC::create(const TavMRCPageLayers& layers, OutputStorage* storage,
                                          TavWriteTIFFMRCOption* option) {
  return create_over_layers(layers, storage, option);
}

TavRoot* tav_create_write_tiff_mrc(TavRead* link, TavWriteTIFFMultiPageManager* manager,
                                   TavWriteTIFFMRCOption* option) {
  return TavWriteTIFFMRC::create(link, manager, option);
}
