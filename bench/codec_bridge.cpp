// An A4 page at 600 dpi, 1 bit (4960 x 7016, 620-byte lines), written to a file through the
// pull-to-push bridge and an identity codec node, against a plain copy loop into the same kind of
// buffered file. The bridge asks the file's position after every line: that must stay cheap.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/create.h"
#include "tav/core/file_storage.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/storage_buffer.h"

namespace {

// Two routes carry the same in-memory page to the same temporary file, and three benchmarks time
// them. through_bridge hands the bridge a raw source and a CopyPushWrite, whose node callbacks
// store each line unchanged. copy_loop pulls lines from an identical source itself and pushes them
// through an OutputStorageBuffer. Both return the final file size, or -1 if the file does not
// open, and the two single benchmarks compare that size with kRow times the height.
constexpr std::int32_t kCodecBridgeWidth = 4960;
constexpr std::int32_t kCodecBridgeHeight = 7016;
constexpr std::int32_t kRow = (kCodecBridgeWidth + 7) / 8;

const std::vector<std::uint8_t>& page() {
  static const std::vector<std::uint8_t> p = [] {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(kRow) * kCodecBridgeHeight);
    // Only bits 13 to 20 of the product survive the cast, so the pattern is the same in every run:
    // byte 0 is 0 and byte 1 is 187.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return v;
  }();
  return p;
}

const std::string& out_path() {
  static const struct File {
    std::string path;
    File() {
      char tmpl[] = "/tmp/tav-bridge-bench-XXXXXX";
      // mkstemp creates the file and replaces the XXXXXX in tmpl, so path may be copied only
      // afterwards. The descriptor is closed because the runs open the file by name.
      const int fd = ::mkstemp(tmpl);
      if (fd >= 0) ::close(fd);
      path = tmpl;
    }
    ~File() { std::remove(path.c_str()); }
  } file;
  return file.path;
}

TavHeader page_header() {
  TavHeader h;
  h.width = kCodecBridgeWidth;
  h.height = kCodecBridgeHeight;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  return h;
}

// A writing node that stores each line as it comes.
struct CopyNode : TessalyNode {
  // create_instance must set this before the first line arrives, since copy_line uses it
  // unchecked.
  LorvenaStream* stream = nullptr;
};

std::int32_t copy_start(TessalyNode*, void*) { return 1; }
std::int32_t copy_line(TessalyNode* node, std::uint8_t* line) {
  LorvenaStream* s = static_cast<CopyNode*>(node)->stream;
  // The line goes out as one item of kRow bytes, so only a complete write counts as 1; any other
  // result becomes -11.
  return s->write(line, kRow, 1, s->storage) == 1 ? 1 : -11;
}
std::int32_t copy_free(TessalyNode* node) {
  delete static_cast<CopyNode*>(node);
  return 1;
}

class CopyPushWrite : public TavPushWriteTessaly {
 public:
  // Construction and tav_create_end are separate steps: a virtual call made inside a base
  // constructor would not reach the overrides below.
  static CopyPushWrite* create(OutputStorage* out) {
    TavHolder<CopyPushWrite> holder(new CopyPushWrite(out));
    return tav_create_end(holder);
  }

 protected:
  explicit CopyPushWrite(OutputStorage* out) : TavPushWriteTessaly(out, page_header(), false) {}
  TessalyNode* create_instance() override {
    auto* n = new CopyNode;
    n->status = 1;
    n->start = copy_start;
    n->line = copy_line;
    n->free = copy_free;
    n->stream = stream();
    return n;
  }
  std::int32_t start_instance(TessalyNode* node) override { return node->start(node, nullptr); }
};

TavRoot* page_source(ByteArrayInputStorage& storage) {
  // The source gets a pointer to storage, so the caller keeps storage alive until the link has
  // ended.
  storage.to_begin();
  return TavReadRaw::create(&storage, page_header(), kRow, false, false);
}

std::int64_t through_bridge() {
  ByteArrayInputStorage in(page().data(), static_cast<std::int32_t>(page().size()));
  FileOutputStorage file;
  if (!file.open(out_path())) return -1;
  TavRoot* bridge = TavPushPullWriteBridge::create(page_source(in), CopyPushWrite::create(&file), &file);
  auto* w = static_cast<TavWrite*>(bridge);
  // A zero or negative result stops the loop, so a failed write shows up as a short file.
  while (w->write() > 0) {
  }
  bridge->end();
  return file.size();
}

std::int64_t copy_loop() {
  ByteArrayInputStorage in(page().data(), static_cast<std::int32_t>(page().size()));
  FileOutputStorage file;
  if (!file.open(out_path())) return -1;
  TavRoot* source = page_source(in);
  auto* r = static_cast<TavRead*>(source);
  std::vector<std::uint8_t> line(kRow);
  {
    // The inner block destroys the buffer before file.size() is read; bytes still held in it would
    // make the file look short.
    OutputStorageBuffer buffered(&file, 8192);
    while (r->read(line.data()) == kRow) buffered.write(line.data(), kRow);
  }
  source->end();
  return file.size();
}

void BM_BridgeA4(benchmark::State& state) {
  for (auto _ : state)
    if (through_bridge() != std::int64_t{kRow} * kCodecBridgeHeight) state.SkipWithError("short file");
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRow} * kCodecBridgeHeight);
}
BENCHMARK(BM_BridgeA4)->Unit(benchmark::kMillisecond);

void BM_CopyLoopA4(benchmark::State& state) {
  for (auto _ : state)
    if (copy_loop() != std::int64_t{kRow} * kCodecBridgeHeight) state.SkipWithError("short file");
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRow} * kCodecBridgeHeight);
}
BENCHMARK(BM_CopyLoopA4)->Unit(benchmark::kMillisecond);

// Both in turn on the same page; "ratio" is bridge time over copy time.
void BM_BridgeOverCopyA4(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  double bridge = 0, copy = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    through_bridge();
    // t1 both ends the bridge's span and starts the copy's, so nothing falls between the two.
    const auto t1 = clock::now();
    copy_loop();
    const auto t2 = clock::now();
    bridge += std::chrono::duration<double>(t1 - t0).count();
    copy += std::chrono::duration<double>(t2 - t1).count();
  }
  // This is total over total, not a mean of ratios: 0.6 s against 0.5 s gives 1.2.
  state.counters["ratio"] = copy > 0 ? bridge / copy : 0;
}
BENCHMARK(BM_BridgeOverCopyA4)->Unit(benchmark::kMillisecond);

}  // namespace
