// Shared steps of the PDF fuzz targets: the input as a file (the reader opens files by path)
// and the set of codes the reader may answer.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tav/formats/pdf/detail/pdf_core.h"

inline const std::string& fuzz_pdf_path() {
  static const std::string path = [] {
    std::string p = "/tmp/tav_fuzz_pdf_" + std::to_string(getpid()) + ".pdf";
    static std::string kept;
    kept = p;
    std::atexit([] { std::remove(kept.c_str()); });
    return p;
  }();
  return path;
}

inline void fuzz_write_file(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(fuzz_pdf_path().c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

inline bool fuzz_pdf_known_code(int code) {
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 13:
    case 14:
    case 16:
    case 20: return true;
    default: return false;
  }
}
