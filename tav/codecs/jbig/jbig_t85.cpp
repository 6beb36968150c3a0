// The T.85 stream layer over the JBIG coder: the reader node and the reader links.
#include "tav/codecs/jbig/jbig_t85.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "tav/bilevel/read_code.h"
#include "tav/codecs/jbig/detail/jbig_coder.h"
#include "tav/codecs/jbig/detail/jbig_link_steps.h"
#include "tav/codecs/jbig/detail/jbig_shared.h"
#include "tav/codecs/jbig/detail/jbig_stream_io.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/read_data.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/core/storage_buffer.h"

namespace {

constexpr std::int32_t kMaxLines = 0x7FFFFFFF;
constexpr std::int32_t kDepthCode = 0x00010049;  // 1 bit per pixel, reversed gray

// The coder context with the storage its bytes come from behind it.
struct T85Coder {
  TavJBIGContext context;
  InputStorage* storage;
};

struct T85ReaderNode : TessalyNode {
  InputStorage* storage = nullptr;
  std::int32_t count = 0;  // lines to deliver
  std::int32_t bytes_per_line = 0;
  std::int32_t delivered = 0;
  T85Coder* coder = nullptr;
  ReadAheadInput ahead;  // what the coder reads the storage through
};

T85Coder* new_coder() { return static_cast<T85Coder*>(tav::detail::jbig_record_new(sizeof(T85Coder))); }

std::int32_t reader_info(TessalyNode* node, TessalyImageInfo* out) {
  auto* n = static_cast<T85ReaderNode*>(node);
  out->width = static_cast<std::int32_t>(n->coder->context.xd);
  out->height = n->count;
  out->depth_code = kDepthCode;
  out->layout = kTessalyDefaultLayout;
  out->palette = nullptr;
  return 1;
}

std::int32_t reader_line(TessalyNode* node, std::uint8_t* buffer) {
  auto* n = static_cast<T85ReaderNode*>(node);
  TavJBIGContext* c = &n->coder->context;
  if (n->delivered >= n->count) return 0;
  if (n->delivered == 0 && c->state == 0x4002) tavjbig_dec_begin(c);
  if (const int e = tavjbig_error(c)) return tavjbig_map_error(e);
  // The coder ends before the lines the page was described with: the data do not hold them.
  if (tavjbig_plane(c) >= tavjbig_planes(c) || tavjbig_line(c) >= tavjbig_height(c)) return tav::kBadInput;
  if (const int e = tavjbig_dec_read_line(c, buffer)) return tavjbig_map_error(e);
  ++n->delivered;
  // The end marker after the last line is taken now, while the storage is there: the node may be
  // freed after whoever owns the storage. Its failure is the free's answer.
  if (n->delivered == n->count) tav::detail::jbig_finish_if_reading(c);
  return 1;
}

std::int32_t reader_free(TessalyNode* node) {
  auto* n = static_cast<T85ReaderNode*>(node);
  int e = 0;
  if (n->coder) {
    e = tavjbig_error(&n->coder->context);
    tav::detail::jbig_record_free(n->coder, sizeof(T85Coder));
  }
  delete n;
  return e ? tavjbig_map_error(e) : 1;
}

// ---- writer node ----

struct T85WriteCoder {
  TavJBIGContext context;
  LorvenaStream* stream;
};

struct T85WriterNode : TessalyNode {
  std::int32_t bytes_per_line = 0;
  std::int32_t lines_written = 0;
  T85WriteCoder* coder = nullptr;
  std::int32_t l0 = 0;
  std::uint8_t mx = 0;
  std::uint8_t options = 0;
};

std::int32_t writer_start(TessalyNode* node, void* record) {
  auto* n = static_cast<T85WriterNode*>(node);
  const TessalyImageInfo& info = static_cast<TessalyCodecHeader*>(record)->info;
  if ((info.depth_code >> 16) != 1) return -203;
  TavJBIGContext* c = &n->coder->context;
  n->bytes_per_line = static_cast<std::int32_t>((std::int64_t{info.width} + 7) / 8);
  tavjbig_enc_init(c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  // Negative sizes become values the parameter check refuses.
  tavjbig_set_size(c, static_cast<std::uint32_t>(info.width), static_cast<std::uint32_t>(std::max(info.height, 0)));
  tavjbig_enc_set_output(c, tav::detail::jbig_stream_output, n->coder->stream);
  if (n->l0 != 0) tavjbig_set_stripe_lines(c, static_cast<std::uint32_t>(n->l0));
  if (n->mx != 0) tavjbig_set_mx(c, n->mx);
  if (const std::uint8_t o = tavjbig_option_mask(n->options)) tavjbig_set_options(c, o);
  if (const int e = tavjbig_enc_write_header(c)) return tavjbig_map_error(e);
  return 1;
}

std::int32_t writer_line(TessalyNode* node, std::uint8_t* line) {
  auto* n = static_cast<T85WriterNode*>(node);
  TavJBIGContext* c = &n->coder->context;
  if (n->lines_written == 0) tavjbig_enc_begin(c);
  if (const int e = tavjbig_enc_write_line(c, line)) return tavjbig_map_error(e);
  ++n->lines_written;
  return 1;
}

std::int32_t writer_free(TessalyNode* node) {
  auto* n = static_cast<T85WriterNode*>(node);
  const int e = tavjbig_enc_finish(&n->coder->context);
  tav::detail::jbig_record_free(n->coder, sizeof(T85WriteCoder));
  delete n;
  return e ? tavjbig_map_error(e) : 1;
}

}  // namespace

namespace {

// The record a thread released last, kept for the next.
struct SpareRecord {
  void* record = nullptr;
  std::size_t size = 0;
  SpareRecord() = default;
  SpareRecord(const SpareRecord&) = delete;
  SpareRecord& operator=(const SpareRecord&) = delete;
  ~SpareRecord() { std::free(record); }
};
thread_local SpareRecord t_spare;

}  // namespace

void* tav::detail::jbig_record_new(std::size_t size) {
  if (t_spare.record && t_spare.size == size) {
    void* record = std::exchange(t_spare.record, nullptr);
    std::memset(record, 0, size);
    return record;
  }
  return std::calloc(1, size);
}

void tav::detail::jbig_record_free(void* record, std::size_t size) {
  if (!record) return;
  if (t_spare.record) {
    std::free(record);
    return;
  }
  t_spare.record = record;
  t_spare.size = size;
}

int tav::detail::jbig_storage_input(TavJBIGContext* c, void* user) {
  const std::int32_t b = static_cast<InputStorage*>(user)->get();
  if (b < 0) {
    tavjbig_set_error(c, kTavJBIGIOFailure);
    return 0;
  }
  return b;
}

void tav::detail::jbig_stream_output(TavJBIGContext* c, int byte, void* user) {
  auto* s = static_cast<LorvenaStream*>(user);
  if (s->putc(byte & 0xFF, s->storage) == -1) tavjbig_set_error(c, kTavJBIGIOFailure);
}

namespace {

// The stream's bytes from a storage in blocks, for the scan.
class BlockReader {
 public:
  explicit BlockReader(InputStorage* s) : storage_(s) {}
  // The next byte; -1 at the end.
  std::int32_t next() {
    if (at_ == end_) {
      end_ = storage_->read(block_, sizeof block_);
      at_ = 0;
      if (end_ <= 0) {
        end_ = 0;
        return -1;
      }
    }
    return block_[at_++];
  }
  // The next 0xFF of the stripe data; false at the end.
  bool find_esc() {
    for (;;) {
      const auto* hit =
          static_cast<const std::uint8_t*>(std::memchr(block_ + at_, 0xFF, static_cast<std::size_t>(end_ - at_)));
      if (hit) {
        at_ = static_cast<std::int32_t>(hit - block_) + 1;
        return true;
      }
      at_ = end_;
      if (next() < 0) return false;
      --at_;
    }
  }
  bool skip(std::uint32_t n) {
    for (; n > 0; --n)
      if (next() < 0) return false;
    return true;
  }
  bool u32(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::int32_t b = next();
      if (b < 0) return false;
      v = (v << 8) | static_cast<std::uint32_t>(b);
    }
    return true;
  }

 private:
  InputStorage* storage_;
  std::uint8_t block_[4096];
  std::int32_t at_ = 0;
  std::int32_t end_ = 0;
};

}  // namespace

std::optional<std::uint32_t> tav::detail::jbig_scan_height(const TavJBIGContext* c, InputStorage* storage) {
  std::uint32_t yd = c->yd;
  if (!(c->options & kTavJBIGVLength) || c->l0 == 0 || c->p == 0) return yd;
  // A NEWLEN follows the stripe that holds the new last line. One behind a later stripe (or, plane
  // by plane, behind a stripe of a later plane) comes after lines past the new end were decoded.
  const auto late = [&](std::uint64_t stripes, std::uint32_t v) {
    if (stripes == 0 || v == yd) return false;
    const std::uint64_t ended = stripes - 1;  // the stripe just ended, in coding order
    std::uint64_t stripe = ended / c->p;
    if (!(c->order & kTavJBIGSmid)) {
      const std::uint64_t per_plane = (std::uint64_t{yd} + c->l0 - 1) / c->l0;
      if (ended >= per_plane) return true;
      stripe = ended;
    }
    return v <= stripe * c->l0;
  };
  bool refused = false;
  const std::int32_t position = storage->tell();
  BlockReader in(storage);
  std::uint64_t stripes = 0;
  const auto covered = [&] { return stripes >= std::uint64_t{c->p} * ((std::uint64_t{yd} + c->l0 - 1) / c->l0); };
  // After an ESC of the coded data: true at the stripe's end marker, false at its end or an ABORT,
  // else (the ESC was data) it goes on.
  const auto stripe_end = [&](std::int32_t x, bool& stop) {
    while (x == kJBIGEsc) x = in.next();
    stop = x < 0 || x == kJBIGAbort;
    return x == kJBIGSdNorm || x == kJBIGSdRst;
  };
  for (bool stop = false; !stop;) {
    // The marker segments between stripes.
    std::int32_t b = in.next();
    std::int32_t m = -1;  // the code after an ESC that starts the coded data
    for (; b == kJBIGEsc && !stop; b = in.next()) {
      m = in.next();
      std::uint32_t v = 0;
      if (m == kJBIGNewLen) {
        stop = !in.u32(v) || v == 0 || v > yd;
        // Once the stripes hold every line, the image is whole: a late NEWLEN behind it is
        // never read by the decoder, and ends the scan.
        if (!stop && late(stripes, v)) {
          stop = true;
          refused = !covered();
        }
        if (!stop) yd = v;
      } else if (m == kJBIGComment) {
        stop = !in.u32(v) || !in.skip(v);
      } else if (m == kJBIGAtMove) {
        stop = !in.skip(6);
      } else {
        break;
      }
    }
    if (stop || covered() || b < 0) break;
    if (b == kJBIGEsc && stripe_end(m, stop)) {
      ++stripes;
      continue;
    }
    // The coded data up to its end marker.
    bool found = false;
    while (!stop && !found && in.find_esc()) found = stripe_end(in.next(), stop);
    if (!found) break;
    ++stripes;
  }
  storage->seek_from_begin(position);
  if (refused) return std::nullopt;
  return yd;
}

void tav::detail::jbig_finish_if_reading(TavJBIGContext* c) {
  if (c->state == 0x4004 || c->state == 0x4008 || c->state == 0x4010) tavjbig_dec_finish(c);
}

int tavjbig_map_error(int number) {
  switch (number) {
    case 1:
    case 3:
    case 7:
    case 8:
    case 9: return tav::kBadInput;
    case 4:
    case 5:
    case 6: return tav::kIOFailure;
    default: return number >= 10 && number <= 19 ? tav::kBadArgument : 0;
  }
}

std::uint8_t tavjbig_option_mask(std::uint8_t options) {
  return static_cast<std::uint8_t>(options & (kTavJBIGLrlTwo | kTavJBIGVLength | kTavJBIGTpbOn));
}

TessalyNode* tavjbig_t85_reader_new(InputStorage* storage, std::int32_t count) {
  // A node that could deliver no line is refused, and said so: it would pass for an empty image.
  if (!storage || count <= 0) {
    tav_report(tav::kBadArgument, "tavjbig_t85_reader_new()");
    return nullptr;
  }
  const std::int32_t position = storage->tell();
  auto* node = new (std::nothrow) T85ReaderNode;
  T85Coder* coder = node ? new_coder() : nullptr;
  // A bare file is read through a buffer of the node's own, not a system call per byte.
  if (!coder || !node->ahead.attach(storage)) {
    tav::detail::jbig_record_free(coder, sizeof(T85Coder));
    delete node;
    return nullptr;
  }
  InputStorage* const input = node->ahead.input();
  const auto refuse = [&](TessalyNode* result) {
    tav::detail::jbig_record_free(coder, sizeof(T85Coder));
    delete node;  // drops the buffer first: the storage can then be put back
    storage->seek_from_begin(position);
    return result;
  };
  coder->storage = input;
  TavJBIGContext* c = &coder->context;
  tavjbig_dec_init(c, 0, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  tavjbig_dec_set_input(c, tav::detail::jbig_storage_input, input);
  // Not a stream this reader takes: not of this kind rather than out of memory; wider than the
  // coder's lines, a width it cannot handle.
  if (const int e = tavjbig_dec_read_header(c))
    return refuse(tav_tessaly_error_node(e == kTavJBIGBadXD && c->xd > 0 ? tav::kBadWidth : tav::kNotThisFormat));
  node->status = tav::kOk;
  node->info = reader_info;
  node->line = reader_line;
  node->free = reader_free;
  node->storage = storage;
  // The page as NEWLEN leaves it, not as the header may announce it.
  const std::optional<std::uint32_t> scanned = tav::detail::jbig_scan_height(c, input);
  if (!scanned) return refuse(tav_tessaly_error_node(tav::kBadInput));
  const std::uint32_t height = *scanned;
  node->count = static_cast<std::int32_t>(
      std::min<std::uint32_t>({static_cast<std::uint32_t>(count), height, static_cast<std::uint32_t>(kMaxLines)}));
  node->bytes_per_line = static_cast<std::int32_t>((c->xd + 7) / 8);
  node->coder = coder;
  return node;
}

TessalyNode* tavjbig_t85_writer_new(LorvenaStream* stream, std::int32_t l0, std::int32_t mx, std::int32_t options) {
  return tav::detail::jbig_writer_node_new<T85WriterNode, T85WriteCoder>(stream, l0, mx, options, writer_start,
                                                                         writer_line, writer_free);
}

TavReadJBIGT85Header::TavReadJBIGT85Header(InputStorage* storage) {
  TessalyImageInfo info;
  if (!hold(tavjbig_t85_reader_new(storage, kMaxLines), info)) return;
  header.bits_per_sample = 1;
  header.samples_per_pixel = 1;
  header.color_type = TavColorType::default_gray_reverse();
}

TavReadJBIG::TavReadJBIG(InputStorage* storage, const TavHeader& header, TessalyNode* node, const Kind& kind)
    : storage_(storage),
      bytes_per_line_(static_cast<std::int32_t>(
          (std::int64_t{header.samples_per_pixel} * header.bits_per_sample * header.width + 7) / 8)),
      header_(header),
      node_(node),
      kind_(kind) {}

TavReadJBIG::~TavReadJBIG() {
  if (node_) node_->free(node_);
}

int TavReadJBIG::read(std::uint8_t* line) {
  if (!node_) return 0;
  const std::int32_t r = node_->line(node_, line);
  if (r > 0) return bytes_per_line_;
  // The end of the lines is silent; a failure is not, or a cut image would pass for a whole one.
  if (r < 0 && !failure_reported_) {
    failure_reported_ = true;
    tav_report(r, kind_.read_text);
  }
  return 0;
}

void TavReadJBIG::reset() {
  // The node first: it hands the storage back where it read up to, then it goes to the start.
  if (node_) node_->free(node_);
  node_ = nullptr;
  storage_->to_begin();
  node_ = kind_.open(storage_);
  failure_reported_ = false;
  if (!node_ || node_->status <= 0) {
    if (node_) node_->free(node_);
    node_ = nullptr;
    tav_report(tav::kError, kind_.reset_text);
  }
}

namespace {

constexpr TavReadJBIG::Kind kT85Kind{[](InputStorage* s) { return tavjbig_t85_reader_new(s, kMaxLines); },
                                     "TavReadJBIGT85::read()", "TavReadJBIGT85::reset()"};

}  // namespace

TavReadJBIGT85::TavReadJBIGT85(InputStorage* storage, TavReadJBIGT85Header& header)
    : TavReadJBIG(storage, header.header, header.take_node(), kT85Kind) {}

TavReadJBIGT85Header* TavReadJBIGT85::private_header(InputStorage* storage) {
  return tav::detail::jbig_private_header<TavReadJBIGT85Header>(storage, "TavReadJBIGT85::private_header()");
}

TavReadJBIGT85* TavReadJBIGT85::create(InputStorage* storage, TavReadJBIGT85Header* header) {
  return tav::detail::jbig_create_reader<TavReadJBIGT85>(
      storage, header, "TavReadJBIGT85::create()", "TavReadJBIGT85::private_header()",
      [storage](TavReadJBIGT85Header& h) { return new (std::nothrow) TavReadJBIGT85(storage, h); });
}

template <>
TavInputOwningRead<TavReadJBIGT85>* TavReadProcessBridge<TavReadJBIGT85>::create_default(TavRoot* source) {
  return create(source, TavReadJBIGT85Creator(nullptr), nullptr);
}

// ---- writing ----

TavPushWriteT85::TavPushWriteT85(OutputStorage* output, const TavHeader& header, const TavEncodeJBIGT85Option& option,
                                 bool bit_reverse)
    : TavPushWriteTessaly(output, header, bit_reverse), option_(option), tessaly_header_(header, 0) {}

void TavPushWriteT85::header(TavHeader& out) const {
  TavPushWriteTessaly::header(out);
  out.encode_type = kTavJBIG;
}

TessalyNode* TavPushWriteT85::create_instance() {
  return tavjbig_t85_writer_new(stream(), option_.stripe_lines, option_.max_at_shift, option_.options);
}

std::int32_t TavPushWriteT85::start_instance(TessalyNode* node) {
  TessalyCodecHeader* record = tessaly_header_.codec_header();
  if (!record) return tav::kNoMemory;
  return node->start(node, record);
}

TavPushWriteT85* TavPushWriteT85::create(OutputStorage* output, const TavHeader& header,
                                         const TavEncodeJBIGT85Option* option, bool bit_reverse) {
  std::int32_t status = tav::kOk;
  if (!output || output->is_closed())
    status = tav::kBadArgument;
  else if (std::int64_t{header.samples_per_pixel} * header.bits_per_sample != 1 || header.encode_type != kTavRaw)
    status = tav::kBadInput;
  if (status != tav::kOk) {
    tav_report(status, "TavPushWriteT85:create()");
    return nullptr;
  }
  const TavEncodeJBIGT85Option defaults(128, 0, 0);
  TavHolder<TavPushWriteT85> holder(new (std::nothrow)
                                        TavPushWriteT85(output, header, option ? *option : defaults, bit_reverse));
  if (holder.empty()) {
    tav_report(tav::kNoMemory, "TavPushWriteT85:create()");
    return nullptr;
  }
  return tav_create_end(holder);
}

TavPushPullWriteBridge* TavWriteJBIGT85::create(TavRoot* link, OutputStorage* output,
                                                const TavEncodeJBIGT85Option* option, bool bit_reverse) {
  return tav::detail::jbig_write_chain<TavPushWriteT85>(link, output, option, bit_reverse, "TavWriteJBIGT85::create()");
}
