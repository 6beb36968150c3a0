// The JPEG marker model through the JPEG header of a stream, with and without required tables,
// and the option made from it.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"

namespace {

template <class Array>
void check_array(const TavCountedPtr<Array>& a) {
  if (a && a->size() != 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  for (int required = 0; required < 2; ++required) {
    ByteArrayInputStorage storage(data, static_cast<std::int32_t>(size));
    try {
      TavReadJPEGHeader header(&storage, required != 0);
      const int status = header.status();
      if (status != 1 && status != -12 && status != -13 && status != 14 && status != -11) std::abort();
      if (storage.tell() < 0 || storage.tell() > static_cast<std::int32_t>(size)) std::abort();
      if (header.frame.components.size() > 4 || header.scan.components.size() > 4) std::abort();
      for (const auto& s : header.quantization.segments)
        for (const auto& t : s->tables)
          if (t.values8.size() + t.values16.size() != 64) std::abort();
      check_array(header.quantization_tables());
      check_array(header.dc_tables());
      check_array(header.ac_tables());
      const TavHeader& h = header.tav_header();
      if (h.encode_type != 4 || (status == 1 && h.samples_per_pixel > 4)) std::abort();
      std::unique_ptr<TavJPEGOption> option(header.create_option(nullptr));
      if (!option || !option->tables) std::abort();
      if (option->tables->quantization.size() != 4 || option->tables->dc.size() != 4 || option->tables->ac.size() != 4)
        std::abort();
      if (header.quantization_tables() &&
          option->tables->quantization[0].get() != (*header.quantization_tables())[0].get())
        std::abort();
    } catch (const TavStatus& s) {
      // A report of -4 (a quantisation destination above 3) reaches the default observer.
      if (s.code != -4) std::abort();
    }
  }
  return 0;
}
