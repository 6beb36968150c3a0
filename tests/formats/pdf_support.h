// Test helpers for the PDF reader core: a document open on given bytes, runs of internal steps
// inside a protected call, and a small writer of PDF files with correct offsets.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tav/formats/pdf/detail/pdf_core.h"
#include "tav/formats/pdf/detail/pdf_internal.h"

namespace pdftest {

using namespace tav::detail;

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A document open on a file holding the given bytes, closed at the end of the scope.
class OpenFile {
 public:
  explicit OpenFile(const std::string& content) {
    path_ = dir_.write("t.pdf", bytes_of(content));
    code_ = tavpdf_open(path_.c_str());
  }
  ~OpenFile() { tavpdf_close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int code() const { return code_; }
  const std::string& path() const { return path_; }

 private:
  tavtest::TempDir dir_;
  std::string path_;
  int code_ = 0;
};

// Runs f in a protected call with a source over the whole file as the file source.
template <class F>
int run_on_file(F&& f) {
  return tavpdf_protect([&] {
    PdfState& st = tavpdf_state();
    st.file_source = tavpdf_file_source(0, -1);
    f(st.file_source);
  });
}

inline std::string deflate(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(n);
  return out;
}

inline std::string be(std::uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Writes objects and cross-reference sections, remembering every object's offset.
class PdfWriter {
 public:
  explicit PdfWriter(const std::string& header = "%PDF-1.4\n") : text(header) {}
  std::string text;
  std::map<int, std::size_t> offsets;

  void object(int n, const std::string& body) {
    offsets[n] = text.size();
    text += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  void stream(int n, const std::string& dict_inner, const std::string& data) {
    object(n, "<< " + dict_inner + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // A classic table of the given objects (one subsection each run of numbers) and its trailer.
  std::size_t classic_xref(const std::vector<int>& numbers, const std::string& trailer, bool with_free_head = true) {
    std::size_t at = text.size();
    text += "xref\n";
    if (with_free_head) text += "0 1\n0000000000 65535 f \n";
    for (int n : numbers) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
      text += std::to_string(n) + " 1\n" + line;
    }
    text += "trailer\n" + trailer + "\n";
    return at;
  }
  void finish(std::size_t xref_at) { text += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n"; }
};

}  // namespace pdftest
