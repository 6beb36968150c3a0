/*
 * Builds codec nodes by setting function pointers on structs derived from TessalyNode; their work
 * on a line is a plain bit inversion. Callers pull lines through a decoder or filter, or push them
 * into an encoder after its start. The plan decides when lines fail, and the shared log keeps the
 * counts after a node has deleted itself in its free entry. Row lengths come from info_seen, so
 * that must be filled before the first line.
 */
#include "support/test_codec.h"

#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/status_codes.h"

#include <utility>

namespace codectest {

std::int32_t row_bytes(const TessalyImageInfo& info) {
  // The bits of one pixel are the upper half of depth_code; the unsigned cast keeps a set top bit
  // from spreading in the shift. The product is 64 bits wide and is rounded up to whole bytes:
  // width 10 with depth_code 0x00010000 gives 10 bits, and (10 + 7) / 8 = 2 bytes.
  const auto bits = static_cast<std::int64_t>(static_cast<std::uint32_t>(info.depth_code) >> 16);
  return static_cast<std::int32_t>((std::int64_t{info.width} * bits + 7) / 8);
}

namespace {

void invert(std::uint8_t* p, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

struct TestNode : TessalyNode {
  NodePlan plan;
  std::shared_ptr<NodeLog> log;
  std::int32_t lines_done = 0;
  TessalyImageInfo info_seen;

  // The status the next line answers, or 1 when it is to be done.
  std::int32_t next_line() {
    ++log->lines;
    ++lines_done;
    // The count goes up before the test and includes refused lines, so with fail_line 2 the first
    // call answers 1 and the second and later ones answer fail_status.
    return plan.fail_line > 0 && lines_done >= plan.fail_line ? plan.fail_status : 1;
  }
};

template <class N>
N* as(TessalyNode* n) {
  return static_cast<N*>(n);
}

// ---- filter ----

struct FilterNode : TestNode {
  TessalyNode* upstream = nullptr;
};

std::int32_t filter_info(TessalyNode* node, TessalyImageInfo* out) {
  auto* n = as<FilterNode>(node);
  const std::int32_t s = n->upstream->info(n->upstream, out);
  // filter_line takes its row length from this copy, so info must be called before lines are
  // pulled.
  n->info_seen = *out;
  return s;
}

std::int32_t filter_line(TessalyNode* node, std::uint8_t* buffer) {
  auto* n = as<FilterNode>(node);
  const std::int32_t s = n->next_line();
  if (s <= 0) return s;
  // An upstream failure comes out as -11 whatever its own status was, and the buffer is not
  // inverted.
  if (n->upstream->line(n->upstream, buffer) <= 0) return -11;
  invert(buffer, row_bytes(n->info_seen));
  return s;
}

std::int32_t filter_free(TessalyNode* node) {
  auto* n = as<FilterNode>(node);
  // The filter owns its upstream node and frees it first; the upstream's answer is passed on to
  // the caller.
  const std::int32_t s = n->upstream->free(n->upstream);
  ++n->log->freed;
  delete n;
  return s;
}

// ---- decoder ----

struct DecodeNode : TestNode {
  LorvenaStream* stream = nullptr;
};

std::int32_t decode_info(TessalyNode* node, TessalyImageInfo* out) {
  *out = as<DecodeNode>(node)->info_seen;
  return node->status;
}

std::int32_t decode_line(TessalyNode* node, std::uint8_t* buffer) {
  auto* n = as<DecodeNode>(node);
  std::int32_t s = n->next_line();
  if (s <= 0) return s;
  const std::int32_t row = row_bytes(n->info_seen);
  if (n->stream->read(buffer, 1, row, n->stream->storage) != row) return -11;
  invert(buffer, row);
  return s;
}

// Hands the byte order back on the way out, as the real decoders do: the stream must still be there.
std::int32_t decode_free(TessalyNode* node) {
  auto* n = as<DecodeNode>(node);
  n->stream->set_little_endian(n->stream, 0);
  ++n->log->freed;
  delete n;
  return 1;
}

// ---- encoder ----

struct EncodeNode : TestNode {
  LorvenaStream* stream = nullptr;
};

std::int32_t encode_start(TessalyNode* node, void* record) {
  auto* n = as<EncodeNode>(node);
  auto* r = static_cast<TessalyCodecHeader*>(record);
  ++n->log->starts;
  n->log->started = r->info;
  n->log->record = {r->codec_value, r->coding_mask, r->reserved[0], r->reserved[1], r->reserved[2]};
  n->info_seen = r->info;
  LorvenaStream* s = n->stream;
  const bool ok = s->putc('T', s->storage) == 'T' && s->putc('I', s->storage) == 'I' &&
                  s->write16(r->info.width, s->storage) >= 0 && s->write16(r->info.height, s->storage) >= 0 &&
                  s->write32(r->info.depth_code, s->storage) == r->info.depth_code;
  return ok ? n->plan.start_status : -11;
}

std::int32_t encode_line(TessalyNode* node, std::uint8_t* buffer) {
  auto* n = as<EncodeNode>(node);
  const std::int32_t s = n->next_line();
  if (s <= 0) return s;
  // Inverting a copy leaves the caller's buffer as it was.
  std::vector<std::uint8_t> row(buffer, buffer + row_bytes(n->info_seen));
  invert(row.data(), static_cast<std::int32_t>(row.size()));
  const auto size = static_cast<std::int32_t>(row.size());
  // The row goes out as one item of size bytes, so success is the answer 1 and not the byte count;
  // a row of no bytes is not written at all.
  if (size && n->stream->write(row.data(), size, 1, n->stream->storage) != 1) return -11;
  return s;
}

// Completes the stream with an end byte.
std::int32_t encode_free(TessalyNode* node) {
  auto* n = as<EncodeNode>(node);
  // Without a logged start no header was written, so no end byte follows either.
  if (n->log->starts) n->stream->putc('E', n->stream->storage);
  ++n->log->freed;
  delete n;
  return 1;
}

}  // namespace

TessalyNode* make_encode_node(LorvenaStream* stream, const NodePlan& plan, std::shared_ptr<NodeLog> log) {
  if (!stream) return nullptr;
  auto* n = new EncodeNode;
  n->status = plan.status;
  n->plan = plan;
  n->log = std::move(log);
  n->stream = stream;
  n->start = encode_start;
  n->line = encode_line;
  n->free = encode_free;
  ++n->log->made;
  return n;
}

TessalyNode* make_filter_node(TessalyNode* upstream, const NodePlan& plan, std::shared_ptr<NodeLog> log) {
  auto* n = new FilterNode;
  n->status = plan.status;
  n->plan = plan;
  n->log = std::move(log);
  n->upstream = upstream;
  n->info = filter_info;
  n->line = filter_line;
  n->free = filter_free;
  ++n->log->made;
  return n;
}

TessalyNode* make_decode_node(LorvenaStream* stream, const NodePlan& plan, std::shared_ptr<NodeLog> log) {
  auto* n = new DecodeNode;
  n->status = plan.status;
  n->plan = plan;
  n->log = std::move(log);
  n->stream = stream;
  n->info = decode_info;
  n->line = decode_line;
  n->free = decode_free;
  ++n->log->made;
  void* s = stream->storage;
  TessalyImageInfo& i = n->info_seen;
  const bool ok = stream->getc(s) == 'T' && stream->getc(s) == 'I';
  i.width = stream->read16(s);
  i.height = stream->read16(s);
  i.depth_code = stream->read32(s);
  i.layout = kTessalyDefaultLayout;
  // A bad header overrides the planned status but still gives a node, which the caller has to
  // free.
  if (!ok || i.width < 0 || i.height < 0) n->status = tav::kBadInput;
  return n;
}

std::vector<std::uint8_t> encode(std::int32_t width, std::int32_t height, std::int32_t depth_code,
                                 const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> out = {'T', 'I'};
  auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  put16(static_cast<std::uint32_t>(width));
  put16(static_cast<std::uint32_t>(height));
  // The depth goes out as two halves, the high one first: 0x00180001 becomes the bytes 00 18 00
  // 01.
  put16(static_cast<std::uint32_t>(depth_code) >> 16);
  put16(static_cast<std::uint32_t>(depth_code) & 0xFFFF);
  for (const auto& r : rows)
    for (std::uint8_t b : r) out.push_back(static_cast<std::uint8_t>(~b));
  return out;
}

}  // namespace codectest
