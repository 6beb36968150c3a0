// Multi-dimensional look-up tables: a grid of P points per input axis interpolated in the simplex
// of the cell around each pixel, either by the integer LUT engine (grids whose P - 1 is a power of
// two) or by a transformer in floating point; and ITU L*a*b* to sRGB through a sampled grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "tav/color/detail/lut_engine.h"
#include "tav/color/lab_range.h"
#include "tav/color/primaries.h"
#include "tav/color/transform_color.h"
#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/detail/port.h"
#include "tav/core/tessaly_read.h"

// Table layouts: in object layout node (i_0, ..., i_{M-1}) lies at node index
// i_0 + P (i_1 + P (i_2 + ...)), input channel 0 fastest; in row-major layout channel 0 is the
// slowest. The N samples of a node are consecutive.

// The grid in object layout, shared by clones.
template <class In, class Out>
class CtMDLUT : public CtColorTransformerMToN<In, Out> {
 public:
  using Value = typename CtSamples<Out>::value;
  using Table = TavBuffer<Value>;

  int points() const { return points_; }
  const Value* table() const { return table_ ? table_->data() : nullptr; }

 protected:
  CtMDLUT(int m, int n, int points, TavCountedPtr<Table> table)
      : CtColorTransformerMToN<In, Out>(m, n), points_(points), table_(std::move(table)) {}

  int points_;
  TavCountedPtr<Table> table_;
};

// Interpolation in double precision over M = 1, 3 or 4 input channels.
template <class In, class Out, int M>
class CtMDLUTLinear : public CtMDLUT<In, Out> {
  using Base = CtMDLUT<In, Out>;

 public:
  using typename Base::Table;
  using typename Base::Value;
  using Src = typename CtColorTransformer<In, Out>::Src;
  using Dst = typename CtColorTransformer<In, Out>::Dst;

  // N x P^M samples, zero-filled, then copied from table (object layout) unless it is null.
  CtMDLUTLinear(int outputs, int points, const void* table)
      : Base(M, outputs, points, make_table(outputs, points, table)) {
    work_.try_allocate(outputs);
  }

  InverseResult inverse() const override { return {nullptr, 2}; }
  bool is_valid() const override { return this->table() && work_; }
  bool reuses_runs() const override { return true; }
  ColorTransformer* clone() const override {
    auto* c = new (std::nothrow) CtMDLUTLinear(this->N, this->points_, this->table_);
    if (c && !c->work_) {
      delete c;
      return nullptr;
    }
    return c;
  }

  // Node k of an axis sits at k x top / (P - 1); a sample on a grid point, or at the last one,
  // takes no step along its axis, so nothing past the table is read.
  void transform_samples(Src src, Dst dst, unsigned n) override {
    constexpr double top = CtSampleTraits<In>::bits == 8 ? 255.0 : 65535.0;
    const int p_last = this->points_ - 1;
    const double step = top / p_last;
    const double inverse_step = 1.0 / step;
    const std::size_t outputs = static_cast<std::size_t>(this->N);
    const Value* t = this->table();
    double* acc = work_.data();
    std::size_t stride[M];
    stride[0] = outputs;
    for (int c = 1; c < M; ++c) stride[c] = stride[c - 1] * static_cast<std::size_t>(this->points_);
    for (std::size_t p = 0; p < n; ++p) {
      std::size_t base = 0;
      double fraction[M];
      std::size_t along[M];
      int order[M];
      for (int c = 0; c < M; ++c) {
        const double x = CtSamples<In>::get(src, p * M + static_cast<std::size_t>(c));
        const double v = x * inverse_step;
        int k = static_cast<int>(v);
        if (k > p_last) k = p_last;
        if (x == k * step || k == p_last) {
          fraction[c] = 0;
          along[c] = 0;
        } else {
          fraction[c] = v - k;
          along[c] = stride[c];
        }
        base += static_cast<std::size_t>(k) * stride[c];
        // Before the first placed channel whose fraction is strictly smaller.
        int at = c;
        while (at > 0 && fraction[order[at - 1]] < fraction[c]) {
          order[at] = order[at - 1];
          --at;
        }
        order[at] = c;
      }
      for (std::size_t o = 0; o < outputs; ++o) {
        std::size_t node = base;
        acc[o] = t[node + o];
        for (int i = 0; i < M; ++i) {
          const int c = order[i];
          acc[o] = (static_cast<double>(t[node + along[c] + o]) - t[node + o]) * fraction[c] + acc[o];
          node += along[c];
        }
        const double v = acc[o] + 0.5;
        CtSamples<Out>::put(dst, p * outputs + o, static_cast<Value>(v <= 0 ? 0 : v >= top ? top : v));
      }
    }
  }

 private:
  CtMDLUTLinear(int outputs, int points, const TavCountedPtr<Table>& table) : Base(M, outputs, points, table) {
    work_.try_allocate(outputs);
  }

  // An empty handle when the size overflows or the memory cannot be had.
  static TavCountedPtr<Table> make_table(int outputs, int points, const void* table) {
    std::optional<tav::i64> samples = outputs > 0 && points > 0 ? std::optional<tav::i64>(outputs) : std::nullopt;
    for (int c = 0; c < M && samples; ++c) samples = tav::checked_mul(*samples, points);
    auto* t = new (std::nothrow) Table();
    if (!t || !t->try_allocate(samples)) {
      delete t;
      return {};
    }
    if (table) std::memcpy(t->data(), table, static_cast<std::size_t>(*samples) * sizeof(Value));
    return TavCountedPtr<Table>(t);
  }

  TavBuffer<double> work_;
};

class TavTransformColorMDLUTLinear : public TavTransformColor {
 public:
  // A link delivering outputs channels per pixel, or null after a report. The table is read
  // during the call; it is copied, except on the engine route with row_major set, where it is
  // used in place for the link's whole life. row_major tells the table's layout. A null colour
  // type keeps the input's.
  static TavRoot* create(TavRoot* link, int outputs, int points, const void* table, TavColorType* color_type,
                         bool row_major);
  // The transformer of the object route for the described samples, or null after a report.
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes, int outputs, int points,
                                                    const void* table);
  // 1, or the status of the first failed check (-2 arguments, -3 the link's samples).
  static int check_arguments(TavRoot* link, int outputs, int points, const void* table);

 protected:
  TavTransformColorMDLUTLinear(TavRoot* link, int outputs, int points, const void* table, TavColorType* color_type);
  ~TavTransformColorMDLUTLinear() override;
};

// A new table (delete[]) with the order of the 3 or 4 input axes reversed: object layout becomes
// row-major and back. Null for other axis counts, nodes that are not whole bytes, or no memory.
std::uint8_t* tav_mdlut_reverse_axes(int bits, int outputs, int points, int inputs, const void* table);

// The engine route's argument: the reader takes the owned table over.
struct MDLUTLinearArg_ {
  std::uint8_t* owned = nullptr;  // the row-major copy, or null when the caller's table is used
  TavLutParam param;
  std::uint16_t color_code = 0xFFFF;
};

struct MDLUTLinearCreator_ {
  TessalyNode* create(TavInstanceTessaly* instance, MDLUTLinearArg_& argument) const {
    return tavlut_create(instance, &argument.param, argument.color_code);
  }
};

using TavReadMDLUT = TavReadTessalyCreator<MDLUTLinearCreator_, MDLUTLinearArg_>;

// What the sampled chain of TavTransformColorByMDLUT is made with.
struct TavMDLUTLabParameters {
  TavLabRange range;  // the source's itu_lab codes
  TavWhitePoint white;
  TavColorType* target;
};

class TavTransformColorByMDLUT {
 public:
  // 8-bit, 3-sample L*a*b* through the exact Lab to sRGB chain sampled at the nodes of a grid of
  // points per axis (2 to 255), then interpolated; a colormapped link runs the chain on its
  // colormap instead. Null after a report.
  static TavRoot* create(TavRoot* link, const TavMDLUTLabParameters& parameters, int points);
};

namespace tav::detail {
// Grids sampled by TavTransformColorByMDLUT, process-wide: sampling runs the whole Lab chain, so
// tests can see that it happens once per link.
inline std::atomic<std::int64_t> g_mdlut_grids{0};
}  // namespace tav::detail

inline std::int64_t tav_mdlut_sampled_grids() { return tav::detail::g_mdlut_grids.load(std::memory_order_relaxed); }
