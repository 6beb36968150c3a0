// Private to the JBIG stream layers: the factory steps the T.85 and T.43 links share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "tav/bilevel/read_code.h"
#include "tav/codecs/jbig/detail/jbig_stream_io.h"
#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/core/tessaly.h"

namespace tav::detail {

// A writing node of either stream kind over a fresh coder record (Node: l0, mx, options and a
// coder with its stream); an error node with -1 when memory runs out, the stream back at its
// position.
template <class Node, class Coder>
TessalyNode* jbig_writer_node_new(LorvenaStream* stream, std::int32_t l0, std::int32_t mx, std::int32_t options,
                                  std::int32_t (*start)(TessalyNode*, void*),
                                  std::int32_t (*line)(TessalyNode*, std::uint8_t*),
                                  std::int32_t (*free)(TessalyNode*)) {
  if (!stream) return tav_tessaly_error_node(kNoMemory);
  const std::int32_t position = stream->tell(stream->storage);
  auto* coder = static_cast<Coder*>(jbig_record_new(sizeof(Coder)));
  auto* node = coder ? new (std::nothrow) Node : nullptr;
  if (!node) {
    jbig_record_free(coder, sizeof(Coder));
    stream->seek(stream->storage, position, 0);
    return tav_tessaly_error_node(kNoMemory);
  }
  coder->stream = stream;
  node->status = tav::kOk;
  node->start = start;
  node->line = line;
  node->free = free;
  node->coder = coder;
  node->l0 = l0;
  node->mx = static_cast<std::uint8_t>(std::clamp(mx, 0, 255));
  node->options = static_cast<std::uint8_t>(options);
  return node;
}

// The header of the stream at the storage's position, or null after a report with text (none
// for a stream not of this kind: the caller says so). A stream whose pixels no link header
// describes is refused with -50, as its lines would not be the size announced.
template <class Header>
Header* jbig_private_header(InputStorage* storage, const char* text) {
  if (!storage || storage->is_closed()) {
    tav_report(kBadArgument, text);
    return nullptr;
  }
  auto* h = new (std::nothrow) Header(storage);
  if (!h) {
    tav_report(kNoMemory, text);
    return nullptr;
  }
  if (h->status == tav::kOk && h->header.samples_per_pixel == 0) {
    delete h;
    tav_report(kUnsupported, text);
    return nullptr;
  }
  if (h->status == tav::kOk) return h;
  if (h->status <= 0) {
    const std::int32_t s = h->status;
    delete h;
    if (s != kNotThisFormat) tav_report(s, text);
    return nullptr;
  }
  tav_report(h->status, text);
  return h;
}

// A reader link over a parsed header (make(header) constructs it, taking the header's node), or
// over the storage's stream when header is null (parsed with header_text). Reports with text.
template <class Link, class Header, class Make>
Link* jbig_create_reader(InputStorage* storage, Header* header, const char* text, const char* header_text,
                         const Make& make) {
  if (!storage || storage->is_closed()) {
    tav_report(kBadArgument, text);
    return nullptr;
  }
  if (header) {
    // A header serves one link: the first takes its node.
    if (!header->node()) {
      tav_report(kBadArgument, text);
      return nullptr;
    }
    TavHolder<Link> holder(make(*header));
    if (holder.empty()) {
      tav_report(kNoMemory, text);
      return nullptr;
    }
    return tav_create_end(holder);
  }
  // A refused stream leaves the storage where it was, also when a report raises.
  struct Restore {
    InputStorage* storage;
    std::int32_t position;
    bool keep = false;
    ~Restore() {
      if (!keep) storage->seek_from_begin(position);
    }
  } restore{storage, storage->tell()};
  std::unique_ptr<Header> own(jbig_private_header<Header>(storage, header_text));
  if (!own) {
    tav_report(kNotThisFormat, text);
    return nullptr;
  }
  Link* link = jbig_create_reader<Link>(storage, own.get(), text, header_text, make);
  restore.keep = link != nullptr;
  return link;
}

// The writing chain over a push writer: the link's lines pulled into a stream on the storage.
// Reports with text: -5 for a link of coded data, -2 for a null link or a null or closed storage.
template <class PushWrite, class Option>
TavPushPullWriteBridge* jbig_write_chain(TavRoot* link, OutputStorage* output, const Option* option, bool bit_reverse,
                                         const char* text) {
  if (dynamic_cast<TavReadCode*>(link) || dynamic_cast<TavReadCodeTiles*>(link)) {
    tav_report(kWrongKind, text);
    return nullptr;
  }
  if (!link || !output || output->is_closed()) {
    tav_report(kBadArgument, text);
    return nullptr;
  }
  TavCreateGuard guard(link);
  // Refused before the push writer starts its stream: a short line would leave bytes behind.
  if (TavRead* in = tav_as_read(link); in && !input_line_fits(in, text)) return nullptr;
  TavHeader h;
  link->header(h);
  PushWrite* writer = PushWrite::create(output, h, option, bit_reverse);
  if (!writer) return nullptr;
  // The bridge takes the writer over, and ends it when it cannot be made.
  TavPushPullWriteBridge* bridge = TavPushPullWriteBridge::create(link, writer, output);
  if (!bridge) return nullptr;
  return tav_create_end(bridge, guard);
}

}  // namespace tav::detail
