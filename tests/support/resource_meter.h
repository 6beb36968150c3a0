// What a read costs the process beyond the allocation seam: the address space it holds (pages
// mapped for calloc'd stores count although untouched), to bound what a hostile input makes the
// library take.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace tavtest {

class ResourceMeter {
 public:
  ResourceMeter() : address_space_(address_space()) {}
  // Bytes of address space gained since the meter was made (negative when some were given back).
  std::int64_t address_space_growth() const { return address_space() - address_space_; }

  static std::int64_t address_space() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    return std::int64_t{pages} * sysconf(_SC_PAGESIZE);
  }

 private:
  std::int64_t address_space_;
};

}  // namespace tavtest
