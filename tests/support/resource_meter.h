// What a read costs the process beyond the allocation seam: the address space it holds (pages
// mapped for calloc'd stores count although untouched) and this thread's CPU time, to bound what
// a hostile input makes the library take.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace tavtest {

class ResourceMeter {
 public:
  ResourceMeter() : address_space_(address_space()), cpu_(cpu_seconds_now()) {}
  // Bytes of address space gained since the meter was made (negative when some were given back).
  std::int64_t address_space_growth() const { return address_space() - address_space_; }
  // CPU seconds this thread has spent since the meter was made.
  double cpu_seconds() const { return cpu_seconds_now() - cpu_; }

  static std::int64_t address_space() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    return std::int64_t{pages} * sysconf(_SC_PAGESIZE);
  }
  static double cpu_seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }

 private:
  std::int64_t address_space_;
  double cpu_;
};

}  // namespace tavtest
