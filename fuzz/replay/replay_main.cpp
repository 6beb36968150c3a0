// The fuzz targets' main where libFuzzer is not linked (GCC's sanitizer tree): runs every seed
// given, then -runs=N mutants of them, the same ones on every run, so that a failure reproduces
// with the same arguments. Takes libFuzzer's -runs, -max_len and -timeout; its other flags are
// accepted and left alone. A failure ends the process as the sanitizers, abort or the alarm end
// it, after naming the input; so does a link an input leaves alive.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "tav/core/link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// What runs now, for the failure message; written before each input, read by the handlers.
char g_current[512] = "no input yet";

void name_current() {
  const char prefix[] = "fuzz replay: failed on ";
  [[maybe_unused]] ssize_t n = write(2, prefix, sizeof prefix - 1);
  n = write(2, g_current, std::strlen(g_current));
  n = write(2, "\n", 1);
}

extern "C" void on_death() { name_current(); }

void on_signal(int sig) {
  if (sig == SIGALRM) {
    const char text[] = "fuzz replay: timeout\n";
    [[maybe_unused]] ssize_t n = write(2, text, sizeof text - 1);
  }
  name_current();
  signal(sig, SIG_DFL);
  raise(sig == SIGALRM ? SIGKILL : sig);
}

// xorshift64*: small, and the same sequence on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }

 private:
  std::uint64_t state_;
};

// Values that sit on the edges decoders test: zero, one, sign bits, all ones.
constexpr std::uint32_t kEdges[] = {0,      1,      2,      0x7f,    0x80,       0xff,        0x100,
                                    0x7fff, 0x8000, 0xffff, 0x10000, 0x7fffffff, 0x80000000u, 0xffffffffu};

void mutate(Bytes& b, const std::vector<Bytes>& seeds, Random& rng, std::size_t max_len) {
  const int edits = 1 + static_cast<int>(rng.below(3));
  for (int e = 0; e < edits; ++e) {
    switch (rng.below(7)) {
      case 0:  // flip a bit
        if (!b.empty()) b[rng.below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.below(8));
        break;
      case 1:  // a byte set to an edge value or at random
        if (!b.empty()) {
          const std::size_t at = rng.below(b.size());
          b[at] = rng.below(2) ? static_cast<std::uint8_t>(kEdges[rng.below(std::size(kEdges))])
                               : static_cast<std::uint8_t>(rng.next());
        }
        break;
      case 2: {  // a 16- or 32-bit edge value, either byte order
        const std::size_t width = rng.below(2) ? 4 : 2;
        if (b.size() < width) break;
        const std::size_t at = rng.below(b.size() - width + 1);
        const std::uint32_t v = kEdges[rng.below(std::size(kEdges))];
        const bool big = rng.below(2) != 0;
        for (std::size_t i = 0; i < width; ++i) {
          const std::size_t shift = 8 * (big ? width - 1 - i : i);
          b[at + i] = static_cast<std::uint8_t>(v >> shift);
        }
        break;
      }
      case 3:  // truncate
        if (!b.empty()) b.resize(rng.below(b.size()));
        break;
      case 4: {  // erase a range
        if (b.empty()) break;
        const std::size_t at = rng.below(b.size());
        const std::size_t n = 1 + rng.below(std::min<std::size_t>(b.size() - at, 64));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // repeat a range in place
        if (b.empty()) break;
        const std::size_t at = rng.below(b.size());
        const std::size_t n = 1 + rng.below(std::min<std::size_t>(b.size() - at, 64));
        const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      default: {  // a piece of another seed over this one
        const Bytes& other = seeds[rng.below(seeds.size())];
        if (other.empty() || b.empty()) break;
        const std::size_t from = rng.below(other.size());
        const std::size_t at = rng.below(b.size());
        const std::size_t n = std::min({other.size() - from, b.size() - at, 1 + rng.below(256)});
        std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(from), n, b.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
    }
  }
  if (b.size() > max_len) b.resize(max_len);
}

bool read_file(const std::filesystem::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The input in a block of its own size, as libFuzzer hands it over, so that a read one byte
// past its end is reported. Every link the input made must be freed by its end: the registry of
// live links keeps a leaked one reachable, out of LeakSanitizer's sight.
void run_one(const Bytes& b, unsigned timeout) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[b.size()]);
  std::copy(b.begin(), b.end(), copy.get());
  alarm(timeout);
  LLVMFuzzerTestOneInput(copy.get(), b.size());
  alarm(0);
  if (const std::int64_t live = TavRoot::live_count(); live != 0) {
    std::fprintf(stderr, "fuzz replay: %lld links left live\n", static_cast<long long>(live));
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::size_t max_len = 1 << 20;
  unsigned timeout = 0;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::strtol(arg.c_str() + 6, nullptr, 10);
    } else if (arg.rfind("-max_len=", 0) == 0) {
      max_len = static_cast<std::size_t>(std::strtoull(arg.c_str() + 9, nullptr, 10));
    } else if (arg.rfind("-timeout=", 0) == 0) {
      timeout = static_cast<unsigned>(std::strtoul(arg.c_str() + 9, nullptr, 10));
    } else if (arg.size() > 1 && arg[0] == '-') {
      // another libFuzzer flag: nothing to do here
    } else {
      paths.emplace_back(arg);
    }
  }
  __sanitizer_set_death_callback(on_death);
  signal(SIGABRT, on_signal);
  signal(SIGALRM, on_signal);

  // Seeds in name order, so that mutant k is the same on every run.
  std::vector<std::filesystem::path> files;
  for (const auto& p : paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(p, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> seeds;
  for (const auto& f : files) {
    Bytes b;
    if (!read_file(f, b)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", f.c_str());
      return 1;
    }
    if (b.size() > max_len) b.resize(max_len);
    std::snprintf(g_current, sizeof g_current, "seed %s", f.c_str());
    run_one(b, timeout);
    seeds.push_back(std::move(b));
  }
  if (seeds.empty()) seeds.emplace_back();

  Random rng(0x7a5eedULL);
  for (long k = 0; k < runs; ++k) {
    const std::size_t from = rng.below(seeds.size());
    Bytes b = seeds[from];
    mutate(b, seeds, rng, max_len);
    std::snprintf(g_current, sizeof g_current, "mutant %ld (of %s); the same arguments make it again", k,
                  from < files.size() ? files[from].c_str() : "an empty input");
    run_one(b, timeout);
  }
  std::fprintf(stderr, "fuzz replay: %zu seeds and %ld mutants, no failure\n", files.size(), runs);
  return 0;
}
