/*
 * Builds links that send 8-bit or 16-bit pixels through a sampled table, by one of two routes.
 * TavTransformColorMDLUTLinear::create() checks the arguments and prefers the engine, which takes
 * the table row-major; what the engine cannot take goes to a transformer object, which wants input
 * channel 0 fastest. A table in the other order is first turned round by tav_mdlut_reverse_axes().
 * TavTransformColorByMDLUT::create() makes its own table: it lays the grid nodes out as a
 * colormap, runs the Lab conversion over them and hands the result to the first class.
 */
#include "tav/color/mdlut.h"

#include <memory>

#include "tav/color/colormap_image.h"
#include "tav/color/lab_chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/core/write_data.h"

namespace {

constexpr const char* kCreate = "TavTransformColorMDLUTLinear::create()";
constexpr const char* kByMDLUT = "TavTransformColorByMDLUT<T,MDLUT>::create()";

TavRoot* refuse(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

bool power_of_two(int n) {
  // Zero must go here, since shifting it never produces a set low bit and the loop below would not
  // end.
  if (n <= 0) return false;
  while ((n & 1) == 0) n >>= 1;
  // With the trailing zero bits shifted out only a power of two leaves 1: 16 ends at 1, while 12
  // ends at 3.
  return n == 1;
}

// What the engine's kernels take: 3 or 4 channels in and out of 8 or 16 bits, and a point count
// its 8-bit field holds.
bool engine_takes(const TavHeader& h, int outputs, int points) {
  const auto three_or_four = [](int n) { return n == 3 || n == 4; };
  // Together the two tests on points leave 2, 3, 5, 9, 17, 33, 65 and 129. A grid of 10 points
  // goes to the object route, because 9 is not a power of two.
  return power_of_two(points - 1) && points <= 255 && three_or_four(h.samples_per_pixel) && three_or_four(outputs) &&
         (h.bits_per_sample == 8 || h.bits_per_sample == 16);
}

// Must agree with the widths and channel counts that create_color_transformer() has cases for. The
// sample format is not tested, as check_arguments() has already required 0.
bool object_route_takes(const TavHeader& h) {
  const int m = h.samples_per_pixel;
  return (h.bits_per_sample == 8 || h.bits_per_sample == 16) && (m == 1 || m == 3 || m == 4);
}

TavRoot* engine_route(TavRoot* link, const TavHeader& h, int outputs, int points, const void* table,
                      TavColorType* color_type, bool row_major, TavCreateGuard& guard) {
  // A copy of the link's header, so a colour type given by the caller changes the description and
  // not the link.
  TavHeaderTessaly described(link);
  if (color_type) described.set_color_type(color_type);
  // The reader's header takes its samples per pixel from the output colour type: only a type of
  // exactly outputs channels with a codec code describes the lines the engine writes.
  const TavColorType* out_type = described.color_type;
  if (!out_type || described.codec_color_code() == 0xFFFF || out_type->channels() != outputs)
    return refuse(tav::kBadArgument, kCreate);
  MDLUTLinearArg_ argument;
  std::unique_ptr<std::uint8_t[]> owned;
  if (!row_major) {
    // engine_takes() has already limited the channels, widths and points, so null here means no
    // memory. The largest table, 129 points on 4 axes with nodes of 8 bytes, takes 2215383048
    // bytes, far from overflowing 64 bits.
    owned.reset(tav_mdlut_reverse_axes(h.bits_per_sample, outputs, points, h.samples_per_pixel, table));
    if (!owned) return refuse(tav::kNoMemory, kCreate);
  }
  // The narrowing casts lose nothing: engine_takes() holds bits to 8 or 16, the channel counts to
  // 3 or 4 and points to 255.
  argument.param.bits = static_cast<std::uint8_t>(h.bits_per_sample);
  argument.param.inputs = static_cast<std::uint8_t>(h.samples_per_pixel);
  argument.param.outputs = static_cast<std::uint8_t>(outputs);
  argument.param.points = static_cast<std::uint8_t>(points);
  // Must be set before owned is released below: after that owned is null, and the caller's table
  // would be chosen although its axes are in the other order.
  argument.param.grid = owned ? owned.get() : table;
  argument.color_code = described.codec_color_code();
  TavRoot* made = nullptr;
  {
    TavCreateGuard inner(link);
    argument.owned = owned.release();
    auto* reader = new (std::nothrow) TavReadMDLUT(tav_as_read(link), MDLUTLinearCreator_{}, argument);
    if (!reader) delete[] argument.owned;  // the reader would have taken it
    made = tav_create_end(reader, inner);
  }
  return tav_create_end(made, guard);
}

}  // namespace

// ---- the link ----

TavTransformColorMDLUTLinear::TavTransformColorMDLUTLinear(TavRoot* link, int outputs, int points, const void* table,
                                                           TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link), outputs, points, table), color_type) {}

TavTransformColorMDLUTLinear::~TavTransformColorMDLUTLinear() = default;

int TavTransformColorMDLUTLinear::check_arguments(TavRoot* link, int outputs, int points, const void* table) {
  // Tested first, because the header below is read from the link.
  if (!tav_as_read(link)) return tav::kBadArgument;
  // One point per axis would leave no spacing, as the grid step divides by points - 1.
  if (outputs <= 0 || points < 2 || !table) return tav::kBadArgument;
  const TavHeader h(link);
  // Coded lines are not pixels: the engine would read a line of another size.
  if (h.bits_per_sample < 2 || h.sample_format != 0 || h.encode_type != kTavRaw) return tav::kBadInput;
  return 1;
}

ColorTransformer* TavTransformColorMDLUTLinear::create_color_transformer(const ColorOutputAttributes& attributes,
                                                                         int outputs, int points, const void* table) {
  if (attributes.output_sample_format() != 0) {
    tav_report(tav::kUnsupported, kCreate);
    return nullptr;
  }
  using U8 = UIntNBit<8>;
  using U16 = UIntNBit<16>;
  std::unique_ptr<ColorTransformer> t;
  // The attributes describe what the link delivers, so their output channels are the transformer's
  // inputs, one table axis each.
  const int m = attributes.output_channels();
  if (attributes.output_bits() == 8) {
    if (m == 1) t.reset(new (std::nothrow) CtMDLUTLinear<U8, U8, 1>(outputs, points, table));
    if (m == 3) t.reset(new (std::nothrow) CtMDLUTLinear<U8, U8, 3>(outputs, points, table));
    if (m == 4) t.reset(new (std::nothrow) CtMDLUTLinear<U8, U8, 4>(outputs, points, table));
  } else if (attributes.output_bits() == 16) {
    // The table is read in the output's sample type, so a 16-bit link needs a table of 16-bit
    // samples.
    if (m == 1) t.reset(new (std::nothrow) CtMDLUTLinear<U16, U16, 1>(outputs, points, table));
    if (m == 3) t.reset(new (std::nothrow) CtMDLUTLinear<U16, U16, 3>(outputs, points, table));
    if (m == 4) t.reset(new (std::nothrow) CtMDLUTLinear<U16, U16, 4>(outputs, points, table));
  } else {
    tav_report(tav::kUnsupported, kCreate);
    return nullptr;
  }
  // Tested before the null check below, since an unsupported channel count also leaves t empty and
  // would be reported as a lack of memory.
  if (m != 1 && m != 3 && m != 4) {
    tav_report(tav::kUnsupported, kCreate);
    return nullptr;
  }
  // A transformer that exists but could not get its table or work buffer is not valid; t deletes
  // it on the way out.
  if (!t || !t->is_valid()) {
    tav_report(tav::kNoMemory, kCreate);
    return nullptr;
  }
  return t.release();
}

TavRoot* TavTransformColorMDLUTLinear::create(TavRoot* link, int outputs, int points, const void* table,
                                              TavColorType* color_type, bool row_major) {
  TavCreateGuard guard(link);
  const int status = check_arguments(link, outputs, points, table);
  if (status != tav::kOk) tav_report(status, kCreate);
  if (status <= 0) return nullptr;
  const TavHeader h(link);
  if (engine_takes(h, outputs, points))
    return engine_route(link, h, outputs, points, table, color_type, row_major, guard);
  // The object route: anything it cannot take is refused before a table is reordered.
  if (!object_route_takes(h)) return refuse(tav::kUnsupported, kCreate);
  std::unique_ptr<std::uint8_t[]> reordered;
  // With a single axis both layouts are the same, so only 3 or 4 inputs are reordered.
  if (h.samples_per_pixel >= 2 && row_major) {
    reordered.reset(tav_mdlut_reverse_axes(h.bits_per_sample, outputs, points, h.samples_per_pixel, table));
    if (!reordered) return refuse(tav::kNoMemory, kCreate);
  }
  // The transformer copies the table while it is constructed, so the reordered one may go when
  // this call returns.
  auto* made = new (std::nothrow)
      TavTransformColorMDLUTLinear(link, outputs, points, reordered ? reordered.get() : table, color_type);
  return tav_create_end(made, guard);
}

// ---- axis reversal ----

std::uint8_t* tav_mdlut_reverse_axes(int bits, int outputs, int points, int inputs, const void* table) {
  if ((inputs != 3 && inputs != 4) || bits <= 0 || outputs <= 0 || points <= 0 || !table) return nullptr;
  const auto node_bits = tav::checked_mul(bits, outputs);
  // Nodes are moved with memcpy, so each must fill whole bytes.
  if (!node_bits || *node_bits % 8 != 0) return nullptr;
  const std::size_t node = static_cast<std::size_t>(*node_bits / 8);
  std::optional<tav::i64> nodes = 1;
  // Stops at the first product that overflows, which leaves nodes empty and the size below
  // refused.
  for (int c = 0; c < inputs && nodes; ++c) nodes = tav::checked_mul(*nodes, points);
  const auto bytes = nodes ? tav::checked_mul(*nodes, *node_bits / 8) : std::nullopt;
  if (!bytes) return nullptr;
  std::uint8_t* out = tav::try_new_array<std::uint8_t>(*bytes > 0 ? *bytes : 1);
  if (!out) return nullptr;
  const auto* in = static_cast<const std::uint8_t*>(table);
  const std::size_t p = static_cast<std::size_t>(points);
  // With 3 inputs the innermost loop runs once with d = 0, and the P^3 term drops out.
  const std::size_t d_count = inputs == 4 ? p : 1;
  // Source indices (a, b, c[, d]), a slowest, go to a + b P + c P^2 (+ d P^3).
  for (std::size_t a = 0; a < p; ++a)
    for (std::size_t b = 0; b < p; ++b)
      for (std::size_t c = 0; c < p; ++c)
        for (std::size_t d = 0; d < d_count; ++d) {
          // With P = 3, source node (1, 0, 2) is number 9 + 0 + 2 = 11 and goes to 1 + 0 + 18 =
          // 19. Node 19 is (2, 0, 1), which goes back to 11, so a second reversal restores the
          // table.
          const std::size_t to = a + p * (b + p * (c + p * d));
          std::memcpy(out + to * node, in, node);
          in += node;
        }
  return out;
}

// ---- ITU L*a*b* through a sampled grid ----

TavRoot* TavTransformColorByMDLUT::create(TavRoot* link, const TavMDLUTLabParameters& parameters, int points) {
  TavCreateGuard guard(link);
  // A grid needs two points per axis (the spacing divides by P - 1), and P^3 entries must stay a
  // small image: the engine's 8-bit point count bounds it.
  if (!tav_as_read(link) || points < 2 || points > 255) return refuse(tav::kBadArgument, kByMDLUT);
  const TavHeader h(link);
  if (h.sample_format != 0 || h.encode_type != kTavRaw) return refuse(tav::kBadInput, kByMDLUT);
  if (h.bits_per_sample != 8 || h.samples_per_pixel != 3) return refuse(tav::kUnsupported, kByMDLUT);
  if (h.colormap)
    return tav_create_end(
        TavTransformColorITULABToSRGB::create(link, parameters.range, parameters.white, parameters.target), guard);

  const auto p = static_cast<std::uint32_t>(points);
  // At most 255^3 = 16581375, which fits 32 bits.
  const auto entries = static_cast<std::int32_t>(p * p * p);
  TavCountedPtr<TavColormap> map(new (std::nothrow) TavColormap(8, 3, entries));
  if (!map || !map->data()) return refuse(tav::kNoMemory, kByMDLUT);
  std::uint8_t* e = map->data();
  // Node i in 8-bit codes, i x 255 / (P - 1) rounded up. With P = 17, node 1 is 270 / 16 = 16 and
  // node 16 is 4095 / 16 = 255, so the axis runs from 0 to 255 exactly.
  const auto code = [p](std::uint32_t i) { return static_cast<std::uint8_t>((255 * i + p - 2) / (p - 1)); };
  // Channel 0 runs fastest, which is the object layout; the final call relies on this order.
  for (std::uint32_t i2 = 0; i2 < p; ++i2)
    for (std::uint32_t i1 = 0; i1 < p; ++i1)
      for (std::uint32_t i0 = 0; i0 < p; ++i0) {
        *e++ = code(i0);
        *e++ = code(i1);
        *e++ = code(i2);
      }
  TavHeader sampled(h);
  sampled.colormap = map;
  TavBuffer<std::uint8_t> nodes;  // outlives the chain, whose writer fills it
  TavHolder<TavRoot> chain(TavReadColormap::create(sampled));
  if (!chain) return nullptr;
  const TavHeader reader(chain.get());
  TavRoot* converted =
      TavTransformColorITULABToSRGB::create(chain.get(), parameters.range, parameters.white, parameters.target);
  if (!converted) return nullptr;
  // Only now does the converted link stand over the reader, so the holder changes from one to the
  // other. Until the conversion was made, a refusal had to end the reader.
  chain.release();
  chain = TavHolder<TavRoot>(converted);
  const TavHeader out(converted);
  // Each grid entry must come out as one pixel in the same place, otherwise the samples would not
  // line up with the table's nodes.
  if (out.width != reader.width || out.height != reader.height || out.encode_type != reader.encode_type || out.colormap)
    return refuse(tav::kBadArgument, kByMDLUT);
  const auto size = tav::packed_line_bytes32(out.width, out.samples_per_pixel, out.bits_per_sample);
  if (!size || !nodes.allocate(*size, kByMDLUT)) return nullptr;
  auto* writer = dynamic_cast<TavWrite*>(TavWriteMemory::create(converted, nodes.data(), *size, *size));
  if (!writer) return nullptr;
  chain.release();
  chain = TavHolder<TavRoot>(writer);
  while (writer->write() > 0) {
  }
  // Counted after the sampling, so refusals and the colormap path above do not add to it.
  tav::detail::g_mdlut_grids.fetch_add(1, std::memory_order_relaxed);
  // row_major must stay false. It matches the order of the nodes, and it also makes either route
  // work from a copy; with true the engine could go on reading nodes after this function has freed
  // it.
  return tav_create_end(
      TavTransformColorMDLUTLinear::create(link, out.samples_per_pixel, points, nodes.data(), out.color_type, false),
      guard);
}
