#include "tav/color/detail/lut_engine.h"

#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "tav/core/buffer.h"
#include "tav/core/detail/port.h"
#include "tav/core/status_codes.h"

using tav::detail::LutReciprocal16;

tav::detail::LutReciprocal16::LutReciprocal16(std::uint32_t d) {
  if (d == 0) d = 1;
  const std::uint32_t log = d <= 1 ? 0 : 32 - static_cast<std::uint32_t>(std::countl_zero(d - 1));
  shift = 16 + log;
  multiplier = ((std::uint64_t{1} << shift) + d - 1) / d;
}

std::int32_t tavlut_grid_shift(std::int32_t points) {
  const std::int32_t cells = points - 1;
  if (cells < 2 || !std::has_single_bit(static_cast<std::uint32_t>(cells))) return 0;
  return std::countr_zero(static_cast<std::uint32_t>(cells));
}

std::int64_t tavlut_ipow(std::int64_t a, std::int32_t b) {
  std::int64_t r = 1;
  for (std::int32_t i = 0; i < b; ++i) r *= a;
  return r;
}

namespace {

constexpr std::uint16_t kNoColorCode = 0xFFFF;

struct LutNode {
  TessalyNode head;
  TessalyNode* upstream = nullptr;
  std::uint16_t color_code = kNoColorCode;
  std::int32_t width = 0;
  TavBuffer<std::uint16_t> line;  // one input line; 8-bit samples are its bytes
  std::int32_t points = 0;
  std::int32_t outputs = 0;
  std::int32_t inputs = 0;
  std::int32_t bits = 0;
  TavBuffer<std::uint16_t> grid;  // the copy of the table; 8-bit samples are its bytes
  std::uint32_t mask = 0;
  std::uint32_t shift = 0;
  // Set with the kernel: the first cell of the last width, the node step of each input channel
  // (in samples) and the division by the last cell's width.
  std::uint32_t last_cell = 0;
  std::uint32_t stride[4] = {};
  LutReciprocal16 by_mask;
};

LutNode* of(TessalyNode* n) { return reinterpret_cast<LutNode*>(n); }

std::int32_t release_upstream(TessalyNode* upstream) {
  return upstream && upstream->free ? upstream->free(upstream) : 1;
}

std::int32_t tavlut_info(TessalyNode* node, TessalyImageInfo* out) {
  LutNode* z = of(node);
  const std::int32_t s = z->upstream->info(z->upstream, out);
  if (out) {
    const auto depth = static_cast<std::uint32_t>(z->bits * z->outputs) << 16;
    out->depth_code = static_cast<std::int32_t>(depth | z->color_code);
  }
  z->head.status = s;
  return s;
}

std::int32_t tavlut_release(TessalyNode* node) {
  LutNode* z = of(node);
  z->line.reset();
  TessalyNode* upstream = z->upstream;
  delete z;
  return release_upstream(upstream);
}

std::int32_t tavlut_destroy(TessalyNode* node) {
  of(node)->grid.reset();
  return tavlut_release(node);
}

TessalyNode* tavlut_fail(LutNode* z, std::int32_t status) {
  z->grid.reset();
  z->line.reset();
  TessalyNode* upstream = z->upstream;
  delete z;
  release_upstream(upstream);
  return tav_tessaly_error_node(status);
}

bool kernel_channels(std::int32_t n) { return n == 3 || n == 4; }

// Also refuses what no kernel takes before anything is allocated for it, one-point grids, which
// have no cell (their last cell would step past the only node), and grids whose P - 1 is not a
// power of two.
std::int32_t tavlut_check_args(const TessalyNode* upstream, const TavLutParam* param) {
  if (!upstream || !upstream->info || !upstream->line) return tav::kBadArgument;
  if (upstream->status <= 0) return upstream->status;
  if (!param || param->outputs == 0 || param->inputs == 0 || param->points == 0 || !param->grid)
    return tav::kBadArgument;
  if (param->points < 2 || !kernel_channels(param->inputs) || !kernel_channels(param->outputs) ||
      (param->bits != 8 && param->bits != 16))
    return tav::kBadArgument;
  // The cells are whole powers of two of the sample range: other grids would not line up with them.
  if (!std::has_single_bit(static_cast<std::uint32_t>(param->points - 1))) return tav::kBadArgument;
  return 1;
}

std::int32_t tavlut_check_format(const TessalyImageInfo& info, std::int32_t bits, std::int32_t inputs) {
  const std::uint32_t d = static_cast<std::uint32_t>(info.depth_code) >> 16;
  if ((d == 8 && info.palette) || d == 1 || d != static_cast<std::uint32_t>(bits * inputs)) return tav::kMalformed;
  if (info.width < 0) return tav::kMalformed;
  return 1;
}

std::int32_t tavlut_open(LutNode* z, TessalyNode* upstream, const TavLutParam* param, std::uint16_t color_code) {
  z->upstream = upstream;
  z->head.info = nullptr;
  z->head.line = nullptr;
  z->head.free = nullptr;
  z->color_code = kNoColorCode;
  z->width = 0;
  std::int32_t s = tavlut_check_args(upstream, param);
  if (s <= 0) return s;
  TessalyImageInfo info;
  s = upstream->info(upstream, &info);
  if (s <= 0) return s;
  s = tavlut_check_format(info, param->bits, param->inputs);
  if (s <= 0) return s;
  const auto bytes = tav::checked_mul(param->inputs * param->bits, info.width);
  if (!bytes || !z->line.try_allocate(*bytes / 8 / 2 + 1)) return tav::kNoMemory;
  z->points = param->points;
  z->outputs = param->outputs;
  z->inputs = param->inputs;
  z->bits = param->bits;
  z->color_code = color_code;
  z->width = info.width;
  z->head.info = tavlut_info;
  z->head.free = tavlut_release;
  z->head.status = tav::kOk;
  return 1;
}

std::int32_t tavlut_init(LutNode* z, TessalyNode* upstream, const TavLutParam* param, std::uint16_t color_code) {
  const std::int32_t s = tavlut_open(z, upstream, param, color_code);
  if (s <= 0) return s;
  const auto samples = tav::checked_mul(tavlut_ipow(z->points, z->inputs), z->outputs);
  const auto bytes = samples ? tav::checked_mul(*samples, z->bits / 8) : std::nullopt;
  if (!bytes || !z->grid.try_allocate(*bytes / 2 + 1)) return tav::kNoMemory;
  std::memcpy(z->grid.data(), param->grid, static_cast<std::size_t>(*bytes));
  z->head.free = tavlut_destroy;
  return 1;
}

// One pixel: the cell, the channels ordered by descending fraction, the weights of the path's
// nodes and one floor division per output sample. Fractions share one denominator: the cell
// width 2^shift when no channel lies in the last cell, else 2^shift x mask. Dividing W by it
// cancels a common factor of every weight, so the floor is the one of the full weights and the
// sums stay within 2^48 for every kernel.
template <int M, int N, int Bits>
std::int32_t tavlut_interp_fixed(TessalyNode* node, std::uint8_t* buffer) {
  LutNode* z = of(node);
  const std::int32_t got = z->upstream->line(z->upstream, reinterpret_cast<std::uint8_t*>(z->line.data()));
  z->head.status = got;
  if (got <= 0) return got;
  using S = std::conditional_t<Bits == 8, std::uint8_t, std::uint16_t>;
  using Acc = std::conditional_t<Bits == 8, std::uint32_t, std::uint64_t>;
  const S* in = reinterpret_cast<const S*>(z->line.data());
  const S* grid = reinterpret_cast<const S*>(z->grid.data());
  const std::uint32_t shift = z->shift;
  const std::uint32_t mask = z->mask;
  const std::uint32_t full = mask + 1;
  const std::uint32_t last = z->last_cell;
  const LutReciprocal16 by_mask = z->by_mask;
  std::uint32_t stride[M];
  for (int c = 0; c < M; ++c) stride[c] = z->stride[c];
  const std::int32_t width = z->width;
  for (std::int32_t p = 0; p < width; ++p, in += M, buffer += N * sizeof(S)) {
    std::uint32_t r[M];
    std::uint32_t key[M];
    std::uint32_t step[M];
    bool in_last[M];
    bool edge = false;
    std::size_t base = 0;
    for (int c = 0; c < M; ++c) {
      const std::uint32_t x = in[c];
      const std::uint32_t k = x >> shift;
      r[c] = x & mask;
      in_last[c] = k >= last;
      edge = edge || in_last[c];
      base += std::size_t{k} * stride[c];
      step[c] = stride[c];
    }
    std::uint32_t whole = full;
    if (edge) {
      whole = full * mask;
      for (int c = 0; c < M; ++c) key[c] = r[c] * (in_last[c] ? full : mask);
    } else {
      for (int c = 0; c < M; ++c) key[c] = r[c];
    }
    // Descending, the lower channel first among equals (adjacent exchanges keep their order).
    auto exchange = [&](int a) {
      if (key[a] < key[a + 1]) {
        std::swap(key[a], key[a + 1]);
        std::swap(step[a], step[a + 1]);
      }
    };
    for (int pass = M - 1; pass > 0; --pass)
      for (int a = 0; a < pass; ++a) exchange(a);
    Acc acc[N];
    const S* n = grid + base;
    for (int o = 0; o < N; ++o) acc[o] = Acc{whole - key[0]} * n[o];
    for (int j = 0; j < M; ++j) {
      n += step[j];
      const std::uint32_t weight = j + 1 < M ? key[j] - key[j + 1] : key[j];
      for (int o = 0; o < N; ++o) acc[o] += Acc{weight} * n[o];
    }
    S out[N];
    for (int o = 0; o < N; ++o) {
      const Acc y = acc[o] >> shift;
      if (!edge) {
        out[o] = static_cast<S>(y);
      } else if constexpr (Bits == 8) {
        out[o] = static_cast<S>(by_mask.divide(y));
      } else {
        out[o] = static_cast<S>(static_cast<std::uint32_t>(y) / mask);
      }
    }
    std::memcpy(buffer, out, sizeof out);
  }
  return z->head.status;
}

template <int M, int N>
TessalyLineEntry kernel_for_bits(std::int32_t bits) {
  return bits == 16 ? tavlut_interp_fixed<M, N, 16> : tavlut_interp_fixed<M, N, 8>;
}

TessalyLineEntry kernel(std::int32_t inputs, std::int32_t outputs, std::int32_t bits) {
  if (bits != 8 && bits != 16) return nullptr;
  if (inputs == 3 && outputs == 3) return kernel_for_bits<3, 3>(bits);
  if (inputs == 3 && outputs == 4) return kernel_for_bits<3, 4>(bits);
  if (inputs == 4 && outputs == 3) return kernel_for_bits<4, 3>(bits);
  if (inputs == 4 && outputs == 4) return kernel_for_bits<4, 4>(bits);
  return nullptr;
}

std::int32_t tavlut_init_fixed(LutNode* z, TessalyNode* upstream, const TavLutParam* param, std::uint16_t color_code) {
  const std::int32_t s = tavlut_init(z, upstream, param, color_code);
  if (s <= 0) return s;
  const std::int32_t shift = z->bits - tavlut_grid_shift(z->points);
  const TessalyLineEntry line = kernel(z->inputs, z->outputs, z->bits);
  if (!line || shift < 1) return tav::kBadArgument;
  z->shift = static_cast<std::uint32_t>(shift);
  z->mask = (std::uint32_t{1} << shift) - 1;
  z->last_cell = static_cast<std::uint32_t>(z->points - 2);
  std::uint32_t stride = static_cast<std::uint32_t>(z->outputs);
  for (std::int32_t c = z->inputs - 1; c >= 0; --c) {
    z->stride[c] = stride;
    stride *= static_cast<std::uint32_t>(z->points);
  }
  z->by_mask = LutReciprocal16(z->mask);
  z->head.line = line;
  return 1;
}

}  // namespace

TessalyNode* tavlut_create(TessalyNode* upstream, const TavLutParam* param, std::uint16_t color_code) {
  auto* z = new (std::nothrow) LutNode();
  if (!z) {
    release_upstream(upstream);
    return tav_tessaly_error_node(tav::kNoMemory);
  }
  const std::int32_t s = tavlut_init_fixed(z, upstream, param, color_code);
  if (s >= 1) return &z->head;
  return tavlut_fail(z, s);
}
