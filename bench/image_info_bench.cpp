// Format identification over a long TIFF: the page count and the description of the last page of
// files of 250 and 1000 pages (time per page shows it linear), and tiffinfo, as a whole process
// listing every directory of the same file, for comparison (tiffinfo_over_ours above 1 means faster
// than tiffinfo).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cpu_clock.h"
#include "support/tiff_bytes.h"
#include "tav/core/memory_storage.h"
#include "tav/formats/image_info.h"

extern char** environ;

namespace {

std::vector<std::uint8_t> pages_file(int pages) {
  std::vector<tavtest::TiffPage> list;
  for (int i = 0; i < pages; ++i)
    list.push_back(tavtest::bilevel_page(64 + i % 7, 48, 200, [i](int x, int y) { return (x + y + i) % 5 == 0; }));
  return tavtest::tiff_bytes(list);
}

// CPU seconds of `tiffinfo path` with its output dropped; negative when it cannot run.
double tiffinfo_seconds(const std::string& path) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = "tiffinfo", arg1 = path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, "tiffinfo", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  getrusage(RUSAGE_CHILDREN, &after);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
}

void BM_ImageInfoLastPage(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> file = pages_file(pages);
  double ours = 0;
  for (auto _ : state) {
    const double t0 = tavbench::thread_seconds();
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&s, pages));
    if (!info || info->page_count() != pages || info->width != 64 + (pages - 1) % 7) {
      state.SkipWithError("the last page was not described");
      return;
    }
    ours += tavbench::thread_seconds() - t0;
  }
  ours /= static_cast<double>(state.iterations());
  state.counters["us_per_page"] = 1e6 * ours / pages;
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tav_info_pages_" +
                           std::to_string(getpid()) + ".tif";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  double peer = 0;
  int runs = 0;
  for (; runs < 5; ++runs) {
    const double s = tiffinfo_seconds(path);
    if (s < 0) break;
    peer += s;
  }
  std::remove(path.c_str());
  if (runs == 5) state.counters["tiffinfo_over_ours"] = peer / runs / ours;
}
BENCHMARK(BM_ImageInfoLastPage)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
