// The spool file reader over arbitrary files. Invariants: every plane fits in the file and is
// copied into a buffer of exactly its size; walking twice gives the same pages; a job that walks
// clean to its end becomes damaged, never clean, with one byte more or one byte less.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/core/kvmmr_file.h"

namespace {

struct Page {
  int layout;
  BOOL short_form;
  CKVMMRFile::Plane black, red;
  std::vector<std::uint8_t> black_code, red_code;
  bool operator==(const Page& o) const {
    return layout == o.layout && short_form == o.short_form && black_code == o.black_code && red_code == o.red_code &&
           black.nWidth == o.black.nWidth && black.nHeight == o.black.nHeight && red.nWidth == o.red.nWidth &&
           red.nHeight == o.red.nHeight;
  }
};

// The file behind a memory descriptor, reachable by path so that the reader opens it as a file.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("spool", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    if (fd_ < 0) std::abort();
  }
  const std::string& fill(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0 || (size && ::pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// The pages up to the end or the damage; clean tells which.
std::vector<Page> walk(const std::string& path, std::size_t size, bool& clean) {
  std::vector<Page> pages;
  CKVMMRFile f;
  if (!f.Open(path)) std::abort();
  std::int64_t total = 0;
  for (BOOL more = f.FirstPage(); more; more = f.NextPage()) {
    Page p{f.GetLayout(), f.IsShortForm(), f.BlackPlane(), f.RedPlane(), {}, {}};
    if (p.layout < 0 || p.layout > 2) std::abort();
    for (const CKVMMRFile::Plane* pl : {&p.black, &p.red})
      if (pl->nWidth < 0 || pl->nHeight < 0 || pl->nSize < 0) std::abort();
    if ((p.layout == CKVMMRFile::kRedOnly && p.black.nSize) || (p.layout == CKVMMRFile::kBlackOnly && p.red.nSize))
      std::abort();
    total += std::int64_t{p.black.nSize} + p.red.nSize;
    if (total > static_cast<std::int64_t>(size)) std::abort();
    // Exact-size heap buffers, so that one byte too many is caught.
    p.black_code.resize(static_cast<std::size_t>(p.black.nSize));
    p.red_code.resize(static_cast<std::size_t>(p.red.nSize));
    if (!f.ReadPlanes(p.black_code.data(), p.red_code.data())) std::abort();
    pages.push_back(std::move(p));
  }
  clean = !f.IsDamaged();
  if (pages.empty() && clean && size != 0) std::abort();  // only an empty file has no page cleanly
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static MemoryFile file;
  bool clean = false, again_clean = false;
  const std::vector<Page> pages = walk(file.fill(data, size), size, clean);
  if (walk(file.fill(data, size), size, again_clean) != pages || again_clean != clean) std::abort();
  if (clean && size > 0) {
    std::vector<std::uint8_t> longer(data, data + size);
    longer.push_back(0);
    bool c = true;
    const auto more = walk(file.fill(longer.data(), longer.size()), longer.size(), c);
    if (c || more != pages) std::abort();
    walk(file.fill(data, size - 1), size - 1, c);
    if (c) std::abort();
  }
  return 0;
}
