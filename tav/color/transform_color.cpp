#include "tav/color/transform_color.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavTransformColor::create()";
constexpr const char* kInitiate = "TavTransformColor::initiate()";
constexpr const char* kCreatePrevious = "TavTransformColor::create_previous()";

TavColorType* settled_color_type(const TavRoot* input, TavColorType* given) {
  if (given) return given;
  return input ? TavHeader(input).color_type : nullptr;
}

// Bits of one pixel, or 0 when the counts are not usable.
std::uint32_t pixel_bits(int channels, int bits) {
  if (channels <= 0 || bits <= 0) return 0;
  const auto n = tav::checked_mul(channels, bits);
  if (!n || *n > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

TavTransformerList TavTransformerList::inverse() const {
  TavTransformerList out;
  for (std::size_t i = items_.size(); i-- > 0;) {
    const ColorTransformer* step = items_[i].get();
    const InverseResult inv = step ? step->inverse() : InverseResult{nullptr, 2};
    if (inv.kind != 0 || !inv.transformer) {
      delete inv.transformer;
      return TavTransformerList(inv.kind != 0 ? inv.kind : 2);
    }
    out.push_back(inv.transformer);
  }
  return out;
}

TavColorAttributes::TavColorAttributes(const TavRoot* link) {
  const TavHeader h(link);
  bits_ = h.bits_per_sample;
  channels_ = h.samples_per_pixel;
  sample_format_ = h.sample_format;
}

TavTransformColor::TavTransformColor(TavRoot* link, ColorTransformer* transformer, TavColorType* color_type)
    : TavProcess(tav_as_read(link)), transformer_(transformer), color_type_(settled_color_type(link, color_type)) {}

TavTransformColor::TavTransformColor(TavRoot* link, const TavTransformerList& list, TavColorType* color_type)
    : TavProcess(tav_as_read(create_previous(link, list))) {
  color_type_ = settled_color_type(source(), color_type);
  if (ColorTransformer* last = list.back()) transformer_.reset(last->clone());
}

TavTransformColor::~TavTransformColor() = default;

TavRoot* TavTransformColor::create(TavRoot* link, ColorTransformer* transformer, TavColorType* color_type) {
  TavCreateGuard guard(link);
  std::unique_ptr<ColorTransformer> owned(transformer);
  TavRead* input = tav_as_read(link);
  if (!input || !owned) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  if (TavHeader(input).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  auto* made = new (std::nothrow) TavTransformColor(link, owned.get(), color_type);
  if (made) owned.release();
  return tav_create_end(made, guard);
}

TavRoot* TavTransformColor::create(TavRoot* link, const TavTransformerList& list, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  if (TavHeader(link).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  return create_end(new (std::nothrow) TavTransformColor(link, list, color_type), guard);
}

TavRoot* TavTransformColor::create_end(TavTransformColor* link, TavCreateGuard& guard) {
  if (!link) return tav_create_end(link, guard);
  if (!link->source()) {
    // Its path has reported already; without an input nothing would ever end this link.
    link->end();
    return nullptr;
  }
  // A link that fails to initiate is ended there, and its path's links with it.
  return tav_create_end(link, guard);
}

TavRoot* TavTransformColor::create_previous(TavRoot* link, const TavTransformerList& list) {
  // Keeps the caller's link alive while a failed path is taken down again.
  TavCreateGuard keep(link);
  TavRoot* current = link;
  // Ends the links built so far (the caller's link is only let go) and reports.
  auto fail = [&](int code) -> TavRoot* {
    if (current != link) current->end();
    if (code) tav_report(code, kCreatePrevious);
    return nullptr;
  };
  if (!link || list.empty()) return fail(tav::kNoMemory);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    const ColorTransformer* step = list[i];
    if (!step || !step->is_valid()) return fail(tav::kNoMemory);
    std::unique_ptr<ColorTransformer> copy(step->clone());
    if (!copy || !copy->is_valid()) return fail(tav::kNoMemory);
    TavRoot* next = nullptr;
    {
      TavCreateGuard guard(current);
      auto* made = new (std::nothrow) TavTransformColor(current, copy.get(), nullptr);
      if (made) {
        copy.release();
        if (tav_initiate(made)) {
          guard.disarm();
          next = made;
        } else {
          made->end();  // while current is still locked, so that only made goes
        }
      }
    }
    // An initiate that failed has reported; a link that could not be allocated has not.
    if (!next) return fail(copy ? tav::kNoMemory : 0);
    current = next;
  }
  keep.disarm();
  return current;
}

void TavTransformColor::header(TavHeader& out) const {
  TavRead* input = source();
  if (!input) {
    out = TavHeader();
    return;
  }
  input->header(out);
  if (transformer_) {
    out.bits_per_sample = transformer_->output_bits();
    out.samples_per_pixel = transformer_->output_channels();
    out.sample_format = transformer_->output_sample_format();
  }
  out.color_type = color_type_;
}

bool TavTransformColor::initiate() {
  TavRead* input = source();
  if (!input) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  if (TavHeader(input).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, kInitiate);
    return false;
  }
  if (!transformer_ || !transformer_->is_valid() || input_line_) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  // A transformer of other sample widths or counts would read the lines with the wrong size.
  // The sample format is not compared: the channel movers take any samples of their width.
  const TavHeader in(input);
  if (transformer_->input_bits() != in.bits_per_sample || transformer_->input_channels() != in.samples_per_pixel) {
    tav_report(tav::kBadInput, kInitiate);
    return false;
  }
  input_pixel_bits_ = pixel_bits(transformer_->input_channels(), transformer_->input_bits());
  output_pixel_bits_ = pixel_bits(transformer_->output_channels(), transformer_->output_bits());
  const int in_size = input->line_size();
  if (input_pixel_bits_ == 0 || output_pixel_bits_ == 0 || in_size < 0) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  // Checked: a wide output pixel over a long input line must not wrap the size.
  const std::uint64_t pixels = static_cast<std::uint64_t>(in_size) * 8u / input_pixel_bits_;
  const std::uint64_t out_bytes =
      pixels <= std::numeric_limits<unsigned>::max() ? (pixels * output_pixel_bits_ + 7u) / 8u : ~std::uint64_t{0};
  if (out_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    tav_report(tav::kNoMemory, kInitiate);
    return false;
  }
  output_line_size_ = static_cast<std::uint32_t>(out_bytes);
  input_line_size_ = static_cast<std::uint32_t>(in_size);
  return input_line_.allocate(in_size, kInitiate);
}

int TavTransformColor::read(std::uint8_t* line) {
  const int n = source()->read(input_line_.data());
  if (n <= 0) return 0;
  const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), input_line_size_);
  const auto pixels = static_cast<unsigned>(bytes * 8u / input_pixel_bits_);
  transformer_->transform(input_line_.data(), line, pixels);
  return static_cast<int>((static_cast<std::uint64_t>(pixels) * output_pixel_bits_ + 7u) / 8u);
}
