// Two readers of one divide in lockstep over a 7000-line page, in each buffering kind. The source
// skips by reading, as a decoder does, so the no-buffer kind shows its cost of re-reading.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/core/divide.h"

namespace {

constexpr std::int32_t kDivideHeight = 7000;
constexpr std::int32_t kLineBytes = 256;  // a 2048-pixel bi-level line

// Delivers kDivideHeight lines of kLineBytes; the default skip reads the lines it passes over.
class PageSource : public TavRead {
 public:
  static PageSource* make() { return new PageSource; }
  void header(TavHeader& out) const override {
    out = TavHeader();
    out.width = kLineBytes * 8;
    out.height = kDivideHeight;
    out.bits_per_sample = 1;
    out.samples_per_pixel = 1;
  }
  int read(std::uint8_t* line) override {
    if (next_ >= kDivideHeight) return 0;
    std::memset(line, static_cast<int>(next_++ & 0xFF), kLineBytes);
    return kLineBytes;
  }
  void reset() override { next_ = 0; }

 private:
  PageSource() = default;
  std::int32_t next_ = 0;
};

void BM_DivideLockstep(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  std::vector<std::uint8_t> a_line(kLineBytes), b_line(kLineBytes);
  for (auto _ : state) {
    TavDivide* d = TavDivide::create(PageSource::make(), mode, n);
    TavDivideReader* a = d->create_reader();
    TavDivideReader* b = d->create_reader();
    while (a->read(a_line.data()) != 0 && b->read(b_line.data()) != 0) benchmark::ClobberMemory();
    a->end();
    b->end();
  }
  state.SetItemsProcessed(state.iterations() * 2 * std::int64_t{kDivideHeight});
}
BENCHMARK(BM_DivideLockstep)
    ->ArgNames({"mode", "n"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 8})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
