// The buffered file read path: a 16 MiB file read through an InputStorageBuffer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tav/core/file_storage.h"
#include "tav/core/storage_buffer.h"

namespace {

// 16,777,216 bytes, which must match the 16 chunks of 1 << 20 bytes written below; BM_FileRead
// compares its total with it.
constexpr std::int32_t kFileBytes = 16 << 20;

// Made once per run, removed at exit.
const std::string& sixteen_mib_file() {
  static const struct File {
    std::string path;
    File() {
      char tmpl[] = "/tmp/tav-storage-bench-XXXXXX";
      // mkstemp replaces the X characters in tmpl with the name it chose, so path can be set only
      // after the call.
      int fd = ::mkstemp(tmpl);
      path = tmpl;
      std::vector<std::uint8_t> chunk(1 << 20);
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 131);
      // A failed write ends the loop and leaves the file short, which BM_FileRead reports as a
      // short read.
      for (int i = 0; i < 16 && fd >= 0; ++i)
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      if (fd >= 0) ::close(fd);
    }
    ~File() { std::remove(path.c_str()); }
  } file;
  return file.path;
}

// Args: read step, buffer capacity (0: no buffer).
void BM_FileRead(benchmark::State& state) {
  const auto step = static_cast<std::int32_t>(state.range(0));
  const auto capacity = static_cast<std::int32_t>(state.range(1));
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(step));
  for (auto _ : state) {
    FileInputStorage file;
    if (!file.open(sixteen_mib_file())) {
      state.SkipWithError("no file");
      return;
    }
    InputStorageBuffer buffered(&file, capacity);
    // With capacity 0 the reads go straight to the file, and the buffer object, though built, is
    // not read from.
    InputStorage* in = capacity > 0 ? static_cast<InputStorage*>(&buffered) : &file;
    std::int64_t total = 0;
    std::int32_t got;
    while ((got = in->read(dst.data(), step)) > 0) total += got;
    if (total != kFileBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kFileBytes});
}
// At a step of 64 a file takes 262,144 reads that deliver data, against 2048 at 8192, so the small
// step shows the cost per call.
BENCHMARK(BM_FileRead)
    ->ArgNames({"step", "capacity"})
    ->Args({8192, 0})
    ->Args({8192, 8192})
    ->Args({8192, 65536})
    ->Args({64, 8192})
    ->Args({64, 65536})
    ->Unit(benchmark::kMillisecond);

// One byte at a time through the buffer (header parsing).
void BM_FileGetBuffered(benchmark::State& state) {
  for (auto _ : state) {
    FileInputStorage file;
    if (!file.open(sixteen_mib_file())) {
      state.SkipWithError("no file");
      return;
    }
    InputStorageBuffer in(&file, 8192);
    std::uint32_t sum = 0;
    // b is signed because a negative value marks the end; the bytes are summed so that the loop
    // has a result the compiler must keep.
    for (std::int32_t b; (b = in.get()) >= 0;) sum += static_cast<std::uint32_t>(b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kFileBytes});
}
BENCHMARK(BM_FileGetBuffered)->Unit(benchmark::kMillisecond);

}  // namespace
