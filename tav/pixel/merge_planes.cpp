/*
 * Joins one-channel 8-bit planes into one image whose pixels hold a sample from each plane, in
 * link order. The factory insists on raw planes of equal size, so reading can rely on one width
 * for all of them. Each read() first collects a line from each input into plane_buffer_, then
 * interleaves; skip() and reset() move the inputs together so that they stay on the same line.
 */
#include "tav/pixel/merge_planes.h"

#include <new>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {
bool plain_plane(const TavHeader& h) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == 1 && !h.colormap && h.encode_type == kTavRaw && h.width > 0;
}
}  // namespace

TavRoot* TavMerge8bitPlanes::create(const std::vector<TavRoot*>& links, TavColorType* color_type) {
  TavCreateGuard guard(links);
  if (links.empty() || !color_type) {
    tav_report(tav::kBadArgument, "TavMerge8bitPlanes::create()");
    return nullptr;
  }
  // One plane needs no interleaving: the link is returned as it is, without format checks, and
  // color_type goes unused.
  if (links.size() == 1) return tav_create_end(links[0], guard);
  if (!links[0]) {
    tav_report(tav::kNoMemory, "TavMerge8bitPlanes::create()");
    return nullptr;
  }
  TavHeader first(links[0]);
  if (!plain_plane(first) || !tav_as_read(links[0])) {
    tav_report(tav::kBadInput, "TavMerge8bitPlanes::create()");
    return nullptr;
  }
  for (std::size_t j = 1; j < links.size(); ++j) {
    if (!links[j]) {
      tav_report(tav::kNoMemory, "TavMerge8bitPlanes::create()");
      return nullptr;
    }
    TavHeader h(links[j]);
    if (!plain_plane(h) || !tav_as_read(links[j]) || h.width != first.width || h.height != first.height) {
      tav_report(tav::kBadInput, "TavMerge8bitPlanes::create()");
      return nullptr;
    }
  }
  // The output line length has to fit an int, since read() and line_size() return it as one.
  auto line = tav::checked_mul(first.width, static_cast<std::int64_t>(links.size()));
  if (!line || *line > INT32_MAX) {
    tav_report(tav::kNoMemory, "TavMerge8bitPlanes::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavMerge8bitPlanes(links, color_type), guard);
}

TavMerge8bitPlanes::TavMerge8bitPlanes(const std::vector<TavRoot*>& links, TavColorType* color_type)
    : color_type_(color_type) {
  for (TavRoot* l : links) add_upstream(l);
  planes_ = static_cast<std::uint32_t>(links.size());
  width_ = static_cast<std::uint32_t>(TavHeader(links[0]).width);
  line_bytes_ = planes_ * width_;
}

// Takes the first plane's description, which stands for the others because the sizes were
// compared, and changes only the channel count and colour type.
void TavMerge8bitPlanes::header(TavHeader& out) const {
  input(0)->header(out);
  out.samples_per_pixel = static_cast<std::int32_t>(planes_);
  out.color_type = color_type_;
}

bool TavMerge8bitPlanes::initiate() { return plane_buffer_.allocate(line_bytes_, "TavMerge8bitPlanes::initiate()"); }

int TavMerge8bitPlanes::read(std::uint8_t* line) {
  // Plane j is stored from byte j x width_. A short line from one plane ends the read before the
  // output is touched.
  for (std::uint32_t j = 0; j < planes_; ++j)
    if (static_cast<std::uint32_t>(input(j)->read(plane_buffer_.data() + std::size_t{j} * width_)) != width_) return 0;
  const std::uint8_t* planes = plane_buffer_.data();
  // Three planes get a loop of their own with the same result as the general one below.
  if (planes_ == 3) {
    const std::uint8_t *a = planes, *b = planes + width_, *c = planes + 2 * std::size_t{width_};
    for (std::uint32_t k = 0; k < width_; ++k) {
      line[3 * k] = a[k];
      line[3 * k + 1] = b[k];
      line[3 * k + 2] = c[k];
    }
  } else {
    // Sample k of plane j goes to byte k x planes_ + j: with 4 planes, sample 2 of plane 1 lands
    // at byte 9.
    for (std::uint32_t j = 0; j < planes_; ++j) {
      const std::uint8_t* p = planes + std::size_t{j} * width_;
      for (std::uint32_t k = 0; k < width_; ++k) line[std::size_t{k} * planes_ + j] = p[k];
    }
  }
  return static_cast<int>(line_bytes_);
}

// The inputs are moved by the same count; the returned number is the last plane's.
int TavMerge8bitPlanes::skip(int n) {
  int r = 0;
  for (std::size_t j = 0; j < inputs(); ++j) r = input(j)->skip(n);
  return r;
}

void TavMerge8bitPlanes::reset() {
  for (std::size_t j = 0; j < inputs(); ++j) input(j)->reset();
}
