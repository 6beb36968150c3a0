#include "tav/color/transform_color.h"

#include <algorithm>
#include <cstring>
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

// Runs are gathered this many at a time, pixels of at most this many bytes, on the stack.
constexpr unsigned kRunHeads = 256;
constexpr std::uint32_t kRunPixelBytes = 16;

// The line through t, up to kRunHeads runs of equal pixels at a time: their first pixels are
// transformed together and each result copied over its run; where the runs are mostly single
// pixels the span is transformed in place. I and O fix the pixel bytes at compile time (0: the
// arguments give them).
template <std::size_t I, std::size_t O>
void transform_runs(ColorTransformer& t, const std::uint8_t* src, std::uint8_t* dst, unsigned pixels,
                    std::size_t in_bytes, std::size_t out_bytes) {
  const std::size_t in = I ? I : in_bytes, out = O ? O : out_bytes;
  alignas(16) std::uint8_t heads[kRunHeads * kRunPixelBytes];
  alignas(16) std::uint8_t results[kRunHeads * kRunPixelBytes];
  unsigned lengths[kRunHeads];
  for (unsigned p = 0; p < pixels;) {
    unsigned runs = 0, q = p;
    for (; q < pixels && runs < kRunHeads; ++runs) {
      const std::uint8_t* first = src + std::size_t{q} * in;
      const std::uint8_t* at = first + in;
      unsigned end = q + 1;
      while (end < pixels && std::memcmp(at, first, in) == 0) ++end, at += in;
      std::memcpy(heads + runs * in, first, in);
      lengths[runs] = end - q;
      q = end;
    }
    if (q - p < 2 * runs) {
      t.transform(src + std::size_t{p} * in, dst + std::size_t{p} * out, q - p);
    } else {
      t.transform(heads, results, runs);
      std::uint8_t* d = dst + std::size_t{p} * out;
      for (unsigned r = 0; r < runs; ++r)
        for (unsigned k = 0; k < lengths[r]; ++k, d += out) std::memcpy(d, results + r * out, out);
    }
    p = q;
  }
}

// The loop for whole-byte pixels of in and out bytes, or null when they are too wide to gather.
TavTransformColor::RunsLoop runs_loop(std::size_t in, std::size_t out) {
  if (in == 0 || out == 0 || in > kRunPixelBytes || out > kRunPixelBytes) return nullptr;
  if (in == 3 && out == 3) return transform_runs<3, 3>;
  if (in == 3 && out == 6) return transform_runs<3, 6>;
  if (in == 6 && out == 6) return transform_runs<6, 6>;
  if (in == 6 && out == 3) return transform_runs<6, 3>;
  if (in == 4 && out == 4) return transform_runs<4, 4>;
  if (in == 8 && out == 8) return transform_runs<8, 8>;
  return transform_runs<0, 0>;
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
    if (!out.push_back(inv.transformer)) return TavTransformerList(2);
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
  runs_ = transformer_->reuses_runs() && input_pixel_bits_ % 8u == 0 && output_pixel_bits_ % 8u == 0
              ? runs_loop(input_pixel_bits_ / 8u, output_pixel_bits_ / 8u)
              : nullptr;
  return input_line_.allocate(in_size, kInitiate);
}

int TavTransformColor::read(std::uint8_t* line) {
  const int n = source()->read(input_line_.data());
  if (n <= 0) return 0;
  const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), input_line_size_);
  const auto pixels = static_cast<unsigned>(bytes * 8u / input_pixel_bits_);
  if (runs_)
    runs_(*transformer_, input_line_.data(), line, pixels, input_pixel_bits_ / 8u, output_pixel_bits_ / 8u);
  else
    transformer_->transform(input_line_.data(), line, pixels);
  return static_cast<int>((static_cast<std::uint64_t>(pixels) * output_pixel_bits_ + 7u) / 8u);
}
