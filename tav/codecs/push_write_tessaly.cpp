/*
 * Codes lines into an output storage through a writing node, and lets a pull chain drive that
 * coder. A push writer makes and starts its node in initiate(), hands it one line per write(), and
 * completes the stream by freeing it in finish(); without a node, write() takes nothing. The
 * bridge reads a line from its input, pushes it into the writer, and returns once the output
 * position has moved. Status codes run through all of it: 0 and below stop the work, while codes
 * above 1 from a node are reported and the work goes on.
 */
#include "tav/codecs/push_write_tessaly.h"

#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"

// ---- codec header record ----

TavWriteTessalyHeader::TavWriteTessalyHeader(const TavHeader& header, std::int32_t codec_value)
    : TavWriteTessalyHeaderBase(header), codec_value_(codec_value) {
  // Called from the body because it reads codec_value_ and the base's header description, which
  // are set by then. If the record can't be allocated the object still exists, and codec_header()
  // answers null.
  init();
}

namespace {

// The coding bits of a codec header record's mask, one per coding.
namespace tessaly_coding_bit {
constexpr std::int32_t kByteEncode = 0x1;
constexpr std::int32_t kPackBits = 0x10;
constexpr std::int32_t kJPEG = 0x20;
constexpr std::int32_t kMMR = 0x100;
constexpr std::int32_t kWindowsRLE4 = 0x200;
constexpr std::int32_t kWindowsRLE8 = 0x400;
constexpr std::int32_t kLZW = 0x800;
constexpr std::int32_t kFlate = 0x2000;
constexpr std::int32_t kMH = 0x8000;
constexpr std::int32_t kMR = 0x10000;
constexpr std::int32_t kJBIG = 0x20000;
constexpr std::int32_t kJBIGColor = 0x40000;
}  // namespace tessaly_coding_bit

}  // namespace

std::int32_t TavWriteTessalyHeader::coding_mask(std::int32_t encode_type, std::int32_t bits_per_sample) {
  namespace bit = tessaly_coding_bit;
  switch (encode_type) {
    case kTavRaw: return 0;
    case kTavMH: return bit::kMH;
    case kTavMR: return bit::kMR;
    case kTavMMR: return bit::kMMR;
    case kTavJPEG: return bit::kJPEG;
    case kTavJBIG: return bit::kJBIG;
    case kTavJBIGColor: return bit::kJBIGColor;
    case kTavByteEncode: return bit::kByteEncode;
    case kTavPackBits: return bit::kPackBits;
    case kTavLZW:
    case kTavLZW2: return bit::kLZW;
    case kTavFlate: return bit::kFlate;
    // A depth of 4 selects the RLE4 bit; every other depth gets the RLE8 bit.
    case kTavWindowsRLE: return bits_per_sample == 4 ? bit::kWindowsRLE4 : bit::kWindowsRLE8;
    default: return -1;
  }
}

void TavWriteTessalyHeader::init() {
  record_ = tav_make_counted<TessalyCodecHeader>();
  TessalyCodecHeader* r = record_.get();
  if (!r) {
    tav_report(tav::kNoMemory, "TavWriteTessalyHeader::init()");
    return;
  }
  header_tessaly_.image_info(r->info);
  r->codec_value = codec_value_;
  r->coding_mask = coding_mask(encode_type, bits_per_sample);
}

// ---- TavPushWriteTessaly ----

namespace {

// A line length that can't be computed becomes 0, which initiate() refuses together with an empty
// image.
std::int32_t row_bytes_of(const TavHeader& h) {
  const auto n = tav::packed_line_bytes32(h.width, h.samples_per_pixel, h.bits_per_sample);
  return n ? *n : 0;
}

}  // namespace

// Only numbers are stored here. The node has to wait for initiate(), because create_instance() is
// pure virtual and the concrete writer is not yet built while this constructor runs.
TavPushWriteTessaly::TavPushWriteTessaly(OutputStorage* output, const TavHeader& header, bool bit_reverse)
    : TavPushWrite(output, header, bit_reverse, 8192),
      row_bytes_(row_bytes_of(header)),
      lines_expected_(header.height) {}

TavPushWriteTessaly::~TavPushWriteTessaly() { release_node(); }

// Both pointers are cleared before they are used, so a second call, such as the destructor's after
// finish(), frees nothing twice and answers 1. The node goes first: freeing it completes the coded
// data, for which it still needs the open stream.
std::int32_t TavPushWriteTessaly::release_node() {
  TessalyNode* n = node_;
  node_ = nullptr;
  std::int32_t s = 1;
  if (n && n->free) s = n->free(n);
  LorvenaStream* stream = stream_;
  stream_ = nullptr;
  if (stream) stream->close(stream);
  return s;
}

std::int32_t TavPushWriteTessaly::finish() {
  if (finished_) return status_;
  // Only the node's write failures count here: a stream left short is the caller's doing, and
  // the bridge, which counts the lines, reports it.
  if (release_node() == tav::kIOFailure) fail(tav::kIOFailure);
  // The base finishes last, after the freed node has put out its final bytes.
  return TavPushWrite::finish();
}

LorvenaStream* TavPushWriteTessaly::stream() {
  if (!stream_) stream_ = tavCreateStreamByLorvenaOutputStorage(output_);
  return stream_;
}

bool TavPushWriteTessaly::initiate() {
  // No stream holds an image without lines, and a negative height announces none.
  if (lines_expected_ <= 0 || row_bytes_ <= 0) {
    status_ = tav::kBadHeight;
    tav_report(tav::kBadHeight, "TavPushWriteTessaly::initiate() - the image has no lines.");
    return false;
  }
  if (!TavPushWrite::initiate()) return false;
  node_ = create_instance();
  if (!node_) {
    status_ = tav::kNoMemory;
    tav_report(tav::kNoMemory, "TavPushWriteTessaly::initiate()");
    return false;
  }
  // A node can exist and still carry a failure. A code below 1 is kept in status_ and ends the
  // start; another code that isn't kOk is only reported. A failed node stays in node_, to be freed
  // by release_node().
  if (node_->status != tav::kOk) {
    if (node_->status < 1) status_ = node_->status;
    tav_report(node_->status, "TavPushWriteTessaly::initiate()");
    if (node_->status < 1) return false;
  }
  const std::int32_t s = start_instance(node_);
  if (s != 1) {
    if (s < 1) status_ = s;
    tav_report(s, "TavPushWriteTessaly::initiate()");
    if (s < 1) return false;
  }
  return true;
}

std::int32_t TavPushWriteTessaly::write(const std::uint8_t* line) {
  if (lines_written_ >= lines_expected_ || !node_ || status_ <= 0) return 0;
  // A writing node only reads the line.
  const std::int32_t s = node_->line(node_, const_cast<std::uint8_t*>(line));
  // A refused line is not counted, so complete() stays false and the stored status makes later
  // calls answer 0. A code such as 2 is reported, but the line counts as written.
  if (s != 1) {
    if (s <= 0) status_ = s;
    tav_report(s, "TavPushWriteTessaly::write()");
    if (s <= 0) return 0;
  }
  ++lines_written_;
  return row_bytes_;
}

void TavPushWriteTessaly::end() {
  // A failure seen before was reported where it happened.
  const std::int32_t before = status_;
  // The result is held in a local because the writer is gone by the time it is reported.
  const std::int32_t s = finish();
  delete this;
  if (before > 0 && s <= 0) tav_report(s, "TavPushWriteTessaly::end() - can't complete the stream.");
}

// ---- TavPushPullWriteBridge ----

TavPushPullWriteBridge* TavPushPullWriteBridge::create(TavRoot* input, TavPushWrite* writer, OutputStorage* output) {
  // Taking the writer before any check means each early return also ends it. It is released only
  // once the bridge exists and holds it in its own writer_.
  TavHolder<TavPushWrite> held(writer);
  TavCreateGuard guard(input);
  TavRead* in = tav_as_read(input);
  if (!in || !writer || !output) {
    tav_report(tav::kBadArgument, "TavPushPullWriteBridge::create()");
    return nullptr;
  }
  // The coder takes raw lines of its own depth and samples; other lines would be coded as such.
  TavHeader coder;
  writer->header(coder);
  const TavHeader h(input);
  // Only the kind of samples is compared here, for instance 1 sample against the coder's 3;
  // whether the lines are long enough is checked in initiate().
  if (h.encode_type != kTavRaw || h.sample_format != 0 || h.bits_per_sample != coder.bits_per_sample ||
      h.samples_per_pixel != coder.samples_per_pixel) {
    tav_report(tav::kBadInput, "TavPushPullWriteBridge::create()");
    return nullptr;
  }
  auto* bridge = new (std::nothrow) TavPushPullWriteBridge(in, held.get(), output);
  if (bridge) held.release();
  return tav_create_end(bridge, guard);
}

TavPushPullWriteBridge::TavPushPullWriteBridge(TavRead* input, TavPushWrite* writer, OutputStorage* output)
    : TavWrite(input), line_size_(input->line_size()), writer_(writer), output_(output) {}

TavPushPullWriteBridge::~TavPushPullWriteBridge() = default;

void TavPushPullWriteBridge::header(TavHeader& out) const { writer_->header(out); }

bool TavPushPullWriteBridge::initiate() {
  // The coder reads the whole line its header describes from the buffer, whatever the input says
  // its reads answer: an input whose lines do not cover that line is refused.
  TavHeader h;
  writer_->header(h);
  const std::int64_t need = h.raw_line_bytes();
  if (need <= 0 || need > std::numeric_limits<std::int32_t>::max() || line_size_ < need) {
    status_ = tav::kBadInput;
    tav_report(tav::kBadInput, "TavPushPullWriteBridge::initiate() - the input's lines are shorter than the coder's.");
    return false;
  }
  // Two sizes remain: line_bytes_ is the least a read must deliver, line_size_ is what the buffer
  // holds. With 30 and 32, the coder uses 30 bytes and the input may fill 32.
  line_bytes_ = static_cast<std::int32_t>(need);
  return line_.allocate(line_size_, "TavPushPullWriteBridge::initiate()");
}

int TavPushPullWriteBridge::write() {
  TavRead* in = tav_as_read(first_upstream());
  if (!in || !writer_ || status_ <= 0 || done_) return 0;
  const std::int32_t start = output_->tell();
  for (;;) {
    // A read that answers less than the line, or more than the buffer holds, is no line.
    const int n = in->read(line_.data());
    // With a 30-byte line and a 32-byte buffer, 30 to 32 are accepted. An answer of 0 is a plain
    // end, while 12 or a negative count is passed on as a broken read.
    if (n < line_bytes_ || n > line_size_) {
      finish_writer(true, n != 0);
      break;
    }
    // A 0 means either a failure or that the writer has all its lines; finish_writer() tells them
    // apart by the writer's status.
    if (writer_->write(line_.data()) == 0) {
      finish_writer(false, false);
      break;
    }
    // A coder may take several lines before any byte comes out. Returning then would answer 0,
    // which means done, so the loop goes on until the position changes.
    if (output_->tell() != start) break;
  }
  // The position is read after the writer was finished, so the last call also counts the closing
  // bytes: from 100 to 612 answers 512.
  return status_ > 0 ? output_->tell() - start : 0;
}

void TavPushPullWriteBridge::finish_writer(bool input_ended, bool broken_read) {
  done_ = true;
  // A truncated stream is never a success.
  const std::int32_t refused = writer_->status();
  const auto* counted = dynamic_cast<const TavPushWriteTessaly*>(writer_.get());
  // A counting writer is judged by its lines: input that ends after 60 of 100 is short, even if
  // its last read answered a clean 0. For any other writer only a broken read shows it.
  const bool short_input = input_ended && (counted ? !counted->complete() : broken_read);
  const std::int32_t finished = writer_->finish();
  if (refused <= 0) {
    status_ = refused;
  } else if (short_input) {
    // The status is stored before the report, so it is already set if the report raises.
    status_ = tav::kIOFailure;
    status_ = tav_report(status_, "TavPushPullWriteBridge::write() - the input ended before its last line.", this);
  } else if (finished <= 0) {
    status_ = finished;
    status_ = tav_report(status_, "TavPushPullWriteBridge::write() - can't complete the stream.", this);
  }
}
