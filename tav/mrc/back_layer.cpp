/*
 * Fills the background of a page by giving the pixels under a text mask colours taken from around
 * them. TavMakeBack::create() checks the page and mask, divides the mask into two readers, grows
 * one of them, and hands page and masks to one of two generators that read their inputs in step.
 * The pixel-wise generator averages a small window through ring buffers advanced together. The
 * block generator keeps three block rows of counts and colours and works one block row ahead, so
 * that it can look below. Both allocate in initiate(), which has to succeed before the first
 * read().
 */
#include "tav/mrc/back_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tav/bilevel/rle_link.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/divide.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/mrc/expansion_filter.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_logic.h"

namespace {

// The loops below address samples as plain bytes, so packed, encoded or palette images are refused
// here.
bool plain8(const TavHeader& h, int samples) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == samples && h.sample_format == 0 && h.encode_type == kTavRaw &&
         !h.colormap;
}

TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

// The weights are all 1 because the windows in use here matter only by their size and origin.
TavKernel window_of(std::uint32_t w, std::uint32_t h, std::uint32_t ox, std::uint32_t oy) {
  const std::vector<int> ones(static_cast<std::size_t>(w) * h, 1);
  TavKernel k;
  k.set(w, h, ox, oy, ones.data());
  return k;
}

// White in ITU Lab bytes: full lightness, with neutral a stored as 128 and neutral b as 96, not
// 128.
constexpr std::uint8_t kLabWhite[3] = {255, 128, 96};

// How much lighter or darker than its fill a pixel of the grown mask's margin keeps its own colour.
constexpr int kMarginKept = 100;

}  // namespace

// --- growing the mask

TavRoot* TavExpandMask::create(TavRoot* mask) {
  constexpr const char* text = "TavExpandMask::create()";
  TavCreateGuard guard(mask);
  if (!mask || !tav_as_read(mask)) return fail(tav::kBadArgument, text);
  if (!plain8(TavHeader(mask), 1)) return fail(tav::kBadInput, text);
  // Pixels outside the image read as clear, so a mask pixel on the edge finds no neighbour out
  // there and is not taken for joined.
  const std::uint8_t zero = 0;
  return tav_create_end(
      static_cast<TavRoot*>(new (std::nothrow) TavExpandMask(tav_as_read(mask), window_of(5, 9, 2, 4), &zero)), guard);
}

bool TavExpandMask::initiate() {
  if (!usable()) return false;
  // Two spare columns on each side let the five-byte squares in read() overhang the line: a pixel
  // at x = 0 writes columns -2 to 2.
  return row_.allocate(static_cast<std::size_t>(width_) + 4, "TavExpandMask::initiate()");
}

// A square centred up to two lines away can reach line y, and judging its centre takes one line
// more, so window rows 1 to 7 are looked at. The result is the OR of five layers, one for each
// line from y - 2 to y + 2.
int TavExpandMask::read(std::uint8_t* line) {
  if (static_cast<std::int64_t>(produced_) >= height_ || !next_line()) return 0;
  const TavRingBuffer& r = ring();
  // Window row 4 is line y. Row y of the layer of line y + l: line y copied, then the squares of
  // line y + l's pixels written over it from left to right.
  std::memset(line, 0, static_cast<std::size_t>(width_));
  std::uint8_t* row = row_.data() + 2;
  for (int l = -2; l <= 2; ++l) {
    // Window rows start at column -2, as the origin is 2, so this copies the side columns along
    // with the image.
    std::memcpy(row - 2, r.row(4), static_cast<std::size_t>(width_) + 4);
    const std::uint8_t* up = r.image_row(static_cast<std::uint32_t>(3 + l));
    const std::uint8_t* mid = r.image_row(static_cast<std::uint32_t>(4 + l));
    const std::uint8_t* down = r.image_row(static_cast<std::uint32_t>(5 + l));
    for (std::int32_t x = 0; x < width_; ++x) {
      if (mid[x] != 255) continue;
      const bool joined = up[x - 1] == 255 || up[x] == 255 || up[x + 1] == 255 || mid[x - 1] == 255 ||
                          mid[x + 1] == 255 || down[x - 1] == 255 || down[x] == 255 || down[x + 1] == 255;
      // A lone pixel clears its square in this layer instead of setting it, and a later square
      // overrides an earlier one. With a joined pixel at x = 3 and a lone one at x = 6, columns 1
      // to 5 become 255, then 4 to 8 become 0, leaving 1 to 3 set.
      std::memset(row + x - 2, joined ? 255 : 0, 5);
    }
    // What one layer clears, another may still set, so a lone pixel of line y stays wherever some
    // other layer leaves its copy of the line untouched.
    for (std::int32_t x = 0; x < width_; ++x) line[x] |= row[x] == 255 ? 255 : 0;
  }
  ++produced_;
  return width_;
}

int TavExpandMask::skip(int n) { return TavFilter<1>::skip(n); }

// --- windows over several inputs

TavMultiRingBuffer::TavMultiRingBuffer(const std::vector<TavRoot*>& inputs, const TavKernel& window,
                                       std::size_t count) {
  constexpr const char* text = "TavMultiRingBuffer::TavMultiRingBuffer()";
  // A constructor cannot return a failure, so each early return leaves usable_ false and the owner
  // has to ask usable() before using the rings.
  if (count != inputs.size()) {
    tav_report(tav::kBadArgument, text);
    return;
  }
  for (TavRoot* in : inputs) {
    auto ring = std::unique_ptr<TavRingBufferOutlineCopy>(new (std::nothrow) TavRingBufferOutlineCopy(in, window));
    if (!ring) {
      tav_report(tav::kNoMemory, text);
      return;
    }
    if (!ring->usable()) return;
    rings_.push_back(std::move(ring));
  }
  usable_ = true;
}

// Stops at the first ring that has no line. The rings before it have then already moved on, so the
// callers end their output on false.
bool TavMultiRingBuffer::next_line() {
  for (auto& r : rings_)
    if (!r->next_line()) return false;
  return true;
}

void TavMultiRingBuffer::restart() {
  for (auto& r : rings_) r->restart();
}

// The list must not be empty, and its first entry sets the size and line length of the output, as
// it does the header.
TavFilterMaskRef::TavFilterMaskRef(const std::vector<TavRoot*>& inputs, const TavKernel& window) : window_(window) {
  for (TavRoot* l : inputs) add_upstream(l);
  const TavHeader h(inputs[0]);
  width_ = h.width;
  height_ = h.height;
  line_size_ = input(0)->line_size();
}

// The rings are built here rather than in the constructor so that a failure can be returned.
// read() and skip() use rings_ without a test and rely on this having succeeded.
bool TavFilterMaskRef::initiate() {
  std::vector<TavRoot*> ins;
  for (std::size_t i = 0; i < inputs(); ++i) ins.push_back(input(i));
  rings_.reset(new (std::nothrow) TavMultiRingBuffer(ins, window_, ins.size()));
  if (!rings_) {
    tav_report(tav::kNoMemory, "TavFilterMaskRef::initiate()");
    return false;
  }
  return rings_->usable();
}

// The windows need the lines that are passed over, so the rings still take them in one by one;
// only the work on the pixels is saved. Returns fewer than n at the end of the image.
int TavFilterMaskRef::skip(int n) {
  int done = 0;
  while (done < n && produced_ < height_ && rings_->next_line()) {
    ++produced_;
    ++done;
  }
  return done;
}

void TavFilterMaskRef::reset() {
  produced_ = 0;
  // rings_ is null until initiate(), and a reset before that only rewinds the inputs.
  if (rings_) rings_->restart();
  for (std::size_t i = 0; i < inputs(); ++i) input(i)->reset();
}

// --- the pixel-wise background

TavRoot* TavGenerateBackFromMask::create(TavRoot* page, TavRoot* grown, TavRoot* mask, const TavKernel& window) {
  constexpr const char* text = "TavGenerateBackFromMask::create()";
  TavCreateGuard guard(page, grown, mask);
  if (!page || !grown || !mask || !tav_as_read(page) || !tav_as_read(grown) || !tav_as_read(mask))
    return fail(tav::kBadArgument, text);
  const TavHeader p(page), g(grown), m(mask);
  // One x and one window position serve all three inputs, so their sizes have to agree exactly.
  const auto same = [&p](const TavHeader& h) { return h.width == p.width && h.height == p.height; };
  if (!plain8(p, 3) || !p.color_type || !p.color_type->is_lab() || !plain8(g, 1) || !plain8(m, 1) || !same(g) ||
      !same(m) || window.width() == 0 || window.height() == 0)
    return fail(tav::kBadInput, text);
  // The order of the list is the order of the rings: read() takes 0 as the page, 1 as the grown
  // mask and 2 as the mask.
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavGenerateBackFromMask({page, grown, mask}, window)),
                        guard);
}

int TavGenerateBackFromMask::read(std::uint8_t* out) {
  if (produced_ >= height_ || !rings_->next_line()) return 0;
  const TavRingBuffer& page = rings_->ring(0);
  const TavRingBuffer& grown = rings_->ring(1);
  const TavRingBuffer& mask = rings_->ring(2);
  const std::uint32_t w = window_.width(), h = window_.height(), ox = window_.origin_x(), oy = window_.origin_y();
  const std::uint8_t* centre_page = page.image_row(oy);
  const std::uint8_t* centre_grown = grown.image_row(oy);
  // Declared outside the pixel loop on purpose: a pixel whose window has no clear pixel in either
  // mask reuses the fill last computed on this line. Each line starts again from white.
  std::uint8_t fill[3] = {kLabWhite[0], kLabWhite[1], kLabWhite[2]};
  // The page line goes out as it is, and the loop then overwrites only pixels of the grown mask.
  std::memcpy(out, centre_page, static_cast<std::size_t>(line_size_));
  for (std::int32_t x = 0; x < width_; ++x) {
    if (centre_grown[x] != 255) continue;
    // Window column i of pixel x sits at padded column x + i.
    const auto mean_where_clear = [&](const TavRingBuffer& ref) {
      std::uint32_t n = 0, sum[3] = {0, 0, 0};
      for (std::uint32_t k = 0; k < h; ++k) {
        const std::uint8_t* pr = page.row(k);
        const std::uint8_t* rr = ref.row(k);
        for (std::uint32_t i = 0; i < w; ++i) {
          const std::size_t c = static_cast<std::size_t>(x) + i;
          // The page and mask windows share their padding, so column c means the same pixel in
          // both. Edge copies count like image pixels.
          if (rr[c] != 0) continue;
          ++n;
          for (int s = 0; s < 3; ++s) sum[s] += pr[c * 3 + static_cast<std::size_t>(s)];
        }
      }
      // Leaves fill untouched, which lets the caller try the other mask or fall back on the
      // earlier colour.
      if (n == 0) return false;
      // Rounds to nearest with 12 fraction bits: a sum of 500 over 3 pixels gives 2048000 / 3 =
      // 682666, plus 2048, shifted to 167. The product stays within 32 bits for up to 4112 pixels;
      // the 5 x 5 window has 25.
      for (int s = 0; s < 3; ++s) fill[s] = static_cast<std::uint8_t>((sum[s] * 4096u / n + 2048u) >> 12);
      return true;
    };
    // Pixels clear of the grown mask come first, as those in the margin may carry blended edge
    // colours. Only when there are none does the margin itself count.
    if (!mean_where_clear(grown)) mean_where_clear(mask);
    // A pixel of the grown margin far lighter or darker than the fill (a thin red stroke beside
    // black text) keeps its own colour: the mask shows the background there.
    const std::uint8_t* own = centre_page + static_cast<std::size_t>(x) * 3;
    // Channel 0 is the lightness. With a fill of 90, a margin pixel of 200 differs by 110 and
    // stays, while one of 190 differs by exactly 100 and is replaced.
    if (mask.image_row(oy)[x] == 0 && std::abs(int{own[0]} - int{fill[0]}) > kMarginKept) continue;
    std::memcpy(out + static_cast<std::size_t>(x) * 3, fill, 3);
  }
  (void)ox;
  ++produced_;
  return line_size_;
}

// --- the block background

TavGenerateBlockBackFromMask::TavGenerateBlockBackFromMask(TavRoot* page, TavRoot* mask, unsigned bw, unsigned bh)
    : bw_(bw), bh_(bh) {
  // The order matters: input 0 is the page and input 1 the mask throughout this class.
  add_upstream(page);
  add_upstream(mask);
  const TavHeader h(page);
  width_ = h.width;
  height_ = h.height;
  s_ = h.samples_per_pixel;
  // Rounds up in 64 bits so that adding bw - 1 cannot wrap. A width of 100 with blocks of 16 gives
  // 7 blocks and a padded width of 112.
  nx_ = static_cast<std::uint32_t>((std::uint64_t{static_cast<std::uint32_t>(width_)} + bw - 1) / bw);
  ny_ = static_cast<std::uint32_t>((std::uint64_t{static_cast<std::uint32_t>(height_)} + bh - 1) / bh);
  pw_ = nx_ * bw;
  page_line_size_ = input(0)->line_size();
  mask_line_size_ = input(1)->line_size();
  const TavColorType* t = h.color_type;
  // The default is white in the page's own colour type. It fills the padding and serves where no
  // block has yet given a colour.
  if (s_ == 1) {
    default_[0] = t->is_gray_reverse() ? 0 : 255;
  } else if (t->is_ycbcr()) {
    default_[0] = 255, default_[1] = 128, default_[2] = 128;
  } else {
    std::memcpy(default_, kLabWhite, 3);
  }
}

TavRoot* TavGenerateBlockBackFromMask::create(TavRoot* page, TavRoot* mask, unsigned bw, unsigned bh) {
  constexpr const char* text = "TavGenerateBlockBackFromMask::create()";
  TavCreateGuard guard(page, mask);
  // Zero block sizes have to be refused before the constructor, which divides by them.
  if (!page || !mask || !tav_as_read(page) || !tav_as_read(mask) || bw == 0 || bh == 0)
    return fail(tav::kBadArgument, text);
  const TavHeader p(page), m(mask);
  const TavColorType* t = p.color_type;
  const bool gray = plain8(p, 1) && t && (t->is_gray() || t->is_gray_reverse());
  const bool colour = plain8(p, 3) && t && (t == TavColorType::itu_lab() || t->is_ycbcr());
  if ((!gray && !colour) || !plain8(m, 1) || m.width != p.width || m.height != p.height || p.width < 0 || p.height < 0)
    return fail(tav::kBadInput, text);
  // The padded block row must stay addressable in 32 bits.
  const auto padded = tav::checked_mul((std::int64_t{p.width} + bw - 1) / bw, bw, std::int64_t{bh} * 3);
  // This test has to precede the constructor, which computes nx_ * bw in 32 bits. A width of 100
  // with 16 x 16 blocks gives 7 * 16 * 48 = 5376. The factor 3 is applied to gray pages too.
  if (!padded || *padded > INT32_MAX) return fail(tav::kBadInput, text);
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) TavGenerateBlockBackFromMask(page, mask, bw, bh)),
                        guard);
}

bool TavGenerateBlockBackFromMask::initiate() {
  constexpr const char* text = "TavGenerateBlockBackFromMask::initiate()";
  const std::size_t s = static_cast<std::size_t>(s_);
  const std::size_t rowbytes = std::size_t{pw_} * s * bh_;
  // The minimum of 1 keeps a page of zero width from asking for empty buffers.
  if (!page_row_.allocate(std::max<std::size_t>(rowbytes, 1), text) ||
      !mask_row_.allocate(std::max<std::size_t>(std::size_t{pw_} * bh_, 1), text) ||
      !out_[0].allocate(std::max<std::size_t>(rowbytes, 1), text) ||
      !out_[1].allocate(std::max<std::size_t>(rowbytes, 1), text) ||
      !scratch_.allocate(static_cast<std::size_t>(std::max({page_line_size_, mask_line_size_, 1})), text))
    return false;
  // A spare column on each side of the blocks lets read() look at b - 1 and b + 1 without testing
  // for the edge. Block b is stored at b + 1.
  for (auto& c : counts_)
    if (!c.allocate(std::size_t{nx_} + 2, text)) return false;
  // Three bytes a block whatever the sample count, so gray and colour share the same indexing.
  for (auto& c : colours_)
    if (!c.allocate((std::size_t{nx_} + 2) * 3, text)) return false;
  return start();
}

// A count of 0 marks a block that offers no colour, so the neighbour search in read() passes over
// a cleared row.
void TavGenerateBlockBackFromMask::clear_row(std::uint32_t* counts, std::uint8_t* colours) {
  for (std::uint32_t i = 0; i < nx_ + 2; ++i) {
    counts[i] = 0;
    std::memcpy(colours + std::size_t{i} * 3, default_, 3);
  }
}

// Brings everything back to the state before the first line, for both initiate() and reset(), and
// reads the first block row at once. The inputs must therefore stand at their first line.
bool TavGenerateBlockBackFromMask::start() {
  const std::size_t s = static_cast<std::size_t>(s_);
  for (std::size_t i = 0; i < page_row_.size() / s; ++i) {
    std::memcpy(page_row_.data() + i * s, default_, s);
    std::memcpy(out_[0].data() + i * s, default_, s);
    std::memcpy(out_[1].data() + i * s, default_, s);
  }
  std::memset(mask_row_.data(), 0, mask_row_.size());
  for (int i = 0; i < 3; ++i) clear_row(counts_[i].data(), colours_[i].data());
  std::memcpy(running_, default_, 3);
  // These are indices into counts_ and colours_, rotated rather than copied. The first block row
  // is put in below_ and in the output buffer not current, because read() rotates and swaps before
  // it delivers a line: row 0 then becomes current.
  above_ = 0, current_ = 1, below_ = 2;
  current_out_ = 0;
  delivered_ = 0;
  rows_read_ = 0;
  if (ny_ == 0) return true;
  if (!read_block_row()) return false;
  compute(counts_[below_].data(), colours_[below_].data());
  std::memcpy(out_[1 - current_out_].data(), page_row_.data(), page_row_.size());
  return true;
}

bool TavGenerateBlockBackFromMask::read_block_row() {
  const std::size_t s = static_cast<std::size_t>(s_);
  const std::size_t line_bytes = std::size_t{pw_} * s;
  for (std::uint32_t k = 0; k < bh_; ++k) {
    std::uint8_t* pl = page_row_.data() + k * line_bytes;
    std::uint8_t* ml = mask_row_.data() + std::size_t{k} * pw_;
    const std::uint64_t y = std::uint64_t{rows_read_} * bh_ + k;
    // Lines past the bottom become white and unmasked, as do the columns past the right edge.
    // compute() counts them like any clear pixel, so a partly covered edge block can take white
    // from its padding.
    if (y >= static_cast<std::uint64_t>(height_)) {
      for (std::uint32_t x = 0; x < pw_; ++x) std::memcpy(pl + x * s, default_, s);
      std::memset(ml, 0, pw_);
      continue;
    }
    if (input(0)->read(scratch_.data()) != page_line_size_) return false;
    std::memcpy(pl, scratch_.data(), static_cast<std::size_t>(width_) * s);
    for (std::uint32_t x = static_cast<std::uint32_t>(width_); x < pw_; ++x) std::memcpy(pl + x * s, default_, s);
    if (input(1)->read(scratch_.data()) != mask_line_size_) return false;
    std::memcpy(ml, scratch_.data(), static_cast<std::size_t>(width_));
    std::memset(ml + width_, 0, pw_ - static_cast<std::uint32_t>(width_));
  }
  // Counted only once the whole block row is in, since the line numbers above are derived from it.
  ++rows_read_;
  return true;
}

// Paints the masked pixels of page_row_ in place and records for each block the number of pixels
// its colour came from and that colour. Blocks are taken from left to right, and running_ carries
// the last pick onwards, also into the next block row.
void TavGenerateBlockBackFromMask::compute(std::uint32_t* counts, std::uint8_t* colours) {
  const std::size_t s = static_cast<std::size_t>(s_);
  const std::size_t line_bytes = std::size_t{pw_} * s;
  const std::uint32_t full = bw_ * bh_;
  counts[0] = counts[nx_ + 1] = 0;
  std::memcpy(colours, default_, 3);
  std::memcpy(colours + (std::size_t{nx_} + 1) * 3, default_, 3);
  const std::uint8_t* mask = mask_row_.data();
  for (std::uint32_t b = 0; b < nx_; ++b) {
    // The pixels a block's colour comes from: those clear of the grown mask, else those in its
    // margin only. A one-pixel hole in a screen lies within the margin of the ink around it, and
    // the colour of the block before (the dark area beside the screen) filled it.
    std::uint8_t taken = 0;
    std::uint32_t j = 0;
    double sum[3] = {0, 0, 0};
    // The margin value 128 is tried only if no byte is 0. The first class that has pixels ends the
    // loop, so j, sum and taken describe that class alone.
    for (const std::uint8_t clear : {std::uint8_t{0}, std::uint8_t{128}}) {
      taken = clear;
      for (std::uint32_t k = 0; k < bh_; ++k)
        for (std::uint32_t x = b * bw_; x < (b + 1) * bw_; ++x) {
          if (mask[std::size_t{k} * pw_ + x] != clear) continue;
          ++j;
          for (std::size_t c = 0; c < s; ++c) sum[c] += page_row_.data()[k * line_bytes + x * s + c];
        }
      if (j > 0) break;
    }
    std::uint8_t* colour = colours + (std::size_t{b} + 1) * 3;
    // With 16 x 16 blocks full is 256. A count of 256 clear pixels leaves nothing to paint, and 0
    // means the whole block lies under the mask and is left to read(). Anything between is painted
    // here, as is a block made up of margin alone.
    if (j > 0 && (j < full || taken != 0)) {
      double mean[3];
      for (std::size_t c = 0; c < s; ++c) mean[c] = sum[c] / j;
      // This is 3 * 255 * 255, the largest squared distance three samples can have.
      double best = 195075.0;
      const std::uint8_t* chosen = running_;
      for (std::uint32_t k = 0; k < bh_; ++k)
        for (std::uint32_t x = b * bw_; x < (b + 1) * bw_; ++x) {
          if (mask[std::size_t{k} * pw_ + x] != taken) continue;
          const std::uint8_t* p = page_row_.data() + k * line_bytes + x * s;
          double d = 0;
          for (std::size_t c = 0; c < s; ++c) d += (p[c] - mean[c]) * (p[c] - mean[c]);
          // Takes a colour that occurs in the block instead of a blend: gray samples 10, 10 and
          // 200 have the mean 73.3, and 10 is picked as the nearest. The strict comparison keeps
          // the first of equals.
          if (d < best) best = d, chosen = p;
        }
      std::uint8_t pick[3] = {0, 0, 0};
      // Copies only s bytes, since a gray pixel may be the last byte of the buffer; the rest of
      // pick stays 0 and can then be copied as three.
      std::memcpy(pick, chosen, s);
      for (std::uint32_t k = 0; k < bh_; ++k)
        for (std::uint32_t x = b * bw_; x < (b + 1) * bw_; ++x)
          if (const std::uint8_t v = mask[std::size_t{k} * pw_ + x]; v != 0) {
            std::uint8_t* p = page_row_.data() + k * line_bytes + x * s;
            // A margin pixel far lighter or darker than the fill (a hole of paper or colour in a
            // dark screen) keeps its own colour: the mask shows the background there.
            if (v == 128 && std::abs(int{p[0]} - int{pick[0]}) > kMarginKept) continue;
            std::memcpy(p, pick, s);
          }
      std::memcpy(running_, pick, 3);
      std::memcpy(colour, pick, 3);
    } else {
      // No colour was measured here, so the last pick is recorded. read() may use it as a last
      // resort for the block to the right.
      std::memcpy(colour, running_, 3);
    }
    counts[b + 1] = j;
  }
}

// The work is done on the first line of each block row, and the other lines are copied from the
// finished buffer.
int TavGenerateBlockBackFromMask::read(std::uint8_t* out) {
  if (delivered_ >= height_) return 0;
  const std::size_t s = static_cast<std::size_t>(s_);
  const std::size_t line_bytes = std::size_t{pw_} * s;
  const auto k = static_cast<std::uint32_t>(delivered_) % bh_;
  if (k == 0) {
    // The buffer filled during the previous block row becomes the one delivered, and the other is
    // free for the row read next.
    current_out_ = 1 - current_out_;
    const int old_above = above_;
    above_ = current_, current_ = below_, below_ = old_above;
    // Reads one block row ahead, because a block fully under the mask may take its colour from
    // below.
    if (rows_read_ < ny_) {
      if (!read_block_row()) return 0;
      compute(counts_[below_].data(), colours_[below_].data());
      std::memcpy(out_[1 - current_out_].data(), page_row_.data(), page_row_.size());
    } else {
      // Below the last block row there is nothing, and the reused row still holds old counts that
      // the search would otherwise accept.
      clear_row(counts_[below_].data(), colours_[below_].data());
    }
    const std::uint32_t full = bw_ * bh_;
    const std::uint32_t* up = counts_[above_].data();
    const std::uint32_t* cur = counts_[current_].data();
    const std::uint32_t* down = counts_[below_].data();
    for (std::uint32_t b = 1; b <= nx_; ++b) {
      if (cur[b] != 0) continue;
      // Neighbours: left, right, above, below, then the corners.
      const struct {
        int row;
        std::uint32_t col;
      } order[8] = {{current_, b - 1}, {current_, b + 1}, {above_, b},     {below_, b},
                    {above_, b - 1},   {above_, b + 1},   {below_, b - 1}, {below_, b + 1}};
      // If no neighbour qualifies, the colour recorded for the left block is used; column b - 1 is
      // that block. For the first block it is the white of the spare column.
      const std::uint8_t* colour = colours_[current_].data() + std::size_t{b - 1} * 3;
      for (const auto& n : order) {
        const std::uint32_t* counts = n.row == current_ ? cur : n.row == above_ ? up : down;
        // Only partly filled blocks qualify. A count equal to full may belong to a clear block,
        // whose recorded colour is just the running one and not its own.
        if (counts[n.col] > 0 && counts[n.col] < full) {
          colour = colours_[n.row].data() + std::size_t{n.col} * 3;
          break;
        }
      }
      // The whole block is painted, as none of its pixels was clear or in the margin.
      for (std::uint32_t r = 0; r < bh_; ++r)
        for (std::uint32_t x = (b - 1) * bw_; x < b * bw_; ++x)
          std::memcpy(out_[current_out_].data() + r * line_bytes + x * s, colour, s);
    }
  }
  std::memcpy(out, out_[current_out_].data() + k * line_bytes, static_cast<std::size_t>(width_) * s);
  ++delivered_;
  return width_ * s_;
}

// The blocks depend on all lines before them, so skipping reads into a line that is thrown away.
int TavGenerateBlockBackFromMask::skip(int n) {
  TavBuffer<std::uint8_t> line;
  if (!line.allocate(static_cast<std::size_t>(std::max(width_ * s_, 1)), "TavGenerateBlockBackFromMask::skip()"))
    return 0;
  int done = 0;
  while (done < n && read(line.data()) > 0) ++done;
  return done;
}

void TavGenerateBlockBackFromMask::reset() {
  // The inputs are rewound first because start() reads from them straight away.
  input(0)->reset();
  input(1)->reset();
  start();
}

// --- the layer

TavRoot* TavMakeBack::create(TavRoot* page, TavRoot* mask, int method) {
  constexpr const char* text = "TavMakeBack::create()";
  TavCreateGuard guard(page, mask);
  if (!page || !mask || !tav_as_read(page) || !tav_as_read(mask)) return fail(tav::kBadArgument, text);
  const TavHeader p(page), m(mask);
  if (m.bits_per_sample != 1 || m.samples_per_pixel != 1 || m.sample_format != 0 || m.colormap ||
      (m.encode_type != kTavRaw && m.encode_type != kTavRLE) || p.width != m.width || p.height != m.height)
    return fail(tav::kBadInput, text);
  const bool page_ok = p.bits_per_sample == 8 && p.sample_format == 0 && !p.colormap && p.color_type;
  if (method == 1) {
    const TavColorType* t = p.color_type;
    if (!page_ok || !(t->is_gray() || t == TavColorType::itu_lab() || t->is_ycbcr())) return fail(tav::kBadInput, text);
    // The grown mask's margin (128) beside the mask itself (255): a block covered by the margin
    // alone takes its colour from the margin.
    TavRoot* raw = m.encode_type == kTavRLE ? TavDecodeRLE::create(mask) : mask;
    // The mask is needed twice, once grown and once as it is, so it is divided between two
    // readers.
    TavDivide* d = raw ? TavDivide::create(raw, 2, 16) : nullptr;
    if (!d) return nullptr;
    TavRoot* g = TavExpansionFilter1::create(TavDivideReader::create(d), 1);
    TavRoot* plain = g ? TavDivideReader::create(d) : nullptr;
    if (!plain) {
      if (g) g->end();
      return nullptr;
    }
    TavRoot* g8 = TavConvertBits1To8::create(g, 0, 128);
    TavRoot* p8 = g8 ? TavConvertBits1To8::create(plain, 0, 255) : nullptr;
    // An input handed to a failed create() is treated as already dealt with, so only the branch
    // still held here is ended.
    if (!p8) {
      if (g8)
        g8->end();
      else
        plain->end();
      return nullptr;
    }
    // The OR merges the two into one mask of three values: 128 | 255 is 255 on the mask itself,
    // 128 | 0 is 128 in the margin, and 0 is clear.
    TavRoot* both = TavPixelOr::create({g8, p8}, 0, 0);
    if (!both) return nullptr;
    return tav_create_end(TavGenerateBlockBackFromMask::create(page, both, 16, 16), guard);
  }
  if (method == 0) {
    if (!page_ok || p.color_type != TavColorType::itu_lab()) return fail(tav::kBadInput, text);
    TavRoot* raw = m.encode_type == kTavRLE ? TavDecodeRLE::create(mask) : mask;
    // Widened to bytes before the division, since both the growing filter and the generator take
    // 8-bit masks.
    TavRoot* m8 = raw ? TavConvertBits1To8::create(raw, 0, 255) : nullptr;
    TavDivide* d = m8 ? TavDivide::create(m8, 2, 16) : nullptr;
    if (!d) return nullptr;
    TavRoot* grown = TavExpandMask::create(TavDivideReader::create(d));
    TavRoot* plain = grown ? TavDivideReader::create(d) : nullptr;
    if (!plain) {
      if (grown) grown->end();
      return nullptr;
    }
    // The 5 x 5 window is centred on the pixel, so its fill comes from at most two pixels away in
    // each direction.
    return tav_create_end(TavGenerateBackFromMask::create(page, grown, plain, window_of(5, 5, 2, 2)), guard);
  }
  return fail(tav::kBadArgument, text);
}
