/*
 * Converts one colour value by treating it as an image of one pixel. The constructor checks the
 * value and describes it in header_; transform_to() builds a reader, a widening step for 1-bit
 * input and the colour conversion over it, then reads one line. The finished chain is kept and
 * rewound while the target stays the same, and ended when the target changes or the object goes.
 */
#include "tav/color/pixel_color.h"

#include <algorithm>

#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/convert_bits.h"

namespace {

constexpr const char* kConstruct = "TavPixelColorUInt::TavPixelColorUInt()";
constexpr const char* kTransform = "TavPixelColorUInt::transform_to()";

bool usable(const TavColorType* t) { return t && t != TavColorType::unknown(); }

// The destructor comes through here, and a status raised out of it would terminate the program.
void end_quietly(TavRoot* link) {
  try {
    link->end();
  } catch (const TavStatus&) {
    // a failure while building has been reported already
  }
}

}  // namespace

TavPixelColorUInt::TavPixelColorUInt(TavColorType* color_type, int bits, const std::vector<std::uint8_t>& values)
    : color_type_(color_type), input_(values) {
  if (!usable(color_type) || values.size() < static_cast<std::size_t>(color_type->channels()) ||
      color_type->channels() < 1) {
    tav_report(tav::kBadArgument, kConstruct);
    return;
  }
  if (bits != 8 && !(bits == 1 && color_type->channels() == 1)) {
    tav_report(tav::kUnsupported, kConstruct);
    return;
  }
  // Reached only when every check has passed; transform_to() takes a width of 1 as the sign of a
  // usable value.
  header_.width = 1;
  header_.height = 1;
  header_.bits_per_sample = bits;
  header_.samples_per_pixel = color_type->channels();
  header_.sample_format = 0;
  header_.encode_type = kTavRaw;
  header_.color_type = color_type;
}

TavPixelColorUInt::~TavPixelColorUInt() { end_chain(); }

void TavPixelColorUInt::end_chain() {
  if (chain_) end_quietly(chain_);
  chain_ = nullptr;
}

const std::vector<std::uint8_t>& TavPixelColorUInt::transform_to(TavColorType* target) {
  // A value that could not be described converts to nothing.
  if (!usable(target) || header_.width != 1) {
    tav_report(tav::kBadArgument, kTransform);
    return result_;
  }
  if (chain_) {
    // While a chain exists, color_type_ is its target and no longer the type given to the
    // constructor. The source type stays in header_, from which a new chain is built.
    if (target == color_type_) {
      tav_as_read(chain_)->reset();
    } else {
      end_chain();
    }
  }
  if (!chain_) {
    // Rounded up to whole bytes: one 1-bit sample gives (1 + 7) / 8 = 1, and three 8-bit samples
    // give 31 / 8 = 3.
    const int stride = (header_.samples_per_pixel * header_.width * header_.bits_per_sample + 7) / 8;
    TavRoot* link = TavReadRawFromByteArray::create(input_.data(), header_, stride, false, false);
    if (!link) return result_;
    if (header_.bits_per_sample == 1) {
      TavRoot* wide = nullptr;
      try {
        wide = TavConvertBits1To8::create(link, 0, 255);
      } catch (const TavStatus&) {
        // The failed step did not take the reader over, so it is ended here before the status goes
        // on.
        end_quietly(link);
        throw;
      }
      if (!wide) {
        end_quietly(link);
        return result_;
      }
      link = wide;
    }
    TavRoot* converted = nullptr;
    try {
      converted = TavTransformColorTo::create(link, target);
    } catch (const TavStatus&) {
      end_quietly(link);
      throw;
    }
    if (!converted) {
      end_quietly(link);
      return result_;
    }
    // Stored only once the whole chain stands, so a failure above leaves chain_ null and the next
    // call builds afresh.
    chain_ = converted;
    color_type_ = target;
    const int size = tav_as_read(chain_)->line_size();
    line_.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
  }
  const std::size_t channels = static_cast<std::size_t>(std::max(target->channels(), 0));
  result_.resize(channels, 0);
  // The copy below takes one byte per channel, so the line must hold at least that many even if
  // the chain's own line is shorter.
  if (line_.size() < channels) line_.resize(channels, 0);
  const int n = tav_as_read(chain_)->read(line_.data());
  if (n > 0) std::copy_n(line_.begin(), channels, result_.begin());
  return result_;
}
