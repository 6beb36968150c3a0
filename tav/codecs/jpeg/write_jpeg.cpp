/*
 * Encodes lines as a JPEG stream, either pushed by the caller through TavPushWriteJPEG or pulled
 * from a chain of readers through TavWriteJPEG. The pull form checks its input, may put low-pass
 * stages in front of the chroma planes, and then joins the input to a push writer with a bridge.
 * The push writer makes the encoder node and starts it with the codec header from its record. The
 * codec's process-wide state is set up once under a mutex, and its result is kept for
 * tav_jpeg_codec_init_result().
 */
#include "tav/codecs/jpeg/write_jpeg.h"

#include <new>
#include <vector>

#include "tav/bilevel/read_code.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_encoder.h"
#include "tav/color/channel_ops.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/divide.h"
#include "tav/core/holder.h"
#include "tav/core/read_data.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"
#include "tav/pixel/kernel.h"
#include "tav/pixel/merge_planes.h"

// ---- the codec's process-wide context ----

namespace {

// Pairs the codec's global setup with its release, both under the same mutex. A failed setup is
// only stored in init_result, not reported here.
struct JpegCodecContext {
  std::int32_t init_result;
  TavMutex* mutex;
  JpegCodecContext() : mutex(&TavMutex::jpeg_context()) {
    TavMutexLock lock(mutex);
    init_result = tavjpeg_global_init();
  }
  ~JpegCodecContext() {
    TavMutexLock lock(mutex);
    tavjpeg_global_free();
  }
};

// The local static is constructed on the first call, so a call from another static initialiser
// also finds the codec set up.
JpegCodecContext& codec_context() {
  static JpegCodecContext context;
  return context;
}

// Made before main runs; the function-local static keeps the order with the mutex sound.
const JpegCodecContext& g_startup = codec_context();

}  // namespace

std::int32_t tav_jpeg_codec_init_result() { return codec_context().init_result; }

// ---- TavPushWriteJPEG ----

TavPushWriteJPEG::TavPushWriteJPEG(OutputStorage* output, const TavHeader& header, const TavWriteJPEGOption& option,
                                   bool bit_reverse)
    : TavPushWriteTessaly(output, header, bit_reverse), option_(option), record_(header, option_) {
  // Set after the base class has taken the header: create() accepts only headers whose encode_type
  // is still 0.
  header_.encode_type = kTavJPEG;
}

TavPushWriteJPEG::~TavPushWriteJPEG() = default;

TavPushWriteJPEG* TavPushWriteJPEG::create(OutputStorage* output, const TavHeader& header,
                                           const TavWriteJPEGOption* option, bool bit_reverse) {
  int code = 0;
  // The output is checked first, so a closed output is reported as a bad argument even when the
  // header is unsuitable too. Accepted input has no colormap, is not yet encoded, and has 8 bits
  // with 1 or 3 samples: 8-bit RGB passes, 8-bit CMYK with 4 samples does not.
  if (!output || output->is_closed())
    code = tav::kBadArgument;
  else if (header.colormap.get() || header.encode_type != 0 || header.bits_per_sample != 8 ||
           (header.samples_per_pixel != 1 && header.samples_per_pixel != 3))
    code = tav::kBadInput;
  if (code) {
    tav_report(code, "TavPushWriteJPEG::create()");
    return nullptr;
  }
  const TavWriteJPEGOption fallback(200, 200, 75, 0x11101110);
  TavHolder<TavPushWriteJPEG> holder(new (std::nothrow)
                                         TavPushWriteJPEG(output, header, option ? *option : fallback, bit_reverse));
  if (!holder.get()) {
    tav_report(tav::kNoMemory, "TavPushWriteJPEG::create()");
    return nullptr;
  }
  return tav_create_end(holder);
}

TessalyNode* TavPushWriteJPEG::create_instance() {
  // The value 8 stays when app_flag is 0, when there is no colour type, or when the type is none
  // of those tested below, such as RGB.
  std::int32_t app = 8;
  if (option_.app_flag != 0) {
    const TavColorType* t = record_.header_tessaly().color_type;
    if (t && (t->is_lab() || t->is_lstar()))
      app = 4;
    else if (t && (t->is_gray() || t->is_ycbcr()))
      app = 1;
  }
  return tavjpeg_encoder_new(stream(), app, 0, option_.downsampling_mode);
}

std::int32_t TavPushWriteJPEG::start_instance(TessalyNode* node) {
  TavJPEGCodecHeader* r = record_.codec_header();
  // Returned as a status without a report at this point.
  if (!r) return tav::kNoMemory;
  return node->start(node, r);
}

// ---- TavWriteJPEG ----

namespace {

// The chroma planes pass a low-pass filter; the luma plane is kept. Null after a stage reported;
// what was made over link is ended then, also when a report throws.
TavRoot* low_pass_chroma(TavRoot* link, std::int32_t sampling) {
  // Taken from the unsplit input, because the planes are marked gray below and the merge has to
  // restore the original type.
  TavColorType* color_type = TavHeader(link).color_type;
  TavDivide* d = TavDivide::create(link, 1, 8);
  if (!d) return nullptr;
  // From its first reader on, the divide is ended by its last reader; before, by this function.
  TavRoot* first = nullptr;
  // No reader exists yet to end the divide, so a throw or a null result must end it here.
  try {
    first = d->create_reader();
  } catch (...) {
    tav_holder_end(d);
    throw;
  }
  if (!first) {
    tav_holder_end(d);
    return nullptr;
  }
  TavHolder<TavRoot> planes[3];
  for (int c = 0; c < 3; ++c) {
    // The first reader already exists and serves plane 0; planes 1 and 2 each get a new one.
    TavRoot* reader = c == 0 ? first : d->create_reader();
    planes[c] = TavHolder<TavRoot>(tav_stage_over(
        reader, [c](TavRoot* r) { return TavSelectChannel::create(r, c, TavColorType::default_gray()); }));
    // On this return the holders end the planes made so far.
    if (!planes[c]) return nullptr;
  }
  TavKernel kernel;
  // The row weights are in the ratio 1:2:1 and add up to 4096. In the cross each of the four
  // neighbours weighs about a sixth and the centre a third: 4 x 682 + 1365 = 4093. The corners are
  // left out.
  static const int kRow[3] = {1024, 2048, 1024};
  static const int kCross[9] = {0, 682, 0, 682, 1365, 682, 0, 682, 0};
  // The sampling code selects the kernel: the row filter smooths horizontally only, the cross in
  // both directions.
  const auto code = static_cast<std::uint32_t>(sampling);
  if (code == 0x12201110u || code == 0x14401110u)
    kernel.set(3, 1, 1, 0, kRow);
  else if (code == 0x12201220u)
    kernel.set(3, 3, 1, 1, kCross);
  const auto filter = [&kernel](TavRoot* l) { return TavConvolutionFilter::create(l, kernel, false); };
  // Starts at 1 so that plane 0, the luma, passes unfiltered. release() gives the plane to the new
  // stage, and the holder then takes the filtered one.
  for (int c = 1; c < 3; ++c) {
    planes[c] = TavHolder<TavRoot>(tav_stage_over(planes[c].release(), filter));
    if (!planes[c]) return nullptr;
  }
  // The holders let go of all three planes before the merge stage is built over them, so they will
  // not end planes the merge reads from.
  TavRoot* y = planes[0].release();
  TavRoot* cb = planes[1].release();
  TavRoot* cr = planes[2].release();
  return tav_stage_over({y, cb, cr}, [&] { return TavMerge8bitPlanes::create({y, cb, cr}, color_type); });
}

}  // namespace

TavWrite* TavWriteJPEG::create(TavRoot* link, OutputStorage* output, const TavWriteJPEGOption* option,
                               bool bit_reverse) {
  if (!link || !output || output->is_closed()) {
    tav_report(tav::kBadArgument, "TavWriteJPEG::create()");
    return nullptr;
  }
  // Readers that deliver codes rather than pixels cannot feed the encoder.
  if (dynamic_cast<TavReadCode*>(link) || dynamic_cast<TavReadCodeTiles*>(link)) {
    tav_report(tav::kWrongKind, "TavWriteJPEG::create()");
    return nullptr;
  }
  TavCreateGuard guard(link);
  // The low-pass stages made over link are ended when the writer is refused or a report throws;
  // link stays the caller's.
  TavHolder<TavRoot> filtered;
  // Filtering needs both downsampling mode 2 and a sampling other than 0x11101110. Without an
  // option the input goes in unfiltered.
  if (option && option->downsampling_mode == 2 && static_cast<std::uint32_t>(option->sampling) != 0x11101110u) {
    filtered = TavHolder<TavRoot>(low_pass_chroma(link, option->sampling));
    if (!filtered) return nullptr;
  }
  // From here on the header, the line check and the bridge all use the filtered chain if there is
  // one, so they describe what the encoder receives.
  TavRoot* input = filtered ? filtered.get() : link;
  // Refused before the push writer starts its stream: a short line would leave bytes behind.
  if (TavRead* in = tav_as_read(input); in && !tav::detail::input_line_fits(in, "TavWriteJPEG::create()"))
    return nullptr;
  TavPushWriteJPEG* w = TavPushWriteJPEG::create(output, TavHeader(input), option, bit_reverse);
  if (!w) return nullptr;
  TavPushPullWriteBridge* b = TavPushPullWriteBridge::create(input, w, output);
  if (!b) return nullptr;
  // Let go only once the bridge reads from the stages; until then each early return ends them
  // through the holder.
  filtered.release();
  return tav_create_end(static_cast<TavWrite*>(b), guard);
}
