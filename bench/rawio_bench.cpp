// A 600-dpi A4 page of 8-bit samples (4961 x 7016) written and read as raw lines through a file
// storage, top-down and bottom-up, at the line's own stride and at a 4-byte aligned one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tav/core/create.h"
#include "tav/core/file_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/write_data.h"

namespace {

// Measures raw page output and input through file storage, one whole page per iteration. For
// writing, a synthetic source feeds a raw writer that is driven until write returns 0; for
// reading, a raw reader is drained from a file prepared beforehand. Storage and link are made anew
// in each iteration, so opening the file and building the link are timed too. Both directions
// count their lines and report an error if the page comes out short.
constexpr std::int32_t kRawioWidth = 4961;
constexpr std::int32_t kRawioHeight = 7016;

TavHeader page_header() {
  TavHeader h;
  h.width = kRawioWidth;
  h.height = kRawioHeight;
  h.bits_per_sample = 8;
  h.samples_per_pixel = 1;
  return h;
}

std::string temp_path(const char* tag) {
  char tmpl[64];
  std::snprintf(tmpl, sizeof tmpl, "/tmp/tav-rawio-%s-XXXXXX", tag);
  // mkstemp replaces the X's with a unique suffix and creates the file. The descriptor is closed
  // at once because just the name is needed; the file is opened again by path later.
  const int fd = ::mkstemp(tmpl);
  if (fd >= 0) ::close(fd);
  return tmpl;
}

// Delivers the page's lines from one prepared line whose first bytes carry the line number.
class PageSource : public TavRead {
 public:
  static TavRoot* create() {
    TavHolder<TavRoot> holder(new PageSource);
    return tav_create_end(holder);
  }
  void header(TavHeader& out) const override { out = page_header(); }
  int read(std::uint8_t* line) override {
    if (next_ == kRawioHeight) return 0;
    std::memcpy(line, line_.data(), line_.size());
    // Must follow the copy above, which would otherwise overwrite the number. memcpy is used
    // because line need not be aligned for an int32.
    std::memcpy(line, &next_, sizeof next_);
    ++next_;
    return kRawioWidth;
  }
  void reset() override { next_ = 0; }

 private:
  PageSource() : line_(kRawioWidth) {
    for (std::int32_t x = 0; x < kRawioWidth; ++x)
      line_[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 7);
  }
  std::vector<std::uint8_t> line_;
  std::int32_t next_ = 0;
};

// Args: bottom-up, stride.
void BM_RawioWritePage(benchmark::State& state) {
  const bool bottom_up = state.range(0) != 0;
  const auto stride = static_cast<std::int32_t>(state.range(1));
  const std::string path = temp_path("write");
  for (auto _ : state) {
    FileOutputStorage file;
    if (!file.open(path)) {
      state.SkipWithError("cannot open");
      break;
    }
    auto* writer = dynamic_cast<TavWrite*>(TavWriteRaw::create(PageSource::create(), &file, stride, bottom_up, false));
    std::int32_t lines = 0;
    while (writer->write() != 0) ++lines;
    // The writer was given the address of file, so it is ended while file is still in scope.
    writer->end();
    if (lines != kRawioHeight) state.SkipWithError("short page");
  }
  std::remove(path.c_str());
  // Counts the stride, padding included: 34,827,424 bytes a page at 4964 against 34,806,376 at
  // 4961.
  state.SetBytesProcessed(state.iterations() * std::int64_t{stride} * kRawioHeight);
}
BENCHMARK(BM_RawioWritePage)
    ->ArgNames({"bottom_up", "stride"})
    ->Args({0, kRawioWidth})
    ->Args({1, kRawioWidth})
    ->Args({0, 4964})
    ->Args({1, 4964})
    ->Unit(benchmark::kMillisecond);

// A page file of the stride, made once per stride and removed at exit.
const std::string& page_file(std::int32_t stride) {
  static struct Files {
    std::map<std::int32_t, std::string> paths;
    ~Files() {
      for (auto& [s, p] : paths) std::remove(p.c_str());
    }
  } files;
  // The library may run a benchmark function several times while it settles the iteration count,
  // so a file already made for this stride is reused.
  auto it = files.paths.find(stride);
  if (it != files.paths.end()) return it->second;
  const std::string path = temp_path("read");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<std::uint8_t> line(static_cast<std::size_t>(stride));
  for (std::int32_t y = 0; y < kRawioHeight && f; ++y) {
    for (std::int32_t x = 0; x < stride; ++x) line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x + y);
    std::fwrite(line.data(), 1, line.size(), f);
  }
  if (f) std::fclose(f);
  // Returning a reference is sound because std::map keeps its elements in place when other strides
  // are added later.
  return files.paths[stride] = path;
}

// Args: bottom-up, stride, bit reversal.
void BM_RawioReadPage(benchmark::State& state) {
  const bool bottom_up = state.range(0) != 0;
  const auto stride = static_cast<std::int32_t>(state.range(1));
  const bool reverse = state.range(2) != 0;
  const std::string& path = page_file(stride);
  // Room for the 4961 samples alone, even when the file's stride is 4964.
  std::vector<std::uint8_t> line(kRawioWidth);
  for (auto _ : state) {
    FileInputStorage file;
    if (!file.open(path)) {
      state.SkipWithError("cannot open");
      break;
    }
    TavRoot* link = TavReadRaw::create(&file, page_header(), stride, bottom_up, reverse);
    auto* reader = tav_as_read(link);
    std::int32_t lines = 0;
    std::uint32_t sum = 0;
    while (reader->read(line.data()) != 0) {
      // Uses a byte of each line, and the sum is kept alive below, so the loop has a result that
      // depends on the data read.
      sum += line[0];
      ++lines;
    }
    benchmark::DoNotOptimize(sum);
    link->end();
    if (lines != kRawioHeight) state.SkipWithError("short page");
  }
  // Counts samples without padding, unlike the write benchmark, so the two rates differ slightly
  // in meaning at stride 4964.
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRawioWidth} * kRawioHeight);
}
BENCHMARK(BM_RawioReadPage)
    ->ArgNames({"bottom_up", "stride", "reverse"})
    ->Args({0, kRawioWidth, 0})
    ->Args({1, kRawioWidth, 0})
    ->Args({0, 4964, 0})
    ->Args({1, 4964, 0})
    ->Args({0, kRawioWidth, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
