/*
 * Turns a codec node's callbacks into pull reads of image lines and, in the other direction, lets
 * a node pull lines from the reader's source link through the instance record. The node's
 * description is fetched once and cached as the header; line size and height both come from that
 * cache. The storage-backed reader delivers nothing until init has rewound the stream, replaced
 * the node and set the line countdown that read uses up. Its node must be freed before the stream
 * it reads from.
 */
#include "tav/core/tessaly_read.h"

#include <cstring>

#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

// ---- TavReadTessaly ----

TavReadTessaly::TavReadTessaly() { fill_instance(); }

TavReadTessaly::TavReadTessaly(TavRead* source) : TavRead(source) { fill_instance(); }

TavReadTessaly::~TavReadTessaly() { free_node(); }

// These entries let the reader pose as an upstream node. The free entry only clears reader state,
// so a module that frees its upstream does not destroy the reader.
void TavReadTessaly::fill_instance() {
  status = tav::kOk;
  info = instance_header;
  line = instance_read;
  free = instance_reset;
}

// The member is cleared before the entry runs, so a repeated call finds null: derived destructors
// free the node early and the base destructor calls this again.
void TavReadTessaly::free_node() {
  TessalyNode* n = node_;
  node_ = nullptr;
  if (n && n->free) n->free(n);
}

// Without a node the zeroed record becomes the header, and its height of 0 makes read deliver
// nothing.
void TavReadTessaly::fetch_info() const {
  if (info_fetched_) return;
  TessalyImageInfo got;
  if (node_ && node_->info) node_->info(node_, &got);
  header_tessaly_.set_image_info(got);
  info_fetched_ = true;
}

void TavReadTessaly::header(TavHeader& out) const {
  fetch_info();
  out = header_tessaly_;
}

int TavReadTessaly::line_size() const {
  fetch_info();
  const TavHeader& h = header_tessaly_;
  const auto n = tav::packed_line_bytes32(h.width, h.samples_per_pixel, h.bits_per_sample);
  return n ? *n : 0;
}

int TavReadTessaly::read(std::uint8_t* buffer) {
  fetch_info();
  if (node_ && node_->status < 1) {
    tav_report(node_->status, "TavReadTessaly::read()");
    return 0;
  }
  if (!node_ || lines_read_ >= header_tessaly_.height) return 0;
  // Counted before the node is asked, so a failed line still uses up one of the header's lines.
  ++lines_read_;
  const std::int32_t s = node_->line(node_, buffer);
  // A status above 1 is a warning: it is reported, yet the line counts as delivered.
  if (s != 1) tav_report(s, "TavReadTessaly::read()");
  return s > 0 ? line_size() : 0;
}

void TavReadTessaly::reset() { tav_report(tav::kWrongKind, "TavReadTessaly::reset()"); }

// ---- the instance entries ----

TavReadTessaly* TavReadTessaly::of(TessalyNode* instance) {
  // The instance record is the second base, so its address can differ from the reader's; the casts
  // adjust it, which is valid only for a record inside a TavReadTessaly.
  return static_cast<TavReadTessaly*>(static_cast<TavInstanceTessaly*>(instance));
}

std::int32_t TavReadTessaly::instance_header(TessalyNode* instance, TessalyImageInfo* out) {
  TavReadTessaly* r = of(instance);
  TavRead* s = r->source();
  if (!s || !out) return tav::kBadArgument;
  r->source_header_ = TavHeaderTessaly(s);
  r->source_header_.image_info(*out);
  return 1;
}

std::int32_t TavReadTessaly::instance_read(TessalyNode* instance, std::uint8_t* buffer) {
  TavRead* s = of(instance)->source();
  return s && s->read(buffer) > 0 ? 1 : 0;
}

std::int32_t TavReadTessaly::instance_reset(TessalyNode* instance) {
  TavReadTessaly* r = of(instance);
  // The source link is not moved here; TavReadTessalyCreator::reset resets it after freeing the
  // node.
  r->info_fetched_ = false;
  r->lines_read_ = 0;
  return 1;
}

// ---- TavReadRasterTessaly ----

namespace {

// Size 100 at position 30 gives a window of 70 bytes; a negative position, or one at or past the
// end, gives 0.
std::int32_t bytes_after_position(InputStorage* storage) {
  if (!storage) return 0;
  const std::int32_t size = storage->size();
  const std::int32_t at = storage->tell();
  return size > at && at >= 0 ? size - at : 0;
}

}  // namespace

TavReadRasterTessaly::TavReadRasterTessaly(InputStorage* storage)
    : storage_(storage), nested_(storage, bytes_after_position(storage)) {}

// The node may still use the stream while it is freed (to hand back the byte order, say).
TavReadRasterTessaly::~TavReadRasterTessaly() {
  free_node();
  if (stream_) stream_->close(stream_);
}

LorvenaStream* TavReadRasterTessaly::stream() {
  if (!stream_) {
    nested_.to_begin();
    // A bare file is read through a buffer of the reader's own, not a system call per request.
    if (!ahead_.attach(&nested_, storage_)) return nullptr;
    stream_ = tavCreateStreamByLorvenaInputStorage(ahead_.input());
  }
  return stream_;
}

bool TavReadRasterTessaly::init() {
  LorvenaStream* s = stream();
  if (!s) {
    tav_report(tav::kNoMemory, "TavRead23::init()");
    return false;
  }
  s->seek(s->storage, 0, 0);
  free_node();
  lines_left_ = 0;  // nothing is read from a node that could not be made
  node_ = create_instance();
  if (!node_) {
    tav_report(tav::kNoMemory, "TavReadRasterTessaly::init()");
    return false;
  }
  if (node_->status < 1) {
    tav_report(node_->status, "TavReadRasterTessaly::init()");
    return false;
  }
  TavHeader h;
  header(h);
  lines_left_ = h.height > 0 ? h.height : 0;
  last_status_ = tav::kOk;
  return true;
}

int TavReadRasterTessaly::read(std::uint8_t* buffer) {
  if (lines_left_ <= 0) return 0;
  --lines_left_;
  const int size = line_size();
  if (last_status_ > 0 || (last_status_ == tav::kBadData && lines_follow_bad_data())) {
    std::int32_t s = node_->line(node_, buffer);
    if (s == -3) s = -4;
    if (s > 0) {
      if (s != 1) tav_report(s, "TavReadTessaly::read()");
      // A good line after bad data leaves the damage on record.
      if (last_status_ > 0) last_status_ = s;
      return size;
    }
    last_status_ = s;
  }
  // Never a stale line, and never a failure reported as success.
  if (size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
  tav_report(last_status_ < 0 ? 4 : last_status_, "TavReadTessaly::read()");
  return size;
}

// With 3 lines left, skip(10) asks the base for 3.
int TavReadRasterTessaly::skip(int n) { return TavRead::skip(n < lines_left_ ? n : lines_left_); }
