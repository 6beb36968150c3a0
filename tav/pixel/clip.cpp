/*
 * Cuts a rectangle out of an image as a width clip stacked on a height clip, for raw lines, run
 * lists and run lists with values. The height clip passes source lines through unchanged and just
 * chooses which ones appear; the width clips read a source line into their own buffer and write
 * the kept part to the caller's line. The factories return the link itself when nothing is cut,
 * and refuse a start beyond the image, which the later size arithmetic relies on. initiate has to
 * succeed before a width clip is read, since it allocates that buffer.
 */
#include "tav/pixel/clip.h"

#include <cstring>
#include <limits>
#include <new>

#include "tav/bilevel/rle_line.h"
#include "tav/core/chain.h"
#include "tav/core/create.h"
#include "tav/core/detail/factory_opening.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// The part of [start, start + size) inside [0, limit), for start < limit: no 32-bit sum, so a
// huge size cannot wrap past the cut.
std::uint32_t cut(std::uint32_t start, std::uint32_t size, std::uint32_t limit) {
  // With start 90, limit 100 and size 4294967295 the result is 10. A start beyond the limit would
  // wrap the subtraction, hence the precondition.
  return size > limit - start ? limit - start : size;
}

bool byte_depth(std::int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// index counts 32-bit words, not bytes. Copying by memcpy lets dst have any alignment.
void put32(std::uint8_t* dst, std::size_t index, std::int32_t v) { std::memcpy(dst + 4 * index, &v, 4); }

// The clip factories along one axis: -2 for no input or a zero extent, the link itself when the
// clip covers the whole axis, -2 for a start past its end, -3 unless form(header); make(input, size
// of the axis) constructs. extent_of picks the axis (width or height) from the header.
template <class Extent, class Form, class Make>
TavRoot* create_axis_clip(TavRoot* link, unsigned start, unsigned extent, const char* text, Extent extent_of, Form form,
                          Make make) {
  return tav::detail::open_factory(link, extent != 0, text,
                                   [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     const std::uint32_t source = static_cast<std::uint32_t>(extent_of(h));
                                     // Tested before the form, so a clip that cuts nothing
                                     // succeeds even for an encoding the class could not clip.
                                     if (start == 0 && extent >= source) return tav_create_end(link, guard);
                                     // From here on start < source holds, as cut() requires. With
                                     // a nonzero extent, at least one line or column is then left.
                                     if (start >= source) {
                                       tav_report(tav::kBadArgument, text);
                                       return nullptr;
                                     }
                                     if (!form(h)) {
                                       tav_report(tav::kBadInput, text);
                                       return nullptr;
                                     }
                                     return tav_create_end(make(in, source), guard);
                                   });
}

// Drops the axis size that create_axis_clip offers, because the width constructors take what they
// need from x, width and the source.
template <class Form, class Make>
TavRoot* create_width_member(TavRoot* link, unsigned x, unsigned width, const char* text, Form form, Make make) {
  return create_axis_clip(
      link, x, width, text, [](const TavHeader& h) { return h.width; }, form,
      [&make](TavRead* in, std::uint32_t) { return make(in); });
}

// Raw lines a byte-aligned (shifted false) or a bit-shifting copy (true) can clip at x.
bool raw_clip_form(const TavHeader& h, unsigned x, bool shifted) {
  // For 1-bit pixels x = 16 suits the byte copy and x = 13 the shifting one. Samples of 8, 16, 24
  // or 32 bits start on a byte boundary at any x, so they never need shifting.
  const bool one_bit = h.bits_per_sample == 1 && h.samples_per_pixel == 1;
  const bool layout = shifted ? one_bit && x % 8 != 0 : (one_bit && x % 8 == 0) || byte_depth(h.bits_per_sample);
  return h.encode_type == kTavRaw && layout;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rectangle

TavRoot* TavClip::create(TavRoot* link, unsigned x, unsigned y, unsigned width, unsigned height) {
  constexpr const char* text = "TavClip::create()";
  return tav::detail::open_factory(
      link, true, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        // The height clip is ended when the width clip over it is refused.
        TavRoot* r = nullptr;
        // The height clip goes underneath, so the width clip sees nothing but the lines that are
        // kept.
        if (h.encode_type == kTavRLE) {
          r = tav_stage_over(TavClipHeightRLE::create(link, y, height),
                             [&](TavRoot* lines) { return TavClipWidthRLE::create(lines, x, width); });
        } else if (h.encode_type == kTavRLEValued) {
          // The sample size picks the value type of the runs, since the valued width clip itself
          // does not compare its type with the header.
          const int bits = h.bits_per_sample;
          if (h.sample_format != 0 || (bits != 8 && bits != 16 && bits != 32)) {
            tav_report(tav::kBadInput, text);
            return nullptr;
          }
          r = tav_stage_over(TavClipHeightRLEN::create(link, y, height), [&](TavRoot* lines) {
            return bits == 8    ? TavClipWidthRLEN<unsigned char>::create(lines, x, width)
                   : bits == 16 ? TavClipWidthRLEN<unsigned short>::create(lines, x, width)
                                : TavClipWidthRLEN<unsigned int>::create(lines, x, width);
          });
        } else {
          r = tav_stage_over(TavClipHeight::create(link, y, height),
                             [&](TavRoot* lines) { return TavClipWidth::create(lines, x, width); });
        }
        return tav_create_end(r, guard);
      });
}

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavClipHeight::create(TavRoot* link, unsigned y, unsigned height) {
  // Lines pass through untouched, so the encoding is checked but neither depth nor channel count
  // matters here.
  return create_axis_clip(
      link, y, height, "TavClipHeight::create()", [](const TavHeader& h) { return h.height; },
      [](const TavHeader& h) {
        return h.encode_type == kTavRaw || h.encode_type == kTavRLE || h.encode_type == kTavRLEValued;
      },
      [y, height](TavRead* in, std::uint32_t source) {
        // In an image of 100 lines, y = 90 with height 50 leaves 10.
        return new (std::nothrow) TavClipHeight(in, y, cut(y, height, source));
      });
}

void TavClipHeight::header(TavHeader& out) const {
  source()->header(out);
  out.height = static_cast<std::int32_t>(count_);
}

void TavClipHeight::start() {
  // The y_ leading lines are skipped once, at the first read or skip, and not during initiate.
  // reset clears the flag so that the next pass skips them again.
  if (started_) return;
  started_ = 1;
  // From where the source stands now: a caller may have read part of it already.
  if (y_ > 0) source()->skip(static_cast<int>(y_));
}

int TavClipHeight::read(std::uint8_t* line) {
  start();
  if (passed_ >= count_) return 0;
  // Counted before the source is asked, so a line the source fails to deliver still uses up one of
  // the count_ lines.
  ++passed_;
  return source()->read(line);
}

int TavClipHeight::skip(int n) {
  start();
  const std::uint32_t wanted = static_cast<std::uint32_t>(n);
  // read stops at count_ and skip asks for no more than is left, which keeps this difference from
  // wrapping. With count_ 10 and passed_ 7, a request for 5 skips 3.
  const std::uint32_t left = count_ - passed_;
  const std::uint32_t k = wanted < left ? wanted : left;
  if (k == 0) return 0;
  const int got = source()->skip(static_cast<int>(k));
  // Just the lines the source reports as skipped are counted; after a short skip the others can
  // still be read.
  if (got > 0) passed_ += static_cast<std::uint32_t>(got);
  return got;
}

void TavClipHeight::reset() {
  // The source goes back to its own start, so after a reset y_ counts from there, even if the
  // first pass began further on.
  source()->reset();
  passed_ = 0;
  started_ = 0;
}

TavRoot* TavClipHeightRLE::create(TavRoot* link, unsigned y, unsigned height) {
  TavCreateGuard guard(link);
  const TavHeader h(link);
  // This check is all that differs from TavClipHeight::create, which builds the object. It comes
  // first, so another encoding is refused even when the clip would cover the full height.
  if (h.encode_type != kTavRLE || h.bits_per_sample != 1 || h.samples_per_pixel != 1) {
    tav_report(tav::kBadInput, "TavClipHeightRLE::create()");
    return nullptr;
  }
  return tav_create_end(TavClipHeight::create(link, y, height), guard);
}

TavRoot* TavClipHeightRLEN::create(TavRoot* link, unsigned y, unsigned height) {
  constexpr const char* text = "TavClipHeightRLEN::create()";
  return tav::detail::open_factory<tav::detail::FactoryInput::link>(
      link, true, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        // The value size is not checked, because a height clip never looks inside the runs.
        if (h.encode_type != kTavRLEValued) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        return tav_create_end(TavClipHeight::create(link, y, height), guard);
      });
}

// ---------------------------------------------------------------------------------------------
// Raw width

TavRoot* TavClipWidth::create(TavRoot* link, unsigned x, unsigned width) {
  constexpr const char* text = "TavClipWidth::create()";
  return tav::detail::open_factory(
      link, width != 0, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        const std::uint32_t source = static_cast<std::uint32_t>(h.width);
        // Comes before the encoding and depth checks, so an image whose depth cannot be clipped
        // still passes when its full width is kept.
        if (x == 0 && width >= source) return tav_create_end(link, guard);
        if (h.encode_type == kTavRLE) return tav_create_end(TavClipWidthRLE::create(link, x, width), guard);
        if (x >= source) {
          tav_report(tav::kBadArgument, text);
          return nullptr;
        }
        if (h.encode_type != kTavRaw) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        TavRoot* r = nullptr;
        // Bit positions matter for 1-bit pixels alone: x = 13 leaves 13 % 8 = 5 and needs
        // shifting, x = 16 leaves 0 and is a plain byte copy. Other depths that do not fill whole
        // bytes, such as 4 bits, end as unsupported.
        if (h.bits_per_sample == 1 && h.samples_per_pixel == 1) {
          r = x % 8 ? TavClipWidthIS::create(link, x, width) : TavClipWidthBS::create(link, x, width);
        } else if (byte_depth(h.bits_per_sample)) {
          r = TavClipWidthBS::create(link, x, width);
        } else {
          tav_report(tav::kUnsupported, text);
          return nullptr;
        }
        return tav_create_end(r, guard);
      });
}

TavClipWidth::TavClipWidth(TavRead* input, unsigned x, unsigned width) : TavProcess(input) {
  const TavHeader h(input);
  // Relies on x being inside the source width, which the factories check before constructing.
  width_ = cut(x, width, static_cast<std::uint32_t>(h.width));
  source_line_size_ = input->line_size();
  // Both stay at -1 when a product below overflows, which makes the sum negative and marks the
  // size as unusable.
  std::int64_t offset = -1;
  std::int64_t bytes = -1;
  last_mask_ = 0xFF;
  if (h.bits_per_sample == 1 && h.samples_per_pixel == 1) {
    // The offset is rounded down to a byte, and the x % 8 bits left over are the shifting copy's
    // business. For x = 13 and width 10 the offset is 1, the output takes 2 bytes and the mask is
    // 0xC0.
    offset = x / 8;
    bytes = (std::int64_t{width_} + 7) / 8;
    if (width_ % 8) last_mask_ = static_cast<std::uint8_t>(0xFF << (8 - width_ % 8));
  } else if (auto bits = tav::checked_mul(h.bits_per_sample, h.samples_per_pixel)) {
    // Three 8-bit channels make 24 bits a pixel: x = 10 starts at bit 240, byte 30, and a width of
    // 4 takes 96 bits, 12 bytes, so needed_ becomes 42.
    const auto start = tav::checked_mul(*bits, x);
    const auto size = tav::checked_mul(*bits, width_);
    if (start && size) {
      offset = *start / 8;
      bytes = *size / 8;
    }
  }
  // Sizes that do not fit a line make initiate fail.
  const auto end = tav::checked_add(offset, bytes);
  needed_ = end && *end <= std::numeric_limits<std::int32_t>::max() ? *end : -1;
  byte_offset_ = needed_ < 0 ? 0 : static_cast<std::uint32_t>(offset);
  output_bytes_ = needed_ < 0 ? 0 : static_cast<std::uint32_t>(bytes);
}

// A constructor cannot report failure, so a size it found unusable surfaces here, as the same
// error as a failed allocation. With needed_ 42 and a source line of 40 bytes the buffer gets 43.
bool TavClipWidth::initiate() {
  // Room for the source line and for every byte the copy touches, whatever line_size said.
  if (needed_ < 0 || !scratch_.try_allocate(std::max<std::int64_t>(needed_ + 1, source_line_size_))) {
    tav_report(tav::kNoMemory, "TavClipWidth::initiate()");
    return false;
  }
  return true;
}

void TavClipWidth::header(TavHeader& out) const {
  source()->header(out);
  // The constructor has already cut width_, so the header is right before initiate too.
  out.width = static_cast<std::int32_t>(width_);
}

TavRoot* TavClipWidthBS::create(TavRoot* link, unsigned x, unsigned width) {
  return create_width_member(
      link, x, width, "TavClipWidthBS::create()", [x](const TavHeader& h) { return raw_clip_form(h, x, false); },
      [x, width](TavRead* in) { return new (std::nothrow) TavClipWidthBS(in, x, width); });
}

int TavClipWidthBS::read(std::uint8_t* line) {
  if (!read_source()) return 0;
  std::memcpy(line, scratch_.data() + byte_offset_, output_bytes_);
  // The mask is 0xFF for whole-byte samples and changes just a partial last byte of 1-bit pixels.
  // A clip is at least one pixel wide, so output_bytes_ is not 0 and the index holds.
  line[output_bytes_ - 1] &= last_mask_;
  return static_cast<int>(output_bytes_);
}

TavRoot* TavClipWidthIS::create(TavRoot* link, unsigned x, unsigned width) {
  return create_width_member(
      link, x, width, "TavClipWidthIS::create()", [x](const TavHeader& h) { return raw_clip_form(h, x, true); },
      [x, width](TavRead* in) { return new (std::nothrow) TavClipWidthIS(in, x, width); });
}

int TavClipWidthIS::read(std::uint8_t* line) {
  if (!read_source()) return 0;
  const std::uint8_t* p = scratch_.data() + byte_offset_;
  const std::uint32_t n = output_bytes_;
  const std::uint32_t s = shift_;
  const std::uint32_t b = back_shift_;
  // Each output byte joins the low bits of one source byte to the high bits of the next. With s =
  // 5 and b = 3, the bytes 0x07 and 0xE0 give 0xE0 | 0x1C = 0xFC. The last byte is left out
  // because its right neighbour may lie beyond the source line.
  for (std::uint32_t i = 0; i + 1 < n; ++i) line[i] = static_cast<std::uint8_t>((p[i] << s) | (p[i + 1] >> b));
  // The last byte takes bits from one byte further only where the source line has one.
  const std::uint32_t i = n - 1;
  std::uint32_t v = p[i] << s;
  // For x = 13 and width 10 in a source line of 3 bytes, offset 1 plus n 2 reaches the end, so no
  // further byte is read. The two pixels still wanted are already in p[1], and the mask removes
  // the rest.
  if (std::int64_t{byte_offset_} + n < source_line_size_) v |= p[i + 1] >> b;
  line[i] = static_cast<std::uint8_t>(v & last_mask_);
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------
// Run-list width

TavClipWidthRLECommon::TavClipWidthRLECommon(TavRead* input, unsigned x, unsigned width) : TavProcess(input), left_(x) {
  // Cut at the right edge in initiate; the sum is taken in 64 bits so it cannot wrap first.
  const std::uint64_t right = std::uint64_t{x} + width - 1;
  // right_ is the last kept column, inclusive. With x = 90 and width 4294967295 the sum is
  // 4294967384; it is held at 0xFFFFFFFF here and brought down to the source's last column by
  // initiate.
  right_ = right > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(right);
}

bool TavClipWidthRLECommon::initiate() {
  constexpr const char* text = "TavClipWidthRLECommon::initiate()";
  const TavHeader h(source());
  const std::uint32_t last = static_cast<std::uint32_t>(h.width) - 1;
  // Must come before output_line_bytes(), which computes the line size from right_. Repeating it
  // changes nothing.
  if (right_ > last) right_ = last;
  const std::int64_t bytes = output_line_bytes();
  // At least one byte is requested, even when the source reports a line size of 0.
  if (!line_.try_allocate(std::max(source()->line_size(), 1)) || bytes > std::numeric_limits<std::int32_t>::max()) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  output_line_size_ = static_cast<std::int32_t>(bytes);
  return true;
}

void TavClipWidthRLECommon::header(TavHeader& out) const {
  source()->header(out);
  // Both edges are inclusive, hence the + 1.
  out.width = static_cast<std::int32_t>(right_ - left_ + 1);
}

TavRoot* TavClipWidthRLE::create(TavRoot* link, unsigned x, unsigned width) {
  return create_width_member(
      link, x, width, "TavClipWidthRLE::create()",
      [](const TavHeader& h) { return h.encode_type == kTavRLE && h.bits_per_sample == 1 && h.samples_per_pixel == 1; },
      [x, width](TavRead* in) { return new (std::nothrow) TavClipWidthRLE(in, x, width); });
}

// Maximal runs have a gap between them, so a width of w holds at most (w + 1) / 2 of them, at 8
// bytes each, plus 8 for the terminator. Columns 10 to 14 can hold 3 runs, which makes 32 bytes.
std::int64_t TavClipWidthRLE::output_line_bytes() const { return (std::int64_t{right_} - left_ + 2) / 2 * 8 + 8; }

int TavClipWidthRLE::read(std::uint8_t* line) {
  std::uint8_t* buffer = line_.data();
  const int n = source()->read(buffer);
  if (n <= 0) return 0;
  // Neither the count the source returned nor the buffer is exceeded, so a list without a
  // terminator ends here. An incomplete pair at the end is ignored.
  const std::int64_t pairs = std::min<std::int64_t>(n, line_.size()) / 8;
  // Most runs a clipped line of maximal runs can hold: its output line has room for no more.
  const std::int64_t room = (std::int64_t{right_} - left_ + 2) / 2;
  std::int64_t written = 0;
  for (std::int64_t k = 0; k < pairs && written < room; ++k) {
    std::int32_t run[2];
    std::memcpy(run, buffer + 8 * k, 8);
    // As unsigned, the terminator -1 becomes 4294967295, which lies above any right_ that initiate
    // has cut, so one comparison ends the loop for it as well.
    const std::uint32_t f = static_cast<std::uint32_t>(run[0]);
    const std::uint32_t l = static_cast<std::uint32_t>(run[1]);
    if (f > right_) break;  // also the terminator, -1
    // The run ends left of the clip; later ones may still reach into it.
    if (f <= left_ && l < left_) continue;
    // Columns are renumbered from the left edge. Clipping to 10 to 14 turns the run 8 to 11 into 0
    // to 1, and 13 to 20 into 3 to 4.
    const std::uint32_t first = f > left_ ? f - left_ : 0;
    const std::uint32_t last = (l < right_ ? l : right_) - left_;
    put32(line, 2 * written, static_cast<std::int32_t>(first));
    put32(line, 2 * written + 1, static_cast<std::int32_t>(last));
    ++written;
  }
  // room left space for this pair. A line without runs therefore returns 8, distinct from the 0
  // that means no line.
  put32(line, 2 * written, -1);
  put32(line, 2 * written + 1, -1);
  return static_cast<int>(written * 8 + 8);
}

// T must match the sample size of the input. The form check covers encoding and channel count
// alone, so the caller has to choose T, as TavClip::create does from the header.
template <class T>
TavRoot* TavClipWidthRLEN<T>::create(TavRoot* link, unsigned x, unsigned width) {
  return create_width_member(
      link, x, width, "TavClipWidthRLEN::create()",
      [](const TavHeader& h) { return h.encode_type == kTavRLEValued && h.samples_per_pixel == 1; },
      [x, width](TavRead* in) { return new (std::nothrow) TavClipWidthRLEN<T>(in, x, width); });
}

template <class T>
std::int64_t TavClipWidthRLEN<T>::output_line_bytes() const {
  // Neighbouring pixels can differ in value, so unlike plain runs every pixel may be a run of its
  // own. Columns 10 to 14 need 5 entries and the terminator, 6 x 12 = 72 bytes.
  return (std::int64_t{right_} - left_ + 2) * 12;
}

template <class T>
int TavClipWidthRLEN<T>::read(std::uint8_t* line) {
  std::uint8_t* buffer = line_.data();
  const int n = source()->read(buffer);
  if (n <= 0) return 0;
  const std::int64_t runs = std::min<std::int64_t>({n, line_.size(), source()->line_size()}) / 12;
  // One run per kept pixel; the line has space for one more entry, the terminator.
  const std::int64_t room = std::int64_t{right_} - left_ + 1;
  std::int64_t written = 0;
  for (std::int64_t k = 0; k < runs && written < room; ++k) {
    TavValuedRun<T> run;
    // Entries are copied as 12 raw bytes, so TavValuedRun<T> has to keep that size for every T.
    std::memcpy(&run, buffer + 12 * k, 12);
    const std::uint32_t f = static_cast<std::uint32_t>(run.first);
    const std::uint32_t l = static_cast<std::uint32_t>(run.last);
    if (f > right_) break;  // also the terminator, -1
    if (f <= left_ && l < left_) continue;
    TavValuedRun<T> kept;
    // Cleared before set_value, so any bytes of the slot that a narrower value leaves alone are
    // zero and not indeterminate.
    kept.slot = 0;
    kept.set_value(run.value());
    kept.first = static_cast<std::int32_t>(f > left_ ? f - left_ : 0);
    kept.last = static_cast<std::int32_t>((l < right_ ? l : right_) - left_);
    std::memcpy(line + 12 * written, &kept, 12);
    ++written;
  }
  const TavValuedRun<T> end{0, -1, -1};
  // The terminator counts in the returned size, so a line with no run left gives 12 bytes, not 0.
  std::memcpy(line + 12 * written, &end, 12);
  return static_cast<int>((written + 1) * 12);
}

// The member templates are defined in this source file, so a further value type needs its own
// instantiation here. These three serve the 8, 16 and 32 bit cases of TavClip::create.
template class TavClipWidthRLEN<unsigned char>;
template class TavClipWidthRLEN<unsigned short>;
template class TavClipWidthRLEN<unsigned int>;
