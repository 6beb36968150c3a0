// Every page of a file rewritten as an uncompressed multi-page TIFF, as a whole process, so that
// hyperfine can time it against `tiffcp -c none` on the same file:
//   tav_tiffcp in out.tif [ROWS]
// Strips of about 8 KiB, as libtiff's tools choose by default, or of ROWS rows (0: one strip), as
// tiffcp keeps the source's. Like libtiff, it reads the file through a read-only mapping, and it
// writes the file in blocks of 1 MiB.
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tav/core/file_storage.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/storage_buffer.h"
#include "tav/core/status.h"
#include "tav/formats/image_info.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"

namespace {

// Writes one page; false when a link could not be made or the page was cut short.
bool copy_page(InputStorage* in, TavImageInfo* info, std::int32_t page, TavWriteTIFFMultiPageManager* m,
               long rows_asked) {
  const std::int64_t line_bytes =
      (static_cast<std::int64_t>(info->width) * info->samples_per_pixel * info->bits_per_sample + 7) / 8;
  const auto rows =
      rows_asked >= 0
          ? static_cast<std::uint32_t>(rows_asked)
          : static_cast<std::uint32_t>(std::max<std::int64_t>(1, 8192 / std::max<std::int64_t>(1, line_bytes)));
  const auto dpi = [](std::int32_t r) { return static_cast<std::uint32_t>(r > 0 ? r : 72); };
  const TavWriteTIFFOption option(dpi(info->x_resolution()), dpi(info->y_resolution()), 0, rows, nullptr);
  TavRoot* r = TavReadRaster::create(in, page);
  if (!r) return false;
  auto* w = static_cast<TavWrite*>(tav_create_write_tiff_page(tav_as_read(r), m, &option));
  if (!w) return false;
  while (w->write() != 0) {
  }
  w->end();
  return true;
}

// The input file's bytes mapped read-only; empty when the file cannot be mapped (the file storage
// reads it then).
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= INT32_MAX) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = p;
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const void* data() const { return data_; }
  std::int32_t size() const { return static_cast<std::int32_t>(size_); }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The raw writer buffers up to 8 KiB itself (one 7440-byte line of an A4 RGB page a write), and
// sets that size on a storage that buffers; below it, a buffer it does not see as one makes the
// file's writes 1 MiB, whole pages the file system need not zero and revisit.
constexpr std::int32_t kFileBlock = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in out.tif [ROWS]\n", argv[0]);
    return 2;
  }
  const long rows = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;
  const MappedFile mapped(argv[1]);
  ByteArrayInputStorage mapped_in(mapped.data(), mapped.size());
  FileInputStorage file_in;
  FileOutputStorage file_out;
  if ((!mapped.data() && !file_in.open(argv[1])) || !file_out.open(argv[2])) {
    std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  InputStorage& in = mapped.data() ? static_cast<InputStorage&>(mapped_in) : file_in;
  OutputStorageBuffer blocks(&file_out, kFileBlock);
  StreamDecorator<OutputStorage> out(&blocks);
  if (blocks.capacity == 0) {
    std::fprintf(stderr, "no memory for the output buffer\n");
    return 1;
  }
  try {
    TavImageInfo* first = TavImageInfo::create(&in, 1);
    if (!first) {
      std::fprintf(stderr, "%s: no reader takes the file\n", argv[1]);
      return 1;
    }
    const std::int32_t pages = first->page_count();
    delete first;
    TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
    if (!m) {
      std::fprintf(stderr, "%s: cannot start the output file\n", argv[2]);
      return 1;
    }
    bool ok = true;
    for (std::int32_t p = 1; ok && p <= pages; ++p) {
      const std::unique_ptr<TavImageInfo> info(TavImageInfo::create(&in, p));
      ok = info && copy_page(&in, info.get(), p, m, rows);
    }
    m->finish();
    if (!blocks.flush()) ok = false;
    file_out.close();
    if (!ok) return 1;
  } catch (const TavStatus& s) {
    std::fprintf(stderr, "TAV error! code:%d\n", s.code);
    return 1;
  }
  return 0;
}
