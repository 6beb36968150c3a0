// One-dimensional look-up tables: every sample of every channel mapped through its channel's own
// table, no interpolation. The curves reach the pixels only as tables filled once from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "tav/color/transform_color.h"

namespace tav::detail {
// Tables filled by running a transformer over every code, process-wide: filling is the costly
// part of a curve, so tests can see that it happens once per link and never per line or clone.
inline std::atomic<std::int64_t> g_lut_fills{0};
}  // namespace tav::detail

inline std::int64_t tav_tablized_lut_fills() { return tav::detail::g_lut_fills.load(std::memory_order_relaxed); }

// M channels, entries output samples per channel, channel-major: code k of channel c is
// table[c x entries + k]. Codes at or past entries take the channel's last entry.
template <class In, class Out>
class CtUpperBoundLUT : public CtColorTransformer1To1xM<In, Out> {
  using Base = CtColorTransformer1To1xM<In, Out>;

 public:
  using typename Base::Dst;
  using typename Base::Src;
  using Value = typename CtSamples<Out>::value;

  // The table is copied (M x entries values), or zeros when null.
  CtUpperBoundLUT(std::int32_t entries, int m, const Value* table)
      : Base(m), table_(static_cast<std::size_t>(m) * static_cast<std::size_t>(entries)), entries_(entries) {
    if (table && !table_.empty()) std::copy(table, table + table_.size(), table_.begin());
  }

  InverseResult inverse() const override { return {nullptr, 3}; }
  bool is_valid() const override { return entries_ > 0; }
  ColorTransformer* clone() const override {
    return new (std::nothrow) CtUpperBoundLUT(entries_, this->M, table_.data());
  }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t m = static_cast<std::size_t>(this->M);
    const std::size_t last = static_cast<std::size_t>(entries_) - 1;
    for (std::size_t c = 0; c < m; ++c) {
      const Value* t = table_.data() + c * static_cast<std::size_t>(entries_);
      for (std::size_t p = 0; p < n; ++p) {
        const std::size_t k = CtSamples<In>::get(src, p * m + c);
        CtSamples<Out>::put(dst, p * m + c, t[k < last ? k : last]);
      }
    }
  }

  std::int32_t entries() const { return entries_; }
  const std::vector<Value>& table() const { return table_; }

 protected:
  std::vector<Value> table_;
  std::int32_t entries_;
};

// One entry for every input code, so the code indexes the table directly.
template <class In, class Out>
class CtLUT : public CtUpperBoundLUT<In, Out> {
  using Base = CtUpperBoundLUT<In, Out>;

 public:
  using typename Base::Dst;
  using typename Base::Src;
  using typename Base::Value;
  static constexpr std::int32_t kEntries = std::int32_t{1} << CtSampleTraits<In>::bits;

  CtLUT(int m, const Value* table) : Base(kEntries, m, table) {}

  ColorTransformer* clone() const override { return new (std::nothrow) CtLUT(this->M, this->table_.data()); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t m = static_cast<std::size_t>(this->M);
    for (std::size_t c = 0; c < m; ++c) {
      const Value* t = this->table_.data() + c * static_cast<std::size_t>(kEntries);
      for (std::size_t p = 0; p < n; ++p) CtSamples<Out>::put(dst, p * m + c, t[CtSamples<In>::get(src, p * m + c)]);
    }
  }
};

// A table of unsigned 8- or 16-bit samples filled from transformer, or null when its widths are
// other ones (defined with the tables below).
ColorTransformer* tav_make_tablized_lut(const ColorTransformer& transformer);

// A CtLUT filled once from a transformer, which it keeps so that it can be inverted.
template <class In, class Out>
class CtTablizedLUT : public CtLUT<In, Out> {
  using Base = CtLUT<In, Out>;

 public:
  using typename Base::Value;

  // tabulated is cloned (the caller keeps it) and run over every code of every channel.
  explicit CtTablizedLUT(const ColorTransformer& tabulated)
      : Base(tabulated.input_channels(), nullptr), tabulated_(tabulated.clone()) {
    fill();
  }

  bool is_valid() const override { return tabulated_ != nullptr; }
  // A copy of the table: nothing is evaluated again.
  ColorTransformer* clone() const override {
    std::unique_ptr<ColorTransformer> t(tabulated_ ? tabulated_->clone() : nullptr);
    if (!t) return nullptr;
    return new (std::nothrow) CtTablizedLUT(this->M, this->table_.data(), std::move(t));
  }
  // A table of the tabulated transformer's inverse, widths exchanged.
  InverseResult inverse() const override {
    if (!tabulated_) return {nullptr, 2};
    const InverseResult inv = tabulated_->inverse();
    if (!inv.transformer) return {nullptr, inv.kind};
    std::unique_ptr<ColorTransformer> owned(inv.transformer);
    ColorTransformer* table = tav_make_tablized_lut(*owned);
    return {table, table ? 0 : 2};
  }
  const ColorTransformer* tabulated() const { return tabulated_.get(); }

 private:
  CtTablizedLUT(int m, const Value* table, std::unique_ptr<ColorTransformer> tabulated)
      : Base(m, table), tabulated_(std::move(tabulated)) {}

  // Codes 0 .. entries - 1 once per channel, run as entries pixels of M samples, copied in order.
  void fill() {
    if (!tabulated_ || tabulated_->input_channels() != this->M || tabulated_->output_channels() != this->M ||
        tabulated_->input_bits() != CtSampleTraits<In>::bits ||
        tabulated_->output_bits() != CtSampleTraits<Out>::bits || tabulated_->input_sample_format() != 0 ||
        tabulated_->output_sample_format() != 0) {
      tabulated_.reset();
      return;
    }
    const std::size_t m = static_cast<std::size_t>(this->M);
    const std::size_t entries = static_cast<std::size_t>(Base::kEntries);
    using InValue = typename CtSamples<In>::value;
    std::vector<InValue> codes(m * entries);
    for (std::size_t c = 0; c < m; ++c)
      for (std::size_t k = 0; k < entries; ++k) codes[c * entries + k] = static_cast<InValue>(k);
    tabulated_->transform(codes.data(), this->table_.data(), static_cast<unsigned>(entries));
    tav::detail::g_lut_fills.fetch_add(1, std::memory_order_relaxed);
  }

  std::unique_ptr<ColorTransformer> tabulated_;
};

class TavTransformColorLUT : public TavTransformColor {
 public:
  // Applies table (channel after channel, 2^n values of n bits for n-bit input, n = 8 or 16) to
  // link; entries is the number of values the caller's table holds, which must cover every
  // channel. The table is copied. Null colour type: the input's.
  static TavRoot* create(TavRoot* link, const void* table, std::size_t entries, TavColorType* color_type);

 protected:
  TavTransformColorLUT(TavRoot* link, ColorTransformer* transformer, TavColorType* color_type)
      : TavTransformColor(link, transformer, color_type) {}
  ~TavTransformColorLUT() override;
};
