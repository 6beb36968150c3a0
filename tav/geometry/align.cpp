/*
 * Joins several image links into one, either stacked from top to bottom or set side by side. The
 * factories test the links against the first one before they build a joining link. After that
 * initiate adds up the sizes in 64 bits and works out the room a line needs, and read relies on
 * those figures. Stacking passes lines through from one input at a time. The side-by-side forms
 * take one line from each input per call and differ in how they put the pieces together: by
 * shifting bits, by placing bytes at offsets or by appending run lists.
 */
#include "tav/geometry/align.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "tav/bilevel/rle_line.h"
#include "tav/core/create.h"
#include "tav/core/detail/factory_opening.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// Held in 64 bits, so sums can be compared with it before they are narrowed and kMaxInt + 1 does
// not overflow.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Width, height and colormap are not part of the coding; compare_links looks at them separately.
bool same_coding(const TavHeader& a, const TavHeader& b) {
  return a.bits_per_sample == b.bits_per_sample && a.samples_per_pixel == b.samples_per_pixel &&
         a.color_type == b.color_type && a.sample_format == b.sample_format && a.encode_type == b.encode_type;
}

// Only the first link's colormap asks for one in the others.
bool same_colormap(const TavHeader& first, const TavHeader& other) {
  if (!first.colormap) return true;
  // The maps themselves are compared, not the pointers, so separate but equal maps agree.
  return other.colormap && *first.colormap == *other.colormap;
}

// Keeps the order and number of the links. A link that is not a TavRead leaves a null in its
// place, which all_read finds.
std::vector<TavRead*> as_reads(const std::vector<TavRoot*>& links) {
  std::vector<TavRead*> reads;
  reads.reserve(links.size());
  for (TavRoot* link : links) reads.push_back(tav_as_read(link));
  return reads;
}

bool all_read(const std::vector<TavRead*>& reads) {
  return std::find(reads.begin(), reads.end(), nullptr) == reads.end();
}

// The further links against the first: -2 for a null link, -3 for one that differs, else 1.
// A link that delivers no lines differs too.
int compare_links(const std::vector<TavRoot*>& links, bool by_width, bool colormaps) {
  // The first link must not be null here. Stacked links have to agree in width and links side by
  // side in height, which by_width chooses. The first further link that fails decides the result.
  const TavHeader first(links[0]);
  for (std::size_t i = 1; i < links.size(); ++i) {
    if (!links[i]) return -2;
    const TavHeader h(links[i]);
    const bool size_agrees = by_width ? h.width == first.width : h.height == first.height;
    if (!size_agrees || !same_coding(first, h) || (colormaps && !same_colormap(first, h)) || !tav_as_read(links[i]))
      return -3;
  }
  return tav_as_read(links[0]) ? 1 : -3;
}

// The member forms take each further link in the first one's coding, whatever their sizes.
bool all_same_coding(const std::vector<TavRoot*>& links) {
  // Both callers test all_read before this, so a link that is not a reader has been refused by
  // then.
  const TavHeader first(links[0]);
  for (std::size_t i = 1; i < links.size(); ++i)
    if (!same_coding(first, TavHeader(links[i]))) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TavAlignY

TavAlignY::TavAlignY(const std::vector<TavRead*>& inputs) {
  for (TavRead* in : inputs) add_input(in);
  // The header may be asked for before initiate; a sum that does not fit is refused there.
  std::int64_t height = 0;
  // A negative height counts as 0 here, while initiate refuses it.
  for (TavRead* in : inputs) height += std::max(TavHeader(in).height, 0);
  height_ = static_cast<std::int32_t>(std::min(height, kMaxInt));
}

TavRoot* TavAlignY::create(const std::vector<TavRoot*>& links) {
  if (links.empty()) {
    tav_report(tav::kBadArgument, "TavAlignY::create()");
    return nullptr;
  }
  // A lone link has nothing to be joined to and goes back as it is, before the guard is made and
  // without a check. A lone null therefore returns null with no report.
  if (links.size() == 1) return links[0];
  TavCreateGuard guard(links);
  if (!links[0]) {
    tav_report(tav::kBadArgument, "TavAlignY::create()");
    return nullptr;
  }
  const TavHeader first(links[0]);
  // Lines go out just as the inputs deliver them, so only the raw and run-length codings are
  // taken.
  if (first.sample_format != 0 || (first.encode_type != kTavRaw && first.encode_type != kTavRLE)) {
    tav_report(tav::kBadInput, "TavAlignY::create()");
    return nullptr;
  }
  // The failure codes of compare_links are status codes already and are reported unchanged.
  if (const int c = compare_links(links, true, true); c != 1) {
    tav_report(c, "TavAlignY::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavAlignY(as_reads(links)), guard);
}

void TavAlignY::header(TavHeader& out) const {
  TavCompose::header(out);
  // This is the capped sum from the constructor until initiate has run, and the checked total
  // after that.
  out.height = height_;
}

bool TavAlignY::initiate() {
  // The total height and the room for a line of any input must fit 32 bits.
  std::int64_t height = 0;
  std::int32_t size = 0;
  bool fits = true;
  // The sum is tested after each input, so it stops growing as soon as it passes 32 bits. The line
  // size is the largest among the inputs, because the caller's buffer is handed to each of them in
  // turn: sizes 30 and 32 give 32.
  for (std::size_t i = 0; i < inputs() && fits; ++i) {
    const TavHeader h(input(i));
    const int n = input(i)->line_size();
    height += h.height;
    fits = h.height >= 0 && height <= kMaxInt && n >= 0;
    size = std::max(size, n);
  }
  if (!fits) {
    tav_report(tav::kNoMemory, "TavAlignY::initiate()");
    return false;
  }
  height_ = static_cast<std::int32_t>(height);
  line_size_ = size;
  return true;
}

int TavAlignY::read(std::uint8_t* line) {
  if (current_ >= inputs()) return 0;
  const int n = input(current_)->read(line);
  // Only 0 means that this input has ended. A negative count goes to the caller and does not move
  // on to the next input.
  if (n != 0) return n;
  // One step per call: an input that is empty at once ends this read too.
  if (++current_ >= inputs()) return 0;
  return input(current_)->read(line);
}

int TavAlignY::skip(int n) {
  if (n <= 0 || current_ >= inputs()) return 0;
  int total = 0;
  // An input that skips less than asked is taken as ended, and the rest is asked of the next one.
  // With heights 10 and 20, skip(15) gets 10 from the first and 5 from the second. The last input
  // stays current even when it falls short. Unlike read, this loop can pass over several empty
  // inputs in one call.
  for (;;) {
    total += std::max(0, input(current_)->skip(n - total));
    if (total >= n || current_ + 1 >= inputs()) return total;
    ++current_;
  }
}

void TavAlignY::reset() {
  // Every input goes back to its start, not just the current one, since the earlier ones have been
  // used up.
  for (std::size_t i = 0; i < inputs(); ++i) input(i)->reset();
  current_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TavAlignX

TavAlignX::TavAlignX(const std::vector<TavRead*>& inputs) {
  for (TavRead* in : inputs) add_input(in);
  // The header may be asked for before initiate; a sum that does not fit is refused there.
  std::int64_t width = 0;
  for (TavRead* in : inputs) width += std::max(TavHeader(in).width, 0);
  width_ = static_cast<std::int32_t>(std::min(width, kMaxInt));
}

TavRoot* TavAlignX::create(const std::vector<TavRoot*>& links) {
  if (links.empty()) {
    tav_report(tav::kBadArgument, "TavAlignX::create()");
    return nullptr;
  }
  if (links.size() == 1) return links[0];
  TavCreateGuard guard(links);
  if (!links[0]) {
    tav_report(tav::kBadArgument, "TavAlignX::create()");
    return nullptr;
  }
  const TavHeader first(links[0]);
  // Run lists can be joined only for one sample of one bit, the case that TavAlignXRLE handles.
  const bool coding_ok = first.encode_type == kTavRaw ||
                         (first.encode_type == kTavRLE && first.bits_per_sample == 1 && first.samples_per_pixel == 1);
  if (first.sample_format != 0 || !coding_ok) {
    tav_report(tav::kBadInput, "TavAlignX::create()");
    return nullptr;
  }
  if (const int c = compare_links(links, false, true); c != 1) {
    tav_report(c, "TavAlignX::create()");
    return nullptr;
  }
  // The member factories test the links again by their own rules, which are not the same as the
  // ones above.
  if (first.bits_per_sample == 1) return tav_create_end(TavAlignX1bits::create(links), guard);
  if (first.bits_per_sample == 8) return tav_create_end(TavAlignX8bits::create(links), guard);
  // Other depths are not joined; say so rather than hand back a silent null.
  tav_report(tav::kUnsupported, "TavAlignX::create()");
  return nullptr;
}

void TavAlignX::header(TavHeader& out) const {
  TavCompose::header(out);
  out.width = width_;
}

// The common first step of the three initiate methods; text names the caller in the report. The
// bytes follow from the total width, not from the inputs' own padded lines: two 1-bit inputs of
// width 4 share one byte, though each one's own line takes a byte.
bool TavAlignX::size_line(const char* text) {
  std::int64_t width = 0;
  bool fits = true;
  for (std::size_t i = 0; i < inputs() && fits; ++i) {
    const TavHeader h(input(i));
    width += h.width;
    fits = h.width >= 0 && width <= kMaxInt && input(i)->line_size() >= 0;
  }
  const TavHeader first(input(0));
  const auto bytes =
      fits ? tav::packed_line_bytes32(width, first.samples_per_pixel, first.bits_per_sample) : std::nullopt;
  if (!bytes) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  width_ = static_cast<std::int32_t>(width);
  line_bytes_ = *bytes;
  // This is the least room; the bit and byte forms raise it when an input asks for more.
  buffer_size_ = *bytes;
  return true;
}

int TavAlignX::skip(int n) {
  if (n <= 0) return 0;
  int count = n;
  // Each input is asked for as many lines as the one before it skipped, and the last answer is
  // returned. Inputs of equal height thus move together.
  for (std::size_t i = 0; i < inputs(); ++i) count = std::max(0, input(i)->skip(count));
  return count;
}

void TavAlignX::reset() {
  for (std::size_t i = 0; i < inputs(); ++i) input(i)->reset();
}

// ---------------------------------------------------------------------------------------------
// TavAlignX1bits

TavRoot* TavAlignX1bits::create(const std::vector<TavRoot*>& links) {
  return tav::detail::open_factory(links, "TavAlignX1bits::create()",
                                   [&](const TavHeader& first, TavCreateGuard& guard) -> TavRoot* {
                                     const std::vector<TavRead*> reads = as_reads(links);
                                     if (first.bits_per_sample != 1 || first.samples_per_pixel != 1 ||
                                         first.sample_format != 0 || !all_read(reads) || !all_same_coding(links)) {
                                       tav_report(tav::kBadInput, "TavAlignX1bits::create()");
                                       return nullptr;
                                     }
                                     // The raw form is made here without a test of the heights.
                                     // The run-length form goes through its own factory, which
                                     // does ask for equal heights.
                                     if (first.encode_type == kTavRaw)
                                       return tav_create_end(new (std::nothrow) TavAlignX1bits(reads), guard);
                                     if (first.encode_type == kTavRLE)
                                       return tav_create_end(TavAlignXRLE::create(links), guard);
                                     tav_report(tav::kBadArgument, "TavAlignX1bits::create()");
                                     return nullptr;
                                   });
}

bool TavAlignX1bits::initiate() {
  if (!size_line("TavAlignX1bits::initiate()")) return false;
  // Inputs that start on a byte boundary read straight into the line, so the line must also
  // hold whatever room such an input asks for beyond its own bits.
  std::int64_t bit = 0;
  std::int64_t room = buffer_size_;
  std::int64_t scratch = 1;
  // Cleared first, so that a second initiate does not list the inputs twice.
  parts_.clear();
  for (std::size_t i = 0; i < inputs(); ++i) {
    const std::int32_t w = TavHeader(input(i)).width;
    const std::int32_t bytes = static_cast<std::int32_t>((std::int64_t{w} + 7) / 8);
    const std::int64_t size = input(i)->line_size();
    // Only an input that starts on a byte boundary writes into the line itself; the others go
    // through scratch_. With widths 8 and 5 the second starts at byte 1, so if its line size is 4
    // the line needs 1 + 4 = 5 bytes, though the picture fills only 2.
    if (bit % 8 == 0) room = std::max(room, bit / 8 + size);
    scratch = std::max({scratch, size, std::int64_t{bytes}});
    parts_.push_back({w, bytes});
    bit += w;
  }
  if (room <= kMaxInt) scratch_.try_allocate(scratch);
  if (!scratch_) {
    tav_report(tav::kNoMemory, "TavAlignX1bits::initiate()");
    return false;
  }
  buffer_size_ = static_cast<std::int32_t>(room);
  return true;
}

// Packs the inputs' bits without gaps; o points at the byte where the next input's first bit
// belongs. Take widths 10 and 7. The first input fills 2 bytes, o moves on by 1, and the mask 0xC0
// keeps the 2 bits that count in byte 1. The second starts at a = 2: its top 6 bits are or-ed into
// byte 1 and the seventh goes to the top of byte 2, so 17 bits take 3 bytes.
int TavAlignX1bits::read(std::uint8_t* line) {
  std::uint8_t* o = line;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const Part& p = parts_[i];
    const unsigned a = static_cast<unsigned>(total % 8);
    if (a == 0) {
      // The count must match exactly. An input that has ended, failed or delivered another size
      // ends the joined picture.
      if (input(i)->read(o) != p.bytes) return 0;
      o += p.width / 8;
    } else {
      const std::uint8_t* s = scratch_.data();
      if (input(i)->read(scratch_.data()) != p.bytes) return 0;
      if (p.bytes > 0) {
        // The first byte is or-ed, as it already holds the previous input's last bits. The bytes
        // after it are assigned, which also replaces whatever an earlier input left there.
        o[0] = static_cast<std::uint8_t>(o[0] | (s[0] >> a));
        for (std::int32_t j = 1; j < p.bytes; ++j)
          o[j] = static_cast<std::uint8_t>((s[j - 1] << (8 - a)) | (s[j] >> a));
        // The shifted bits need one more byte only when they cross into it. Width 7 at a = 2 takes
        // 9 bits and does; width 5 takes 7 bits and does not, and writing there anyway could go
        // past the line.
        if (std::int64_t{p.bytes} * 8 < std::int64_t{p.width} + a)
          o[p.bytes] = static_cast<std::uint8_t>(s[p.bytes - 1] << (8 - a));
      }
      o += (p.width + a) / 8;
    }
    total += p.width;
    // Clear what the input left after its last bit, so the next input can be or-ed in.
    if (const unsigned r = static_cast<unsigned>(total % 8)) *o = static_cast<std::uint8_t>(*o & (0xFF00u >> r));
  }
  return line_bytes_;
}

// ---------------------------------------------------------------------------------------------
// TavAlignX8bits

TavRoot* TavAlignX8bits::create(const std::vector<TavRoot*>& links) {
  return tav::detail::open_factory(links, "TavAlignX8bits::create()",
                                   [&](const TavHeader&, TavCreateGuard& guard) -> TavRoot* {
                                     const std::vector<TavRead*> reads = as_reads(links);
                                     const TavHeader first(links[0]);
                                     // The number of samples per pixel is free, as long as all the
                                     // links share it, because whole bytes are copied.
                                     if (first.bits_per_sample != 8 || first.sample_format != 0 ||
                                         first.encode_type != kTavRaw || !all_read(reads) || !all_same_coding(links)) {
                                       tav_report(tav::kBadInput, "TavAlignX8bits::create()");
                                       return nullptr;
                                     }
                                     return tav_create_end(new (std::nothrow) TavAlignX8bits(reads), guard);
                                   });
}

bool TavAlignX8bits::initiate() {
  if (!size_line("TavAlignX8bits::initiate()")) return false;
  // Each input reads straight into the line at its offset, so the line holds the room each
  // one asks for there; a count past an input's own bytes is refused in read.
  std::int64_t offset = 0;
  std::int64_t room = buffer_size_;
  bytes_.clear();
  // For three samples per pixel and widths 10 and 5, the inputs own 30 and 15 bytes at offsets 0
  // and 30. If the second has a line size of 20, the room becomes 50 while the line stays 45.
  for (std::size_t i = 0; i < inputs(); ++i) {
    const TavHeader h(input(i));
    const auto bytes = tav::packed_line_bytes32(h.width, h.samples_per_pixel, h.bits_per_sample);
    if (!bytes) {
      // One past the limit marks the failure, so the test after the loop reports both cases.
      room = kMaxInt + 1;
      break;
    }
    room = std::max(room, offset + input(i)->line_size());
    bytes_.push_back(*bytes);
    offset += *bytes;
  }
  if (room > kMaxInt) {
    tav_report(tav::kNoMemory, "TavAlignX8bits::initiate()");
    return false;
  }
  buffer_size_ = static_cast<std::int32_t>(room);
  return true;
}

int TavAlignX8bits::read(std::uint8_t* line) {
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const int n = input(i)->read(line + offset);
    // A count above the input's own bytes would push the next input past the offset for which
    // initiate measured the room.
    if (n <= 0 || n > bytes_[i]) return 0;
    offset += n;
  }
  return line_bytes_;
}

// ---------------------------------------------------------------------------------------------
// TavAlignXRLE

TavRoot* TavAlignXRLE::create(const std::vector<TavRoot*>& links) {
  return tav::detail::open_factory(
      links, "TavAlignXRLE::create()", [&](const TavHeader& first, TavCreateGuard& guard) -> TavRoot* {
        if (first.bits_per_sample != 1 || first.samples_per_pixel != 1 || first.encode_type != kTavRLE) {
          tav_report(tav::kBadInput, "TavAlignXRLE::create()");
          return nullptr;
        }
        // Also makes sure that each link is a reader, so as_reads puts no null among the inputs.
        // Colormaps are not compared here.
        if (compare_links(links, false, false) != 1) {
          tav_report(tav::kBadInput, "TavAlignXRLE::create()");
          return nullptr;
        }
        return tav_create_end(new (std::nothrow) TavAlignXRLE(as_reads(links)), guard);
      });
}

bool TavAlignXRLE::initiate() {
  if (!size_line("TavAlignXRLE::initiate()")) return false;
  std::int64_t largest = 0;
  widths_.clear();
  for (std::size_t i = 0; i < inputs(); ++i) {
    largest = std::max<std::int64_t>(largest, input(i)->line_size());
    widths_.push_back(TavHeader(input(i)).width);
  }
  // Whole pairs, and one more for the terminator put after whatever a read delivers.
  const auto out = tav_rle_line_bytes(width_);
  // The count is in 32-bit values, two to a pair. With pairs of 8 bytes and a largest line of 44,
  // the result is (5 + 2) * 2 = 14 values: 5 whole pairs, one for the 4 bytes left over and one
  // for the terminator.
  if (out) scratch_.try_allocate((largest / kTavRLEPairBytes + 2) * 2);
  if (!scratch_) {
    tav_report(tav::kNoMemory, "TavAlignXRLE::initiate()");
    return false;
  }
  scratch_size_ = static_cast<std::int32_t>(largest);
  rle_line_size_ = *out;
  return true;
}

int TavAlignXRLE::read(std::uint8_t* line) {
  auto* o = reinterpret_cast<std::int32_t*>(line);
  // The joined list starts empty, as a terminator alone with width 0, and grows by one input per
  // round.
  o[0] = o[1] = -1;
  TavRLELineEx joined(o, 0, kTavRLEPairBytes);
  const std::int64_t capacity = rle_line_size_ / kTavRLEPairBytes - 1;  // runs before the terminator
  std::int64_t runs = 0;
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    const int n = input(i)->read(reinterpret_cast<std::uint8_t*>(scratch_.data()));
    // The limit is in bytes, like n. It keeps the terminator written below inside scratch_.
    if (n <= 0 || n > scratch_size_) return 0;
    // The list ends at its terminator, and at the latest after the pairs the count covers.
    const std::int64_t pairs = n / kTavRLEPairBytes;
    scratch_[2 * pairs] = scratch_[2 * pairs + 1] = -1;
    // Counts the runs in front of the terminator, which stops the loop at the latest at the pair
    // just written.
    std::int64_t m = 0;
    while (scratch_[2 * m] >= 0) ++m;
    // A run that ends at the right edge of the joined part and one that starts at 0 in the next
    // input become one. With widths 10 and 6, the run 2 to 9 followed by the runs 0 to 3 and 5 to
    // 5 gives 2 to 13 and 15 to 15, so the count is 1 + 2 - 1 = 2.
    const bool meets = runs > 0 && m > 0 && scratch_[0] == 0 && o[2 * runs - 1] == joined.width() - 1;
    // Lists from outside the size rule must not run past the caller's line.
    if (runs + m - (meets ? 1 : 0) > capacity) return 0;
    TavRLELineEx part(scratch_.data(), widths_[i], n);
    if (!joined.append(part)) return 0;
    // Taken from the joined list itself, less its terminator, so merged runs are counted once.
    runs = joined.byte_size() / kTavRLEPairBytes - 1;
  }
  // The size varies from line to line with the number of runs and includes the terminator.
  return joined.byte_size();
}
